// A deliberately plain LZARI codec with this installer's framing, written step by step for
// clarity, not speed. Tests and the decoder's fuzz target compare the fast codec with it.
// Same results as PackerCore: Encode fails when the stream would exceed twice the input,
// Decode fails unless the decoded bytes come to exactly the expected length.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace lzari_reference {

// Encode and Decode share one set of tables: a 4096-byte ring dictionary with a binary search tree
// over its 60-byte strings for finding matches, and an arithmetic coder with an adaptive model of
// 314 symbols (256 bytes plus match lengths 3 to 60) and a fixed model of distances; each call
// starts with Reset, so one object serves many calls.
class Codec {
public:
    bool Encode(const uint8_t* data, uint32_t length, std::vector<uint8_t>* packed) {
        // Lengths of 2^31 or more are refused so that the capacity of twice the length still fits
        // in 32 bits.
        if (data == nullptr || length == 0 || length >= 0x80000000u) return false;
        Reset();
        // PutBit stops storing at this capacity but keeps counting m_outPos, so an overlong stream
        // shows only after the flush, at the check below.
        m_capacity = 2u * length;
        m_out.assign(m_capacity, 0);
        StartModel();
        // r is where the look-ahead starts, s the oldest ring byte; the kN - kF = 4036 bytes
        // before r start as spaces, the same dictionary Decode starts from, so early matches can
        // point into them.
        uint32_t s = 0, r = kN - kF, in = 0;
        memset(m_text, ' ', kN - kF);
        uint32_t len = 0;
        for (; len < kF && in < length; len++) m_text[r + len] = data[in++];
        // The kF strings of spaces before r go into the tree first, then r itself, whose insertion
        // leaves the longest match in m_matchLength and m_matchPosition.
        for (uint32_t i = 1; i <= kF; i++) InsertNode(r - i);
        InsertNode(r);
        do {
            // Near the end the tree may report a match longer than the bytes left: with 4 bytes
            // left, a 10-byte match is cut to 4.
            if (m_matchLength > (int)len) m_matchLength = len;
            // Matches of 2 bytes or less go out as a literal; longer ones as symbol 253 + length
            // (3 gives 256, 60 gives 313), then the distance less one.
            if (m_matchLength <= kThreshold) {
                m_matchLength = 1;
                EncodeChar(m_text[r]);
            } else {
                EncodeChar(255 - kThreshold + m_matchLength);
                EncodePosition(m_matchPosition - 1);
            }
            int last = m_matchLength, i = 0;
            for (; i < last && in < length; i++) {
                DeleteNode(s);
                uint8_t c = data[in++];
                m_text[s] = c;
                // The first kF - 1 ring bytes are mirrored past kN, so InsertNode's comparisons of
                // up to kF bytes from any position read on without wrapping.
                if (s < kF - 1) m_text[s + kN] = c;
                s = (s + 1) & (kN - 1);
                r = (r + 1) & (kN - 1);
                InsertNode(r);
            }
            // Once input runs out the window still slides by the match length while the look-ahead
            // shrinks; no node is inserted once nothing is left to look at, and the loop ends when
            // len reaches 0.
            while (i++ < last) {
                DeleteNode(s);
                s = (s + 1) & (kN - 1);
                r = (r + 1) & (kN - 1);
                if (--len) InsertNode(r);
            }
        } while (len > 0);
        // Flush: one more pending bit, then a bit that picks the quarter m_low lies in, with the
        // pending opposite bits; the seven zero bits complete the last partial byte, which PutBit
        // stores only after eight bits.
        m_shifts++;
        Output(m_low >= kQ1 ? 1 : 0);
        for (int i = 0; i < 7; i++) PutBit(0);
        if (m_outPos > m_capacity) return false;
        packed->assign(m_out.begin(), m_out.begin() + m_outPos);
        return true;
    }

