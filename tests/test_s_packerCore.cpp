#include "packer/s_packerCore.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lzari_reference.h"
#include "memsafe/s_tracked.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const char* hex) {
    Bytes out;
    for (const char* p = hex; p[0] && p[1]; p += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
    return out;
}

Bytes FromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes RandomBytes(size_t n, unsigned seed, unsigned alphabet = 256) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng() % alphabet);
    return v;
}

// Prose-like text: recurring words and phrases, so that long and short matches mix.
Bytes Prose(size_t n) {
    static const char* const kWords[] = {"the ",      "packer ",    "reads ", "a ",      "stream ",
                                         "of ",       "bits, ",     "and ",   "writes ", "every ",
                                         "byte ",     "once. ",     "Then ",  "it ",     "checks ",
                                         "sums.\r\n", "installer ", "window "};
    std::mt19937 rng(42);
    std::string text;
    while (text.size() < n) text += kWords[rng() % (rng() % 3 == 0 ? 18 : 6)];
    text.resize(n);
    return FromText(text);
}

void Free(uint8_t* array) {
    DeleteTrackedArray(array, "test_s_packerCore", __LINE__);
}

class PackerCoreTest : public ::testing::Test {
protected:
    // Packs data; on success the stream is compared with the plain reference codec.
    bool Pack(const Bytes& data, Bytes* packed) {
        uint8_t* out = nullptr;
        uint32_t outLength = 0;
        if (!m_core->Encode(data.data(), static_cast<uint32_t>(data.size()), &out, &outLength))
            return false;
        packed->assign(out, out + outLength);
        Free(out);
        return true;
    }

    bool Unpack(const Bytes& stream, uint32_t expected, Bytes* data) {
        uint8_t* out = nullptr;
        if (!m_core->Decode(stream.data(), static_cast<uint32_t>(stream.size()), &out, expected)) {
            EXPECT_EQ(nullptr, out);
            return false;
        }
        data->assign(out, out + expected);
        Free(out);
        return true;
    }

    std::unique_ptr<PackerCore> m_core{new PackerCore()};
    lzari_reference::Codec m_reference;
};

TEST_F(PackerCoreTest, PublishedVectors) {
    struct Case {
        Bytes data;
        const char* packed;
    };
    const Case cases[] = {
        {FromHex("61"), "B040"},  // two bytes: exactly the capacity
        {FromHex("616263"), "B0A8C200"},
        {Bytes(100, ' '), "00BD9F39A0"},  // the ring starts full of spaces: a 60-byte match
    };
    for (const Case& c : cases) {
        Bytes packed, unpacked;
        ASSERT_TRUE(Pack(c.data, &packed));
        EXPECT_EQ(FromHex(c.packed), packed);
        ASSERT_TRUE(Unpack(packed, static_cast<uint32_t>(c.data.size()), &unpacked));
        EXPECT_EQ(c.data, unpacked);
    }
}

// Round trips, each stream bit for bit the reference codec's: lengths around the longest
// match and the ring size, runs, random bytes of several alphabets, and text long enough
// for the symbol frequencies to be halved many times.
TEST_F(PackerCoreTest, RoundTripsMatchTheReferenceCodec) {
    struct Case {
        const char* name;
        Bytes data;
    };
    std::vector<Case> cases = {
        {"1 byte", FromHex("00")},
        {"2 bytes", FromHex("FF01")},
        {"5 random bytes", RandomBytes(5, 6)},  // a stream that ends close to the capacity
        {"59 bytes", Prose(59)},
        {"60 bytes", Prose(60)},
        {"61 bytes", Prose(61)},
        {"4096 bytes", Prose(4096)},
        {"4097 bytes", RandomBytes(4097, 1, 4)},
        {"run", Bytes(70000, 'x')},
        {"two runs", FromText(std::string(5000, 'a') + std::string(5000, 'b'))},
        {"random", RandomBytes(200000, 2)},
        {"small alphabet", RandomBytes(100000, 3, 3)},
        {"text", Prose(400000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes packed, expected, unpacked;
        ASSERT_TRUE(Pack(c.data, &packed));
        ASSERT_TRUE(
            m_reference.Encode(c.data.data(), static_cast<uint32_t>(c.data.size()), &expected));
        EXPECT_EQ(expected, packed);
        ASSERT_TRUE(Unpack(packed, static_cast<uint32_t>(c.data.size()), &unpacked));
        EXPECT_EQ(c.data, unpacked);
    }
}

// Arbitrary streams and lengths decode exactly as the reference does: same result, same bytes.
TEST_F(PackerCoreTest, ArbitraryStreamsDecodeAsTheReferenceDoes) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        Bytes stream = RandomBytes(1 + rng() % 200, 100 + round, round % 2 ? 256 : 2);
        uint32_t expected = 1 + rng() % 9000;
        Bytes fast, reference;
        bool ok = Unpack(stream, expected, &fast);
        ASSERT_EQ(m_reference.Decode(stream.data(), static_cast<uint32_t>(stream.size()), expected,
                                     &reference),
                  ok)
            << "round " << round;
        if (ok) {
            ASSERT_EQ(reference, fast) << "round " << round;
        }
    }
}

