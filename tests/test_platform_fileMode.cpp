// Installed files' modes: programs by their first bytes, less the process's umask.
#include "platform/ext_fileMode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "temp_folder.h"

namespace {

TEST(FileModeTest, ProgramsBecomeExecutableLessTheUmask) {
    TempFolder folder;
    const struct {
        const char* what;
        std::string bytes;
        mode_t umask, mode;
    } cases[] = {
        {"script", "#!/bin/sh\n", 022, 0755},
        {"script, umask 027", "#!/bin/sh\n", 027, 0750},
        {"script, umask 002", "#!", 002, 0755},
        {"ELF program",
         std::string("\x7F"
                     "ELF\x02\x01",
                     6),
         022, 0755},
        {"ELF magic cut short",
         "\x7F"
         "EL",
         022, 0644},
        {"a lone #", "#", 022, 0644},
        {"comment", "# not a script\n", 022, 0644},
        {"text, umask 002", "text", 002, 0644},
        {"text, umask 077", "text", 077, 0600},
        {"empty", "", 022, 0644},
    };
    for (const auto& c : cases) {
        const std::string path = folder / "file";
        std::ofstream(path, std::ios::binary) << c.bytes;
        chmod(path.c_str(), 0400);  // a mode the file must lose
        const mode_t previous = umask(c.umask);
        const bool set =
            SetInstalledFileMode(path.c_str(), reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                 static_cast<uint32_t>(c.bytes.size()));
        umask(previous);
        EXPECT_TRUE(set) << c.what;
        struct stat info;
        ASSERT_EQ(0, stat(path.c_str(), &info)) << c.what;
        EXPECT_EQ(c.mode, info.st_mode & 07777u) << c.what;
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

}  // namespace
