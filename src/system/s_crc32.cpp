#include "system/s_crc32.h"

#include <array>
#include <cstddef>

#include "common/s_initOrder.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define CRC32_HAVE_CLMUL 1
#endif

Crc32 g_crc32 __attribute__((init_priority(InitOrder::kCrc32)));

namespace {

const uint32_t kPolynomial = 0xEDB88320u;  // reflected: bit i stands for x^(31-i)

// ---- tables: slicing by 16 ----

// Table k holds the register that byte i gives when k zero bytes follow it, so 16 bytes
// fold with 16 independent look-ups instead of a chain of 16. Table 0 is the standard
// byte-at-a-time table. All are built by the compiler into read-only data.
constexpr int kSlices = 16;
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (kPolynomial & (0u - (r & 1u)));
        t[0][i] = r;
    }
    for (int k = 1; k < kSlices; ++k) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t prev = t[k - 1][i];
            t[k][i] = (prev >> 8) ^ t[0][prev & 0xFF];
        }
    }
    return t;
}

constexpr Tables kTables = MakeTables();
static_assert(kTables[0][1] == 0x77073096u && kTables[0][255] == 0x2D02EF8Du,
              "standard CRC-32 table");

// Little-endian load from any alignment; compilers turn it into one load.
inline uint32_t Load32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline uint32_t FoldWord(uint32_t w, int slice) {
    return kTables[slice][w & 0xFF] ^ kTables[slice - 1][(w >> 8) & 0xFF] ^
           kTables[slice - 2][(w >> 16) & 0xFF] ^ kTables[slice - 3][w >> 24];
}

uint32_t FoldTables(uint32_t crc, const unsigned char* p, size_t length) {
    for (; length >= kSlices; p += kSlices, length -= kSlices) {
        // The last 12 bytes do not depend on the register: fold them first, off the chain
        // that runs from one block to the next.
        uint32_t ahead =
            FoldWord(Load32(p + 4), 11) ^ FoldWord(Load32(p + 8), 7) ^ FoldWord(Load32(p + 12), 3);
        crc = FoldWord(Load32(p) ^ crc, 15) ^ ahead;
    }
    for (; length > 0; ++p, --length) crc = (crc >> 8) ^ kTables[0][(crc ^ *p) & 0xFF];
    return crc;
}

// ---- carry-less multiplication: folding 64-byte blocks ----
#ifdef CRC32_HAVE_CLMUL

// x^n mod P, reflected like the register.
constexpr uint32_t XPowMod(int n) {
    uint32_t r = 0x80000000u;  // x^0
    for (int i = 0; i < n; ++i) r = (r >> 1) ^ (kPolynomial & (0u - (r & 1u)));
    return r;
}

// Moving a 128-bit remainder d bits further along the message: its first 64 bits (the low
// qword) are multiplied by x^(64+d), its last 64 by x^d. A reflected carry-less product
// carries one extra factor x, hence the powers less one; the constants sit in the upper
// half of their qword so that the product lines up with the 128 bits it is added to.
constexpr uint64_t Multiplier(int n) {
    return static_cast<uint64_t>(XPowMod(n - 1)) << 32;
}

constexpr uint64_t kBy512First = Multiplier(512 + 64), kBy512Last = Multiplier(512);
constexpr uint64_t kBy128First = Multiplier(128 + 64), kBy128Last = Multiplier(128);

const size_t kBlock = 64;  // four 16-byte lanes

__attribute__((target("sse2,pclmul"))) inline __m128i Load128(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__attribute__((target("sse2,pclmul"))) inline __m128i Advance(__m128i v, __m128i k) {
    return _mm_xor_si128(_mm_clmulepi64_si128(v, k, 0x00), _mm_clmulepi64_si128(v, k, 0x11));
}

// Folds blocks * 64 bytes; the four lanes stay independent until the end, where they are
// folded into one 128-bit remainder, whose CRC (from a zero register) is the result.
__attribute__((target("sse2,pclmul"))) uint32_t FoldClmul(uint32_t crc, const unsigned char* p,
                                                          size_t blocks) {
    const __m128i by512 = _mm_set_epi64x(kBy512Last, kBy512First);  // high qword first
    const __m128i by128 = _mm_set_epi64x(kBy128Last, kBy128First);
    __m128i a0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i a1 = Load128(p + 16);
    __m128i a2 = Load128(p + 32);
    __m128i a3 = Load128(p + 48);
    for (size_t i = 1; i < blocks; ++i) {
        p += kBlock;
        a0 = _mm_xor_si128(Advance(a0, by512), Load128(p));
        a1 = _mm_xor_si128(Advance(a1, by512), Load128(p + 16));
        a2 = _mm_xor_si128(Advance(a2, by512), Load128(p + 32));
        a3 = _mm_xor_si128(Advance(a3, by512), Load128(p + 48));
    }
    __m128i a = _mm_xor_si128(Advance(a0, by128), a1);
    a = _mm_xor_si128(Advance(a, by128), a2);
    a = _mm_xor_si128(Advance(a, by128), a3);
    unsigned char rest[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rest), a);
    return FoldTables(0, rest, sizeof rest);
}

bool HaveClmul() {
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    }();
    return have;
}

#endif

uint32_t Fold(uint32_t crc, const unsigned char* p, size_t length) {
#ifdef CRC32_HAVE_CLMUL
    if (length >= kBlock && HaveClmul()) {
        size_t blocks = length / kBlock;
        crc = FoldClmul(crc, p, blocks);
        p += blocks * kBlock;
        length -= blocks * kBlock;
    }
#endif
    return FoldTables(crc, p, length);
}

}  // namespace

uint32_t Crc32::Compute(const void* data, uint32_t length, bool reset) {
    if (reset) Reset();
    if (data != nullptr && length != 0) {
        m_value = Fold(m_value, static_cast<const unsigned char*>(data), length);
    }
    return GetValue();
}
