/*
 * Tests the packer front end `g_packer`. Its buffer `Pack` and `Unpack` answer a CRC-32, or 0 on
 * failure. Its packed files are a 28-byte header followed by the packed body. The header size
 * follows from the abc file: 32 bytes, of which the last 4 are the body. The helpers turn files
 * into byte vectors and read and write little-endian header words. `WithZeroCrc` builds data whose
 * own checksum is 0, to reach the case where a good result looks like a failure. The tests read
 * the stored and computed checksum getters after each operation, because they report what the last
 * operation saw.
 */
#include "packer/s_packerUI.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/s_file.h"
#include "file_bytes.h"
#include "memsafe/s_tracked.h"
#include "system/s_crc32.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint32_t kHeaderSize = PackedFileHeader::kSize;

// The fixed seed gives the same text on every run, and the few recurring words make it compress.
Bytes Prose(size_t n) {
    static const char* const kWords[] = {"packed ", "file ", "body ",      "header ",
                                         "the ",    "a ",    "checksum, ", "data.\n"};
    std::mt19937 rng(9);
    std::string text;
    while (text.size() < n) text += kWords[rng() % 8];
    text.resize(n);
    return Bytes(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
    WriteFileBytes(path, std::string(bytes.begin(), bytes.end()));
}

Bytes ReadBytes(const std::string& path) {
    const std::string bytes = ReadFileBytes(path);
    return Bytes(bytes.begin(), bytes.end());
}

uint32_t Crc(const Bytes& bytes) {
    return g_crc32.Compute(bytes.data(), static_cast<uint32_t>(bytes.size()), true);
}

// Writes `value` least significant byte first, the order the header words use.
void PutWord(Bytes* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The top byte is cast to `uint32_t` before its shift by 24, because a byte promoted to `int` and
// shifted that far would overflow for values of 0x80 and up.
uint32_t GetWord(const Bytes& bytes, size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// data followed by four bytes that bring its CRC-32 to 0: the CRC register is run backwards
// from the value that completes to 0, each step identified by its table entry's top byte.
Bytes WithZeroCrc(Bytes data) {
    // Table of the reflected CRC-32 polynomial. No two of its 256 entries share a top byte, so the
    // search at each backward step below always stops at exactly one index.
    uint32_t table[256];
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ ((c & 1u) ? 0xEDB88320u : 0u);
        table[i] = c;
    }
    // A final checksum of 0 means the register ends at all ones before its last inversion. The
    // walk therefore starts there and undoes four byte steps.
    uint32_t state = 0xFFFFFFFFu;
    for (int step = 0; step < 4; ++step) {
        uint32_t i = 0;
        while ((table[i] >> 24) != (state >> 24)) ++i;
        // Undoes one forward step. That step shifted the register right by 8 and xored in
        // `table[i]`, so xoring `table[i]` back and shifting left restores the upper bytes. The
        // low byte becomes `i`, the index that the fed byte selected.
        state = ((state ^ table[i]) << 8) | i;
    }
    // After four steps, `state` is the register before the four bytes xored with the bytes
    // themselves. Xoring it with that register, `~Crc(data)`, leaves just the bytes to append.
    uint32_t word = state ^ ~Crc(data);
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(word >> (8 * i)));
    return data;
}

// Buffers handed out by `g_packer` are tracked arrays. They are given back with this file's tag
// and the calling line.
void Free(uint8_t* array) {
    DeleteTrackedArray(array, "test_s_packerUI", __LINE__);
}

class PackerUITest : public ::testing::Test {
protected:
    // A packed file of data made by PackBufferToFile.
    std::string PackedFile(const std::string& name, const Bytes& data) {
        std::string path = m_dir / name;
        // This is `EXPECT`, not `ASSERT`, so the path is still returned and the calling test
        // reports its own failures too.
        EXPECT_EQ(PackerUI::kOk,
                  g_packer.PackBufferToFile(data.data(), static_cast<uint32_t>(data.size()),
                                            path.c_str()));
        return path;
    }

    TempFolder m_dir;
};

TEST_F(PackerUITest, BuffersArePairedWithTheirChecksums) {
    const Bytes abc = {0x61, 0x62, 0x63};
    uint8_t* packed = nullptr;
    uint32_t packedLength = 0;
    ASSERT_EQ(0x12912892u,
              g_packer.Pack(abc.data(), 3, &packed, &packedLength));  // CRC of B0 A8 C2 00
    EXPECT_EQ((Bytes{0xB0, 0xA8, 0xC2, 0x00}), Bytes(packed, packed + packedLength));
    uint8_t* data = nullptr;
    EXPECT_EQ(0x352441C2u, g_packer.Unpack(packed, packedLength, &data, 3));
    EXPECT_EQ(abc, Bytes(data, data + 3));
    Free(data);
    data = nullptr;
    EXPECT_EQ(0u, g_packer.Unpack(packed, 0, &data, 3));
    EXPECT_EQ(nullptr, data);
    Free(packed);
    packed = nullptr;
    EXPECT_EQ(0u, g_packer.Pack(abc.data(), 0, &packed, &packedLength));
    EXPECT_EQ(nullptr, packed);
}

// 0 means failure, so unpacked data whose CRC-32 is 0 reads as a failure, and the buffer is
// not handed out (it would be lost); the file operations then answer kUnpackFailed.
TEST_F(PackerUITest, DataWithCrcZeroReadsAsFailure) {
    // The appended word makes the whole buffer's CRC 0, so a correct unpack reports exactly the
    // value that means failure.
    const Bytes data = WithZeroCrc(Prose(3000));
    ASSERT_EQ(0u, Crc(data));
    uint8_t* packed = nullptr;
    uint32_t packedLength = 0;
    ASSERT_NE(
        0u, g_packer.Pack(data.data(), static_cast<uint32_t>(data.size()), &packed, &packedLength));
    uint8_t* out = nullptr;
    EXPECT_EQ(0u, g_packer.Unpack(packed, packedLength, &out, static_cast<uint32_t>(data.size())));
    EXPECT_EQ(nullptr, out);
    Free(packed);

    std::string path = PackedFile("zero.pck", data);
    uint32_t length = 0;
    // The file operations see the same 0 and report `kUnpackFailed` instead of writing or handing
    // out the data.
    EXPECT_EQ(PackerUI::kUnpackFailed, g_packer.UnpackFileToBuffer(path.c_str(), &out, &length));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(PackerUI::kUnpackFailed,
              g_packer.UnpackFile(path.c_str(), (m_dir / "zero.out").c_str()));
}

TEST_F(PackerUITest, PackedFileOfAbcIsExactly32Bytes) {
    const Bytes abc = {0x61, 0x62, 0x63};
    std::string path = PackedFile("abc.pck", abc);
    // The layout, as little-endian words: format id 0x0410 with two zero bytes after it; body CRC
    // 0x12912892; data CRC 0x352441C2; body size 4; unpacked size 3; two zero time words, since
    // packing a buffer has no source times; then the 4 body bytes.
    const Bytes expected = {0x10, 0x04, 0x00, 0x00, 0x92, 0x28, 0x91, 0x12, 0xC2, 0x41, 0x24,
                            0x35, 0x04, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB0, 0xA8, 0xC2, 0x00};
    EXPECT_EQ(expected, ReadBytes(path));
    // After packing, the stored getter holds the body's CRC and the computed getter holds the
    // data's. An unpack of the file leaves the same pair (checked at the end of this test).
    EXPECT_EQ(0x12912892u, g_packer.GetStoredCrc());
    EXPECT_EQ(0x352441C2u, g_packer.GetComputedCrc());
    EXPECT_EQ(0x12912892u, g_packer.ReadStoredCrc(path.c_str()));
    // `FileCrc` covers the whole file, header included, unlike the stored body checksum.
    EXPECT_EQ(Crc(expected), g_packer.FileCrc(path.c_str()));

    uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(PackerUI::kOk, g_packer.UnpackFileToBuffer(path.c_str(), &data, &length));
    EXPECT_EQ(abc, Bytes(data, data + length));
    Free(data);
    EXPECT_EQ(0x12912892u, g_packer.GetStoredCrc());
    EXPECT_EQ(0x352441C2u, g_packer.GetComputedCrc());
}

TEST_F(PackerUITest, PackFileAndUnpackFileKeepBytesAndTimes) {
    const Bytes data = Prose(70000);
    std::string source = m_dir / "source.txt", packed = m_dir / "source.pck",
                copy = m_dir / "copy.txt";
    WriteBytes(source, data);
    // The access and modify times are set to distinct values so that the header words at offsets
    // 20 and 24 can each be matched to their own time.
    ASSERT_TRUE(g_file.SetTimes(source.c_str(), 1000000000u, 1200000000u));
    ASSERT_EQ(PackerUI::kOk, g_packer.PackFile(source.c_str(), packed.c_str()));

    Bytes file = ReadBytes(packed);
    ASSERT_GT(file.size(), kHeaderSize);
    EXPECT_EQ((Bytes{0x10, 0x04, 0x00, 0x00}), Bytes(file.begin(), file.begin() + 4));
    EXPECT_EQ(Crc(Bytes(file.begin() + kHeaderSize, file.end())), GetWord(file, 4));
    EXPECT_EQ(Crc(data), GetWord(file, 8));
    EXPECT_EQ(file.size() - kHeaderSize, GetWord(file, 12));
    EXPECT_EQ(data.size(), GetWord(file, 16));
    EXPECT_EQ(1000000000u, GetWord(file, 20));
    EXPECT_EQ(1200000000u, GetWord(file, 24));
    EXPECT_EQ(GetWord(file, 4), g_packer.GetStoredCrc());
    EXPECT_EQ(Crc(data), g_packer.GetComputedCrc());

    EXPECT_EQ(PackerUI::kOk, g_packer.VerifyFile(packed.c_str()));
    ASSERT_EQ(PackerUI::kOk, g_packer.UnpackFile(packed.c_str(), copy.c_str()));
    uint32_t access = 0, modify = 0;
    // The times are read before the copy's contents, so that reading cannot move the access time
    // first.
    ASSERT_TRUE(
        g_file.GetTimes(copy.c_str(), &access, &modify));  // before reading moves the access time
    EXPECT_EQ(1000000000u, access);
    EXPECT_EQ(1200000000u, modify);
    EXPECT_EQ(data, ReadBytes(copy));
}

// Every reading operation on damaged packed files: one line per damage.
TEST_F(PackerUITest, DamagedPackedFiles) {
    const Bytes data = Prose(5000);
    const Bytes good = ReadBytes(PackedFile("good.pck", data));
    const Bytes spaces =
        ReadBytes(PackedFile("spaces.pck", Bytes(100, ' ')));  // matches of 60 and 40
    // Each case lists the expected results of `VerifyFile`, `UnpackFile` and `UnpackFileToBuffer`.
    // Some cases show `VerifyFile` checking only the body. A wrong data checksum, or a bad
    // unpacked size, passes verification but fails both unpacks.
    const uint32_t goodBodyCrc = GetWord(good, 4);
    using Damage = std::function<Bytes()>;
    struct Case {
        const char* name;
        Damage make;
        uint32_t verify, unpackFile, unpackToBuffer;
    };
    const Case cases[] = {
        {"intact", [&] { return good; }, 0, 0, 0},
        {"reserved bytes set",
         [&] {
             Bytes b = good;
             // Bytes 2 and 3 after the format id are not checked, so setting them still gives
             // `kOk`.
             b[2] = 0xAB;
             b[3] = 0xCD;
             return b;
         },
         0, 0, 0},
        {"trailing bytes",
         [&] {
             Bytes b = good;
             b.insert(b.end(), 10, 0x55);
             return b;
         },
         0, 0, 0},
        {"shorter than a header", [&] { return Bytes(good.begin(), good.begin() + 27); }, 4, 4, 4},
        {"empty file", [&] { return Bytes(); }, 4, 4, 4},
        {"wrong format id",
         [&] {
             Bytes b = good;
             b[0] = 0x11;
             return b;
         },
         8, 8, 8},
        {"header alone", [&] { return Bytes(good.begin(), good.begin() + kHeaderSize); }, 5, 5, 5},
        {"body cut short", [&] { return Bytes(good.begin(), good.end() - 1); }, 5, 5, 5},
        {"body size beyond the file",
         [&] {
             Bytes b = good;
             // A body size pointing past the end of the file fails like a truncated body does.
             PutWord(&b, 12, 0xFFFFFFF0u);
             return b;
         },
         5, 5, 5},
        {"damaged body",
         [&] {
             Bytes b = good;
             // Flipping one bit inside the body changes its CRC, so even verification fails.
             b[kHeaderSize + 9] ^= 0x40;
             return b;
         },
         9, 9, 9},
        {"wrong data checksum",
         [&] {
             Bytes b = good;
             PutWord(&b, 8, GetWord(b, 8) ^ 1);
             return b;
         },
         0, 9, 9},
        {"unpacked size ends inside a match",
         [&] {
             Bytes b = spaces;
             PutWord(&b, 16, 59);
             return b;
         },
         0, 11, 11},
        {"unpacked size 0",
         [&] {
             Bytes b = good;
             PutWord(&b, 16, 0);
             return b;
         },
         0, 11, 11},
        {"unpacked size of 2 GiB",
         [&] {
             Bytes b = good;
             PutWord(&b, 16, 0x80000000u);
             return b;
         },
         0, 11, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses these two paths; `WriteBytes` overwrites the previous case's file.
        const std::string path = m_dir / "damaged.pck", out = m_dir / "damaged.out";
        const Bytes file = c.make();
        WriteBytes(path, file);
        EXPECT_EQ(c.verify, g_packer.VerifyFile(path.c_str()));
        // With a wrong format id, the two getters report ids instead of checksums. The stored one
        // is the id found (bytes 11 04, 0x0411) and the computed one is the expected 0x0410, which
        // is 1040.
        if (c.verify == PackerUI::kWrongFormat) {
            EXPECT_EQ(0x0411u, g_packer.GetStoredCrc());
            EXPECT_EQ(1040u, g_packer.GetComputedCrc());
        }
        if (c.verify == PackerUI::kChecksumMismatch) {
            EXPECT_EQ(goodBodyCrc, g_packer.GetStoredCrc());
            EXPECT_EQ(Crc(Bytes(file.begin() + kHeaderSize, file.end())),
                      g_packer.GetComputedCrc());
        }
        EXPECT_EQ(c.unpackFile, g_packer.UnpackFile(path.c_str(), out.c_str()));
        if (c.unpackFile == PackerUI::kOk) {
            EXPECT_EQ(data, ReadBytes(out));
        }
        uint8_t* unpacked = nullptr;
        uint32_t length = 0;
        EXPECT_EQ(c.unpackToBuffer, g_packer.UnpackFileToBuffer(path.c_str(), &unpacked, &length));
        if (c.unpackToBuffer == PackerUI::kOk) {
            EXPECT_EQ(data, Bytes(unpacked, unpacked + length));
            Free(unpacked);
        } else {
            // A failed unpack to a buffer hands out nothing and resets both getters to 0.
            EXPECT_EQ(nullptr, unpacked);
            EXPECT_EQ(0u, g_packer.GetStoredCrc());
            EXPECT_EQ(0u, g_packer.GetComputedCrc());
        }
        // A file too short for a header, or one with a wrong format id, gives 0 from
        // `ReadStoredCrc`. Any other file gives its header word at offset 4, even when that file
        // is damaged.
        const uint32_t expectedStoredCrc = c.verify == 4 || c.verify == 8 ? 0 : GetWord(file, 4);
        EXPECT_EQ(expectedStoredCrc, g_packer.ReadStoredCrc(path.c_str()));
    }
}

// Result codes of the operations on paths, each from a small fixture. (The destination's
// times failing to be set, kSetTimesFailed, cannot be provoked here: the tests may run with
// rights that override file permissions.)
TEST_F(PackerUITest, ResultCodesOfPathProblems) {
    const std::string source = m_dir / "data.bin", packed = m_dir / "data.pck",
                      empty = m_dir / "empty.bin";
    const std::string missing = m_dir / "missing.bin", noFolder = m_dir / "no/such/folder.pck";
    WriteBytes(source, Prose(1000));
    WriteBytes(empty, Bytes());
    ASSERT_EQ(PackerUI::kOk, g_packer.PackFile(source.c_str(), packed.c_str()));
    const std::string sourceOtherCase = m_dir / "DATA.BIN";

    // The destination differs from the source only in letter case, and the test expects
    // `kSamePath` for it.
    EXPECT_EQ(PackerUI::kSamePath, g_packer.PackFile(source.c_str(), sourceOtherCase.c_str()));
    EXPECT_EQ(PackerUI::kSamePath, g_packer.UnpackFile(packed.c_str(), packed.c_str()));
    EXPECT_EQ(PackerUI::kNoSource, g_packer.PackFile(missing.c_str(), packed.c_str()));
    EXPECT_EQ(PackerUI::kNoSource, g_packer.UnpackFile(missing.c_str(), source.c_str()));
    EXPECT_EQ(PackerUI::kNoSource, g_packer.VerifyFile(missing.c_str()));
    EXPECT_EQ(PackerUI::kNoData, g_packer.PackFile(empty.c_str(), (m_dir / "empty.pck").c_str()));
    EXPECT_EQ(PackerUI::kWriteFailed, g_packer.PackFile(source.c_str(), noFolder.c_str()));
    EXPECT_EQ(PackerUI::kWriteFailed, g_packer.UnpackFile(packed.c_str(), noFolder.c_str()));
    EXPECT_EQ(
        PackerUI::kWriteFailed,
        g_packer.PackBufferToFile(reinterpret_cast<const uint8_t*>("abc"), 3, noFolder.c_str()));

    uint8_t* data = nullptr;
    uint32_t length = 0;
    EXPECT_EQ(PackerUI::kNoHeader, g_packer.UnpackFileToBuffer(missing.c_str(), &data, &length));
    // A null data pointer is refused as `kUnpackFailed`, even though the packed file itself is
    // good.
    EXPECT_EQ(PackerUI::kUnpackFailed,
              g_packer.UnpackFileToBuffer(packed.c_str(), nullptr, &length));
    EXPECT_EQ(0u, g_packer.FileCrc(missing.c_str()));
    // `FileCrc` answers 0 both for a missing file and for an empty one.
    EXPECT_EQ(0u, g_packer.FileCrc(empty.c_str()));
    EXPECT_EQ(0u, g_packer.ReadStoredCrc(missing.c_str()));

    // A size the file utility cannot give (4 GiB and more), on a sparse file.
    const std::string huge = m_dir / "huge.bin";
    WriteBytes(huge, Bytes());
    std::error_code error;
    std::filesystem::resize_file(huge, 0x100000001ull, error);
    // The case is skipped when the filesystem cannot make a sparse file of 4 GiB plus one byte.
    if (!error) {
        EXPECT_EQ(PackerUI::kNoSourceInfo,
                  g_packer.PackFile(huge.c_str(), (m_dir / "huge.pck").c_str()));
    }
}

// Packing an empty buffer fails and writes nothing; the checksum fields keep the values of
// the operation before.
TEST_F(PackerUITest, PackBufferToFileOfNothingWritesNothing) {
    // This first pack sets the getters, so the checks below can show that the two failed packs
    // leave them unchanged.
    PackedFile("abc.pck", Bytes{0x61, 0x62, 0x63});
    const std::string path = m_dir / "nothing.pck";
    EXPECT_EQ(PackerUI::kPackFailed,
              g_packer.PackBufferToFile(reinterpret_cast<const uint8_t*>("x"), 0, path.c_str()));
    EXPECT_EQ(PackerUI::kPackFailed, g_packer.PackBufferToFile(nullptr, 5, path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(0x12912892u, g_packer.GetStoredCrc());
    EXPECT_EQ(0x352441C2u, g_packer.GetComputedCrc());
}

}  // namespace
