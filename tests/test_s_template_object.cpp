/*
 * Tests SafeObject, a holder that either copies a value into tracked memory or adopts a pointer
 * with a stated size, and checks each case against the global memory tracker. Counts prints the
 * tracker's summary into the test's log file and parses only the text written after the file's
 * size at call time, so every reading sees the newest figures. Error boxes go to RecordBox, which
 * stores them as "caption|text" for exact comparison. Each test takes counts before acting and
 * compares them after the holder's scope ends, which shows both registration and release.
 */
#include "memsafe/s_template_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/s_log.h"
#include "file_bytes.h"
#include "memsafe/s_mem.h"
#include "platform/win32.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Plain aggregate, so memcmp against the caller's value or a value-initialised Record tells a copy
// from a zero fill.
struct Record {
    int cb;
    char title[20];
    unsigned flags;
};

// Counts its destructions, reached through the virtual destructor of its base.
struct Base {
    virtual ~Base() {}
};
struct Counted : Base {
    explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
    ~Counted() override { ++*m_destroyed; }
    int* m_destroyed;
};

// The three summary figures that Counts parses; operator== lets a test assert that nothing at all
// was registered or released.
struct TrackerCounts {
    long newPtr = 0, newPtrBytes = 0, delPtr = 0;
    bool operator==(const TrackerCounts& o) const {
        return newPtr == o.newPtr && newPtrBytes == o.newPtrBytes && delPtr == o.delPtr;
    }
};

std::vector<std::string> g_boxes;

// Replaces the message box: it records "caption|text" and answers IDOK, so error reports need no
// user and can be compared in order.
int RecordBox(HWND, const char* text, const char* caption, UINT) {
    g_boxes.push_back(std::string(caption) + "|" + text);
    return IDOK;
}

// g_log on a temporary file, boxes recorded; the global tracker read through its summary.
class HolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points g_log at this test's temporary file, so that Counts and LogText read what the
        // code under test writes there.
        g_log.Open(1, -1, m_path.c_str(), true, 0);
        g_boxes.clear();
        // Keeps the previous handler so that TearDown can put it back for later tests.
        m_previousBox = SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override {
        SetMessageBoxHandler(m_previousBox);
        g_log.Open(-1, -1, m_path.c_str(), false, 0);
    }

    // The log file keeps every earlier summary and error. Reading from the size taken before
    // printing means find() meets this summary's lines and not older ones.
    TrackerCounts Counts() {
        std::uintmax_t start = fs::file_size(m_path);
        g_memoryTracker.PrintSummary();
        std::ifstream in(m_path, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(start));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TrackerCounts counts;
        const char* newLine = "new ptr calls: ";
        const char* delLine = "del ptr calls: ";
        // The 15 skips the label "new ptr calls: ", which is exactly 15 characters, so sscanf
        // starts at the first number.
        EXPECT_EQ(2, std::sscanf(text.c_str() + text.find(newLine) + 15,
                                 "%ld with total mem allocated : %ld", &counts.newPtr,
                                 &counts.newPtrBytes));
        EXPECT_EQ(1, std::sscanf(text.c_str() + text.find(delLine) + 15, "%ld", &counts.delPtr));
        return counts;
    }

    std::string LogText() { return ReadFileBytes(m_path); }

    TempFolder m_dir;
    // Members are built in declaration order, so m_dir exists before its path is used here.
    const std::string m_path = m_dir / "obj.log";
    MessageBoxHandler m_previousBox;
};

// Only zeroFill 1 gives a zeroed Record in these cases; 0, 2 and -1 all copy init. Every case
// registers one allocation of sizeof(Record) bytes and one release at scope end.
TEST_F(HolderTest, CreateCopiesOrZeroFillsAndRegisters) {
    const Record init = {68, "setup", 0x81};
    struct Case {
        int zeroFill;
        bool zeroed;
    } cases[] = {{1, true}, {0, false}, {2, false}, {-1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zeroFill);
        TrackerCounts before = Counts();
        {
            SafeObject<Record> holder(init, c.zeroFill, "tests/obj", 10);
            Record* record = holder.Ptr();
            ASSERT_NE(nullptr, record);
            // The holder owns its own copy; it does not point at the caller's object.
            EXPECT_NE(&init, record);
            const Record expected = c.zeroed ? Record{} : init;
            EXPECT_EQ(0, std::memcmp(&expected, record, sizeof(Record)));
            TrackerCounts held = Counts();
            EXPECT_EQ(before.newPtr + 1, held.newPtr);
            EXPECT_EQ(before.newPtrBytes + static_cast<long>(sizeof(Record)), held.newPtrBytes);
            EXPECT_EQ(before.delPtr, held.delPtr);
        }
        // Leaving the scope releases the record exactly once.
        EXPECT_EQ(before.delPtr + 1, Counts().delPtr);
    }
    // None of these cases reports an error.
    EXPECT_TRUE(g_boxes.empty());
}

