// PackerCore::Decode on any stream and expected length, compared with the plain reference
// codec: the same result and the same bytes, and no access outside the stream or the output.
// The first three bytes give the expected length, up to 256 KiB: long enough for the adaptive
// model to reach its frequency limit and halve its counts (after about 32,000 symbols), short
// enough for quick runs. The rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "../lzari_reference.h"
#include "memsafe/s_tracked.h"
#include "packer/s_packerCore.h"

const uint32_t kMaxExpected = 256 * 1024;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static PackerCore* core = new PackerCore();
    static lzari_reference::Codec* reference = new lzari_reference::Codec();
    const uint32_t expected = (data[0] | data[1] << 8 | data[2] << 16) % (kMaxExpected + 1);
    const uint8_t* stream = data + 3;
    const uint32_t streamLength = static_cast<uint32_t>(size - 3);

    uint8_t* out = nullptr;
    const bool ok = core->Decode(stream, streamLength, &out, expected);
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
