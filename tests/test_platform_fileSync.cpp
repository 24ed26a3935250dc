// Writing installed files out: handing open files to the helper thread, which closes them, then
// flushing the held folder's file system.
#include "platform/ext_fileSync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "file_bytes.h"
#include "platform/ext_heldFolder.h"
#include "temp_folder.h"

namespace {

// Files handed over from several threads are each closed once started, their bytes as they were.
TEST(WriteBehindTest, ClosesEveryFileHandedOver) {
    TempFolder folder;
    WriteFileBytes(folder / "data.bin", "client bytes");
    std::vector<int> handed;
    for (int i = 0; i < 8; ++i) handed.push_back(open((folder / "data.bin").c_str(), O_RDONLY));
    {
        WriteBehind writeBehind;
        std::vector<std::thread> threads;
        for (int fd : handed) threads.emplace_back([&writeBehind, fd] { writeBehind.Start(fd); });
        for (std::thread& thread : threads) thread.join();
    }
    for (int fd : handed) EXPECT_EQ(-1, fcntl(fd, F_GETFD)) << fd << " stayed open";
    EXPECT_EQ("client bytes", ReadFileBytes(folder / "data.bin"));
}

TEST(WriteBehindTest, FlushNeedsAHeldFolder) {
    TempFolder folder;
    HeldFolder held;
    EXPECT_FALSE(FlushFileSystem(held));
    ASSERT_TRUE(held.Open(folder.Str().c_str()));
    EXPECT_TRUE(FlushFileSystem(held));
}

}  // namespace
