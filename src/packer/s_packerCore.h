// The LZARI codec: LZSS over a 4096-byte ring with a binary-tree match finder, whose literals,
// match lengths and match positions are coded by an adaptive arithmetic coder.
// A stream has no header, no length field and no end marker: the decoder must be told the
// unpacked length. Not re-entrant: one encode or decode at a time per object.
#pragma once

#include <cstdint>

class PackerCore {
public:
    // Longest input (and expected output) the codec accepts: the encoder's capacity is twice
    // the input and must fit in 32 bits. Longer lengths are refused like a length of 0. A
    // stream may be longer: bytes that do not pack grow a little.
    static const uint32_t kMaxLength = 0x7FFFFFFF;

    // Packs length bytes of data. true: *packed is a new tracked array of *packedLength bytes
    // that the caller frees with DeleteTrackedArray. false, with nothing handed out and the
    // outputs untouched: data or an output NULL, length 0 or above kMaxLength, allocation
    // failure (reported), or a stream longer than twice the input.
    bool Encode(const uint8_t* data, uint32_t length, uint8_t** packed, uint32_t* packedLength);

    // Unpacks a stream of streamLength bytes. true: *data is a new tracked array of exactly
    // expectedLength bytes (freed as above). Never reads outside the stream (past its end the
    // last byte's bits repeat) and never writes outside the output, whatever the stream:
    // damaged streams usually give wrong bytes of the right length, which callers catch by
    // checksum. false, with nothing handed out: a NULL pointer, a length of 0, an expectedLength
    // above kMaxLength, allocation failure (reported), or a last match running past
    // expectedLength.
    bool Decode(const uint8_t* stream, uint32_t streamLength, uint8_t** data,
                uint32_t expectedLength);

    // Decode into output, expectedLength bytes the caller holds, with the same bounds; touches
    // nothing but this object and output (no log, no allocation), so that threads with a
    // PackerCore each may decode at once. false: a NULL pointer, a length of 0 or above
    // kMaxLength, or a last match running past expectedLength (output then holds what was
    // decoded).
    bool DecodeInto(const uint8_t* stream, uint32_t streamLength, uint8_t* output,
                    uint32_t expectedLength);

    // A stream decoded in pieces, as DecodeInto decodes it whole, for outputs too large to hold:
    // StartStream takes the stream and its unpacked length (false, as DecodeInto, for a NULL
    // pointer, a length of 0 or above kMaxLength); each DecodePiece then gives the next bytes,
    // at most size of them into piece, *produced := how many (0 once all are given). false: no
    // stream started, or a last match running past expectedLength, where DecodeInto fails too
    // (piece then holds the *produced bytes before it, and every later call fails). The stream
    // stays the caller's until its last piece; no log, no allocation, as DecodeInto.
    bool StartStream(const uint8_t* stream, uint32_t streamLength, uint32_t expectedLength);
    bool DecodePiece(uint8_t* piece, uint32_t size, uint32_t* produced);

    // Brings the ring, the match finder and the symbol model into their start state; Encode
    // and Decode call it first.
    void Init();

private:
    static const uint32_t kRingSize = 4096;
    static const uint32_t kRingMask = kRingSize - 1;
    static const uint32_t kMaxMatch = 60;
    static const uint32_t kThreshold = 2;    // matches this short are sent as literals
    static const uint32_t kNil = kRingSize;  // empty tree link
    static const uint32_t kSymbolCount = 256 - kThreshold + kMaxMatch;  // 314 characters
    static const uint32_t kMaxTotal = 0x7FFF;
    // Cumulative frequencies are kept per block of 16 symbols and per block start.
    static const uint32_t kBlockSize = 16;
    static const uint32_t kBlockCount = (kSymbolCount + kBlockSize - 1) / kBlockSize;  // 20
    static const uint32_t kBlockSlots = 24;  // kBlockCount rounded up for vector loops
    // The ring is followed by a copy of its first kMaxMatch - 1 bytes, so that string
    // comparisons never wrap, and by slack for word-sized loads.
    static const uint32_t kRingBytes = kRingSize + kMaxMatch - 1 + 8;

