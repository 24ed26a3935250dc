// Version resources: the fixed file information of the PE fixtures made by
// data/make_version_pe.py, and a table of damaged files that must yield none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "platform/win32.h"
#include "temp_folder.h"

namespace {

const std::string kData = RIV_TEST_DATA;

// Copies the string from ReadFileBytes into bytes.
std::vector<BYTE> ReadBytes(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

// The fixed file information of path, or false with *error.
bool FixedInfo(const std::string& path, VS_FIXEDFILEINFO* info, DWORD* error) {
    // Starts at 99, so the check below sees whether the call wrote 0.
    DWORD handle = 99;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    *error = GetLastError();
    EXPECT_EQ(0u, handle);
    // A size of 0 means no version data; *error then holds the reason.
    if (size == 0) return false;
    std::vector<BYTE> block(size);
    LPVOID value = NULL;
    UINT length = 0;
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueA(block.data(), "\\", &value, &length))
        return false;
    // The root query "\\" must yield exactly one VS_FIXEDFILEINFO.
    EXPECT_EQ(sizeof(VS_FIXEDFILEINFO), length);
    std::memcpy(info, value, sizeof(*info));
    return true;
}

TEST(PlatformVersion, ReadsTheFixedFileInfoOfPrograms) {
    for (const char* name : {"version_pe32.exe", "version_pe64.exe"}) {
        SCOPED_TRACE(name);
        VS_FIXEDFILEINFO info;
        DWORD error;
        ASSERT_TRUE(FixedInfo(kData + "/" + name, &info, &error));
        EXPECT_EQ(DWORD(VS_FFI_SIGNATURE), info.dwSignature);
        // Each DWORD holds two 16-bit parts, high then low: 0x00020003 is 2 and 3, and 0x0007069A
        // is 7 and 1690.
        EXPECT_EQ(0x00020003u, info.dwFileVersionMS);  // 2.3.4.5
        EXPECT_EQ(0x00040005u, info.dwFileVersionLS);
        EXPECT_EQ(0x00010045u, info.dwProductVersionMS);  // 1.69.7.1690
        EXPECT_EQ(0x0007069Au, info.dwProductVersionLS);
    }
}

TEST(PlatformVersion, WindowsSpellingOfThePathWorks) {
    // Upper case and backslashes, but the file must still be found.
    std::string path = kData + "/VERSION_PE32.EXE";
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_NE(0u, GetFileVersionInfoSizeA(path.c_str(), NULL));
}

// Offsets in version_pe32.exe: PE header at 0x40, optional header at 0x58 (resource table entry
// at 0xC8), section header at 0x138, resource section at 0x200 (type directory, its entry at
// 0x210, name directory at 0x218, language directory at 0x230, data entry at 0x248), version
// block at 0x258.
struct Damage {
    const char* what;
    size_t offset;  // bytes overwritten here; SIZE_MAX: the file is cut to size bytes instead
    std::vector<BYTE> bytes;
    // Used only when offset is SIZE_MAX.
    size_t size;
};

TEST(PlatformVersion, DamagedOrOtherFilesHaveNone) {
    const Damage damages[] = {
        {"empty file", SIZE_MAX, {}, 0},
        {"cut in the headers", SIZE_MAX, {}, 0x100},
        {"cut in the version block", SIZE_MAX, {}, 0x280},
        {"no MZ", 0, {'Z', 'M'}, 0},
        {"PE header past the end", 0x3C, {0xFF, 0xFF, 0xFF, 0x7F}, 0},
        {"no PE signature", 0x40, {'P', 'X'}, 0},
        {"no sections", 0x46, {0, 0}, 0},
        {"unknown optional header", 0x58, {0x07, 0x01}, 0},
        {"optional header too short", 0x54, {0x10, 0}, 0},
        {"no resource table", 0xC8, {0, 0, 0, 0}, 0},
        {"resource table outside the sections", 0xC8, {0, 0, 0, 0x10}, 0},
        {"section data past the end", 0x14C, {0, 0, 1, 0}, 0},
        {"no version type", 0x210, {3, 0, 0, 0}, 0},
        {"type entry leads to data", 0x217, {0}, 0},
        {"named entries past the table", 0x20C, {0xFF, 0xFF}, 0},
        {"no name 1", 0x228, {2, 0, 0, 0}, 0},
        {"language entry leads to a directory", 0x247, {0x80}, 0},
        {"data outside the sections", 0x248, {0, 0, 0, 0x10}, 0},
        {"data size below the block's length", 0x24C, {0x10, 0, 0, 0}, 0},
        {"block length below its header", 0x258, {2, 0}, 0},
    };
    const std::vector<BYTE> good = ReadBytes(kData + "/version_pe32.exe");
    // The offsets in the table hold only for this 1024-byte file.
    ASSERT_EQ(1024u, good.size());
    TempFolder folder;
    const std::string path = folder / "damaged.exe";
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each case starts from a fresh copy, so exactly one damage applies, and the same path is
        // rewritten each time.
        std::vector<BYTE> bytes = good;
        if (d.offset == SIZE_MAX)
            bytes.resize(d.size);
        else
            std::copy(d.bytes.begin(), d.bytes.end(), bytes.begin() + d.offset);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        VS_FIXEDFILEINFO info;
        DWORD error;
        EXPECT_FALSE(FixedInfo(path, &info, &error));
        // Every damaged file fails with ERROR_RESOURCE_TYPE_NOT_FOUND, not with a file error.
        EXPECT_EQ(DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND), error);
    }
    VS_FIXEDFILEINFO info;
    DWORD error;
    EXPECT_FALSE(FixedInfo(folder / "missing.exe", &info, &error));
    // Only a missing path gives ERROR_FILE_NOT_FOUND; a folder, a fifo and a Linux program give
    // the resource-type error.
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), error);
    EXPECT_FALSE(FixedInfo(folder.Str(), &info, &error));  // a folder
    EXPECT_EQ(DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND), error);
    ASSERT_EQ(0, mkfifo((folder / "fifo.exe").c_str(), 0600));  // no writer: never waited for
    EXPECT_FALSE(FixedInfo(folder / "fifo.exe", &info, &error));
    EXPECT_EQ(DWORD(ERROR_RESOURCE_TYPE_NOT_FOUND), error);
    EXPECT_FALSE(FixedInfo("/proc/self/exe", &info, &error));  // a Linux program
}

