// PackerCore::Decode on any stream and expected length, compared with the plain reference
// codec: the same result and the same bytes, and no access outside the stream or the output.
// The first three bytes give the expected length, up to 256 KiB: long enough for the adaptive
// model to reach its frequency limit and halve its counts (after about 32,000 symbols), short
// enough for quick runs. The rest is the stream. The same stream decoded in pieces (of a size the
// input's length gives) must give the same result and bytes, never more than a piece at a time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../lzari_reference.h"
#include "memsafe/s_tracked.h"
#include "packer/s_packerCore.h"

const uint32_t kMaxExpected = 256 * 1024;

// The stream decoded piece by piece into *out, each piece into a buffer of exactly its size (the
// address sanitizer stops a write past it); false where a piece fails.
static bool DecodeInPieces(PackerCore& core, const uint8_t* stream, uint32_t streamLength,
                           uint32_t expected, uint32_t pieceSize, std::vector<uint8_t>* out) {
    if (!core.StartStream(stream, streamLength, expected)) return false;
    std::vector<uint8_t> piece(pieceSize);
    for (;;) {
        uint32_t produced = 0;
        const bool ok = core.DecodePiece(piece.data(), pieceSize, &produced);
        if (produced > pieceSize || out->size() + produced > expected) abort();
        out->insert(out->end(), piece.begin(), piece.begin() + produced);
        if (!ok || produced == 0) return ok;
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static PackerCore* core = new PackerCore();
    static lzari_reference::Codec* reference = new lzari_reference::Codec();
    const uint32_t expected = (data[0] | data[1] << 8 | data[2] << 16) % (kMaxExpected + 1);
    const uint8_t* stream = data + 3;
    const uint32_t streamLength = static_cast<uint32_t>(size - 3);

    uint8_t* out = nullptr;
    const uint32_t pieceSize = 1 + static_cast<uint32_t>(size * 131 % 4099);
    std::vector<uint8_t> pieces;
    const bool piecesOk = DecodeInPieces(*core, stream, streamLength, expected, pieceSize, &pieces);
    const bool ok = core->Decode(stream, streamLength, &out, expected);
    if (piecesOk != ok || (ok && memcmp(out, pieces.data(), expected) != 0)) abort();
    std::vector<uint8_t> referenceOut;
    if (ok != reference->Decode(stream, streamLength, expected, &referenceOut)) abort();
    if (ok) {
        if (referenceOut.size() != expected || memcmp(out, referenceOut.data(), expected) != 0)
            abort();
        DeleteTrackedArray(out, "fuzz_packerDecode", __LINE__);
    } else if (out != nullptr) {
        abort();
    }
    return 0;
}