    // The arithmetic coder's interval with its bit input or output. Encode and Decode keep it
    // in a local variable, which the compiler holds in registers.
    struct Coder {
        uint32_t low;
        uint32_t high;
        // Decoder: the code value read so far, less low. A symbol's interval holds the value
        // whatever the bits, so it stays below the range.
        uint32_t offset;
        uint32_t pendingBits;  // encoder: opposite bits owed after the next settled bit
        const uint8_t* input;
        const uint8_t* inputEnd;
        uint8_t* output;
        uint32_t outputPos;  // counts every byte produced, also those past the capacity
        uint32_t capacity;
        uint64_t bitBuffer;  // writer: the last bitCount bits; reader: the next, from the top
        uint32_t bitCount;
        // Decoder: the range is a width shifted left by rangeShift; 2^49 / width, rounded up.
        uint64_t widthReciprocal;
        uint32_t rangeShift;

        Coder(const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outCapacity);
        void EmitByte(uint8_t b);
        void PutBits(uint32_t bits, uint32_t count);  // count <= 32, most significant first
        void PutRun(uint32_t bit, uint32_t count);
        void Output(uint32_t bit);
        void FlushBitBuffer();
        void RefillBits();
        uint32_t GetBits(uint32_t count);
        void Narrow(uint32_t cumHigh, uint32_t cumLow, uint32_t total);
        void Widen(uint32_t cumHigh, uint32_t cumLow, uint32_t total);
        uint32_t PointOf(uint32_t total) const;  // decoder: the point of [0, total) the value marks
        void EncodeEnd();
        void StartDecode();
    };

    // Match finder (encoder only).
    void InitTree();
    template <bool findMatch>
    void InsertNode(uint32_t r);
    void ReplaceNode(uint32_t p, uint32_t r);
    void DeleteNode(uint32_t p);

    // Symbol model: symbols 1..314 sorted by falling frequency.
    void StartModel();
    void UpdateModel(uint32_t symbol);
    void HalveFrequencies();
    void BuildModelIndexes();
    uint32_t FrequencyBefore(uint32_t symbol) const;  // sum of the frequencies of 1..symbol-1
    uint32_t BinarySearchSym(uint32_t x) const;
    static uint32_t BinarySearchPos(uint32_t x);

    void EncodeChar(Coder& coder, uint32_t c);
    static void EncodePosition(Coder& coder, uint32_t code);
    uint32_t DecodeChar(Coder& coder);
    static uint32_t DecodePosition(Coder& coder);

    bool EncodeAll(Coder& coder);
    bool DecodeAll(Coder& coder, uint32_t expectedLength);
    void StartDecodeRing();
    uint32_t DecodeStreamPiece(uint8_t* piece, uint32_t size);  // bytes given

    uint8_t m_ring[kRingBytes];
    // The stream decoded in pieces: its coder, where it stands, and a match a piece cut short.
    // Its ring holds the last kRingSize bytes given, byte n at n & kRingMask.
    struct Stream {
        Coder coder{nullptr, 0, nullptr, 0};
        uint32_t length = 0;  // the unpacked length
        uint32_t pos = 0;     // bytes given so far
        uint32_t matchLeft = 0;
        uint32_t matchDistance = 0;
        bool ok = false;  // started and not failed
    } m_stream;
    int32_t m_matchPosition;
    int32_t m_matchLength;
    // The tree links and words are read at random: each starts a cache line, so that no
    // entry straddles two.
    alignas(64) uint16_t m_parent[kRingSize + 1];
    // Left (smaller) and right child of each node; the right child of 4097 + b is the root of
    // the tree of first byte b.
    alignas(64) uint16_t m_child[kRingSize + 257][2];
    // Bytes 1 to 8 of each node's string as a big-endian number, for the tree walk to compare
    // without reaching into the ring (entry 4096 stands for the empty link).
    alignas(64) uint64_t m_word[kRingSize + 1];

    uint16_t m_symbolOfChar[kSymbolCount];
    uint16_t m_charOfSymbol[kSymbolCount + 1];
    uint16_t m_frequency[kSymbolCount + 2];  // entries 0 and 315 are sentinels of 0
    uint16_t m_runStart[kMaxTotal + 1];      // lowest symbol of each frequency in use
    // The block tables are read and written as 16-byte vectors: aligned, none straddles two
    // cache lines.
    alignas(64) uint16_t m_blockStart[kBlockSlots];  // frequencies of the blocks before
    // Frequencies from the block's start to each symbol, inclusive.
    alignas(64) uint16_t m_blockPrefix[kBlockCount * kBlockSize];
    uint32_t m_total;
};
