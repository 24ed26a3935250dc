#define TRACE_UNIT "packer/s_packerCore"

#include "packer/s_packerCore.h"

#include <cstring>

#include "common/s_log.h"
#include "memsafe/s_tracked.h"

namespace {

const uint32_t kHalf = 0x10000;  // the coder works on 17-bit intervals within [0, 0x20000)
const uint32_t kQuarter = kHalf / 2;
const uint32_t kWhole = 2 * kHalf;
const uint32_t kFirstPosition = 4096 - 60;  // first writing position of the ring (size - longest match)
const uint8_t kRingFill = 0x20;             // the ring starts full of spaces below it
const uint32_t kMaxMatchCopy = 64;          // a match copied in steps of 8 bytes
// Cumulative-count slots past the last symbol: more than any total even after the
// increments of a whole halving period (which end below 0x10000), so no search stops there.
const uint16_t kBeyondTotal = 0x8000;

// The position model never adapts: code i (a match distance of i + 1) weighs
// 10000 / (i + 201). Its cumulative weights and, for the decoder, the code of every point of
// the total interval are fixed at compile time.
const uint32_t kPositionCodes = 4096;

constexpr uint32_t PositionWeight(uint32_t code)
{
    return 10000 / (code + 201);
}

constexpr uint32_t PositionTotal()
{
    uint32_t total = 0;
    for (uint32_t code = 0; code < kPositionCodes; code++) total += PositionWeight(code);
    return total;
}

const uint32_t kPositionTotal = PositionTotal();
static_assert(kPositionTotal == 28568, "position weights");

struct PositionModel {
    uint16_t cumulative[kPositionCodes + 1];  // entry i: the weights of codes i to 4095
    uint16_t codeAt[kPositionTotal];          // the code whose interval holds each point

    constexpr PositionModel() : cumulative(), codeAt()
    {
        for (uint32_t code = kPositionCodes; code > 0; code--)
            cumulative[code - 1] = cumulative[code] + PositionWeight(code - 1);
        for (uint32_t code = 0; code < kPositionCodes; code++)
            for (uint32_t x = cumulative[code + 1]; x < cumulative[code]; x++) codeAt[x] = code;
    }
};

constexpr PositionModel kPositions;

// The symbol model's total changes with every symbol; dividing through a table of
// reciprocals is much cheaper than a hardware division.
const uint32_t kTotalLimit = 0x8000;

struct Reciprocals {
    uint32_t of[kTotalLimit];  // 2^32 / d, rounded down (0 for d = 0 and 1, never used)

