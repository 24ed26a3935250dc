#define TRACE_UNIT "packer/s_packerCore"

#include "packer/s_packerCore.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/s_log.h"
#include "memsafe/s_tracked.h"

namespace {

const uint32_t kHalf = 0x10000;  // the coder works on 17-bit intervals within [0, 0x20000)
const uint32_t kQuarter = kHalf / 2;
const uint32_t kWhole = 2 * kHalf;
// The ring's first writing position: its size less the longest match.
const uint32_t kFirstPosition = 4096 - 60;
const uint8_t kRingFill = 0x20;     // the ring starts full of spaces below it
const uint32_t kMaxMatchCopy = 64;  // a match copied in steps of 8 bytes
// Cumulative-count slots past the last symbol: more than any total even after the
// increments of a whole halving period (which end below 0x10000), so no search stops there.
const uint16_t kBeyondTotal = 0x8000;

// The position model never adapts: code i (a match distance of i + 1) weighs
// 10000 / (i + 201). Its cumulative weights and, for the decoder, the code of every point of
// the total interval are fixed at compile time.
const uint32_t kPositionCodes = 4096;

constexpr uint32_t PositionWeight(uint32_t code) {
    return 10000 / (code + 201);
}

constexpr uint32_t PositionTotal() {
    uint32_t total = 0;
    for (uint32_t code = 0; code < kPositionCodes; code++) total += PositionWeight(code);
    return total;
}

const uint32_t kPositionTotal = PositionTotal();
static_assert(kPositionTotal == 28568, "position weights");

struct PositionModel {
    uint16_t cumulative[kPositionCodes + 1];  // entry i: the weights of codes i to 4095
    uint16_t codeAt[kPositionTotal];          // the code whose interval holds each point

    constexpr PositionModel() : cumulative(), codeAt() {
        for (uint32_t code = kPositionCodes; code > 0; code--)
            cumulative[code - 1] = cumulative[code] + PositionWeight(code - 1);
        for (uint32_t code = 0; code < kPositionCodes; code++)
            for (uint32_t x = cumulative[code + 1]; x < cumulative[code]; x++) codeAt[x] = code;
    }
};

constexpr PositionModel kPositions;

// The symbol model's total changes with every symbol; scaling through a table of reciprocals
// is much cheaper than a hardware division, and the product of the range and the reciprocal
// is ready before the search has found the symbol.
const uint32_t kTotalLimit = 0x8000;
const uint32_t kScaleShift = 47;

struct TotalReciprocals {
    uint64_t of[kTotalLimit];  // 2^47 / d, rounded up (0 for d = 0, never used)

    constexpr TotalReciprocals() : of() {
        for (uint32_t d = 1; d < kTotalLimit; d++) of[d] = ((1ull << kScaleShift) + d - 1) / d;
    }
};

constexpr TotalReciprocals kTotalReciprocals;

// The factor that Scaled turns into range * cum / total, for range <= kWhole and
// total < kTotalLimit; it fits in 64 bits: it is at most 2^64 / total + kWhole.
inline uint64_t ScaleFactor(uint32_t range, uint32_t total) {
    return range * kTotalReciprocals.of[total];
}

// range * cum / total rounded down, exactly, for cum <= total: with n = range * cum < 2^32 and
// m = 2^47 / total rounded up, n * m / 2^47 exceeds n / total by less than n / 2^47 < 1 / total,
// which never reaches the next integer. (cum << 17) * factor / 2^64 is n * m / 2^47.
inline uint32_t Scaled(uint64_t factor, uint32_t cum) {
    return (uint32_t)(((unsigned __int128)factor * (cum << (64 - kScaleShift))) >> 64);
}

// Eight bytes as a number that compares like the bytes in order.
inline uint64_t LoadBigEndian(const uint8_t* a) {
    uint64_t x;
    memcpy(&x, a, 8);
    return __builtin_bswap64(x);
}

// Number of equal leading bytes of a and b, counting from offset from up to limit (the
// caller knows the bytes before from to be equal); below limit, *greater tells whether a's
// first differing byte is the greater. Eight bytes per step: a and b must be readable to
// limit + 7.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit,
                             uint32_t* greater) {
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "word compare assumes little endian");
    for (uint32_t i = from; i < limit; i += 8) {
        uint64_t x, y;
        memcpy(&x, a + i, 8);
        memcpy(&y, b + i, 8);
        if (x != y) {
            uint32_t k = i + (__builtin_ctzll(x ^ y) >> 3);
            if (k >= limit) break;
            *greater = __builtin_bswap64(x) > __builtin_bswap64(y);
            return k;
        }
    }
    return limit;
}