    bool Decode(const uint8_t* stream, uint32_t streamLength, uint32_t expected,
                std::vector<uint8_t>* data) {
        if (stream == nullptr || streamLength == 0 || expected == 0) return false;
        if (streamLength >= 0x80000000u || expected >= 0x80000000u) return false;
        Reset();
        m_in = stream;
        m_inLength = streamLength;
        std::vector<uint8_t> out(expected, 0);
        // The decoder's window on the code is kM + 2 = 17 bits wide, matching kQ4 = 2^17.
        for (int i = 0; i < kM + 2; i++) m_value = 2 * m_value + GetBit();
        StartModel();
        memset(m_text, ' ', kN - kF);
        uint32_t r = kN - kF, outPos = 0;
        // A match may run past expected: with expected 5, four literals and a 3-byte match give
        // outPos 7, Emit stores only the first five, and the check after the loop fails.
        for (uint32_t count = 0; count < expected;) {
            int c = DecodeChar();
            if (c < 256) {
                Emit(&out, &outPos, &r, (uint8_t)c, &count);
            } else {
                // The distance was sent less one, so position d means the byte d + 1 back from r.
                uint32_t start = (r - DecodePosition() - 1) & (kN - 1);
                int n = c - 255 + kThreshold;
                for (int k = 0; k < n; k++)
                    Emit(&out, &outPos, &r, m_text[(start + k) & (kN - 1)], &count);
            }
        }
        if (outPos != expected) return false;
        *data = out;
        return true;
    }

    // Characters and positions decoded by the last Decode: the coded symbols of its stream.
    uint64_t DecodedSymbols() const { return m_decodedSymbols; }

private:
    static const uint32_t kN = 4096, kF = 60, kNil = kN;
    static const int kThreshold = 2, kCharCount = 256 - kThreshold + kF, kM = 15;
    static const uint32_t kQ1 = 1u << kM, kQ2 = 2 * kQ1, kQ3 = 3 * kQ1, kQ4 = 4 * kQ1,
                          kMaxCum = kQ1 - 1;

    // The 256 tree roots (kN + 1 to kN + 256, one per first byte) start empty and every ring
    // position starts outside the tree, which DeleteNode tests through m_parent.
    void Reset() {
        memset(m_text, 0, sizeof m_text);
        m_low = 0;
        m_high = kQ4;
        m_value = 0;
        m_shifts = 0;
        m_outPos = 0;
        m_inPos = 0;
        m_putByte = 0;
        m_putMask = 128;
        m_getByte = 0;
        m_getMask = 0;
        m_decodedSymbols = 0;
        for (uint32_t i = kN + 1; i <= kN + 256; i++) m_right[i] = kNil;
        for (uint32_t i = 0; i < kN; i++) m_parent[i] = kNil;
    }

    void PutBit(int bit) {
        if (bit) m_putByte |= m_putMask;
        if ((m_putMask >>= 1) == 0) {
            if (m_outPos < m_capacity) m_out[m_outPos] = m_putByte;
            m_outPos++;
            m_putByte = 0;
            m_putMask = 128;
        }
    }

    int GetBit() {
        // m_getMask starts at 0, so the first call loads byte 0; past the stream's end no byte is
        // read and m_getByte keeps its last value, whose bits are returned again.
        if ((m_getMask >>= 1) == 0) {
            if (m_inPos < m_inLength) m_getByte = m_in[m_inPos];
            m_inPos++;
            m_getMask = 128;
        }
        return (m_getByte & m_getMask) != 0;
    }

    // Puts position r in the tree of its first byte, ordered by kF-byte strings, and records the
    // longest match met on the way; on equal lengths the shorter distance is kept.
    void InsertNode(uint32_t r) {
        int cmp = 1;
        const uint8_t* key = &m_text[r];
        uint32_t p = kN + 1 + key[0];
        m_right[r] = m_left[r] = kNil;
        m_matchLength = 0;
        for (;;) {
            if (cmp >= 0) {
                if (m_right[p] != kNil)
                    p = m_right[p];
                else {
                    m_right[p] = r;
                    m_parent[r] = p;
                    return;
                }
            } else {
                if (m_left[p] != kNil)
                    p = m_left[p];
                else {
                    m_left[p] = r;
                    m_parent[r] = p;
                    return;
                }
            }
            uint32_t i;
            for (i = 1; i < kF; i++)
                if ((cmp = key[i] - m_text[p + i]) != 0) break;
            if (i > (uint32_t)kThreshold) {
                if ((int)i > m_matchLength) {
                    m_matchPosition = (r - p) & (kN - 1);
                    // A whole kF-byte match ends the walk and r takes p's place in the tree, as
                    // equal strings are not both kept and r is the nearer.
                    if ((m_matchLength = i) >= (int)kF) break;
                } else if ((int)i == m_matchLength) {
                    uint32_t t = (r - p) & (kN - 1);
                    if ((int)t < m_matchPosition) m_matchPosition = t;
                }
            }
        }
        m_parent[r] = m_parent[p];
        m_left[r] = m_left[p];
        m_right[r] = m_right[p];
        m_parent[m_left[p]] = r;
        m_parent[m_right[p]] = r;
        if (m_right[m_parent[p]] == p)
            m_right[m_parent[p]] = r;
        else
            m_left[m_parent[p]] = r;
        m_parent[p] = kNil;
    }

