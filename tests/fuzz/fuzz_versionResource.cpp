// Any bytes as a program file: the version resource reader must stay inside the file and the
// block it hands out, and a block it accepts must answer the root query within its length.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace {

// Kept until the exit handler has removed the file.
const std::string& FilePath() {
    static const std::string* path = [] {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() /
            ("riv_fuzz_version_" + std::to_string(std::random_device()()) + ".exe");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove(FilePath(), ignored);
        });
        return new std::string(file.string());
    }();
    return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::ofstream(FilePath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    const DWORD blockSize = GetFileVersionInfoSizeA(FilePath().c_str(), NULL);
    if (blockSize == 0) return 0;
    std::vector<BYTE> block(blockSize);  // exactly the size: ASan sees any read past it
    if (!GetFileVersionInfoA(FilePath().c_str(), 0, blockSize, block.data())) abort();
    LPVOID value = NULL;
    UINT length = 0;
    if (VerQueryValueA(block.data(), "\\", &value, &length)) {
        const BYTE* fixed = static_cast<const BYTE*>(value);
        if (fixed < block.data() || fixed + length > block.data() + block.size()) abort();
    }
    return 0;
}