// Goes one step down a search tree: *nextWord, *next := the right child's word and index when
// key is above word (unsigned), else the left child's. Conditional moves, not a branch: the way down
// is as good as random, and a branch would mispredict about every other step.
inline void StepDown(uint64_t key, uint64_t word, uint64_t leftWord, uint64_t rightWord,
                     uint32_t left, uint32_t right, uint64_t* nextWord, uint32_t* next) {
#if defined(__x86_64__)
    asm("cmp %[word], %[key]\n\t"
        "cmova %[rightWord], %[leftWord]\n\t"
        "cmova %[right], %[left]"
        : [leftWord] "+r"(leftWord), [left] "+r"(left)
        : [key] "r"(key), [word] "r"(word), [rightWord] "r"(rightWord), [right] "r"(right)
        : "cc");
    *nextWord = leftWord;
    *next = left;
#else
    bool above = key > word;
    *nextWord = above ? rightWord : leftWord;
    *next = above ? right : left;
#endif
}

// Copies a match of length bytes from distance bytes back within out (the source may
// overlap the copy). Eight bytes per step where the distance allows it and the buffer has
// room for the overshoot, which later bytes overwrite.
inline void CopyMatch(uint8_t* out, uint32_t pos, uint32_t distance, uint32_t length,
                      uint32_t outLength) {
    uint8_t* dst = out + pos;
    const uint8_t* src = dst - distance;
    if (distance >= 8 && outLength - pos >= kMaxMatchCopy) {
        for (uint32_t k = 0; k < length; k += 8) memcpy(dst + k, src + k, 8);
    } else {
        for (uint32_t k = 0; k < length; k++) dst[k] = src[k];
    }
}

// Eight 16-bit lanes (GCC and Clang vector extensions; SSE2 on x86-64, portable elsewhere).
typedef uint16_t Lanes __attribute__((vector_size(16)));
const uint32_t kLanes = 8;

#if defined(__SSE2__)
// Index of the first of a's used rising entries that is above limit (in every lane), or used
// when none is: the number of entries not above it. The entries up to that one and the
// limit are below 0x8000, as signed compares need; a holds n entries (16 or 24).
template <uint32_t n>
inline uint32_t CountNotAbove(const uint16_t* a, __m128i limit, uint32_t used) {
    // One mask bit per entry: the compares, packed to bytes, give it in one movemask per 16
    // entries; the lowest set bit is the answer.
    uint32_t above = ~0u << used;
    for (uint32_t i = 0; i < n; i += 16) {
        __m128i low = _mm_load_si128((const __m128i*)(a + i));
        __m128i high = i + 8 < n ? _mm_load_si128((const __m128i*)(a + i + 8)) : low;
        __m128i bytes = _mm_packs_epi16(_mm_cmpgt_epi16(low, limit), _mm_cmpgt_epi16(high, limit));
        above |= (uint32_t)_mm_movemask_epi8(bytes) << i;
    }
    return (uint32_t)__builtin_ctz(above);
}
#else
template <uint32_t n>
inline uint32_t CountNotAbove(const uint16_t* a, uint32_t limit, uint32_t used) {
    uint32_t k = 0;
    while (k < used && a[k] <= limit) k++;
    return k;
}
#endif

// Adds 1 to the n entries of a from index first on (n a multiple of 8).
template <uint32_t n>
inline void IncrementFrom(uint16_t* a, uint32_t first) {
    const Lanes kIndex = {0, 1, 2, 3, 4, 5, 6, 7};
    for (uint32_t i = 0; i < n; i += kLanes) {
        Lanes v;
        memcpy(&v, a + i, sizeof v);
        v -= (Lanes)(kIndex + (uint16_t)i >= (uint16_t)first);
        memcpy(a + i, &v, sizeof v);
    }
}

// Renormalising the coder's interval [low, top] (17-bit, top inclusive) repeats three steps
// while one applies: both in the lower half, both in the upper half (a settled bit), or both
// in the middle half (a bit that follows the next settled one, opposite). Settled steps come
// first and middle steps after them, never mixed.
// Reading bits from the top, the settled steps go on while low and top agree; at the first
// bit where they differ (0 in low, 1 in top), middle steps go on while the next bit is 1 in low
// and 0 in top. Both runs are one run of ones in "equal bits, or middle bits moved up one",
// since a middle bit is never an equal one.
inline uint32_t StepCount(uint32_t low, uint32_t top) {
    uint32_t going = ~(low ^ top) | ((low & ~top) << 1);
    return (uint32_t)__builtin_clz(~(going << 15));
}

struct Renormalisation {
    uint32_t settled;  // leading bits that low and top share
    uint32_t middle;   // middle-half steps after them
};