    constexpr Reciprocals() : of()
    {
        for (uint32_t d = 2; d < kTotalLimit; d++) of[d] = (uint32_t)((1ull << 32) / d);
    }
};

constexpr Reciprocals kReciprocals;

// n / d rounded down, for 2 <= d < kTotalLimit: the estimate through the reciprocal is the
// quotient or one less.
inline uint32_t DivideByTotal(uint32_t n, uint32_t d)
{
    uint32_t q = (uint32_t)(((uint64_t)n * kReciprocals.of[d]) >> 32);
    return n - q * d >= d ? q + 1 : q;
}

// Eight bytes as a number that compares like the bytes in order.
inline uint64_t LoadBigEndian(const uint8_t* a)
{
    uint64_t x;
    memcpy(&x, a, 8);
    return __builtin_bswap64(x);
}

// Number of equal leading bytes of a and b, counting from offset from up to limit (the
// caller knows the bytes before from to be equal); below limit, *greater tells whether a's
// first differing byte is the greater. Eight bytes per step: a and b must be readable to
// limit + 7.
inline uint32_t CommonLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit, uint32_t* greater)
{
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
inline void StepDown(uint64_t key, uint64_t word, uint64_t leftWord, uint64_t rightWord, uint32_t left,
                     uint32_t right, uint64_t* nextWord, uint32_t* next)
{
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
inline void CopyMatch(uint8_t* out, uint32_t pos, uint32_t distance, uint32_t length, uint32_t outLength)
{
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

// Number of the n entries of a that are below x (n a multiple of 8).
template <uint32_t n>
inline uint32_t CountBelow(const uint16_t* a, uint32_t x)
{
    Lanes limit = (Lanes){} + (uint16_t)x;
    Lanes counts = {};
    for (uint32_t i = 0; i < n; i += kLanes) {
        Lanes v;
        memcpy(&v, a + i, sizeof v);
        counts -= (Lanes)(v < limit);  // a true lane is all ones, -1
    }
    // Add up the lanes: a multiplication sums the four 16-bit lanes of each half into its top.
    uint64_t halves[2];
    memcpy(halves, &counts, sizeof halves);
    const uint64_t kSumLanes = 0x0001000100010001ull;
    return (uint32_t)(((halves[0] * kSumLanes) >> 48) + ((halves[1] * kSumLanes) >> 48));
}

// Adds 1 to the n entries of a from index first on (n a multiple of 8).
template <uint32_t n>
inline void IncrementFrom(uint16_t* a, uint32_t first)
{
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
// first and middle steps after them, never mixed, so both runs are counted at once.
struct Renormalisation {
    uint32_t settled;  // leading bits that low and top share
    uint32_t middle;   // middle-half steps after them
    uint32_t flip;     // kHalf after a middle step: the top bit of the shifted values inverts
};

inline Renormalisation CountSteps(uint32_t low, uint32_t top)
{
    Renormalisation steps;
    steps.settled = (uint32_t)__builtin_clz(((low ^ top) << 15) | 0x4000);
    uint32_t shiftedLow = low << steps.settled;
    uint32_t shiftedTop = (top << steps.settled) | ((1u << steps.settled) - 1);
    // Middle steps while low reads 01... and top 10...: the run of bits 15, 14, ... that are
    // 1 in low and 0 in top.
    steps.middle = (uint32_t)__builtin_clz(~((shiftedLow & ~shiftedTop) << 16));
    steps.flip = steps.middle > 0 ? kHalf : 0;
    return steps;
}

// Each step doubles the range, which is at least 1 before and at most kWhole after, so a
// renormalisation shifts by 17 bits at most.
inline uint32_t ShiftLow(uint32_t low, const Renormalisation& steps)
{
    return ((low << (steps.settled + steps.middle)) & (kWhole - 1)) ^ steps.flip;
}

inline uint32_t ShiftTop(uint32_t top, const Renormalisation& steps)
{
    uint32_t n = steps.settled + steps.middle;
    return (((top << n) | ((1u << n) - 1)) & (kWhole - 1)) ^ steps.flip;
}

}  // namespace

void PackerCore::Init()
{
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
      value(0),
      pendingBits(0),
      input(in),
      inputPos(0),
      inputLength(inLength),
      output(out),
      outputPos(0),
      capacity(outCapacity),
      bitBuffer(0),
      bitCount(0),
      lastByte(0)
{
}

// A byte is stored only while it fits the capacity; the count goes on, so the encoder
// learns the true length without writing past its buffer.
inline void PackerCore::Coder::EmitByte(uint8_t b)
{
    if (outputPos < capacity) output[outputPos] = b;
    outputPos++;
}

// Far from the capacity, the complete bytes go out in one 8-byte store, whose bytes past
// them the next store overwrites.
inline void PackerCore::Coder::PutBits(uint32_t bits, uint32_t count)
{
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

inline void PackerCore::Coder::PutRun(uint32_t bit, uint32_t count)
{
    for (; count >= 32; count -= 32) PutBits(bit ? 0xFFFFFFFFu : 0, 32);
    PutBits(bit ? (1u << count) - 1 : 0, count);
}

// Sends bit, then the bits owed to it from middle-half steps, opposite to it.
inline void PackerCore::Coder::Output(uint32_t bit)
{
    PutBits(bit, 1);
    PutRun(!bit, pendingBits);
    pendingBits = 0;
}

// Seven 0 bits complete the last byte; bits left over after it are dropped.
void PackerCore::Coder::FlushBitBuffer()
{
    PutBits(0, 7);
}

// Keeps at least 57 bits ready. Past the end of the input the last byte's bits repeat.
inline void PackerCore::Coder::RefillBits()
{
    while (bitCount <= 56) {
        if (inputPos < inputLength) lastByte = input[inputPos++];
        bitBuffer |= (uint64_t)lastByte << (56 - bitCount);
        bitCount += 8;
    }
}

inline uint32_t PackerCore::Coder::GetBits(uint32_t count)
{
    if (bitCount < count) RefillBits();
    uint32_t bits = (uint32_t)(bitBuffer >> 1 >> (63 - count));
    bitBuffer <<= count;
    bitCount -= count;
    return bits;
}

// ---- arithmetic coder ----

// Narrows the encoder's interval to [cumLow, cumHigh) of total and sends the settled bits.
inline void PackerCore::Coder::Narrow(uint32_t cumHigh, uint32_t cumLow, uint32_t total)
{
    uint32_t range = high - low;
    uint32_t newLow = low + DivideByTotal(range * cumLow, total);
    uint32_t top = low + DivideByTotal(range * cumHigh, total) - 1;
    Renormalisation steps = CountSteps(newLow, top);
    if (steps.settled > 0) {
        uint32_t bits = newLow >> (17 - steps.settled);
        uint32_t first = bits >> (steps.settled - 1);
        uint32_t rest = bits & ((1u << (steps.settled - 1)) - 1);
        if (pendingBits + steps.settled <= 32) {
            // The first bit, the pending bits opposite to it and the rest in one go.
            uint32_t run = ((1u << pendingBits) - 1) & (first - 1);
            PutBits((((first << pendingBits) | run) << (steps.settled - 1)) | rest, pendingBits + steps.settled);
            pendingBits = 0;
        } else {
            Output(first);
            PutBits(rest, steps.settled - 1);
        }
    }
    pendingBits += steps.middle;
    low = ShiftLow(newLow, steps);
    high = ShiftTop(top, steps) + 1;
}

// The decoder's counterpart of Narrow: the same steps, reading one bit per step.
inline void PackerCore::Coder::Widen(uint32_t cumHigh, uint32_t cumLow, uint32_t total)
{
    uint32_t range = high - low;
    uint32_t newLow = low + DivideByTotal(range * cumLow, total);
    uint32_t top = low + DivideByTotal(range * cumHigh, total) - 1;
    Renormalisation steps = CountSteps(newLow, top);
    uint32_t n = steps.settled + steps.middle;
    value = (((value << n) | GetBits(n)) & (kWhole - 1)) ^ steps.flip;
    low = ShiftLow(newLow, steps);
    high = ShiftTop(top, steps) + 1;
}

void PackerCore::Coder::EncodeEnd()
{
    pendingBits++;
    Output(low >= kQuarter ? 1 : 0);
    FlushBitBuffer();
}

void PackerCore::Coder::StartDecode()
{
    value = GetBits(17);
}

// ---- match finder ----

void PackerCore::InitTree()
{
    for (uint32_t i = kRingSize + 1; i <= kRingSize + 256; i++) m_child[i][1] = kNil;
    m_word[kNil] = 0;
    for (uint32_t i = 0; i < kRingSize; i++) m_parent[i] = kNil;
}

// Inserts the string at ring position r into the tree of its first byte; with findMatch,
// leaves the longest match (the nearest among equally long ones) in m_matchLength and
// m_matchPosition. A full-length match takes the old node's place in the tree.
template <bool findMatch>
void PackerCore::InsertNode(uint32_t r)
{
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
void PackerCore::ReplaceNode(uint32_t p, uint32_t r)
{
    uint32_t parent = m_parent[p];
    m_parent[r] = (uint16_t)parent;
    m_child[r][0] = m_child[p][0];
    m_child[r][1] = m_child[p][1];
    m_parent[m_child[p][0]] = (uint16_t)r;
    m_parent[m_child[p][1]] = (uint16_t)r;
    m_child[parent][m_child[parent][1] == p] = (uint16_t)r;
    m_parent[p] = kNil;
}

void PackerCore::DeleteNode(uint32_t p)
{
    if (m_parent[p] == kNil) return;
    uint32_t q;
    if (m_child[p][1] == kNil) {
        q = m_child[p][0];
    } else if (m_child[p][0] == kNil) {
        q = m_child[p][1];
    } else {
        q = m_child[p][0];
        if (m_child[q][1] != kNil) {
            do q = m_child[q][1]; while (m_child[q][1] != kNil);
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

void PackerCore::StartModel()
{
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
void PackerCore::BuildModelIndexes()
{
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

void PackerCore::HalveFrequencies()
{
    for (uint32_t s = 1; s <= kSymbolCount; s++) m_frequency[s] = (uint16_t)((m_frequency[s] + 1) / 2);
    BuildModelIndexes();
}

// Counts one more use of symbol s: the first symbol of s's run takes s's character and the
// extra count, which keeps the order.
inline void PackerCore::UpdateModel(uint32_t s)
{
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

inline uint32_t PackerCore::FrequencyBefore(uint32_t s) const
{
    return m_blockStart[(s - 1) / kBlockSize] + m_blockPrefix[s - 1] - m_frequency[s];
}

// The symbol s whose interval holds x: the total minus FrequencyBefore(s + 1) is at most x,
// the total minus FrequencyBefore(s) above it. Any x gives a symbol from 1 to 314.
inline uint32_t PackerCore::BinarySearchSym(uint32_t x) const
{
    if (x >= m_total) x = m_total - 1;
    uint32_t wanted = m_total - x;  // the first s whose frequencies 1..s add up to wanted
    uint32_t block = CountBelow<kBlockSlots>(m_blockStart, wanted) - 1;  // block 0 starts at 0
    uint32_t rest = wanted - m_blockStart[block];
    return block * kBlockSize + CountBelow<kBlockSize>(&m_blockPrefix[block * kBlockSize], rest) + 1;
}

// The distance code whose interval holds x; any x gives a code from 0 to 4095.
inline uint32_t PackerCore::BinarySearchPos(uint32_t x)
{
    return x < kPositionTotal ? kPositions.codeAt[x] : 0;
}

inline void PackerCore::EncodeChar(Coder& coder, uint32_t c)
{
    uint32_t s = m_symbolOfChar[c];
    uint32_t cumHigh = m_total - FrequencyBefore(s);
    coder.Narrow(cumHigh, cumHigh - m_frequency[s], m_total);
    UpdateModel(s);
}

inline void PackerCore::EncodePosition(Coder& coder, uint32_t code)
{
    coder.Narrow(kPositions.cumulative[code], kPositions.cumulative[code + 1], kPositionTotal);
}

inline uint32_t PackerCore::DecodeChar(Coder& coder)
{
    uint32_t range = coder.high - coder.low;
    uint32_t s = BinarySearchSym(((coder.value - coder.low + 1) * m_total - 1) / range);
    uint32_t cumHigh = m_total - FrequencyBefore(s);
    coder.Widen(cumHigh, cumHigh - m_frequency[s], m_total);
    uint32_t c = m_charOfSymbol[s];
    UpdateModel(s);
    return c;
}

inline uint32_t PackerCore::DecodePosition(Coder& coder)
{
    uint32_t range = coder.high - coder.low;
    uint32_t code = BinarySearchPos(((coder.value - coder.low + 1) * kPositionTotal - 1) / range);
    coder.Widen(kPositions.cumulative[code], kPositions.cumulative[code + 1], kPositionTotal);
    return code;
}

// ---- whole streams ----

// Codes the coder's input into its output; false as soon as the stream outgrows the capacity.
bool PackerCore::EncodeAll(Coder& state)
{
    Coder coder = state;  // a local copy stays in registers
    const uint8_t* data = coder.input;
    uint32_t length = coder.inputLength;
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
bool PackerCore::DecodeAll(Coder& state, uint32_t expectedLength)
{
    Coder coder = state;  // a local copy stays in registers
    uint8_t* out = coder.output;
    const uint8_t* before = m_ring;
    memset(m_ring, 0, kMaxMatch);
    memset(m_ring + kMaxMatch, kRingFill, kRingSize - kMaxMatch);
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

bool PackerCore::Encode(const uint8_t* data, uint32_t length, uint8_t** packed, uint32_t* packedLength)
{
    TRACE_BEGIN
    if (data == nullptr || packed == nullptr || packedLength == nullptr || length == 0) return false;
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

bool PackerCore::Decode(const uint8_t* stream, uint32_t streamLength, uint8_t** data, uint32_t expectedLength)
{
    TRACE_BEGIN
    if (stream == nullptr || data == nullptr || streamLength == 0 || expectedLength == 0) return false;
    if (streamLength > kMaxLength || expectedLength > kMaxLength) {
        g_log.Write(1, TRACE_UNIT, __LINE__, "refusing to unpack %u bytes into %u (2 GiB or more)", streamLength,
                    expectedLength);
        return false;
    }
    Init();
    uint8_t* output = NewTrackedArray(expectedLength, TRACE_UNIT, __LINE__);
    if (output == nullptr) return false;
    Coder coder(stream, streamLength, output, expectedLength);
    if (!DecodeAll(coder, expectedLength)) {
        DeleteTrackedArray(output, TRACE_UNIT, __LINE__);
        return false;
    }
    *data = output;
    return true;
    TRACE_END(false)
}
