// Folders made for every user, whatever the umask (installed files' modes:
// test_platform_installedFile.cpp).
#include "platform/ext_fileMode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/crt.h"
#include "scoped_modes.h"
#include "temp_folder.h"

namespace {

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777u : 01;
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