inline Renormalisation CountSteps(uint32_t low, uint32_t top) {
    Renormalisation steps;
    steps.settled = (uint32_t)__builtin_clz(((low ^ top) << 15) | 0x4000);
    steps.middle = StepCount(low, top) - steps.settled;
    return steps;
}

// Each step doubles the range, which is at least 1 before and at most kWhole after, so a
// renormalisation shifts by 17 bits at most. A middle step inverts the top bit of both ends,
// but after the last step low is below the half and top above it in any case.
inline uint32_t ShiftLow(uint32_t low, uint32_t steps) {
    return (low << steps) & (kHalf - 1);
}

inline uint32_t ShiftTop(uint32_t top, uint32_t steps) {
    return ((top << steps) | ((1u << steps) - 1) | kHalf) & (kWhole - 1);
}

}  // namespace

void PackerCore::Init() {
    memset(m_ring, 0, sizeof m_ring);
    m_matchPosition = 0;
    m_matchLength = 0;
    InitTree();
    StartModel();
}

// ---- bit writer and reader ----

PackerCore::Coder::Coder(const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outCapacity)
    : low(0),
      high(kWhole),
      offset(0),
      pendingBits(0),
      input(in),
      inputEnd(in + inLength),
      output(out),
      outputPos(0),
      capacity(outCapacity),
      bitBuffer(0),
      bitCount(0),
      widthReciprocal(0),
      rangeShift(0) {}

// A byte is stored only while it fits the capacity; the count goes on, so the encoder
// learns the true length without writing past its buffer.
inline void PackerCore::Coder::EmitByte(uint8_t b) {
    if (outputPos < capacity) output[outputPos] = b;
    outputPos++;
}

// Far from the capacity, the complete bytes go out in one 8-byte store, whose bytes past
// them the next store overwrites.
inline void PackerCore::Coder::PutBits(uint32_t bits, uint32_t count) {
    bitBuffer = (bitBuffer << count) | bits;
    bitCount += count;
    if (bitCount >= 8 && (uint64_t)outputPos + 8 <= capacity) {
        uint64_t bytes = __builtin_bswap64(bitBuffer << (64 - bitCount));
        memcpy(output + outputPos, &bytes, 8);
        outputPos += bitCount >> 3;
        bitCount &= 7;
    }
    while (bitCount >= 8) {
        bitCount -= 8;
        EmitByte((uint8_t)(bitBuffer >> bitCount));
    }
}

inline void PackerCore::Coder::PutRun(uint32_t bit, uint32_t count) {
    for (; count >= 32; count -= 32) PutBits(bit ? 0xFFFFFFFFu : 0, 32);
    PutBits(bit ? (1u << count) - 1 : 0, count);
}

// Sends bit, then the bits owed to it from middle-half steps, opposite to it.
inline void PackerCore::Coder::Output(uint32_t bit) {
    PutBits(bit, 1);
    PutRun(!bit, pendingBits);
    pendingBits = 0;
}

// Seven 0 bits complete the last byte; bits left over after it are dropped.
void PackerCore::Coder::FlushBitBuffer() {
    PutBits(0, 7);
}

// Tops the reader up to at least 56 bits. Far from the end of the input one 8-byte load does
// it: its bits past the count are the right next bits, which later loads put there again.
// Near the end the bytes come one by one, and past it the last byte's bits repeat.
inline void PackerCore::Coder::RefillBits() {
    if (inputEnd - input >= 8) {
        bitBuffer |= LoadBigEndian(input) >> bitCount;
        input += (63 - bitCount) >> 3;
        bitCount |= 56;
        return;
    }
    for (; bitCount <= 56; bitCount += 8) {
        uint8_t next = input < inputEnd ? *input++ : inputEnd[-1];
        bitBuffer |= (uint64_t)next << (56 - bitCount);
    }
}

// count <= 17, after a refill.
inline uint32_t PackerCore::Coder::GetBits(uint32_t count) {
    uint32_t bits = (uint32_t)(bitBuffer >> 1 >> (63 - count));
    bitBuffer <<= count;
    bitCount -= count;
    return bits;
}

// ---- arithmetic coder ----

