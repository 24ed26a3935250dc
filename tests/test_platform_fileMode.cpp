// Installed files' modes: programs by their first bytes, less the process's umask unless the
// installation is for every user; folders made for every user; a replacement's owner and mode.
#include "platform/ext_fileMode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/crt.h"
#include "temp_folder.h"

namespace {

const uid_t kNobody = 65534;

// Sets the umask and who the layer creates for, for one scope.
class ScopedModes {
public:
    ScopedModes(mode_t mask, bool allUsers) : m_mask(umask(mask)) { SetModesForAllUsers(allUsers); }
    ~ScopedModes() {
        SetModesForAllUsers(false);
        umask(m_mask);
    }

private:
    mode_t m_mask;
};

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777u : 01;
}

TEST(FileModeTest, ProgramsBecomeExecutableLessTheUmask) {
    TempFolder folder;
    const struct {
        const char* what;
        std::string bytes;
        mode_t umask;
        bool allUsers;
        mode_t mode;
    } cases[] = {
        {"script", "#!/bin/sh\n", 022, false, 0755},
        {"script, umask 027", "#!/bin/sh\n", 027, false, 0750},
        {"script, umask 002", "#!", 002, false, 0755},
        {"ELF program",
         std::string("\x7F"
                     "ELF\x02\x01",
                     6),
         022, false, 0755},
        {"ELF magic cut short",
         "\x7F"
         "EL",
         022, false, 0644},
        {"a lone #", "#", 022, false, 0644},
        {"comment", "# not a script\n", 022, false, 0644},
        {"text, umask 002", "text", 002, false, 0644},
        {"text, umask 077", "text", 077, false, 0600},
        {"empty", "", 022, false, 0644},
        {"script for every user, umask 077", "#!/bin/sh\n", 077, true, 0755},
        {"text for every user, umask 027", "text", 027, true, 0644},
        {"text for every user, umask 002", "text", 002, true, 0644},
    };
    for (const auto& c : cases) {
        const std::string path = folder / "file";
        std::ofstream(path, std::ios::binary) << c.bytes;
        chmod(path.c_str(), 0400);  // a mode the file must lose
        const ScopedModes modes(c.umask, c.allUsers);
        const bool set =
            SetInstalledFileMode(path.c_str(), reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                 static_cast<uint32_t>(c.bytes.size()));
        EXPECT_TRUE(set) << c.what;
        EXPECT_EQ(c.mode, ModeOf(path)) << c.what;
    }
}

TEST(FileModeTest, MissingFileFails) {
    TempFolder folder;
    EXPECT_FALSE(SetInstalledFileMode((folder / "missing").c_str(), nullptr, 0));
    // A Windows path reaches the same file.
    std::ofstream(folder / "Data.txt") << "x";
    const std::string windowsPath = folder.Str() + "\\DATA.TXT";
    EXPECT_TRUE(SetInstalledFileMode(windowsPath.c_str(), nullptr, 0));
}

// Folders made for every user are 0755 whatever the umask; for the current user the umask
// narrows them.
TEST(FileModeTest, FoldersForEveryUserIgnoreTheUmask) {
    TempFolder folder;
    const struct {
        mode_t umask;
        bool allUsers;
        mode_t mode;
    } cases[] = {{077, true, 0755},
                 {027, true, 0755},
                 {077, false, 0700},
                 {027, false, 0750},
                 {0, false, 0755}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.umask) + (c.allUsers ? " all users" : " current user"));
        const std::string path = folder / "made";
        {
            const ScopedModes modes(c.umask, c.allUsers);
            ASSERT_EQ(0, _mkdir(path.c_str()));
        }
        EXPECT_EQ(c.mode, ModeOf(path));
        rmdir(path.c_str());
    }
}

// A replacement takes the old file's owner, group and permission bits; a new file the mode of
// a new file for whom it is made; a link or a FIFO in the old file's place is refused.
TEST(FileModeTest, ReplacementTakesTheOwnerGroupAndModeOfTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "gives files to another user: needs root";
    TempFolder folder;
    const std::string old = folder / "config.ini";
    const struct {
        const char* what;
        std::function<void()> make;
        bool allUsers;
        bool set;
        mode_t mode;
        uid_t owner;
    } cases[] = {
        {"another user's private file",
         [&]() {
             std::ofstream(old) << "x";
             ASSERT_EQ(0, chown(old.c_str(), kNobody, kNobody));
             ASSERT_EQ(0, chmod(old.c_str(), 0600));
         },
         true, true, 0600, kNobody},
        {"a file others may write, for every user",
         [&]() {
             std::ofstream(old) << "x";
             ASSERT_EQ(0, chmod(old.c_str(), 0664));
         },
         true, true, 0664, 0},
        {"a read-only file (its rename refuses it)",
         [&]() {
             std::ofstream(old) << "x";
             ASSERT_EQ(0, chmod(old.c_str(), 0444));
         },
         false, true, 0444, 0},
        {"missing, for the current user", []() {}, false, true, 0600, 0},
        {"missing, for every user", []() {}, true, true, 0644, 0},
        {"a link", [&]() { symlink("elsewhere", old.c_str()); }, true, false, 0, 0},
        {"a FIFO", [&]() { mkfifo(old.c_str(), 0600); }, true, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        unlink(old.c_str());
        c.make();
        const std::string made = folder / "made";
        const ScopedModes modes(077, c.allUsers);
        const int fd = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_LE(0, fd);
        EXPECT_EQ(c.set, SetReplacementMode(fd, old.c_str()));
        close(fd);
        struct stat info;
        ASSERT_EQ(0, stat(made.c_str(), &info));
        if (c.set) {
            EXPECT_EQ(c.mode, info.st_mode & 07777u);
            EXPECT_EQ(c.owner, info.st_uid);
            EXPECT_EQ(c.owner, info.st_gid);
        }
        unlink(made.c_str());
    }
}

// Another user's file cannot be given away by anyone but root: the replacement is refused.
TEST(FileModeTest, ReplacementOfAnotherUsersFileFailsWithoutTheRight) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user: runs as root";
    TempFolder folder;
    ASSERT_EQ(0, chmod(folder.Str().c_str(), 0777));
    const std::string old = folder / "config.ini";
    std::ofstream(old) << "root's";
    ASSERT_EQ(0, chmod(old.c_str(), 0644));
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
        const int fd = open((folder / "made").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        _exit(fd < 0 ? 3 : SetReplacementMode(fd, old.c_str()) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status)) << "1: the new file took root as its owner";
}

}  // namespace
