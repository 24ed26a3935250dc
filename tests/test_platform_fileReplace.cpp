// Replacing a file whole: what lies in its place, what the old file had (owner, group, mode, ACL),
// and the temporaries killed runs leave beside it.
#include "platform/ext_fileReplace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "file_bytes.h"
#include "file_guards.h"
#include "platform/ext_fileMode.h"
#include "platform/ext_heldFolder.h"
#include "temp_folder.h"
#include "user_places.h"

namespace fs = std::filesystem;

// The step boundary before the replacement's rename: the library's renames come here (this
// program's definitions stand in front of the C library's), and a test's action runs first, once.
std::function<void()> g_beforeRename;

namespace {

int RenameAfterTheAction(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) {
    if (g_beforeRename) std::exchange(g_beforeRename, nullptr)();
    return int(syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}

}  // namespace

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    return RenameAfterTheAction(fromFolder, from, toFolder, to, 0);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) {
    return RenameAfterTheAction(fromFolder, from, toFolder, to, flags);
}

namespace {

// The names in folder, sorted, each with what it is: "@" a link, "|" a FIFO, "/" a folder.
std::string Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const fs::file_status status = entry.symlink_status();
        names.push_back(entry.path().filename().string() + (fs::is_symlink(status)     ? "@"
                                                            : fs::is_directory(status) ? "/"
                                                            : fs::is_fifo(status)      ? "|"
                                                                                       : ""));
    }
    std::sort(names.begin(), names.end());
    std::string listing;
    for (const std::string& name : names) listing += name + " ";
    return listing;
}

struct stat StatusOf(const std::string& path) {
    struct stat info = {};
    EXPECT_EQ(0, lstat(path.c_str(), &info)) << path;
    return info;
}

bool Replace(const std::string& path, const std::string& bytes, unsigned* shortfall) {
    return ReplaceFileWhole(path.c_str(), bytes.data(), bytes.size(), shortfall);
}

// A file its owner may write is replaced and keeps its mode; a missing one gets a new file's
// mode for whom the installation is. A read-only file (Windows refuses to replace it), a link, a
// FIFO or a folder is refused, before anything is written, and stays as it was; asking why
// names the cause.
TEST(FileReplaceTest, WhatLiesInThePlaceDecides) {
    TempFolder folder;
    const std::string path = folder / "config.ini";
    const auto file = [&](mode_t mode) {
        return [&path, mode]() {
            WriteFileBytes(path, "old");
            ASSERT_EQ(0, chmod(path.c_str(), mode));
        };
    };
    const struct {
        const char* what;
        std::function<void()> make;
        bool allUsers;
        ReplacementBlock block;  // kReplacementFree: replaced
        mode_t mode;             // of what lies there afterwards; 0: not looked at
        const char* listing;
    } cases[] = {
        {"a file others may write", file(0666), false, kReplacementFree, 0666, "config.ini "},
        {"a private file, for every user", file(0600), true, kReplacementFree, 0600, "config.ini "},
        {"a read-only file", file(0444), false, kReplacementReadOnly, 0444, "config.ini "},
        {"missing, for the current user", [] {}, false, kReplacementFree, 0600, "config.ini "},
        {"missing, for every user", [] {}, true, kReplacementFree, 0644, "config.ini "},
        {"a link", [&]() { fs::create_symlink("elsewhere", path); }, false, kReplacementNotRegular,
         0, "config.ini@ "},
        {"a FIFO", [&]() { ASSERT_EQ(0, mkfifo(path.c_str(), 0600)); }, false,
         kReplacementNotRegular, 0, "config.ini| "},
        {"a folder", [&]() { fs::create_directory(path); }, false, kReplacementNotRegular, 0,
         "config.ini/ "},
    };
    const mode_t mask = umask(077);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        c.make();
        SetModesForAllUsers(c.allUsers);
        unsigned shortfall = ~0u;
        const bool replaced = c.block == kReplacementFree;
        EXPECT_EQ(c.block, WhatBlocksReplacing(path.c_str()));
        EXPECT_EQ(replaced, CanReplaceFileWhole(path.c_str()));
        EXPECT_EQ(replaced, Replace(path, "new", &shortfall));
        if (replaced) {
            EXPECT_EQ(kReplacementWhole, shortfall);
        }
        if (fs::is_regular_file(fs::symlink_status(path))) {
            EXPECT_EQ(replaced ? "new" : "old", ReadFileBytes(path));
        }
        if (c.mode != 0) {
            EXPECT_EQ(c.mode, StatusOf(path).st_mode & 07777u);
        }
        EXPECT_EQ(c.listing, Listing(folder.Str()));
    }
    SetModesForAllUsers(false);
    umask(mask);
    EXPECT_EQ(kReplacementFree, WhatBlocksReplacing((folder / "not/yet/config.ini").c_str()));
    EXPECT_EQ(kReplacementNotRegular, WhatBlocksReplacing(nullptr));
    EXPECT_FALSE(OnReadOnlyFileSystem(path.c_str()));
}