// Narrows the encoder's interval to [cumLow, cumHigh) of total and sends the settled bits.
inline void PackerCore::Coder::Narrow(uint32_t cumHigh, uint32_t cumLow, uint32_t total) {
    uint64_t factor = ScaleFactor(high - low, total);
    uint32_t newLow = low + Scaled(factor, cumLow);
    uint32_t top = low + Scaled(factor, cumHigh) - 1;
    Renormalisation steps = CountSteps(newLow, top);
    if (steps.settled > 0) {
        uint32_t bits = newLow >> (17 - steps.settled);
        uint32_t first = bits >> (steps.settled - 1);
        uint32_t rest = bits & ((1u << (steps.settled - 1)) - 1);
        if (pendingBits + steps.settled <= 32) {
            // The first bit, the pending bits opposite to it and the rest in one go.
            uint32_t run = ((1u << pendingBits) - 1) & (first - 1);
            PutBits((((first << pendingBits) | run) << (steps.settled - 1)) | rest,
                    pendingBits + steps.settled);
            pendingBits = 0;
        } else {
            Output(first);
            PutBits(rest, steps.settled - 1);
        }
    }
    pendingBits += steps.middle;
    low = ShiftLow(newLow, steps.settled + steps.middle);
    high = ShiftTop(top, steps.settled + steps.middle) + 1;
}

const uint32_t kReciprocalShift = 49;  // 32 bits of dividend and 17 of divisor

// 2^49 / d rounded up, for 1 <= d <= kWhole: with it, (n * reciprocal) >> 49 is n / d rounded
// down for any n below 2^32, since it exceeds n / d by less than n / 2^49 < 1 / kWhole <= 1 / d,
// which never reaches the next integer.
inline uint64_t Reciprocal(uint32_t d) {
    return ((1ull << kReciprocalShift) + d - 1) / d;
}

// The decoder's counterpart of Narrow: the same steps, reading one bit per step. The range
// after them is the narrowed width shifted left once per step; the division for the
// width's reciprocal runs while the steps are counted and the bits read.
inline void PackerCore::Coder::Widen(uint32_t cumHigh, uint32_t cumLow, uint32_t total) {
    RefillBits();
    uint64_t factor = ScaleFactor(high - low, total);
    uint32_t scaledLow = Scaled(factor, cumLow);
    uint32_t scaledHigh = Scaled(factor, cumHigh);
    uint32_t newLow = low + scaledLow;
    uint32_t top = low + scaledHigh - 1;
    uint32_t width = scaledHigh - scaledLow;  // at least 1: the range exceeds any total
    widthReciprocal = Reciprocal(width);
    uint32_t n = StepCount(newLow, top);
    rangeShift = n;
    offset = ((offset - scaledLow) << n) | GetBits(n);
    low = ShiftLow(newLow, n);
    high = low + (width << n);
}

// The point of [0, total) that the code value marks: ((offset + 1) * total - 1) / (high - low),
// rounded down. The dividend is below 2^32 (offset < high - low <= kWhole, total < 2^15); it
// is formed already shifted for the reciprocal, one multiplication and one addition.
inline uint32_t PackerCore::Coder::PointOf(uint32_t total) const {
    const uint32_t shift = 64 - kReciprocalShift;
    uint64_t shifted =
        (uint64_t)offset * ((uint64_t)total << shift) + ((uint64_t)(total - 1) << shift);
    // Dividing by width, then by 2^rangeShift, rounds down once: n / (width << rangeShift).
    return (uint32_t)(((unsigned __int128)shifted * widthReciprocal) >> 64) >> rangeShift;
}

void PackerCore::Coder::EncodeEnd() {
    pendingBits++;
    Output(low >= kQuarter ? 1 : 0);
    FlushBitBuffer();
}

void PackerCore::Coder::StartDecode() {
    RefillBits();
    offset = GetBits(17);
    widthReciprocal = Reciprocal(kWhole);
    rangeShift = 0;
}

// ---- match finder ----

void PackerCore::InitTree() {
    for (uint32_t i = kRingSize + 1; i <= kRingSize + 256; i++) m_child[i][1] = kNil;
    m_word[kNil] = 0;
    for (uint32_t i = 0; i < kRingSize; i++) m_parent[i] = kNil;
}