// A holder that already holds an object refuses a second Create or Adopt by returning false. It
// keeps its pointer and its counts, and it shows no box.
TEST_F(HolderTest, SecondCreateOrAdoptIsRefusedSilently) {
    const Record first = {1, "first", 1};
    const Record second = {2, "second", 2};
    SafeObject<Record> holder(first, 0, "tests/obj", 20);
    Record* held = holder.Ptr();
    TrackerCounts before = Counts();

    EXPECT_FALSE(holder.Create(second, 0, "tests/obj", 21));
    Record adoptable = second;
    EXPECT_FALSE(holder.Adopt(&adoptable, sizeof(Record), "tests/obj", 22));

    EXPECT_EQ(held, holder.Ptr());
    EXPECT_EQ(1, holder.Ptr()->cb);
    EXPECT_TRUE(before == Counts());
    EXPECT_TRUE(g_boxes.empty());
}

// The adopted object is registered with the size the caller gives. Release deletes it through
// Base*, so Counted's destructor runs because of the virtual destructor. A second Release and the
// holder's own destructor add nothing: destroyed stays at 1 and delPtr rises by one.
TEST_F(HolderTest, AdoptedObjectIsDeletedThroughItsVirtualDestructor) {
    int destroyed = 0;
    TrackerCounts before = Counts();
    {
        SafeObject<Base> holder(new Counted(&destroyed), sizeof(Counted), "tests/obj", 30);
        EXPECT_NE(nullptr, holder.Ptr());
        EXPECT_EQ(before.newPtrBytes + static_cast<long>(sizeof(Counted)), Counts().newPtrBytes);
        holder.Release();
        EXPECT_EQ(1, destroyed);
        holder.Release();  // empty now: nothing more
    }
    EXPECT_EQ(1, destroyed);
    TrackerCounts after = Counts();
    EXPECT_EQ(before.newPtr + 1, after.newPtr);
    EXPECT_EQ(before.delPtr + 1, after.delPtr);
}

// A null pointer, or a size of 0, counts as a failed allocation. The constructor logs and shows
// one error, and Ptr() on the empty holder adds a second one. Nothing is registered, and the
// object is never deleted, so the test frees it itself.
TEST_F(HolderTest, BadAdoptionIsReportedAndLeavesTheObjectToTheCaller) {
    int destroyed = 0;
    Counted* unsized = new Counted(&destroyed);
    struct Case {
        Base* ptr;
        uint32_t size;
        const char* report;
    } cases[] = {
        {nullptr, 16, "Not enough memory to allocate 16 bytes at tests/obj (40)"},
        {unsized, 0, "Not enough memory to allocate 0 bytes at tests/obj (40)"},
    };
    for (const Case& c : cases) {
        g_boxes.clear();
        int errors = g_log.GetErrorCount();
        TrackerCounts before = Counts();
        {
            SafeObject<Base> holder(c.ptr, c.size, "tests/obj", 40);
            // Constructing the holder alone adds one error.
            EXPECT_EQ(errors + 1, g_log.GetErrorCount());
            EXPECT_EQ(nullptr, holder.Ptr());
            // Asking an empty holder for its pointer adds the access error.
            EXPECT_EQ(errors + 2, g_log.GetErrorCount());
        }
        EXPECT_TRUE(before == Counts());
        std::vector<std::string> expected = {
            std::string("Error!|") + c.report,
            "Error!|Failed to access object created at 'tests/obj' line 40.",
        };
        EXPECT_EQ(expected, g_boxes);
        EXPECT_NE(std::string::npos, LogText().find(std::string("*** ERROR: ") + c.report));
    }
    EXPECT_EQ(0, destroyed);
    delete unsized;
}

TEST_F(HolderTest, AccessAfterReleaseNamesNoCreator) {
    const Record init = {};
    SafeObject<Record> holder(init, 1, "tests/obj", 50);
    holder.Release();
    EXPECT_EQ(nullptr, holder.Get());
    std::string log = LogText();
    EXPECT_NE(std::string::npos,
              log.find("*** ERROR: Failed to access object created at '' line 0."));
    EXPECT_NE(std::string::npos, log.find("*** error in file : memsafe/s_template_object, line: "));
}

}  // namespace