    // Positions outside the tree have m_parent kNil and are left alone; a node with two children
    // is replaced by the rightmost node of its left subtree.
    void DeleteNode(uint32_t p) {
        if (m_parent[p] == kNil) return;
        uint32_t q;
        if (m_right[p] == kNil)
            q = m_left[p];
        else if (m_left[p] == kNil)
            q = m_right[p];
        else {
            q = m_left[p];
            if (m_right[q] != kNil) {
                do q = m_right[q];
                while (m_right[q] != kNil);
                m_right[m_parent[q]] = m_left[q];
                m_parent[m_left[q]] = m_parent[q];
                m_left[q] = m_left[p];
                m_parent[m_left[p]] = q;
            }
            m_right[q] = m_right[p];
            m_parent[m_right[p]] = q;
        }
        m_parent[q] = m_parent[p];
        if (m_right[m_parent[p]] == p)
            m_right[m_parent[p]] = q;
        else
            m_left[m_parent[p]] = q;
        m_parent[p] = kNil;
    }

    // Symbol s first stands for code s - 1, each with frequency 1, so the total m_symCum[0] starts
    // at 314 and cumulative counts fall as s rises. Distances get fixed weights 10000 / (i + 200):
    // 49 for position 0, 2 for position 4095, so near matches cost fewer bits.
    void StartModel() {
        m_symFreq[kCharCount] = 0;
        m_symCum[kCharCount] = 0;
        for (int s = kCharCount; s >= 1; s--) {
            int ch = s - 1;
            m_charToSym[ch] = s;
            m_symToChar[s] = ch;
            m_symFreq[s] = 1;
            m_symCum[s - 1] = m_symCum[s] + m_symFreq[s];
        }
        m_symFreq[0] = 0;
        m_posCum[kN] = 0;
        for (int i = kN; i >= 1; i--) m_posCum[i - 1] = m_posCum[i] + 10000 / (i + 200);
    }

    void UpdateModel(int sym) {
        // When the total reaches kMaxCum (32767) every frequency is halved, rounding up so none
        // falls to 0, and the cumulative counts are rebuilt.
        if (m_symCum[0] >= kMaxCum) {
            uint32_t c = 0;
            for (int i = kCharCount; i > 0; i--) {
                m_symCum[i] = c;
                c += (m_symFreq[i] = (m_symFreq[i] + 1) >> 1);
            }
            m_symCum[0] = c;
        }
        int i;
        // Frequencies stay sorted, highest at symbol 1: the symbol first swaps places with the
        // first of its run of equal frequencies, so raising that one keeps the order; m_symFreq[0]
        // is 0 and stops the walk.
        for (i = sym; m_symFreq[i] == m_symFreq[i - 1]; i--) {
        }
        if (i < sym) {
            int ci = m_symToChar[i], cs = m_symToChar[sym];
            m_symToChar[i] = cs;
            m_symToChar[sym] = ci;
            m_charToSym[ci] = sym;
            m_charToSym[cs] = i;
        }
        m_symFreq[i]++;
        while (--i >= 0) m_symCum[i]++;
    }

    // Writes bit, then the m_shifts pending bits of the middle-quarter case, each the opposite of
    // bit.
    void Output(int bit) {
        PutBit(bit);
        for (; m_shifts > 0; m_shifts--) PutBit(!bit);
    }

    // Shrinks [m_low, m_high) to the symbol's share of total, then doubles it while it lies in one
    // half (emitting that half's bit) or the middle quarter (adding a pending bit). Range is at
    // most 2^17 and totals stay under 2^15, so range * upper fits in 32 bits.
    void Narrow(uint32_t upper, uint32_t lower, uint32_t total) {
        uint32_t range = m_high - m_low;
        m_high = m_low + (range * upper) / total;
        m_low += (range * lower) / total;
        for (;;) {
            if (m_high <= kQ2)
                Output(0);
            else if (m_low >= kQ2) {
                Output(1);
                m_low -= kQ2;
                m_high -= kQ2;
            } else if (m_low >= kQ1 && m_high <= kQ3) {
                m_shifts++;
                m_low -= kQ1;
                m_high -= kQ1;
            } else
                break;
            m_low += m_low;
            m_high += m_high;
        }
    }