// Inserts the string at ring position r into the tree of its first byte; with findMatch,
// leaves the longest match (the nearest among equally long ones) in m_matchLength and
// m_matchPosition. A full-length match takes the old node's place in the tree.
template <bool findMatch>
void PackerCore::InsertNode(uint32_t r) {
    uint32_t parent = kRingSize + 1 + m_ring[r];
    // Best match so far as (8 - length) * 4096 + distance, the smallest being the best:
    // longer wins, then nearer. It starts as no match at all.
    int32_t best = 8 << 12;
    m_child[r][0] = m_child[r][1] = kNil;
    uint64_t key1 = LoadBigEndian(&m_ring[r + 1]);
    m_word[r] = key1;
    // The words that decide each way down: the first words, or 1 and 0 when only later bytes
    // differ and the key's is the greater. An empty tree takes r as its right child.
    uint64_t keyWord = 1;
    uint64_t nodeWord = 0;
    uint32_t p = m_child[parent][1];
    uint64_t node1 = m_word[p];
    while (p != kNil) {
        // Both children and their words are loaded before the way down is known.
        uint32_t left = m_child[p][0];
        uint32_t rightChild = m_child[p][1];
        uint64_t left1 = m_word[left];
        uint64_t right1 = m_word[rightChild];
        int32_t shortfall;  // 8 - length
        keyWord = key1;
        nodeWord = node1;
        if (key1 != node1) {
            shortfall = (63 ^ __builtin_clzll(key1 ^ node1)) >> 3;
        } else {
            uint32_t right;
            uint32_t length = CommonLength(&m_ring[r], &m_ring[p], 9, kMaxMatch, &right);
            if (length >= kMaxMatch) {
                best = (8 - (int32_t)kMaxMatch) * 4096 + (int32_t)((r - p) & kRingMask);
                ReplaceNode(p, r);
                break;
            }
            shortfall = 8 - (int32_t)length;
            keyWord = right;
            nodeWord = 0;
        }
        // Matches of kThreshold bytes or less count too: the encoder sends those as literals
        // whatever their length and position.
        if (findMatch) {
            int32_t score = shortfall * 4096 + (int32_t)((r - p) & kRingMask);
            best = score < best ? score : best;
        }
        parent = p;
        StepDown(keyWord, nodeWord, left1, right1, left, rightChild, &node1, &p);
    }
    if (p == kNil) {
        m_child[parent][keyWord > nodeWord] = (uint16_t)r;
        m_parent[r] = (uint16_t)parent;
    }
    if (!findMatch) return;
    // best is at least (8 - kMaxMatch) * 4096.
    uint32_t fromLongest = (uint32_t)(best + ((int32_t)kMaxMatch - 8) * 4096);
    m_matchLength = (int32_t)(kMaxMatch - (fromLongest >> 12));
    m_matchPosition = (int32_t)(fromLongest & kRingMask);
}

// Puts r in p's place in its tree; p leaves the tree.
void PackerCore::ReplaceNode(uint32_t p, uint32_t r) {
    uint32_t parent = m_parent[p];
    m_parent[r] = (uint16_t)parent;
    m_child[r][0] = m_child[p][0];
    m_child[r][1] = m_child[p][1];
    m_parent[m_child[p][0]] = (uint16_t)r;
    m_parent[m_child[p][1]] = (uint16_t)r;
    m_child[parent][m_child[parent][1] == p] = (uint16_t)r;
    m_parent[p] = kNil;
}

void PackerCore::DeleteNode(uint32_t p) {
    if (m_parent[p] == kNil) return;
    uint32_t q;
    if (m_child[p][1] == kNil) {
        q = m_child[p][0];
    } else if (m_child[p][0] == kNil) {
        q = m_child[p][1];
    } else {
        q = m_child[p][0];
        if (m_child[q][1] != kNil) {
            do q = m_child[q][1];
            while (m_child[q][1] != kNil);
            m_child[m_parent[q]][1] = m_child[q][0];
            m_parent[m_child[q][0]] = m_parent[q];
            m_child[q][0] = m_child[p][0];
            m_parent[m_child[p][0]] = (uint16_t)q;
        }
        m_child[q][1] = m_child[p][1];
        m_parent[m_child[p][1]] = (uint16_t)q;
    }
    uint32_t parent = m_parent[p];
    m_parent[q] = (uint16_t)parent;
    m_child[parent][m_child[parent][1] == p] = (uint16_t)q;
    m_parent[p] = kNil;
}

// ---- symbol model ----
// Symbol s codes one character; symbols stay sorted by falling frequency, so equal
// frequencies form runs and m_runStart finds the first symbol of each run at once.
// Cumulative counts come from two small tables (per block of 16 symbols, and within each
// block) whose updates and searches are short fixed-length loops that vectorise.

void PackerCore::StartModel() {
    for (uint32_t s = 1; s <= kSymbolCount; s++) {
        m_symbolOfChar[s - 1] = (uint16_t)s;
        m_charOfSymbol[s] = (uint16_t)(s - 1);
        m_frequency[s] = 1;
    }
    m_charOfSymbol[0] = 0;
    m_frequency[0] = 0;
    m_frequency[kSymbolCount + 1] = 0;
    BuildModelIndexes();
}

// Rebuilds the cumulative tables, the total and the run starts from the frequencies.
void PackerCore::BuildModelIndexes() {
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBlockSlots; b++) {
        m_blockStart[b] = b < kBlockCount ? (uint16_t)sum : kBeyondTotal;
        uint32_t inBlock = 0;
        for (uint32_t k = 0; k < kBlockSize && b < kBlockCount; k++) {
            uint32_t s = b * kBlockSize + k + 1;
            inBlock += s <= kSymbolCount ? m_frequency[s] : 0;
            m_blockPrefix[s - 1] = s <= kSymbolCount ? (uint16_t)inBlock : kBeyondTotal;
        }
        sum += inBlock;
    }
    m_total = sum;
    for (uint32_t s = kSymbolCount; s >= 1; s--) m_runStart[m_frequency[s]] = (uint16_t)s;
}

