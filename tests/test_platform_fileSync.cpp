// Writing installed files out: handing open files to the helper thread, which closes them, then
// flushing the held folder's file system.
#include "platform/ext_fileSync.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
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

// The helper held up in its first file: the files handed over meanwhile wait up to the bound, and
// each one beyond it is started and closed by the thread that hands it over.
std::mutex g_gate;
std::atomic<bool> g_helperHeld{false};

void HeldUpOnce(int) {
    if (g_helperHeld.exchange(true)) return;
    const std::lock_guard<std::mutex> wait(g_gate);
}

TEST(WriteBehindTest, FilesWaitingForTheHelperAreBounded) {
    TempFolder folder;
    WriteFileBytes(folder / "data.bin", "client bytes");
    const size_t handedOver = 3 * WriteBehind::kMaxWaiting;
    std::vector<int> handed;
    g_helperHeld = false;
    {
        std::unique_lock<std::mutex> gate(g_gate);
        WriteBehind writeBehind(HeldUpOnce);
        handed.push_back(open((folder / "data.bin").c_str(), O_RDONLY | O_CLOEXEC));
        writeBehind.Start(handed.back());
        while (!g_helperHeld) std::this_thread::yield();  // the helper took the first file
        for (size_t i = 1; i < handedOver; ++i) {
            handed.push_back(open((folder / "data.bin").c_str(), O_RDONLY | O_CLOEXEC));
            writeBehind.Start(handed.back());
        }
        size_t open = 0;
        for (int fd : handed) open += fcntl(fd, F_GETFD) != -1;
        EXPECT_EQ(WriteBehind::kMaxWaiting + 1, open);
        gate.unlock();
    }
    for (int fd : handed) EXPECT_EQ(-1, fcntl(fd, F_GETFD)) << fd << " stayed open";
}

TEST(WriteBehindTest, FlushNeedsAHeldFolder) {
    TempFolder folder;
    HeldFolder held;
    EXPECT_FALSE(FlushFileSystem(held));
    ASSERT_TRUE(held.Open(folder.Str().c_str()));
    EXPECT_TRUE(FlushFileSystem(held));
}

}  // namespace