    void EncodeChar(int ch) {
        int sym = m_charToSym[ch];
        Narrow(m_symCum[sym - 1], m_symCum[sym], m_symCum[0]);
        UpdateModel(sym);
    }

    void EncodePosition(int position) {
        Narrow(m_posCum[position], m_posCum[position + 1], m_posCum[0]);
    }

    // The tables fall as the index rises; returns the first index in [1, last] whose value is at
    // most x, the symbol whose range [table[i], table[i - 1]) holds x.
    static int Search(const uint32_t* table, int last, uint32_t x) {
        int i = 1, j = last;
        while (i < j) {
            int k = (i + j) / 2;
            if (table[k] > x)
                i = k + 1;
            else
                j = k;
        }
        return i;
    }

    // Narrow's steps on the decoder side, with m_value shifted along and fed a new bit at each
    // doubling so it stays inside the interval.
    void Widen(uint32_t upper, uint32_t lower, uint32_t total) {
        uint32_t range = m_high - m_low;
        m_high = m_low + (range * upper) / total;
        m_low += (range * lower) / total;
        for (;;) {
            if (m_low >= kQ2) {
                m_value -= kQ2;
                m_low -= kQ2;
                m_high -= kQ2;
            } else if (m_low >= kQ1 && m_high <= kQ3) {
                m_value -= kQ1;
                m_low -= kQ1;
                m_high -= kQ1;
            } else if (m_high > kQ2)
                break;
            m_low += m_low;
            m_high += m_high;
            m_value = 2 * m_value + GetBit();
        }
    }

    int DecodeChar() {
        m_decodedSymbols++;
        uint32_t range = m_high - m_low;
        // Scales m_value's offset in the interval back to a cumulative count, undoing Narrow's
        // scaling, to find the symbol the encoder narrowed to.
        int sym = Search(m_symCum, kCharCount, ((m_value - m_low + 1) * m_symCum[0] - 1) / range);
        Widen(m_symCum[sym - 1], m_symCum[sym], m_symCum[0]);
        int ch = m_symToChar[sym];
        UpdateModel(sym);
        return ch;
    }

    uint32_t DecodePosition() {
        m_decodedSymbols++;
        uint32_t range = m_high - m_low;
        // Search gives index i with m_posCum[i] at most the count; position i - 1 owns the range
        // from m_posCum[i] up to m_posCum[i - 1].
        int position = Search(m_posCum, kN, ((m_value - m_low + 1) * m_posCum[0] - 1) / range) - 1;
        Widen(m_posCum[position], m_posCum[position + 1], m_posCum[0]);
        return position;
    }

    void Emit(std::vector<uint8_t>* out, uint32_t* outPos, uint32_t* r, uint8_t b,
              uint32_t* count) {
        // Bytes past expected are counted but not stored, so outPos shows an overrun without
        // writing outside out.
        if (*outPos < out->size()) (*out)[*outPos] = b;
        (*outPos)++;
        m_text[*r] = b;
        *r = (*r + 1) & (kN - 1);
        (*count)++;
    }

    // kN ring bytes plus kF - 1 mirrored ones for comparisons that run past the end.
    uint8_t m_text[kN + kF - 1];
    int m_matchPosition = 0, m_matchLength = 0;
    // Index kN (kNil) is a spare slot that absorbs writes through an empty child, such as
    // m_parent[m_left[p]] in InsertNode; m_right also holds the 256 tree roots.
    uint32_t m_parent[kN + 1], m_left[kN + 1], m_right[kN + 257];
    uint32_t m_low = 0, m_high = kQ4, m_value = 0;
    int m_shifts = 0;
    int m_charToSym[kCharCount], m_symToChar[kCharCount + 1];
    uint32_t m_symFreq[kCharCount + 1], m_symCum[kCharCount + 1], m_posCum[kN + 1];
    const uint8_t* m_in = nullptr;
    uint32_t m_inPos = 0, m_inLength = 0;
    std::vector<uint8_t> m_out;
    uint32_t m_outPos = 0, m_capacity = 0;
    uint8_t m_putByte = 0, m_putMask = 128, m_getByte = 0, m_getMask = 0;
    uint64_t m_decodedSymbols = 0;
};

}  // namespace lzari_reference