void PackerCore::HalveFrequencies() {
    for (uint32_t s = 1; s <= kSymbolCount; s++)
        m_frequency[s] = (uint16_t)((m_frequency[s] + 1) / 2);
    BuildModelIndexes();
}

// Counts one more use of symbol s: the first symbol of s's run takes s's character and the
// extra count, which keeps the order.
inline void PackerCore::UpdateModel(uint32_t s) {
    if (m_total >= kMaxTotal) HalveFrequencies();
    // Written without branches: which way each test goes is data, not a pattern.
    uint32_t f = m_frequency[s];
    uint32_t i = m_runStart[f];
    uint32_t ci = m_charOfSymbol[i];
    uint32_t cs = m_charOfSymbol[s];
    m_charOfSymbol[i] = (uint16_t)cs;
    m_charOfSymbol[s] = (uint16_t)ci;
    m_symbolOfChar[ci] = (uint16_t)s;
    m_symbolOfChar[cs] = (uint16_t)i;
    m_frequency[i] = (uint16_t)(f + 1);
    // The run of f now starts after i (or is empty); i ends the run of f + 1 or starts it.
    m_runStart[f] = (uint16_t)(i + 1);
    uint32_t raisedStart = m_runStart[f + 1];
    m_runStart[f + 1] = (uint16_t)(m_frequency[i - 1] == f + 1 ? raisedStart : i);
    uint32_t block = (i - 1) / kBlockSize;
    uint32_t first = (i - 1) % kBlockSize;
    IncrementFrom<kBlockSize>(&m_blockPrefix[block * kBlockSize], first);
    IncrementFrom<kBlockSlots>(m_blockStart, block + 1);
    m_total++;
}

inline uint32_t PackerCore::FrequencyBefore(uint32_t s) const {
    return m_blockStart[(s - 1) / kBlockSize] + m_blockPrefix[s - 1] - m_frequency[s];
}

// The symbol s whose interval holds x: the total minus FrequencyBefore(s + 1) is at most x,
// the total minus FrequencyBefore(s) above it. Any x gives a symbol from 1 to 314.
inline uint32_t PackerCore::BinarySearchSym(uint32_t x) const {
    if (x >= m_total) x = m_total - 1;
    // The first s whose frequencies 1..s add up to more than m_total - 1 - x; block 0 starts
    // at 0, at most that.
    uint32_t sought = m_total - 1 - x;
#if defined(__SSE2__)
    __m128i limit = _mm_set1_epi16((short)sought);
    uint32_t block = CountNotAbove<kBlockSlots>(m_blockStart, limit, kBlockCount) - 1;
    limit = _mm_set1_epi16((short)(sought - m_blockStart[block]));
#else
    uint32_t block = CountNotAbove<kBlockSlots>(m_blockStart, sought, kBlockCount) - 1;
    uint32_t limit = sought - m_blockStart[block];
#endif
    return block * kBlockSize +
           CountNotAbove<kBlockSize>(&m_blockPrefix[block * kBlockSize], limit, kBlockSize) + 1;
}

// The distance code whose interval holds x; any x gives a code from 0 to 4095.
inline uint32_t PackerCore::BinarySearchPos(uint32_t x) {
    return x < kPositionTotal ? kPositions.codeAt[x] : 0;
}

inline void PackerCore::EncodeChar(Coder& coder, uint32_t c) {
    uint32_t s = m_symbolOfChar[c];
    uint32_t cumHigh = m_total - FrequencyBefore(s);
    coder.Narrow(cumHigh, cumHigh - m_frequency[s], m_total);
    UpdateModel(s);
}

inline void PackerCore::EncodePosition(Coder& coder, uint32_t code) {
    coder.Narrow(kPositions.cumulative[code], kPositions.cumulative[code + 1], kPositionTotal);
}

inline uint32_t PackerCore::DecodeChar(Coder& coder) {
    uint32_t s = BinarySearchSym(coder.PointOf(m_total));
    uint32_t cumHigh = m_total - FrequencyBefore(s);
    coder.Widen(cumHigh, cumHigh - m_frequency[s], m_total);
    uint32_t c = m_charOfSymbol[s];
    UpdateModel(s);
    return c;
}

inline uint32_t PackerCore::DecodePosition(Coder& coder) {
    uint32_t code = BinarySearchPos(coder.PointOf(kPositionTotal));
    coder.Widen(kPositions.cumulative[code], kPositions.cumulative[code + 1], kPositionTotal);
    return code;
}