TEST(PlatformVersion, QueriesAreBounded) {
    const std::string path = kData + "/version_pe32.exe";
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), NULL);
    // The fixture's block is 0xA0, or 160, bytes.
    ASSERT_EQ(0xA0u, size);
    std::vector<BYTE> block(size);
    // One byte short fails and leaves the block unwritten.
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size - 1, block.data()));
    EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
    EXPECT_FALSE(GetFileVersionInfoA(path.c_str(), 0, size, NULL));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, block.data()));

    LPVOID value = NULL;
    UINT length = 0;
    // Only the root "\\" is answered: other paths, the empty one and a doubled backslash all fail.
    for (const char* subBlock : {"\\VarFileInfo\\Translation", "", "\\\\"})
        EXPECT_FALSE(VerQueryValueA(block.data(), subBlock, &value, &length)) << subBlock;
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\", NULL, &length));
    EXPECT_FALSE(VerQueryValueA(NULL, "\\", &value, &length));
    // None of the failed queries wrote value.
    EXPECT_EQ(nullptr, value);
    // Byte 6 lies inside the block's key, so changing it makes the block unrecognised.
    block[6] = 'X';  // the key is no longer VS_VERSION_INFO
    EXPECT_FALSE(VerQueryValueA(block.data(), "\\", &value, &length));
}

}  // namespace
