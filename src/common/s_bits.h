// Rounding helpers and bit/byte helpers for integers. Stateless.
#ifndef COMMON_S_BITS_H
#define COMMON_S_BITS_H

#include <cstdint>

class MathUtil {
public:
    // a / b rounded: nearest false gives the ceiling; nearest true rounds a positive quotient
    // to the nearest integer with halves down and truncates a negative one toward zero.
    // Quotients beyond the 32-bit range are clamped to it; a NaN quotient (0 / 0) gives 0.
    static int32_t DivideRounded(double a, double b, bool nearest);

    // The nearer of floor(x) and ceil(x), halves up (2.5 -> 3, -2.5 -> -2); clamped and
    // NaN handled as DivideRounded.
    static int32_t RoundNearest(double x);

    // Number of set bits (0 to 8).
    static int32_t CountBits(uint8_t v);

    // Bit numbers count from the least significant bit (0) to 7; any other number tests
    // false and sets nothing, as does a NULL pointer.
    static bool TestBit(uint8_t v, int32_t bit);
    static void SetBit(uint8_t* v, int32_t bit);
};

// Bit permutation that swaps the odd bits 17..31 with the even bits 0..14 and keeps the
// rest. It is its own inverse: DecodeInt(EncodeInt(v)) == v, and so is either applied twice.
uint32_t EncodeInt(uint32_t v);
uint32_t DecodeInt(uint32_t v);
uint32_t EncodeIntValue(uint32_t v);
uint32_t DecodeIntValue(uint32_t v);

// The 64-bit counterpart: swaps the odd bits 33..63 with the even bits 0..30 and keeps the
// rest; also its own inverse.
uint64_t EncodeInt64(uint64_t v);
uint64_t DecodeInt64(uint64_t v);

// The value with its four bytes in reverse order.
uint32_t SwapBytes32(uint32_t v);

#endif