// ---- whole streams ----

// Codes the coder's input into its output; false as soon as the stream outgrows the capacity.
bool PackerCore::EncodeAll(Coder& state) {
    Coder coder = state;  // a local copy stays in registers
    const uint8_t* data = coder.input;
    uint32_t length = (uint32_t)(coder.inputEnd - coder.input);
    uint32_t in = 0;
    uint32_t s = 0;
    uint32_t r = kFirstPosition;
    memset(m_ring, kRingFill, kFirstPosition);
    uint32_t lookAhead = 0;
    while (lookAhead < kMaxMatch && in < length) m_ring[r + lookAhead++] = data[in++];
    for (uint32_t i = 1; i <= kMaxMatch; i++) InsertNode<false>(r - i);
    InsertNode<true>(r);
    do {
        if (m_matchLength > (int32_t)lookAhead) m_matchLength = (int32_t)lookAhead;
        if (m_matchLength <= (int32_t)kThreshold) {
            m_matchLength = 1;
            EncodeChar(coder, m_ring[r]);
        } else {
            EncodeChar(coder, 255 - kThreshold + m_matchLength);
            EncodePosition(coder, m_matchPosition - 1);
        }
        if (coder.outputPos > coder.capacity) break;
        uint32_t steps = (uint32_t)m_matchLength;
        uint32_t i = 0;
        for (; i < steps && in < length; i++) {
            DeleteNode(s);
            uint8_t c = data[in++];
            m_ring[s] = c;
            if (s < kMaxMatch - 1) m_ring[s + kRingSize] = c;
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            // Only the string after the last step is matched; those inside the symbol just
            // enter the tree.
            if (i + 1 < steps) {
                InsertNode<false>(r);
            } else {
                InsertNode<true>(r);
            }
        }
        for (; i < steps; i++) {
            DeleteNode(s);
            s = (s + 1) & kRingMask;
            r = (r + 1) & kRingMask;
            if (--lookAhead > 0) InsertNode<true>(r);
        }
    } while (lookAhead > 0);
    coder.EncodeEnd();
    state = coder;
    return coder.outputPos <= coder.capacity;
}

// Decodes into the expectedLength bytes of the coder's output; false when the last match
// runs past the end. The output is its own window: a match reaches at most 4096 bytes back,
// and before the output's start it reads the ring's start state as the encoder saw it,
// here laid out as the 4096 bytes before the output: 60 zeros (not yet written), then spaces.
// Every step of a symbol waits for the one before; x86-64 processors of the last decade
// (x86-64-v3: BMI2, LZCNT, AVX2) shift by a register count, count leading zeros and combine
// masks in one instruction each, so the decoder has a second build for them, chosen when the
// program loads. (Not under ThreadSanitizer: its choice runs before the sanitizer's runtime is
// up, and the instrumented chooser crashes.)
#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define DECODER_CLONES __attribute__((target_clones("default", "arch=x86-64-v3")))
#else
#define DECODER_CLONES
#endif

// The ring's start state as the decoder reads it.
void PackerCore::StartDecodeRing() {
    memset(m_ring, 0, kMaxMatch);
    memset(m_ring + kMaxMatch, kRingFill, kRingSize - kMaxMatch);
}

DECODER_CLONES
bool PackerCore::DecodeAll(Coder& state, uint32_t expectedLength) {
    Coder coder = state;  // a local copy stays in registers
    uint8_t* out = coder.output;
    const uint8_t* before = m_ring;
    StartDecodeRing();
    coder.StartDecode();
    uint32_t pos = 0;
    while (pos < expectedLength) {
        uint32_t c = DecodeChar(coder);
        if (c < 256) {
            out[pos++] = (uint8_t)c;
            continue;
        }
        uint32_t length = c - (255 - kThreshold);
        uint32_t distance = DecodePosition(coder) + 1;
        if (length > expectedLength - pos) return false;
        if (distance <= pos) {
            CopyMatch(out, pos, distance, length, expectedLength);
        } else {
            for (uint32_t k = 0; k < length; k++) {
                uint32_t from = pos + k + kRingSize - distance;  // index in before + out
                out[pos + k] = from < kRingSize ? before[from] : out[from - kRingSize];
            }
        }
        pos += length;
    }
    coder.outputPos = pos;
    state = coder;
    return true;
}

