/*
 * Checks MathUtil's rounding division and rounding, its byte-wide bit helpers, the 32- and 64-bit
 * bit permutations EncodeInt and DecodeInt with their Value variants, and SwapBytes32. Rounded
 * results are clamped to the int32_t range, and NaN gives 0. The permutation tests show that each
 * encoder moves every bit to a distinct bit, that decoding restores the input, and that EncodeInt
 * applied twice gives back its input.
 */
#include "common/s_bits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

TEST(MathUtilRounding, DivideRounded) {
    struct Case {
        double a, b;
        bool nearest;
        int32_t want;
    };
    // With nearest false the quotient rounds up: 7/2 = 3.5 and 6.8/2 = 3.4 both give 4. With
    // nearest true, 3.5 and 3.4 give 3, while 7.2/2 = 3.6 gives 4.
    const Case cases[] = {
        {7, 2, true, 3},    {7, 2, false, 4},   {6.8, 2, true, 3},   {6.8, 2, false, 4},
        {7.2, 2, true, 4},  {7.2, 2, false, 4}, {8, 2, true, 4},     {8, 2, false, 4},
        {-7, 2, false, -3}, {-7, 2, true, -3},  {-7.2, 2, true, -3}, {-7.2, 2, false, -3},
        {0, 5, false, 0},   {1, 3, false, 1},   {1, 3, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MathUtil::DivideRounded(c.a, c.b, c.nearest), c.want)
            << c.a << "/" << c.b << " " << c.nearest;
    }
}

TEST(MathUtilRounding, RoundNearest) {
    struct Case {
        double x;
        int32_t want;
    };
    const Case cases[] = {
        {2.4, 2}, {2.5, 3}, {2.6, 3}, {-2.6, -3}, {-2.5, -2}, {-2.4, -2}, {0, 0}, {7, 7},
    };
    for (const Case& c : cases) EXPECT_EQ(MathUtil::RoundNearest(c.x), c.want) << c.x;
}

TEST(MathUtilRounding, OutOfRangeIsClamped) {
    const double inf = std::numeric_limits<double>::infinity();
    // Division by zero gives an infinity that clamps to the limit of its sign, while 0/0 gives NaN
    // and so 0.
    EXPECT_EQ(MathUtil::DivideRounded(1, 0, false), INT32_MAX);
    EXPECT_EQ(MathUtil::DivideRounded(-1, 0, true), INT32_MIN);
    EXPECT_EQ(MathUtil::DivideRounded(0, 0, true), 0);
    EXPECT_EQ(MathUtil::DivideRounded(1e12, 1, true), INT32_MAX);
    EXPECT_EQ(MathUtil::DivideRounded(4294967293.0, 2, false),
              INT32_MAX);  // 2147483646.5 rounds up to the limit
    EXPECT_EQ(MathUtil::RoundNearest(inf), INT32_MAX);
    EXPECT_EQ(MathUtil::RoundNearest(-1e300), INT32_MIN);
    EXPECT_EQ(MathUtil::RoundNearest(std::nan("")), 0);
}

TEST(MathUtilBits, CountTestSet) {
    struct Case {
        uint8_t v;
        int32_t bits;
    };
    const Case cases[] = {{0xFF, 8}, {0, 0}, {0x80, 1}, {0x5A, 4}, {0x01, 1}};
    for (const Case& c : cases) EXPECT_EQ(MathUtil::CountBits(c.v), c.bits) << int(c.v);

    uint8_t v = 0;
    for (int32_t bit = 0; bit < 8; ++bit) {
        EXPECT_FALSE(MathUtil::TestBit(v, bit));
        MathUtil::SetBit(&v, bit);
        EXPECT_TRUE(MathUtil::TestBit(v, bit));
        // After bits 0 to bit are set, v holds a run of ones; for example, bit 2 gives 0b111 = 7.
        EXPECT_EQ(v, (1u << (bit + 1)) - 1);
    }
}

