/*
 * Implements MathUtil's rounding and bit helpers and the free bit-permutation and byte-swap
 * functions as pure computations on their arguments. Both rounding methods pass their value
 * through InRange first, so nothing outside the 32-bit range reaches a cast.
 */
#include "common/s_bits.h"

#include <cmath>
#include <cstdint>

namespace {

// Converting a double outside the 32-bit range is undefined, so such a value is caught first:
// false, with *clamped set to the nearest 32-bit limit (0 for NaN).
bool InRange(double x, int32_t* clamped) {
    if (std::isnan(x)) {
        *clamped = 0;
        return false;
    }
    if (x >= INT32_MAX) {
        *clamped = INT32_MAX;
        return false;
    }
    if (x <= INT32_MIN) {
        *clamped = INT32_MIN;
        return false;
    }
    return true;
}

}  // namespace

int32_t MathUtil::DivideRounded(double a, double b, bool nearest) {
    double q = a / b;
    int32_t clamped;
    if (!InRange(q, &clamped)) return clamped;
    int32_t n = static_cast<int32_t>(q);
    // A fraction above one half rounds up in both modes. For example, 2.7 gives n = 2 and returns
    // 3, while 2.5 does not pass this test, so nearest returns 2.
    if (q - n > 0.5) return n + 1;
    if (nearest) return n;
    // Gives the ceiling: 2.2 returns 3. For -2.7 the cast has already truncated upward to -2, so n
    // itself is returned.
    return n < q ? n + 1 : n;
}

int32_t MathUtil::RoundNearest(double x) {
    int32_t clamped;
    if (!InRange(x, &clamped)) return clamped;
    double f = std::floor(x);
    double c = std::ceil(x);
    // Ties go to the ceiling: for 2.5 both distances are 0.5, so the result is 3. For 2.3 the
    // floor is nearer, so the result is 2.
    return static_cast<int32_t>(std::fabs(x - c) > std::fabs(x - f) ? f : c);
}

int32_t MathUtil::CountBits(uint8_t v) {
    int32_t count = 0;
    // Each step clears the lowest set bit: 0b1010 becomes 0b1000, then 0, which counts 2.
    for (; v != 0; v &= static_cast<uint8_t>(v - 1)) ++count;
    return count;
}

bool MathUtil::TestBit(uint8_t v, int32_t bit) {
    return bit >= 0 && bit < 8 && (v >> bit) & 1;
}

void MathUtil::SetBit(uint8_t* v, int32_t bit) {
    if (v == nullptr || bit < 0 || bit >= 8) return;
    *v = static_cast<uint8_t>(*v | (1u << bit));
}

uint32_t EncodeInt(uint32_t v) {
    // For example, 1 becomes 0x00020000, and applying the function again restores 1.
    return ((v & 0xAAAA0000u) >> 17) | ((v & 0x00005555u) << 17) | (v & 0x5555AAAAu);
}

uint32_t DecodeInt(uint32_t v) {
    return EncodeInt(v);
}

uint32_t EncodeIntValue(uint32_t v) {
    return EncodeInt(v);
}

uint32_t DecodeIntValue(uint32_t v) {
    return DecodeInt(v);
}

uint64_t EncodeInt64(uint64_t v) {
    return ((v & 0xAAAAAAAA00000000ull) >> 33) | ((v & 0x0000000055555555ull) << 33) |
           (v & 0x55555555AAAAAAAAull);
}

uint64_t DecodeInt64(uint64_t v) {
    return EncodeInt64(v);
}

uint32_t SwapBytes32(uint32_t v) {
    // For example, 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
