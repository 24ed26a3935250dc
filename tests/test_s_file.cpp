/*
 * Exercises the global g_file on a fresh temporary folder in each test. Paths are given both as
 * they exist on disk and in a Windows form with backslashes and other letter case, and each call
 * is expected to resolve them to the existing entries. Results are checked through std::filesystem
 * and the WriteFileBytes and ReadFileBytes helpers. Failing calls are expected to leave output
 * parameters and files as they were, while ListDirectory empties its list first.
 */
#include "common/s_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "dynList/s_stringList.h"
#include "file_bytes.h"
#include "memsafe/s_tracked.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Collects the texts of all nodes and sorts them, so the comparison does not depend on the order
// in which the directory is read.
std::vector<std::string> SortedTexts(StringList& list) {
    std::vector<std::string> texts;
    for (StringList::Node* node = list.GetFirst(); node != nullptr; node = node->GetNext()) {
        texts.push_back(node->GetData()->text);
    }
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Both kinds of separator count, since paths here mix forward slashes from std::filesystem with
// backslashes added by hand.
int CountSeparators(const std::string& path) {
    return static_cast<int>(
        std::count_if(path.begin(), path.end(), [](char c) { return c == '/' || c == '\\'; }));
}

// base followed by "\d" components until the path holds separators separators.
std::string DeepPath(const std::string& base, int separators) {
    // Each appended component adds one separator; for example, a base with 3 separators and a
    // target of 5 gets two components appended.
    std::string path = base;
    while (CountSeparators(path) < separators) path += "\\d";
    return path;
}

}  // namespace

TEST(File, ListDirectoryFilesAndFolders) {
    TempFolder dir;
    WriteFileBytes(dir / "x.txt", "x");
    WriteFileBytes(dir / "r.txt", "r");
    // r.txt becomes read-only, yet it must still be listed as a file.
    fs::permissions(dir / "r.txt",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    WriteFileBytes(dir / ".hidden", "h");
    fs::create_directory(dir / "sub");
    fs::create_symlink(dir / "gone", dir / "dangling");  // neither file nor folder

    struct Case {
        const char* mask;
        bool files;
        bool dirs;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"*.*", true, true, {".hidden", "r.txt", "sub", "x.txt"}},
        {"*.*", true, false, {".hidden", "r.txt", "x.txt"}},
        {"*.*", false, true, {"sub"}},
        {"*.*", false, false, {}},
        {"*.TXT", true, true, {"r.txt", "x.txt"}},
        {"s*", true, true, {"sub"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mask) + (c.files ? " files" : "") + (c.dirs ? " dirs" : ""));
        // Each list starts with a stale entry that must be gone afterwards.
        StringList list(2, "dir");
        list.Add("stale");
        g_file.ListDirectory(&list, dir.Str().c_str(), c.mask, c.files, c.dirs);
        EXPECT_EQ(c.names, SortedTexts(list));
    }
}

TEST(File, ListDirectoryEmptiesTheListFirst) {
    TempFolder dir;
    fs::create_directory(dir / "Sub");
    WriteFileBytes(dir / "Sub/File.txt", "f");
    const std::string missing = dir / "missing";
    const std::string windowsForm = dir.Str() + "\\SUB";
    struct Case {
        const char* dir;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {missing.c_str(), {}}, {windowsForm.c_str(), {"File.txt"}},  // backslash and another case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        StringList list(2, "dir");
        list.Add("stale");
        g_file.ListDirectory(&list, c.dir, "*.*", true, true);
        EXPECT_EQ(c.names, SortedTexts(list));
    }
    g_file.ListDirectory(nullptr, dir.Str().c_str(), "*.*", true, true);  // nothing to fill
}

