// Writing installed files out: handing files to the helper thread, then flushing the folder's
// file system.
#include "platform/ext_fileSync.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Only regular files are started, and nothing waits for a FIFO in a file's place, which no peer
// ever opens: the end returns once what was handed over is started, the bytes as they were.
TEST(WriteBehindTest, StartsRegularFilesOnlyAndNeverWaits) {
    TempFolder folder;
    std::ofstream(folder / "data.bin", std::ios::binary) << "client bytes";
    ASSERT_EQ(0, mkfifo((folder / "fifo").c_str(), 0600));
    fs::create_symlink(folder / "data.bin", folder.Path() / "link");
    fs::create_directory(folder.Path() / "folder");
    {
        WriteBehind writeBehind;
        for (const char* name : {"data.bin", "DATA.BIN", "fifo", "link", "folder", "missing"})
            writeBehind.Start((folder.Str() + "\\" + name).c_str());
    }
    EXPECT_EQ("client bytes", Bytes(folder / "data.bin"));
    EXPECT_TRUE(fs::is_fifo(folder.Path() / "fifo"));
    EXPECT_TRUE(fs::is_symlink(folder.Path() / "link"));
    EXPECT_TRUE(FlushFileSystem(folder.Str().c_str()));
    EXPECT_FALSE(FlushFileSystem((folder / "missing").c_str()));
    EXPECT_FALSE(FlushFileSystem((folder / "data.bin").c_str()));
}

}  // namespace
