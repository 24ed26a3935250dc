// Any bytes as a packed data file for PackerUI::UnpackFileToBuffer. Nothing may crash or
// overrun; on success the data must have the size and CRC-32 the header states. The header's
// unpacked size is kept below 64 KiB (its top two bytes cleared) so that each run stays short;
// the unpacking's bounds do not depend on it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "memsafe/s_tracked.h"
#include "packer/s_packerUI.h"
#include "system/s_crc32.h"

namespace {

// The file every run writes; never freed, so that the exit hook can still remove it.
const std::string& FilePath() {
    static const std::string* path =
        new std::string((std::filesystem::temp_directory_path() /
                         ("riv_fuzz_packer_" + std::to_string(std::random_device()()) + ".pck"))
                            .string());
    return *path;
}

void RemoveFile() {
    std::error_code ignored;
    std::filesystem::remove(FilePath(), ignored);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = std::atexit(RemoveFile) == 0;
    (void)registered;
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 20) bytes[18] = bytes[19] = 0;
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    uint8_t* unpacked = nullptr;
    uint32_t length = 0;
    if (g_packer.UnpackFileToBuffer(FilePath().c_str(), &unpacked, &length) == PackerUI::kOk) {
        const uint32_t statedSize = bytes[16] | bytes[17] << 8;
        const uint32_t statedCrc =
            bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<uint32_t>(bytes[11]) << 24;
        if (length != statedSize || g_crc32.Compute(unpacked, length, true) != statedCrc) abort();
        DeleteTrackedArray(unpacked, "fuzz_packerUnpackFile", __LINE__);
    } else if (unpacked != nullptr) {
        abort();
    }
    return 0;
}