TEST(File, Umlauts) {
    TempFolder dir;
    const std::string lower = dir.Str() + "\\\xE4rger.txt";  // ärger.txt
    const std::string upper = dir.Str() + "\\\xC4RGER.TXT";  // ÄRGER.TXT
    ASSERT_TRUE(g_file.Write(lower.c_str(), "wb", "abc", 3));
    // On disk the name appears in UTF-8 form, while g_file takes the single-byte form.
    EXPECT_TRUE(fs::exists(dir.Path() / u8"ärger.txt"));
    uint32_t size = 0;
    // Lookup without case covers the umlaut too, so the upper-case form finds the file.
    EXPECT_TRUE(g_file.GetSize(upper.c_str(), &size));
    EXPECT_EQ(3u, size);
    StringList list(2, "dir");
    g_file.ListDirectory(&list, dir.Str().c_str(), "*.*", true, false);
    // Listing returns the name in its single-byte form again.
    EXPECT_EQ(std::vector<std::string>{"\xE4rger.txt"}, SortedTexts(list));
}

TEST(File, ExistsAndCreateEmpty) {
    TempFolder dir;
    const std::string path = dir / "Data.bin";
    EXPECT_FALSE(g_file.Exists(path.c_str()));
    WriteFileBytes(path, "content");
    EXPECT_TRUE(g_file.Exists(path.c_str()));
    EXPECT_TRUE(g_file.Exists((dir.Str() + "\\DATA.BIN").c_str()));
    // A folder does not count as an existing file.
    EXPECT_FALSE(g_file.Exists(dir.Str().c_str()));  // a folder
    EXPECT_FALSE(g_file.Exists(""));
    EXPECT_FALSE(g_file.Exists(nullptr));

    // CreateEmpty on an existing file, reached through another case, truncates it to zero bytes
    // rather than making a second file.
    EXPECT_TRUE(g_file.CreateEmpty((dir.Str() + "\\data.BIN").c_str()));
    EXPECT_EQ("", ReadFileBytes(path));
    EXPECT_TRUE(g_file.CreateEmpty((dir / "new.bin").c_str()));
    EXPECT_TRUE(fs::exists(dir / "new.bin"));
    // A missing parent folder is not created, so the call fails.
    EXPECT_FALSE(g_file.CreateEmpty((dir / "missing/new.bin").c_str()));
}

TEST(File, IsDirWritable) {
    TempFolder dir;
    // The check writes a probe file, dummy.skr, into the folder.
    EXPECT_TRUE(g_file.IsDirWritable(dir.Str().c_str()));
    EXPECT_FALSE(fs::exists(dir / "dummy.skr"));  // the probe is removed again
    EXPECT_FALSE(g_file.IsDirWritable((dir / "missing").c_str()));

    WriteFileBytes(dir / "dummy.skr", "mine");
    // A trailing backslash is accepted.
    EXPECT_TRUE(g_file.IsDirWritable((dir.Str() + "\\").c_str()));
    EXPECT_EQ("mine", ReadFileBytes(dir / "dummy.skr"));  // an existing probe is left alone

    // 250 more characters push the path past the length the call accepts.
    const std::string tooLong = dir.Str() + "/" + std::string(250, 'a');
    EXPECT_FALSE(g_file.IsDirWritable(tooLong.c_str()));
}

TEST(File, MakeDirSingle) {
    TempFolder dir;
    WriteFileBytes(dir / "file", "f");
    struct Case {
        std::string path;
        bool result;
        const char* created;  // folder that must exist afterwards, relative to dir
    };
    // Only the missing parent and the empty path give false here; an existing folder and an
    // existing file both give true.
    const Case cases[] = {
        {dir / "a", true, "a"},
        {dir / "a", true, "a"},               // exists already
        {dir.Str() + "\\B", true, "B"},       // backslash
        {dir / "missing/c", false, nullptr},  // missing parent
        {dir / "file", true, nullptr},        // refused for another reason: a file
        {"", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.result, g_file.MakeDir(c.path.c_str(), false));
        if (c.created != nullptr) {
            EXPECT_TRUE(fs::is_directory(dir / c.created));
        }
    }
    // The failed case must not have created the missing parent.
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_FALSE(g_file.MakeDir(nullptr, false));
    EXPECT_FALSE(g_file.MakeDir("", true));
}