// 100 spaces are two matches, of 60 and of 40 bytes: a length that ends a symbol gives the
// prefix, one that ends inside a match fails.
TEST_F(PackerCoreTest, ExpectedLengthMustEndOnASymbol) {
    Bytes packed, data;
    ASSERT_TRUE(Pack(Bytes(100, ' '), &packed));
    struct Case {
        uint32_t expected;
        bool ok;
    };
    const Case cases[] = {{60, true},  {100, true}, {1, false},
                          {59, false}, {61, false}, {99, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.ok, Unpack(packed, c.expected, &data)) << c.expected;
        if (c.ok) {
            EXPECT_EQ(Bytes(c.expected, ' '), data);
        }
    }
}

// A truncated stream, or one asked for more than it holds, keeps decoding from the repeated
// last byte: either exactly the expected length comes out or the call fails, never more.
TEST_F(PackerCoreTest, TruncatedStreamsGiveTheExpectedLengthOrFail) {
    const Bytes text = Prose(20000);
    Bytes packed, data;
    ASSERT_TRUE(Pack(text, &packed));
    const uint32_t length = static_cast<uint32_t>(text.size());
    const size_t cuts[] = {1, 2, 3, 17, packed.size() / 2, packed.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(cut);
        Bytes truncated(packed.begin(), packed.begin() + cut), reference;
        bool ok = Unpack(truncated, length, &data);
        ASSERT_EQ(
            m_reference.Decode(truncated.data(), static_cast<uint32_t>(cut), length, &reference),
            ok);
        if (ok) {
            EXPECT_EQ(reference, data);
        }
        if (ok && cut <= packed.size() / 2) {
            EXPECT_NE(text, data);
        }
    }
    // Past the stream's content: the true bytes first, then whatever the repeated byte gives.
    if (Unpack(packed, length + 5000, &data)) {
        EXPECT_EQ(text, Bytes(data.begin(), data.begin() + length));
    }
}

// A stream decoded in pieces of pieceSize: whether every piece decoded, *data := the bytes given.
// Each piece is written into a buffer with a guard after it, which must stay untouched.
bool UnpackInPieces(PackerCore& core, const Bytes& stream, uint32_t expected, uint32_t pieceSize,
                    Bytes* data) {
    const uint8_t kGuard = 0xA5;
    data->clear();
    if (!core.StartStream(stream.data(), static_cast<uint32_t>(stream.size()), expected))
        return false;
    Bytes piece(pieceSize + 64);
    for (;;) {
        std::fill(piece.begin(), piece.end(), kGuard);
        uint32_t produced = 0;
        const bool ok = core.DecodePiece(piece.data(), pieceSize, &produced);
        EXPECT_LE(produced, pieceSize);
        EXPECT_EQ(Bytes(64, kGuard), Bytes(piece.begin() + pieceSize, piece.end()));
        data->insert(data->end(), piece.begin(), piece.begin() + produced);
        if (!ok) return false;
        if (produced == 0) return true;
        if (data->size() > expected) {
            ADD_FAILURE() << "more than the expected length";
            return false;
        }
    }
}

// In pieces of every size that cuts a match, a symbol run or the ring's length anywhere, the
// stream gives what the whole decode gives, and fails where it fails, having given only bytes
// the whole decode gave.
TEST_F(PackerCoreTest, PiecesDecodeAsTheWholeStream) {
    struct Case {
        const char* name;
        Bytes data;
        uint32_t expected;  // 0: the data's length
    };
    const Case cases[] = {
        {"prose, long and short matches", Prose(70000), 0},  // the model halves its counts
        {"noise, literals", RandomBytes(9000, 3), 0},
        {"spaces, matches of 60 and 40", Bytes(100, ' '), 0},
        {"ends inside the second match", Bytes(100, ' '), 61},
        {"ends inside the first match", Bytes(100, ' '), 59},
        {"asked past its content", Prose(5000), 9000},
    };
    const uint32_t pieceSizes[] = {1, 2, 3, 59, 60, 61, 4095, 4096, 4097, 4999, 65536, 1u << 20};
    for (const Case& c : cases) {
        Bytes packed, whole, pieces;
        ASSERT_TRUE(Pack(c.data, &packed));
        const uint32_t expected = c.expected != 0 ? c.expected : uint32_t(c.data.size());
        whole.assign(expected, 0);
        const bool ok =
            m_core->DecodeInto(packed.data(), uint32_t(packed.size()), whole.data(), expected);
        for (uint32_t size : pieceSizes) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(size));
            ASSERT_EQ(ok, UnpackInPieces(*m_core, packed, expected, size, &pieces));
            if (ok) {
                EXPECT_EQ(whole, pieces);
            } else {
                ASSERT_LT(pieces.size(), whole.size());
                EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), whole.begin()));
            }
        }
    }
}

