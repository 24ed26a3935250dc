// Folders held open: reached from the root through no link, and what is made below one stays
// below it, whatever is renamed or linked around it afterwards.
#include "platform/ext_heldFolder.h"

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "file_bytes.h"
#include "temp_folder.h"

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

// A file read in a held folder is a regular file of that folder, found without regard to case,
// read whole up to a limit; a link, a FIFO (never waited for), a folder or a path is not read.
// The probe of a folder's rights goes into the folder held, even once a link stands at its path,
// and leaves no name behind; a folder the user may not write fails it.
TEST(HeldFolderTest, ProbesRightsInTheFolderHeldAndLeavesNothing) {
    TempFolder top, elsewhere;
    fs::create_directories(top / "games");
    WriteFileBytes(top / "games/mine", "x");
    HeldFolder held;
    ASSERT_TRUE(held.OpenOwnPlace((top / "games").c_str()));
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

}  // namespace