// Immutable and append-only files (chattr +i, +a) refuse a rename over them, root's too.
TEST(FileReplaceTest, ImmutableAndAppendOnlyFilesAreRefused) {
    TempFolder folder;
    const std::string path = folder / "config.ini";
    for (const int flag : {FS_IMMUTABLE_FL, FS_APPEND_FL}) {
        WriteFileBytes(path, "old");
        if (!SetFileFlag(path, flag, true)) {
            GTEST_SKIP() << (errno == EPERM ? "needs root: only root marks a file immutable"
                                            : "the temporary folder's file system has no "
                                              "immutable or append-only files");
        }
        unsigned shortfall = 0;
        EXPECT_EQ(kReplacementLocked, WhatBlocksReplacing(path.c_str())) << flag;
        EXPECT_FALSE(Replace(path, "new", &shortfall)) << flag;
        ASSERT_TRUE(SetFileFlag(path, flag, false));
        EXPECT_EQ("old", ReadFileBytes(path));
        EXPECT_EQ("config.ini ", Listing(folder.Str()));
    }
}

// Writes text to a process setting of /proc in one write, as the kernel takes it.
bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    const bool written = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    if (fd >= 0) close(fd);
    return written;
}

// A file system mounted read-only, in a mount namespace of a child of its own: the file on it,
// a missing one and one whose folder is missing too are all refused for it.
TEST(FileReplaceTest, ReadOnlyFileSystemIsRefused) {
    TempFolder folder;
    const std::string mounted = folder / "mounted";
    fs::create_directory(mounted);
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t child = fork();
    ASSERT_LE(0, child);
    if (child == 0) {
        // An ordinary user is root of a user namespace of its own; root needs only the mounts.
        const bool own =
            uid == 0 ? unshare(CLONE_NEWNS) == 0
                     : unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
                           WriteProcFile("/proc/self/setgroups", "deny") &&
                           WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                           WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        if (!own || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("riv", mounted.c_str(), "tmpfs", 0, nullptr) != 0)
            _exit(77);
        WriteFileBytes(mounted + "/config.ini", "old");
        if (::mount("riv", mounted.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            _exit(77);
        int failed = 0;
        for (const char* name : {"/config.ini", "/missing.ini", "/missing/config.ini"})
            failed += WhatBlocksReplacing((mounted + name).c_str()) != kReplacementReadOnlyDisk;
        failed += !OnReadOnlyFileSystem((mounted + "/missing/config.ini").c_str());
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "needs root or user namespaces: mounts a read-only file system";
    EXPECT_EQ(0, WEXITSTATUS(status)) << "paths on the read-only file system not refused";
}

// Only a temporary of the mechanism's own form (hidden, the file's name, the marker, six letters
// or digits) that is a regular file nobody holds is a killed run's, and removed; one a running
// writer holds, links, special files and every other name stay.
TEST(FileReplaceTest, StaleTemporariesAreRemovedOnlyWhenCertainlyOurs) {
    TempFolder folder;
    const std::string target = folder / "target";
    WriteFileBytes(target, "kept");
    WriteFileBytes(folder / ".config.ini.riv-temp-Ab12Cd", "a killed run's");
    WriteFileBytes(folder / ".config.ini.riv-temp-Held01", "a running writer's");
    const int held = open((folder / ".config.ini.riv-temp-Held01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_LE(0, held);
    ASSERT_EQ(0, flock(held, LOCK_EX));
    fs::create_symlink(target, folder / ".config.ini.riv-temp-Link01");
    ASSERT_EQ(0, mkfifo((folder / ".config.ini.riv-temp-Fifo01").c_str(), 0600));
    fs::create_directory(folder / ".config.ini.riv-temp-Fold01");
    for (const char* other : {".config.ini.riv-temp-Ab12C-", ".config.ini.riv-temp-Ab12Cde",
                              "config.ini.riv-temp-Ab12Cd", ".other.ini.riv-temp-Ab12Cd",
                              "config.ini.4242.tmp", "config.ini.backup"})
        WriteFileBytes(folder / other, "not ours");
    unsigned shortfall;
    EXPECT_TRUE(Replace(folder / "config.ini", "new", &shortfall));
    close(held);
    EXPECT_EQ(
        ".config.ini.riv-temp-Ab12C- .config.ini.riv-temp-Ab12Cde .config.ini.riv-temp-Fifo01| "
        ".config.ini.riv-temp-Fold01/ .config.ini.riv-temp-Held01 .config.ini.riv-temp-Link01@ "
        ".other.ini.riv-temp-Ab12Cd config.ini config.ini.4242.tmp config.ini.backup "
        "config.ini.riv-temp-Ab12Cd target ",
        Listing(folder.Str()));
    EXPECT_EQ("kept", ReadFileBytes(target));
}

// A name as long as a name may be is replaced through a temporary whose name is cut to fit, and
// such a temporary a killed run left is known as one.
TEST(FileReplaceTest, LongestNameIsReplacedThroughAShortenedTemporary) {
    TempFolder folder;
    const std::string name = std::string(NAME_MAX - 2, 'n') + "\xC3\xBC";  // on the disk
    const std::string stale = "." + std::string(NAME_MAX - 17, 'n') + ".riv-temp-Ab12Cd";
    WriteFileBytes(folder / stale, "a killed run's");
    WriteFileBytes(folder / name, "old");
    unsigned shortfall;
    ASSERT_TRUE(Replace(folder / (std::string(NAME_MAX - 2, 'n') + "\xFC"), "new", &shortfall));
    EXPECT_EQ("new", ReadFileBytes(folder / name));
    EXPECT_EQ(name + " ", Listing(folder.Str()));
}

// Root reaches the file's folder through no link: a folder on the way swapped for one never
// sends root's file where it points.
TEST(FileReplaceTest, RootsFolderIsReachedThroughNoLink) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's";
    TempFolder top;
    fs::create_directories(top / "real/store");
    fs::create_directory_symlink(top / "real", top / "link");
    unsigned shortfall;
    EXPECT_FALSE(Replace(top / "link/store/current_user.reg", "new", &shortfall));
    EXPECT_TRUE(fs::is_empty(top / "real/store"));
    EXPECT_TRUE(Replace(top / "real/store/current_user.reg", "new", &shortfall));
}

// In a held folder, at the step boundary before the rename: the folder renamed away and a link
// put in its place, or the old file gone or swapped, or a file put where none was. The new file
// goes into the held folder only in its old file's stead; otherwise nothing is replaced and
// nothing is left beside it. Nothing appears where the link points.
TEST(FileReplaceTest, HeldFolderKeepsTheReplacementInsideAtTheRename) {
    TempFolder top;
    const std::string held = top / "held", moved = top / "moved", outside = top / "outside";
    const struct {
        const char* what;
        bool oldFile;
        std::function<void()> action;
        bool replaced;
        std::string listing;  // of the folder that was held, wherever it is then
        std::string bytes;    // of its config.ini
    } cases[] = {
        {"the folder swapped for a link", true,
         [&] {
             fs::rename(held, moved);
             fs::create_directory_symlink(outside, held);
         },
         true, "config.ini ", "new"},
        {"the old file vanished", true, [&] { fs::remove(held + "/config.ini"); }, false, "", ""},
        {"the old file swapped for another", true,
         [&] {
             WriteFileBytes(held + "/other", "another's");
             fs::rename(held + "/other", held + "/config.ini");
         },
         false, "config.ini ", "another's"},
        {"a file put where none was", false, [&] { WriteFileBytes(held + "/config.ini", "mine"); },
         false, "config.ini ", "mine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& folder : {held, moved, outside}) fs::remove_all(folder);
        fs::create_directories(held);
        fs::create_directories(outside);
        if (c.oldFile) WriteFileBytes(held + "/config.ini", "old");
        HeldFolder folder;
        ASSERT_TRUE(folder.Open(held.c_str()));
        ASSERT_TRUE(CanReplaceFileWholeIn(folder, "config.ini"));
        g_beforeRename = c.action;
        unsigned shortfall;
        EXPECT_EQ(c.replaced, ReplaceFileWholeIn(folder, "config.ini", "new", 3, &shortfall));
        g_beforeRename = nullptr;
        const std::string place = fs::exists(moved) ? moved : held;
        EXPECT_EQ(c.listing, Listing(place));
        EXPECT_EQ(c.bytes, ReadFileBytes(place + "/config.ini"));
        EXPECT_TRUE(fs::is_empty(outside));
    }
}

// Root replaces another user's file, or one in another group, as that user's and that group's.
TEST(FileReplaceTest, AnotherUsersFileKeepsItsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: gives files to another user";
    TempFolder folder;
    const std::string path = folder / "config.ini";
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {{kNobody, kNobody, 0600}, {0, kNobody, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group));
        WriteFileBytes(path, "old");
        ASSERT_EQ(0, chown(path.c_str(), c.owner, c.group));
        ASSERT_EQ(0, chmod(path.c_str(), c.mode));
        unsigned shortfall;
        EXPECT_TRUE(Replace(path, "new", &shortfall));
        EXPECT_EQ(kReplacementWhole, shortfall);
        const struct stat info = StatusOf(path);
        EXPECT_EQ(c.owner, info.st_uid);
        EXPECT_EQ(c.group, info.st_gid);
        EXPECT_EQ(c.mode, info.st_mode & 07777u);
        EXPECT_EQ("new", ReadFileBytes(path));
    }
}

// Anyone but root cannot give a file away: another user's file, though the folder and the file
// let the caller write, is refused up front and stays whole.
TEST(FileReplaceTest, AnotherUsersFileIsRefusedToAnyoneButRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: acts as a second user";
    TempFolder folder;
    ASSERT_EQ(0, chmod(folder.Str().c_str(), 0777));
    const std::string path = folder / "config.ini";
    WriteFileBytes(path, "root's");
    ASSERT_EQ(0, chmod(path.c_str(), 0666));
    EXPECT_EQ(
        0, AsNobody([&]() {
            unsigned shortfall;
            return CanReplaceFileWhole(path.c_str()) ? 1 : Replace(path, "x", &shortfall) ? 2 : 0;
        }))
        << "1: judged replaceable, 2: replaced under another owner";
    EXPECT_EQ("root's", ReadFileBytes(path));
    EXPECT_EQ(0u, StatusOf(path).st_uid);
    EXPECT_EQ("config.ini ", Listing(folder.Str()));
}

// A user's own file in a group the user is not in (an administrator's chown that left the group):
// replaced all the same, in the user's group, which gets no right the old group had; named
// entries of an ACL stay.
TEST(FileReplaceTest, OwnFileInAForeignGroupTakesTheUsersGroupWithoutGroupRights) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: plants a file in a group its owner is not in";
    TempFolder parent;
    const std::string folder = NobodysFolder(parent.Path());
    const std::string path = folder + "/config.ini";
    const struct {
        const char* acl;
        const char* replaced;
    } cases[] = {
        {"u::rw-,g::rw-,o::r--", "u::rw-,g::---,o::r--"},
        {"u::rw-,u:0:r--,g::rw-,m::rw-,o::r--", "u::rw-,u:0:r--,g::---,m::rw-,o::r--"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acl);
        WriteFileBytes(path, "old");
        ASSERT_EQ(0, chown(path.c_str(), kNobody, 0));
        if (!SetAcl(path, c.acl)) GTEST_SKIP() << "the file system of " << folder << " has no ACLs";
        EXPECT_EQ(0, AsNobody([&]() {
                      unsigned shortfall;
                      return Replace(path, "new", &shortfall) && shortfall == kReplacementOwnGroup
                                 ? 0
                                 : 1;
                  }));
        const struct stat info = StatusOf(path);
        EXPECT_EQ(kNobody, info.st_uid);
        EXPECT_EQ(kNobody, info.st_gid);
        EXPECT_EQ(c.replaced, AclText(path));
        EXPECT_EQ("new", ReadFileBytes(path));
        EXPECT_EQ("config.ini ", Listing(folder));
    }
}

}  // namespace
