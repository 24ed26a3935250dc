// Installed files' modes: programs by their first bytes, less the process's umask unless the
// installation is for every user; folders made for every user.
#include "platform/ext_fileMode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/crt.h"
#include "temp_folder.h"

namespace {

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

}  // namespace