TEST(File, MakeDirRecursive) {
    TempFolder dir;
    fs::create_directory(dir / "Games");
    WriteFileBytes(dir / "file", "f");
    struct Case {
        std::string path;
        bool result;
        const char* created;  // relative to dir
    };
    // The lower-case "games" must reuse the existing "Games" instead of creating a sibling, as the
    // last check confirms. Asking for dir itself, which already exists, succeeds.
    const Case cases[] = {
        {dir.Str() + "\\games\\Client\\Bin", true,
         "Games/Client/Bin"},                 // existing folder in another case
        {dir.Str() + "/x/y/", true, "x/y"},   // trailing separator
        {dir.Str() + "//p//q", true, "p/q"},  // empty components
        {dir / "file/sub", false, nullptr},   // a file on the way
        {dir.Str(), true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.result, g_file.MakeDir(c.path.c_str(), true));
        if (c.created != nullptr) {
            EXPECT_TRUE(fs::is_directory(dir / c.created));
        }
    }
    EXPECT_FALSE(fs::exists(dir / "games"));
}

TEST(File, MakeDirRecursiveLimits) {
    TempFolder dir;
    const std::string base = dir / "deep";
    // The base must start below 31 separators so that DeepPath has something to add.
    ASSERT_LT(CountSeparators(base), 31);

    const std::string deepest = DeepPath(base, 31);
    ASSERT_LT(deepest.size(), 256u);
    // 31 separators are accepted, and every level is created.
    EXPECT_TRUE(g_file.MakeDir(deepest.c_str(), true));
    std::string onDisk = deepest;
    // Backslashes are turned into slashes to check the result on disk.
    std::replace(onDisk.begin(), onDisk.end(), '\\', '/');
    EXPECT_TRUE(fs::is_directory(onDisk));

    const std::string tooDeep = DeepPath(dir / "other", 32);
    // One more separator, making 32, is refused before anything is made, so not even the first
    // component exists.
    EXPECT_FALSE(g_file.MakeDir(tooDeep.c_str(), true));
    EXPECT_FALSE(fs::exists(dir / "other"));

    // A cut path would create a folder of another name; a long one is refused whole.
    const std::string tooLong = dir / "long" + "/" + std::string(255 - dir.Str().size() - 5, 'n');
    // The length is dir plus 5 for "/long", plus 1 for the slash, plus the run of n, which is 256
    // whatever dir is; for example, with a 20-character dir, n = 230 and 20 + 5 + 1 + 230 = 256.
    ASSERT_EQ(256u, tooLong.size());
    EXPECT_FALSE(g_file.MakeDir(tooLong.c_str(), true));
    EXPECT_FALSE(fs::exists(dir / "long"));
    // Dropping one character gives 255, which is accepted.
    EXPECT_TRUE(g_file.MakeDir(tooLong.substr(0, 255).c_str(), true));
}

TEST(File, Times) {
    TempFolder dir;
    const std::string path = dir / "Timed.txt";
    const std::string windowsForm = dir.Str() + "\\timed.TXT";
    WriteFileBytes(path, "t");
    const uint32_t access = 1000000000u;  // 2001
    const uint32_t modify = 0xF0000000u;  // 2097: beyond the signed 32-bit range
    // Setting the times and reading them back through the other-case form must return both values
    // exactly.
    EXPECT_TRUE(g_file.SetTimes(windowsForm.c_str(), access, modify));
    uint32_t readAccess = 0, readModify = 0;
    EXPECT_TRUE(g_file.GetTimes(windowsForm.c_str(), &readAccess, &readModify));
    EXPECT_EQ(access, readAccess);
    EXPECT_EQ(modify, readModify);

    const std::string missing = dir / "missing.txt";
    uint32_t untouchedAccess = 7, untouchedModify = 8;
    EXPECT_FALSE(g_file.SetTimes(missing.c_str(), access, modify));
    // A failed lookup leaves both outputs untouched.
    EXPECT_FALSE(g_file.GetTimes(missing.c_str(), &untouchedAccess, &untouchedModify));
    EXPECT_EQ(7u, untouchedAccess);
    EXPECT_EQ(8u, untouchedModify);
    // A null output pointer fails even for an existing file.
    EXPECT_FALSE(g_file.GetTimes(path.c_str(), nullptr, &untouchedModify));
}