TEST(MathUtilBits, BitNumbersOutsideAByteAreIgnored) {
    uint8_t v = 0x42;
    // None of these numbers lies within 0 to 7. So TestBit reports false even on 0xFF, and SetBit
    // leaves v alone.
    for (int32_t bit : {-1, 8, 31, 64}) {
        EXPECT_FALSE(MathUtil::TestBit(0xFF, bit)) << bit;
        MathUtil::SetBit(&v, bit);
    }
    EXPECT_EQ(v, 0x42);
    // A null target must not be written to.
    MathUtil::SetBit(nullptr, 1);
}

TEST(IntPermutation, Examples) {
    struct Case {
        uint32_t v, want;
    };
    // Bit 0 and bit 17 swap places, so each pair of values encodes and decodes to each other.
    const Case cases[] = {
        {0x00000001, 0x00020000}, {0x00020000, 0x00000001},
        {0x00004000, 0x80000000},                            // bit 14 to bit 31
        {0x80000000, 0x00004000}, {0x5555AAAA, 0x5555AAAA},  // bits that stay
        {0xFFFFFFFF, 0xFFFFFFFF}, {0x00000000, 0x00000000},
        {0xAAAA0000, 0x00005555}, {0x00005555, 0xAAAA0000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeInt(c.v), c.want) << std::hex << c.v;
        EXPECT_EQ(DecodeInt(c.want), c.v) << std::hex << c.v;
        EXPECT_EQ(EncodeIntValue(c.v), c.want) << std::hex << c.v;
        EXPECT_EQ(DecodeIntValue(c.want), c.v) << std::hex << c.v;
    }
}

TEST(IntPermutation, EverySingleBitMovesToADistinctBit) {
    uint32_t seen32 = 0;
    for (int bit = 0; bit < 32; ++bit) {
        uint32_t out = EncodeInt(1u << bit);
        // A bit permutation maps each single bit to exactly one bit. The OR of all the outputs
        // covers every bit, which shows that no two bits land on the same place.
        EXPECT_EQ(__builtin_popcount(out), 1) << bit;
        seen32 |= out;
    }
    EXPECT_EQ(seen32, 0xFFFFFFFFu);

    uint64_t seen64 = 0;
    for (int bit = 0; bit < 64; ++bit) {
        uint64_t out = EncodeInt64(1ull << bit);
        EXPECT_EQ(__builtin_popcountll(out), 1) << bit;
        seen64 |= out;
    }
    EXPECT_EQ(seen64, ~0ull);
}

TEST(IntPermutation, RoundTrips) {
    std::mt19937_64 rng(1234);
    for (int i = 0; i < 10000; ++i) {
        uint64_t v64 = rng();
        uint32_t v32 = static_cast<uint32_t>(v64);
        EXPECT_EQ(DecodeInt(EncodeInt(v32)), v32);
        // EncodeInt is its own inverse on 32 bits.
        EXPECT_EQ(EncodeInt(EncodeInt(v32)), v32);
        EXPECT_EQ(DecodeIntValue(EncodeIntValue(v32)), v32);
        EXPECT_EQ(DecodeInt64(EncodeInt64(v64)), v64);
    }
}

TEST(IntPermutation, Int64Examples) {
    // At 64 bits, bit 0 goes to bit 33 and bit 63 goes to bit 30.
    EXPECT_EQ(EncodeInt64(1), 1ull << 33);
    EXPECT_EQ(EncodeInt64(1ull << 63), 1ull << 30);
    EXPECT_EQ(EncodeInt64(0x55555555AAAAAAAAull), 0x55555555AAAAAAAAull);
    EXPECT_EQ(EncodeInt64(~0ull), ~0ull);
}

TEST(SwapBytes, ReversesTheFourBytes) {
    EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
    EXPECT_EQ(SwapBytes32(0x000000FFu), 0xFF000000u);
    EXPECT_EQ(SwapBytes32(SwapBytes32(0xDEADBEEFu)), 0xDEADBEEFu);
}
