// Folders held open: reached from the root through no link, and what is made below one stays
// below it, whatever is renamed or linked around it afterwards.
#include "platform/ext_heldFolder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <string>

#include "file_bytes.h"
#include "platform/native.h"
#include "temp_folder.h"
#include "user_places.h"

namespace fs = std::filesystem;

namespace {

// The inode of the held folder and of path, to tell which folder was opened.
ino_t InodeOf(const HeldFolder& held) {
    struct stat info;
    return fstat(held.Fd(), &info) == 0 ? info.st_ino : 0;
}
ino_t InodeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(HeldFolderTest, OpensFromTheRootThroughNoLink) {
    TempFolder top;
    fs::create_directories(top / "real/Game Folder");
    fs::create_directory_symlink(top / "real", top.Path() / "link");
    WriteFileBytes(top / "file", "x");
    const struct {
        std::string path;
        bool opens;
        std::string folder;  // the folder opened
    } cases[] = {
        {top / "real/Game Folder", true, top / "real/Game Folder"},
        {top.Str() + "\\REAL\\game folder\\", true, top / "real/Game Folder"},  // letter case
        {"//" + top.Str() + "/./real//Game Folder/", true, top / "real/Game Folder"},
        {top / "link/Game Folder", false, ""},
        {top / "link", false, ""},
        {top / "file", false, ""},
        {top / "missing", false, ""},
        {"relative/folder", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HeldFolder held;
        EXPECT_EQ(c.opens, held.Open(c.path.c_str()));
        EXPECT_EQ(c.opens, held.IsOpen());
        if (c.opens) {
            EXPECT_EQ(InodeOf(c.folder), InodeOf(held));
        } else {
            EXPECT_EQ(ENOENT, errno);
        }
    }
    HeldFolder held;
    EXPECT_FALSE(held.Open(nullptr));
}

TEST(HeldFolderTest, OpensBelowItNeverThroughALinkOrAParentStep) {
    TempFolder top;
    fs::create_directories(top / "held/data/maps");
    fs::create_directories(top / "outside");
    fs::create_directory_symlink(top / "outside", top.Path() / "held/out");
    HeldFolder held;
    ASSERT_TRUE(held.Open((top / "held").c_str()));
    const struct {
        const char* name;
        bool create;
        bool opens;
    } cases[] = {
        {"data\\MAPS", false, true},   {"data/maps/", false, true},
        {"out", false, false},         {"out\\made", true, false},
        {"..\\outside", false, false}, {"data\\..\\..\\outside", true, false},
        {"missing", false, false},     {"new\\deeper", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldFolder below;
        EXPECT_EQ(c.opens, below.Open(held, c.name, c.create));
    }
    EXPECT_TRUE(fs::is_directory(top / "held/new/deeper"));
    EXPECT_TRUE(fs::is_empty(top / "outside"));
}

// Renamed away and a link to another folder put in its place: what is made below the held
// folder goes into the folder that was opened, never where the link points.
TEST(HeldFolderTest, SwappedForALinkItStillMakesItsFoldersInside) {
    TempFolder top;
    fs::create_directories(top / "install");
    fs::create_directories(top / "elsewhere");
    HeldFolder held;
    ASSERT_TRUE(held.Open((top / "install").c_str()));
    fs::rename(top / "install", top / "moved");
    fs::create_directory_symlink(top / "elsewhere", top.Path() / "install");

    HeldFolder below;
    ASSERT_TRUE(below.Open(held, "bin", true));
    EXPECT_TRUE(fs::is_directory(top / "moved/bin"));
    EXPECT_TRUE(fs::is_empty(top / "elsewhere"));
    // Opening by the path again refuses the link.
    EXPECT_FALSE(HeldFolder().Open((top / "install").c_str()));
}

// The probe of a folder's rights goes into the folder held, even once a link stands at its path,
// and leaves no name behind; a folder the user may not write fails it.
TEST(HeldFolderTest, ProbesRightsInTheFolderHeldAndLeavesNothing) {
    TempFolder top, elsewhere;
    fs::create_directories(top / "games");
    WriteFileBytes(top / "games/mine", "x");
    HeldFolder held;
    ASSERT_TRUE(held.OpenNearest((top / "games").c_str()));
    fs::rename(top / "games", top / "moved");
    fs::create_directory_symlink(elsewhere.Path(), top / "games");
    EXPECT_TRUE(CanMakeFilesIn(held));
    EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
    EXPECT_EQ(1, std::distance(fs::directory_iterator(top / "moved"), fs::directory_iterator()));
    if (geteuid() == 0) return;  // no mode stops root's writes
    fs::permissions(top / "moved", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(CanMakeFilesIn(held));
    EXPECT_EQ(EACCES, errno);
    fs::permissions(top / "moved", fs::perms::owner_all);
}

// A file read in a held folder is a regular file of that folder, found without regard to case,
// read whole up to a limit; a link, a FIFO (never waited for), a folder or a path is not read.
TEST(HeldFolderTest, ReadsOnlyARegularFileOfItsOwn) {
    TempFolder top;
    fs::create_directories(top / "held/folder");
    WriteFileBytes(top / "held/config.ini", "abc");
    WriteFileBytes(top / "elsewhere", "planted");
    fs::create_symlink(top / "elsewhere", top / "held/link");
    ASSERT_EQ(0, mkfifo((top / "held/fifo").c_str(), 0600));
    HeldFolder held;
    ASSERT_TRUE(held.Open((top / "held").c_str()));
    const struct {
        const char* name;
        size_t limit;
        int error;  // 0: read
    } cases[] = {
        {"config.ini", 3, 0},     {"CONFIG.INI", 100, 0}, {"config.ini", 2, EFBIG},
        {"link", 100, EACCES},    {"fifo", 100, EACCES},  {"folder", 100, EACCES},
        {"missing", 100, ENOENT}, {"..", 100, ENOENT},    {"folder/../config.ini", 100, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "old";
        errno = 0;
        EXPECT_EQ(c.error == 0, ReadFileIn(held, c.name, c.limit, &bytes));
        EXPECT_EQ(c.error, errno);
        EXPECT_EQ(c.error == 0 ? "abc" : "", bytes);
    }
}

// The file the opener looked at is the file it opens: whatever is swapped into its name between
// the look and the open (a FIFO, a link to a secret, another file) is never opened, followed or
// waited on.
TEST(HeldFolderTest, ReadsTheFileItLookedAtWhateverTakesItsName) {
    static TempFolder* top;
    static std::function<void(const std::string&)> swap;
    TempFolder folder;
    top = &folder;
    fs::create_directories(folder / "held");
    WriteFileBytes(folder / "secret", "secret");
    WriteFileBytes(folder / "other", "other");
    const struct {
        const char* what;
        std::function<void(const std::string&)> swap;  // given the swapped file's path
    } cases[] = {
        {"a FIFO", [](const std::string& path) { mkfifo(path.c_str(), 0600); }},
        {"a link to a secret",
         [](const std::string& path) { symlink((*top / "secret").c_str(), path.c_str()); }},
        {"another file", [](const std::string& path) { fs::copy_file(*top / "other", path); }},
    };
    HeldFolder held;
    ASSERT_TRUE(held.Open((folder / "held").c_str()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(folder / "held/config.ini", "looked at");
        swap = c.swap;
        Native::g_betweenLookAndOpen = [](int, const char*) {
            const std::string name = *top / "held/config.ini";
            fs::rename(name, *top / "held/moved");
            swap(name);
        };
        std::string bytes;
        const bool read = ReadFileIn(held, "config.ini", 100, &bytes);
        Native::g_betweenLookAndOpen = nullptr;
        EXPECT_TRUE(read);
        EXPECT_EQ("looked at", bytes);
        fs::remove(folder / "held/config.ini");
        fs::remove(folder / "held/moved");
    }
}

// What root opens or makes on the way to its folder, the folder included, is root's and no other
// account may write to it (by its mode, its group or its ACL; a sticky folder on the way may be
// open to all), and it lies in no other account's home: else it is refused, the folder named,
// and nothing is made.
TEST(HeldFolderTest, RootTakesOnlyFoldersNoOtherAccountCanChange) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's";
    TempFolder top;
    const auto folder = [&](const char* name, mode_t mode, uid_t owner = 0) {
        fs::create_directories(top / name);
        EXPECT_EQ(0, chmod((top / name).c_str(), mode));
        EXPECT_EQ(0, chown((top / name).c_str(), owner, 0));
    };
    // Sets the access ACL text on name; false where the file system keeps no ACLs.
    const auto acl = [&](const char* name, const char* text) {
        const acl_t entries = acl_from_text(text);
        const bool set = acl_set_file((top / name).c_str(), ACL_TYPE_ACCESS, entries) == 0;
        acl_free(entries);
        EXPECT_TRUE(set || errno == ENOTSUP);
        return set;
    };
    folder("group", 0775);
    folder("sticky", 01777);
    folder("theirs", 0755, kNobody);
    folder("games", 0755);
    folder("chroot", 0755);
    folder("writers", 0755);
    folder("readers", 0755);
    const bool acls = acl("writers", "u::rwx,u:65534:rwx,g::r-x,m::rwx,o::r-x") &&
                      acl("readers", "u::rwx,u:65534:r-x,g::r-x,m::r-x,o::r-x");
    // A system account whose home field names a folder of root's; an ordinary one in a chroot.
    const AccountHomes homes({{5, top / "games"}, {4321, top / "chroot"}});
    const struct {
        const char* folder;  // below top
        InstallPlaceFault fault;
        const char* step;  // the folder named, below top
    } cases[] = {
        {"group/Game", kPlaceOpenToOthers, "group"},
        {"group", kPlaceOpenToOthers, "group"},
        {"sticky/Game", kPlaceUsable, ""},
        {"sticky", kPlaceOpenToOthers, "sticky"},
        {"theirs/Game", kPlaceOthers, "theirs"},
        {"games/Game", kPlaceUsable, ""},
        {"chroot/Game", kPlaceOthersHome, "chroot"},
        {"writers/Game", acls ? kPlaceOpenToOthers : kPlaceUsable, "writers"},
        {"readers/Game", kPlaceUsable, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string path = top / c.folder;
        std::string step;
        EXPECT_EQ(c.fault, CheckInstallPlace(path.c_str(), &step));
        const auto before = RecordTree(top.Str());
        HeldFolder held;
        EXPECT_EQ(c.fault == kPlaceUsable, held.Open(path.c_str(), true));
        if (c.fault == kPlaceUsable) continue;
        EXPECT_EQ(EACCES, errno);
        EXPECT_EQ(top / c.step, step);
        EXPECT_EQ(before, RecordTree(top.Str())) << "something was made";
    }
}

// A folder that another account makes on root's way after root's check, before root makes it
// (in a sticky folder open to all), is judged as it is then: refused, and nothing made in it.
TEST(HeldFolderTest, RootRefusesAFolderAnotherAccountMadeAfterTheCheck) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's, the folder another's";
    TempFolder top;
    fs::create_directory(top / "open");
    ASSERT_EQ(0, chmod((top / "open").c_str(), 01777));
    ASSERT_EQ(0, chmod(top.Str().c_str(), 0755));
    const std::string path = top / "open/Game/bin";
    ASSERT_EQ(kPlaceUsable, CheckInstallPlace(path.c_str(), nullptr));
    ASSERT_EQ(0, AsNobody([&] { return mkdir((top / "open/Game").c_str(), 0777); }));
    HeldFolder held;
    EXPECT_FALSE(held.Open(path.c_str(), true));
    EXPECT_EQ(EACCES, errno);
    EXPECT_TRUE(fs::is_empty(top / "open/Game")) << "root made its folder in another's";
    std::string step;
    EXPECT_EQ(kPlaceOthers, CheckInstallPlace(path.c_str(), &step));
    EXPECT_EQ(top / "open/Game", step);
}

}  // namespace