TEST(File, GetSize) {
    TempFolder dir;
    WriteFileBytes(dir / "ten.bin", "0123456789");
    WriteFileBytes(dir / "empty.bin", "");
    struct Case {
        std::string path;
        bool result;
        uint32_t size;
    };
    const Case cases[] = {
        {dir / "ten.bin", true, 10},  {dir.Str() + "\\TEN.bin", true, 10},
        {dir / "empty.bin", true, 0}, {dir / "missing.bin", false, 99},
        {dir.Str(), false, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Preset to 99 to show that a failed call leaves the size untouched.
        uint32_t size = 99;
        EXPECT_EQ(c.result, g_file.GetSize(c.path.c_str(), &size));
        EXPECT_EQ(c.size, size);
    }
    EXPECT_FALSE(g_file.GetSize((dir / "ten.bin").c_str(), nullptr));
}

TEST(File, ReadChunk) {
    TempFolder dir;
    const std::string path = dir / "abc.bin";
    WriteFileBytes(path, "abcdefghijklmnopqrst");  // 20 bytes
    struct Case {
        int32_t offset;
        uint32_t size;
        bool result;
        const char* bytes;
    };
    const Case cases[] = {
        {0, 20, true, "abcdefghijklmnopqrst"},
        {15, 5, true, "pqrst"},
        {15, 10, false, nullptr},  // short read: 5 of 10 bytes
        {20, 1, false, nullptr},   // at the end
        {30, 1, false, nullptr},   // beyond the end
        {-1, 1, false, nullptr},   // bad offset
        {0, 0, false, nullptr},    // nothing to read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "+" << c.size);
        char buffer[32] = {};
        // A read succeeds only when all size bytes are read. 15 + 10 asks for bytes up to 25 of
        // 20, so it fails, and a zero size fails as well.
        EXPECT_EQ(c.result, g_file.ReadChunk(path.c_str(), c.offset, buffer, c.size));
        if (c.bytes != nullptr) {
            EXPECT_EQ(std::string(c.bytes), std::string(buffer, c.size));
        }
    }
    char buffer[4];
    EXPECT_FALSE(g_file.ReadChunk(path.c_str(), 0, nullptr, 4));
    EXPECT_FALSE(g_file.ReadChunk((dir / "missing").c_str(), 0, buffer, 4));
    // Reads bytes 2 to 5 through a path in another case.
    EXPECT_TRUE(g_file.ReadChunk((dir.Str() + "\\ABC.BIN").c_str(), 2, buffer, 4));
    EXPECT_EQ("cdef", std::string(buffer, 4));
}

TEST(File, ReadAlloc) {
    TempFolder dir;
    const std::string path = dir / "abc.bin";
    WriteFileBytes(path, "abcdefghij");
    uint8_t* bytes = nullptr;
    // The call allocates size bytes, fills them from offset and hands them over; the caller frees
    // them with DeleteTrackedArray.
    ASSERT_TRUE(g_file.ReadAlloc(path.c_str(), 6, &bytes, 4));
    EXPECT_EQ("ghij", std::string(reinterpret_cast<char*>(bytes), 4));
    DeleteTrackedArray(bytes, "test", __LINE__);

    uint8_t sentinel = 0;
    uint8_t* untouched = &sentinel;
    // Offset 6 plus 5 bytes needs 11 bytes of a 10-byte file.
    EXPECT_FALSE(g_file.ReadAlloc(path.c_str(), 6, &untouched, 5));  // short: freed again
    EXPECT_FALSE(g_file.ReadAlloc(path.c_str(), 0, &untouched, 0));
    EXPECT_FALSE(g_file.ReadAlloc((dir / "missing").c_str(), 0, &untouched, 1));
    // Each failure leaves the caller's pointer as it was.
    EXPECT_EQ(&sentinel, untouched);
    EXPECT_FALSE(g_file.ReadAlloc(path.c_str(), 0, nullptr, 1));
}

TEST(File, Write) {
    TempFolder dir;
    const std::string path = dir / "out.bin";
    // Mode strings are fopen-style: "wb" with zero bytes still creates an empty file, and "ab"
    // appends.
    EXPECT_TRUE(g_file.Write(path.c_str(), "wb", "", 0));
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ("", ReadFileBytes(path));
    EXPECT_TRUE(g_file.Write(path.c_str(), "ab", "head", 4));
    EXPECT_TRUE(g_file.Write((dir.Str() + "\\OUT.bin").c_str(), "ab", "\n\0tail", 6));
    // The length, not a terminating zero, decides what is written, so the embedded NUL reaches the
    // file.
    EXPECT_EQ(std::string("head\n\0tail", 10), ReadFileBytes(path));
    EXPECT_TRUE(g_file.Write(path.c_str(), "wb", "new", 3));
    EXPECT_EQ("new", ReadFileBytes(path));

    EXPECT_FALSE(g_file.Write((dir / "missing/out.bin").c_str(), "wb", "x", 1));
    EXPECT_FALSE(g_file.Write(path.c_str(), "rb", "x", 1));  // not open for writing
    EXPECT_FALSE(g_file.Write(path.c_str(), "ab", nullptr, 1));
    // None of the failures changed the file.
    EXPECT_EQ("new", ReadFileBytes(path));
}

TEST(File, WriteLine) {
    TempFolder dir;
    const std::string path = dir / "lines.txt";
    EXPECT_TRUE(g_file.WriteLine(path.c_str(), "wb", ""));
    // Each line ends in CR LF, and an empty text writes only the line end.
    EXPECT_EQ("\r\n", ReadFileBytes(path));
    // A null text writes a bare line end as well.
    EXPECT_TRUE(g_file.WriteLine(path.c_str(), "ab", nullptr));
    // WriteLineF formats printf-style before appending the line end.
    EXPECT_TRUE(g_file.WriteLineF(path.c_str(), "ab", "%s=%i", "key", 42));
    EXPECT_EQ("\r\n\r\nkey=42\r\n", ReadFileBytes(path));

    // The longest text that still gets its line end, and the first ones that would not.
    struct Case {
        size_t length;
        bool result;
    };
    // 2045 characters plus the two line-end bytes make 2047; a text of 2046 or more is refused by
    // both calls.
    const Case cases[] = {{2045, true}, {2046, false}, {2047, false}, {3000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'w');
        WriteFileBytes(path, "before");
        EXPECT_EQ(c.result, g_file.WriteLine(path.c_str(), "wb", text.c_str()));
        // A refused text leaves "before" in place, so the length is rejected before the file is
        // opened with "wb", which would otherwise empty it.
        EXPECT_EQ(c.result ? text + "\r\n" : "before", ReadFileBytes(path));
        WriteFileBytes(path, "before");
        EXPECT_EQ(c.result, g_file.WriteLineF(path.c_str(), "wb", "%s", text.c_str()));
        EXPECT_EQ(c.result ? text + "\r\n" : "before", ReadFileBytes(path));
    }
    EXPECT_FALSE(g_file.WriteLine((dir / "missing/lines.txt").c_str(), "wb", "x"));
}
