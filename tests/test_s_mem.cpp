/*
 * Tests MemoryTracker, which counts registered allocations and deletions of single objects and
 * arrays and totals the allocated sizes. PrintSummary writes the counts as five lines through the
 * global g_log. SummaryTest opens g_log on a fresh file for each summary and reads back only the
 * lines after the header, and TearDown switches the log off again.
 */
#include "memsafe/s_mem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/s_log.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Writes the summary through g_log into a fresh file of a temporary folder.
class SummaryTest : public ::testing::Test {
protected:
    // A negative level switches g_log off and removes the file.
    void TearDown() override { g_log.Open(-1, -1, m_path.c_str(), false, 0); }

    // The messages of the lines written since the header block, prefix removed.
    std::vector<std::string> SummaryLines(MemoryTracker& tracker, int level) {
        // A forced open leaves only the header, so the file's size marks where the summary begins.
        g_log.Open(level, -1, m_path.c_str(), true, 0);
        std::uintmax_t headerSize = fs::exists(m_path) ? fs::file_size(m_path) : 0;
        tracker.PrintSummary();
        std::vector<std::string> lines;
        // At a negative level no file exists, so there are no lines.
        if (!fs::exists(m_path)) return lines;
        std::ifstream in(m_path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(headerSize));
        std::string line;
        while (std::getline(in, line)) {
            // getline stops at the LF, which leaves each line's CR at its end.
            EXPECT_EQ('\r', line.back());
            line.pop_back();
            // Drops the prefix up to its eight characters " :  1 : ", so every summary line must
            // be at level 1.
            lines.push_back(line.substr(line.find(" :  1 : ") + 8));
        }
        return lines;
    }

    TempFolder m_dir;
    const std::string m_path = m_dir / "mem.log";
};

TEST_F(SummaryTest, FiveLinesWithCountsAndTotals) {
    MemoryTracker tracker;
    int a, b, c;
    tracker.RegisterNewPtr(&a, 100, "t", 1);
    tracker.RegisterNewPtr(&b, 28, "t", 2);
    tracker.RegisterDelPtr(&a, "t", 3);
    tracker.RegisterNewArr(&c, 4096, "t", 4);
    tracker.RegisterDelArr(&c, "t", 5);

    // Counts are right-aligned in six columns and totals in ten; 100 + 28 gives 128, and deletions
    // add to the counts only.
    std::vector<std::string> expected = {
        "memory summary of RIVAREDA:",
        "new ptr calls:      2 with total mem allocated :        128",
        "del ptr calls:      1",
        "new arr calls:      1 with total mem allocated :       4096",
        "del arr calls:      1",
    };
    EXPECT_EQ(expected, SummaryLines(tracker, 1));
}

TEST_F(SummaryTest, TotalsPastTwoGibibytesStayTrue) {
    MemoryTracker tracker;
    int block;
    // Three registrations of 0x40000000 make 3221225472, more than a signed 32-bit int holds.
    for (int i = 0; i < 3; ++i) tracker.RegisterNewArr(&block, 0x40000000u, "t", 1);
    std::vector<std::string> lines = SummaryLines(tracker, 1);
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("new arr calls:      3 with total mem allocated : 3221225472", lines[3]);
}

// The archive build tool's packers register from several threads at once: no count may be lost.
TEST_F(SummaryTest, ThreadsRegisteringAtOnceLoseNoCount) {
    MemoryTracker tracker;
    const int kThreads = 8, kRounds = 100000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&tracker] {
            int block;
            for (int i = 0; i < kRounds; ++i) {
                tracker.RegisterNewPtr(&block, 2, "t", 1);
                tracker.RegisterDelPtr(&block, "t", 2);
                tracker.RegisterNewArr(&block, 3, "t", 3);
                tracker.RegisterDelArr(&block, "t", 4);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // 8 threads × 100000 rounds make 800000 calls of each kind; sizes 2 and 3 total 1600000 and
    // 2400000.
    std::vector<std::string> expected = {
        "memory summary of RIVAREDA:",
        "new ptr calls: 800000 with total mem allocated :    1600000",
        "del ptr calls: 800000",
        "new arr calls: 800000 with total mem allocated :    2400000",
        "del arr calls: 800000",
    };
    EXPECT_EQ(expected, SummaryLines(tracker, 1));
}

TEST_F(SummaryTest, NothingBelowLevelOneOrWithTheLogOff) {
    MemoryTracker tracker;
    // Level 0 writes no summary after the header, and at level -1 there is no file.
    EXPECT_TRUE(SummaryLines(tracker, 0).empty());
    EXPECT_TRUE(SummaryLines(tracker, -1).empty());
}

}  // namespace
