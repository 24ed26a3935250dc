// Reading a whole file without moving its access time.
#include "platform/ext_fileRead.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "file_bytes.h"
#include "temp_folder.h"

namespace {

// Times long past: a plain read on a relatime mount moves an access time older than a day.
void SetOldTimes(const std::string& path) {
    // The first time is the access time and the second the modification time; each has its own
    // nanoseconds, so a mixed-up or rounded time shows.
    const timespec times[2] = {{1000000000, 123456789}, {900000000, 987654321}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// A failed stat leaves the zeroed struct, so the checks fail on zeros.
struct stat Status(const std::string& path) {
    struct stat status = {};
    stat(path.c_str(), &status);
    return status;
}

TEST(FileReadTest, ReadsTheWholeFileAndLeavesItsTimes) {
    TempFolder folder;
    const std::string path = folder / "data.bin";
    WriteFileBytes(path, "twelve bytes");
    SetOldTimes(path);

    char buffer[12];
    // The buffer is exactly the file's twelve bytes; 0 reports a full read.
    EXPECT_EQ(0, ReadFileKeepingAccessTime(path.c_str(), buffer, sizeof buffer));
    EXPECT_EQ("twelve bytes", std::string(buffer, sizeof buffer));
    const struct stat status = Status(path);
    EXPECT_EQ(1000000000, status.st_atim.tv_sec);
    EXPECT_EQ(123456789, status.st_atim.tv_nsec);
    EXPECT_EQ(900000000, status.st_mtim.tv_sec);
    EXPECT_EQ(987654321, status.st_mtim.tv_nsec);
}

TEST(FileReadTest, ASizeThatNoLongerFitsIsReportedAsAChange) {
    TempFolder folder;
    const std::string path = folder / "data.bin";
    WriteFileBytes(path, "12345");
    char buffer[8];
    // The size given must equal the file's: 4 or 6 for five bytes reports 1, and only 5 reports 0;
    // the 8-byte buffer keeps 6 in bounds.
    EXPECT_EQ(1, ReadFileKeepingAccessTime(path.c_str(), buffer, 4)) << "longer";
    EXPECT_EQ(1, ReadFileKeepingAccessTime(path.c_str(), buffer, 6)) << "shorter";
    EXPECT_EQ(0, ReadFileKeepingAccessTime(path.c_str(), buffer, 5));
    WriteFileBytes(path, "");
    // An empty file reads with no buffer at all.
    EXPECT_EQ(0, ReadFileKeepingAccessTime(path.c_str(), nullptr, 0)) << "empty";
}

TEST(FileReadTest, RefusesWhatIsNoReadableFile) {
    TempFolder folder;
    const std::string fifo = folder / "pipe";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const struct {
        const char* what;
        std::string path;
        // The errno expected: ENOENT when the path is missing, EACCES for a folder or a FIFO.
        int error;
    } cases[] = {
        {"missing", folder / "none.bin", ENOENT},
        {"folder", folder.Str(), EACCES},
        {"pipe", fifo, EACCES},
    };
    char buffer[4];
    for (const auto& c : cases) {
        // Cleared first, so a value left by an earlier call cannot pass.
        errno = 0;
        EXPECT_EQ(-1, ReadFileKeepingAccessTime(c.path.c_str(), buffer, sizeof buffer)) << c.what;
        EXPECT_EQ(c.error, errno) << c.what;
    }
    errno = 0;
    // A null path fails with EINVAL.
    EXPECT_EQ(-1, ReadFileKeepingAccessTime(nullptr, buffer, sizeof buffer));
    EXPECT_EQ(EINVAL, errno);
}

}  // namespace
