/*
 * Checks Crc32 and the shared g_crc32 against published check values, a bitwise reference and
 * zlib's crc32. A Crc32 keeps a running value. Compute with reset true starts over, and with false
 * it continues from the last result. GetValue returns that result without changing it. Random
 * buffers at every small length and several alignments, split inputs and uniform buffers must all
 * match the references.
 */
#include "system/s_crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// The definition: one reflected shift-and-xor step per bit.
uint32_t BitwiseCrc(const unsigned char* p, size_t length) {
    // Starts at all ones and inverts the result, as zlib does, so the two references can be
    // compared directly.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

uint32_t ZlibCrc(const unsigned char* p, size_t length) {
    // crc32 starting from 0 computes the checksum of a fresh buffer.
    return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(length)));
}

std::vector<unsigned char> RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> v(n);
    for (auto& b : v) b = static_cast<unsigned char>(rng());
    return v;
}

}  // namespace

TEST(Crc32, PublishedCheckValues) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"123456789", 0xCBF43926u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    Crc32 crc;
    for (const Case& c : cases) {
        EXPECT_EQ(crc.Compute(c.text, static_cast<uint32_t>(strlen(c.text)), true), c.crc)
            << c.text;
        EXPECT_EQ(g_crc32.Compute(c.text, static_cast<uint32_t>(strlen(c.text)), true), c.crc)
            << c.text;
    }
}

TEST(Crc32, EmptyInputGivesZero) {
    Crc32 crc;
    EXPECT_EQ(crc.GetValue(), 0u);  // a new object starts reset
    crc.Compute("abc", 3, true);
    // A null pointer or a zero length with reset true gives 0, so the earlier "abc" leaves nothing
    // behind.
    EXPECT_EQ(crc.Compute(nullptr, 100, true), 0u);
    crc.Compute("abc", 3, true);
    EXPECT_EQ(crc.Compute("abc", 0, true), 0u);
}

TEST(Crc32, GetValueAndEmptyContinuationRepeatTheLastResult) {
    Crc32 crc;
    uint32_t first = crc.Compute("123456789", 9, true);
    EXPECT_EQ(crc.GetValue(), first);
    EXPECT_EQ(crc.GetValue(), first);
    // Continuing with no bytes returns the stored result unchanged, whether or not the pointer is
    // null.
    EXPECT_EQ(crc.Compute(nullptr, 0, false), first);
    EXPECT_EQ(crc.Compute("x", 0, false), first);
}

TEST(Crc32, PiecesEqualTheWhole) {
    const std::vector<unsigned char> data = RandomBytes(1000, 7);
    const uint32_t whole = ZlibCrc(data.data(), data.size());
    Crc32 crc;
    // Each cut computes the head with a reset and the tail as a continuation. Cut 0 gives an empty
    // head and cut 1000 an empty tail.
    for (size_t cut : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(500),
                       size_t(999), size_t(1000)}) {
        uint32_t head = crc.Compute(data.data(), static_cast<uint32_t>(cut), true);
        EXPECT_EQ(head, ZlibCrc(data.data(), cut)) << cut;  // the first piece alone
        EXPECT_EQ(crc.Compute(data.data() + cut, static_cast<uint32_t>(data.size() - cut), false),
                  whole)
            << cut;
    }
    // Many small pieces of varying sizes.
    crc.Reset();
    // The Reset above is needed: the loop before it left the full checksum in crc, and continuing
    // from that would checksum the data twice.
    std::mt19937 rng(3);
    for (size_t pos = 0; pos < data.size();) {
        // Pieces are 0 to 39 bytes long, so empty continuations occur too, and the last piece is
        // cut to what remains.
        size_t n = std::min<size_t>(rng() % 40, data.size() - pos);
        crc.Compute(data.data() + pos, static_cast<uint32_t>(n), false);
        pos += n;
    }
    EXPECT_EQ(crc.GetValue(), whole);
}

TEST(Crc32, RandomBuffersMatchTheDefinitionAndZlib) {
    // Every length up to a few 64-byte blocks with every tail, at several alignments, plus a
    // few large buffers.
    const std::vector<unsigned char> data = RandomBytes(1 << 20, 11);
    Crc32 crc;
    for (size_t offset = 0; offset < 8; ++offset) {
        for (size_t length = 0; length <= 260; ++length) {
            const unsigned char* p = data.data() + offset;
            uint32_t want = BitwiseCrc(p, length);
            EXPECT_EQ(crc.Compute(p, static_cast<uint32_t>(length), true), want)
                << offset << "+" << length;
            // zlib must agree with the bitwise reference as well, so the two references check each
            // other.
            EXPECT_EQ(ZlibCrc(p, length), want);
        }
    }
    // Starting at offset 3, the last length runs to the very end of the 1 MiB buffer.
    for (size_t length : {size_t(4095), size_t(65536), data.size() - 3}) {
        const unsigned char* p = data.data() + 3;
        uint32_t want = BitwiseCrc(p, length);
        EXPECT_EQ(crc.Compute(p, static_cast<uint32_t>(length), true), want) << length;
        EXPECT_EQ(ZlibCrc(p, length), want) << length;
    }
}

TEST(Crc32, UniformBuffers) {
    for (int value : {0x00, 0xFF, 0x5A}) {
        // Runs of a single byte value over an odd length of 4099 bytes.
        std::vector<unsigned char> data(4099, static_cast<unsigned char>(value));
        Crc32 crc;
        EXPECT_EQ(crc.Compute(data.data(), static_cast<uint32_t>(data.size()), true),
                  BitwiseCrc(data.data(), data.size()))
            << value;
    }
}