// Damaged streams (random bytes, any length): in pieces as whole, the same result and bytes.
TEST_F(PackerCoreTest, DamagedStreamsInPiecesFailAsWhole) {
    std::mt19937 rng(9);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const Bytes stream = RandomBytes(1 + rng() % 200, 300 + round, round % 2 ? 256 : 2);
        const uint32_t expected = 1 + rng() % 9000;
        const uint32_t pieceSize = 1 + rng() % 5000;
        Bytes whole, pieces;
        const bool ok = Unpack(stream, expected, &whole);
        ASSERT_EQ(ok, UnpackInPieces(*m_core, stream, expected, pieceSize, &pieces));
        if (ok) {
            EXPECT_EQ(whole, pieces);
        }
    }
}

// What the whole decode refuses, a stream refuses at its start; pieces without a stream, or
// after a failure, fail and give nothing.
TEST_F(PackerCoreTest, StreamsRefuseWhatTheWholeDecodeRefuses) {
    const uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_FALSE(m_core->StartStream(nullptr, 4, 10));
    EXPECT_FALSE(m_core->StartStream(data, 0, 10));
    EXPECT_FALSE(m_core->StartStream(data, 4, 0));
    EXPECT_FALSE(m_core->StartStream(data, 4, 0x80000000u));
    uint8_t piece[8];
    uint32_t produced = 7;
    EXPECT_FALSE(m_core->DecodePiece(piece, sizeof piece, &produced));
    EXPECT_EQ(0u, produced);
    Bytes packed, pieces;
    ASSERT_TRUE(Pack(Bytes(100, ' '), &packed));
    EXPECT_FALSE(UnpackInPieces(*m_core, packed, 59, 8, &pieces));
    EXPECT_FALSE(m_core->DecodePiece(piece, sizeof piece, &produced));
    EXPECT_EQ(0u, produced);
}

// Bad arguments: false at once, outputs untouched.
TEST_F(PackerCoreTest, BadArgumentsAreRefused) {
    const uint8_t data[4] = {1, 2, 3, 4};
    uint8_t* const kUntouched = reinterpret_cast<uint8_t*>(0x1);
    struct EncodeCase {
        const uint8_t* data;
        uint32_t length;
        bool outputs;
        const char* name;
    };
    const EncodeCase encodes[] = {
        {nullptr, 4, true, "no data"},
        {data, 0, true, "length 0"},
        {data, 4, false, "no outputs"},
        {data, 0x80000000u, true, "2 GiB"},  // refused before anything is read
        {data, 0xFFFFFFFFu, true, "4 GiB - 1"},
    };
    for (const EncodeCase& c : encodes) {
        uint8_t* packed = kUntouched;
        uint32_t packedLength = 7;
        EXPECT_FALSE(m_core->Encode(c.data, c.length, c.outputs ? &packed : nullptr,
                                    c.outputs ? &packedLength : nullptr))
            << c.name;
        EXPECT_EQ(kUntouched, packed) << c.name;
        EXPECT_EQ(7u, packedLength) << c.name;
    }
    struct DecodeCase {
        const uint8_t* stream;
        uint32_t length;
        uint32_t expected;
        bool output;
        const char* name;
    };
    const DecodeCase decodes[] = {
        {nullptr, 4, 10, true, "no stream"},
        {data, 0, 10, true, "stream length 0"},
        {data, 4, 0, true, "expected length 0"},
        {data, 4, 10, false, "no output"},
        {data, 4, 0x80000000u, true, "expected 2 GiB"},  // refused before anything is read
    };
    for (const DecodeCase& c : decodes) {
        uint8_t* out = kUntouched;
        EXPECT_FALSE(m_core->Decode(c.stream, c.length, c.output ? &out : nullptr, c.expected))
            << c.name;
        EXPECT_EQ(kUntouched, out) << c.name;
    }
}

// Bytes that do not pack give a stream longer than themselves: one of a file just under 2 GiB
// passes 2 GiB, and must still decode. The stream lies at the start of a reserved 4 GiB range
// (only its first page is ever touched).
TEST_F(PackerCoreTest, StreamsPastTwoGiBDecode) {
    const Bytes data = RandomBytes(3000, 11);
    Bytes packed;
    ASSERT_TRUE(Pack(data, &packed));
    const uint32_t streamLength = 0xFFFFFFFFu;
    void* range = mmap(nullptr, streamLength, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(MAP_FAILED, range);
    std::memcpy(range, packed.data(), packed.size());
    uint8_t* out = nullptr;
    const bool decoded = m_core->Decode(static_cast<const uint8_t*>(range), streamLength, &out,
                                        static_cast<uint32_t>(data.size()));
    munmap(range, streamLength);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(data, Bytes(out, out + data.size()));
    Free(out);
}

}  // namespace