bool PackerCore::Encode(const uint8_t* data, uint32_t length, uint8_t** packed,
                        uint32_t* packedLength) {
    TRACE_BEGIN
    if (data == nullptr || packed == nullptr || packedLength == nullptr || length == 0)
        return false;
    if (length > kMaxLength) {
        g_log.Write(1, TRACE_UNIT, __LINE__, "refusing to pack %u bytes (2 GiB or more)", length);
        return false;
    }
    Init();
    uint8_t* output = NewTrackedArray(2 * length, TRACE_UNIT, __LINE__);
    if (output == nullptr) return false;
    Coder coder(data, length, output, 2 * length);
    bool fits = EncodeAll(coder);
    uint8_t* result = output;
    if (fits && coder.outputPos < coder.capacity) {
        result = NewTrackedArray(coder.outputPos, TRACE_UNIT, __LINE__);
        if (result != nullptr) memcpy(result, output, coder.outputPos);
    }
    if (result != output) DeleteTrackedArray(output, TRACE_UNIT, __LINE__);
    if (!fits || result == nullptr) return false;
    *packed = result;
    *packedLength = coder.outputPos;
    return true;
    TRACE_END(false)
}

bool PackerCore::Decode(const uint8_t* stream, uint32_t streamLength, uint8_t** data,
                        uint32_t expectedLength) {
    TRACE_BEGIN
    if (stream == nullptr || data == nullptr || streamLength == 0 || expectedLength == 0)
        return false;
    if (expectedLength > kMaxLength) {
        g_log.Write(1, TRACE_UNIT, __LINE__, "refusing to unpack into %u bytes (2 GiB or more)",
                    expectedLength);
        return false;
    }
    uint8_t* output = NewTrackedArray(expectedLength, TRACE_UNIT, __LINE__);
    if (output == nullptr) return false;
    if (!DecodeInto(stream, streamLength, output, expectedLength)) {
        DeleteTrackedArray(output, TRACE_UNIT, __LINE__);
        return false;
    }
    *data = output;
    return true;
    TRACE_END(false)
}

bool PackerCore::DecodeInto(const uint8_t* stream, uint32_t streamLength, uint8_t* output,
                            uint32_t expectedLength) {
    if (stream == nullptr || output == nullptr || streamLength == 0 || expectedLength == 0 ||
        expectedLength > kMaxLength)
        return false;
    Init();
    Coder coder(stream, streamLength, output, expectedLength);
    return DecodeAll(coder, expectedLength);
}

bool PackerCore::StartStream(const uint8_t* stream, uint32_t streamLength,
                             uint32_t expectedLength) {
    m_stream.ok = stream != nullptr && streamLength != 0 && expectedLength != 0 &&
                  expectedLength <= kMaxLength;
    if (!m_stream.ok) return false;
    Init();
    StartDecodeRing();
    m_stream.coder = Coder(stream, streamLength, nullptr, 0);
    m_stream.coder.StartDecode();
    m_stream.length = expectedLength;
    m_stream.pos = 0;
    m_stream.matchLeft = 0;
    return true;
}

// As DecodeAll, but every byte goes through the ring, which is the window here, and a match may
// end past the piece: the rest is copied at the next call's start. (The clones are called from
// this file only: a public function of clones would not link under every compiler.)
DECODER_CLONES
uint32_t PackerCore::DecodeStreamPiece(uint8_t* piece, uint32_t size) {
    Coder coder = m_stream.coder;  // a local copy stays in registers
    const uint32_t start = m_stream.pos;
    const uint32_t end = start + std::min(size, m_stream.length - start);
    uint32_t pos = start;
    uint32_t matchLeft = m_stream.matchLeft;
    uint32_t matchDistance = m_stream.matchDistance;
    while (pos < end) {
        if (matchLeft == 0) {
            uint32_t c = DecodeChar(coder);
            if (c < 256) {
                m_ring[pos & kRingMask] = (uint8_t)c;
                piece[pos++ - start] = (uint8_t)c;
                continue;
            }
            matchLeft = c - (255 - kThreshold);
            matchDistance = DecodePosition(coder) + 1;
            if (matchLeft > m_stream.length - pos) {
                m_stream.ok = false;
                break;
            }
        }
        const uint32_t copied = std::min(matchLeft, end - pos);
        for (uint32_t k = 0; k < copied; k++, pos++) {
            const uint8_t b = m_ring[(pos - matchDistance) & kRingMask];
            m_ring[pos & kRingMask] = b;
            piece[pos - start] = b;
        }
        matchLeft -= copied;
    }
    m_stream.coder = coder;
    m_stream.pos = pos;
    m_stream.matchLeft = matchLeft;
    m_stream.matchDistance = matchDistance;
    return pos - start;
}

bool PackerCore::DecodePiece(uint8_t* piece, uint32_t size, uint32_t* produced) {
    *produced = 0;
    if (!m_stream.ok || piece == nullptr) return false;
    *produced = DecodeStreamPiece(piece, size);
    return m_stream.ok;
}
