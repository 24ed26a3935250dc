/*
 * Tests the tracked allocation helpers against the global memory tracker: single objects built
 * with arguments, byte arrays, an owning TrackedArray, and the report for a failed allocation.
 * TrackerCounts prints the tracker's summary into a LogCapture and parses its four lines into
 * Counts. Each test compares counts before and after, so any extra or missing registration shows.
 * Failure is forced by a type whose nothrow operator new returns null, and error boxes are routed
 * to RecordBox so their texts can be checked in order.
 */
#include "memsafe/s_tracked.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "log_capture.h"
#include "platform/win32.h"

namespace {

struct Pair {
    Pair(int a, int b) : first(a), second(b) {}
    int first;
    int second;
};

// Its allocation always fails, as on a machine out of memory.
struct Unobtainable {
    // NewTracked must reach this nothrow form, since the test expects a null result and a report
    // of 24 bytes, the size of bytes.
    static void* operator new(std::size_t, const std::nothrow_t&) noexcept { return nullptr; }
    static void operator delete(void*) noexcept {}
    char bytes[24];
};

struct Counts {
    long newPtr = 0, newPtrBytes = 0, delPtr = 0, newArr = 0, newArrBytes = 0, delArr = 0;
    bool operator==(const Counts& o) const {
        return newPtr == o.newPtr && newPtrBytes == o.newPtrBytes && delPtr == o.delPtr &&
               newArr == o.newArr && newArrBytes == o.newArrBytes && delArr == o.delArr;
    }
};

// The global tracker's counts, read from the summary it writes into a log of its own.
Counts TrackerCounts() {
    LogCapture log;
    g_memoryTracker.PrintSummary();
    const std::string text = log.Text();
    Counts c;
    // Finds the label, skips its 15 characters and scans one or two longs. If a line is missing,
    // the test fails and nothing is read, so sscanf never starts from npos.
    auto read = [&text](const char* line, const char* format, long* a, long* b) {
        const size_t at = text.find(line);
        EXPECT_NE(std::string::npos, at) << line;
        if (at != std::string::npos) std::sscanf(text.c_str() + at + 15, format, a, b);
    };
    read("new ptr calls: ", "%ld with total mem allocated : %ld", &c.newPtr, &c.newPtrBytes);
    read("del ptr calls: ", "%ld", &c.delPtr, nullptr);
    read("new arr calls: ", "%ld with total mem allocated : %ld", &c.newArr, &c.newArrBytes);
    read("del arr calls: ", "%ld", &c.delArr, nullptr);
    return c;
}

// Pair registers one allocation of sizeof(Pair) bytes. The array registers 100 bytes. Deleting a
// null pointer or a null array counts nothing, so each of del ptr and del arr rises by exactly
// one.
TEST(Tracked, EveryAllocationAndReleaseIsRegistered) {
    Counts expected = TrackerCounts();
    Pair* pair = NewTracked<Pair>("tests/tracked", 10, 3, 4);
    ASSERT_NE(nullptr, pair);
    EXPECT_EQ(3, pair->first);
    EXPECT_EQ(4, pair->second);
    ++expected.newPtr;
    expected.newPtrBytes += sizeof(Pair);
    EXPECT_TRUE(expected == TrackerCounts());

    DeleteTracked(pair, "tests/tracked", 11);
    DeleteTracked(static_cast<Pair*>(nullptr), "tests/tracked", 12);  // nothing to release
    ++expected.delPtr;
    EXPECT_TRUE(expected == TrackerCounts());

    uint8_t* array = NewTrackedArray(100, "tests/tracked", 13);
    ASSERT_NE(nullptr, array);
    ++expected.newArr;
    expected.newArrBytes += 100;
    {
        // TrackedArray takes the array over; leaving this block releases it, which is the single
        // del arr counted.
        TrackedArray held(array, {"tests/tracked", 14});
        held[99] = 1;  // all 100 bytes are there
    }
    DeleteTrackedArray(nullptr, "tests/tracked", 15);  // nothing to release
    ++expected.delArr;
    EXPECT_TRUE(expected == TrackerCounts());
}

std::vector<std::string> g_boxes;

int RecordBox(HWND, const char* text, const char*, UINT) {
    g_boxes.push_back(text);
    return IDOK;
}

// A failed allocation returns null, logs an error and an error location from the caller's file and
// line, and shows one box. ReportNoMemory returns false and reports in the same way for a holder.
// Nothing is registered, and the boxes hold only the message text, in order.
TEST(Tracked, FailedAllocationIsReportedAndRegistersNothing) {
    const MessageBoxHandler previous = SetMessageBoxHandler(RecordBox);
    g_boxes.clear();
    const Counts before = TrackerCounts();
    {
        LogCapture log;
        EXPECT_EQ(nullptr, NewTracked<Unobtainable>("tests/tracked", 20));
        EXPECT_TRUE(log.Contains(
            "*** ERROR: Not enough memory to allocate 24 bytes at tests/tracked (20)"));
        EXPECT_TRUE(log.Contains("*** error in file : tests/tracked, line: 20"));

        // A holder logs under its own unit and names its creator in the text.
        EXPECT_FALSE(ReportNoMemory(16, "tests/creator", 30, "tests/holder", 31));
        EXPECT_TRUE(log.Contains(
            "*** ERROR: Not enough memory to allocate 16 bytes at tests/creator (30)"));
        EXPECT_TRUE(log.Contains("*** error in file : tests/holder, line: 31"));
    }
    EXPECT_TRUE(before == TrackerCounts());
    const std::vector<std::string> boxes = {
        "Not enough memory to allocate 24 bytes at tests/tracked (20)",
        "Not enough memory to allocate 16 bytes at tests/creator (30)"};
    EXPECT_EQ(boxes, g_boxes);
    SetMessageBoxHandler(previous);
}

}  // namespace
