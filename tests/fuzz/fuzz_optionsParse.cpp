// Any bytes as config.ini: Load, Save, Load the saved file and Save again. Nothing may crash
// or overrun, and the second file must equal the first (a saved file reads back to itself).
// Then the bytes go to ParseEntry directly as one key and one value of any length. Inputs run to
// the fuzzer's length limit, so files of thousands of lines are read.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "options/s_options.h"

namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Kept until the exit handler has removed the folder: a static object would be destroyed first,
// its handler being registered before the object was complete.
const std::filesystem::path& Folder() {
    static const std::filesystem::path* folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("riv_fuzz_options_" + std::to_string(std::random_device()()));
        std::filesystem::create_directories(path);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return new std::filesystem::path(path);
    }();
    return *folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input = (Folder() / "in.ini").string();
    const std::string first = (Folder() / "first.ini").string();
    const std::string second = (Folder() / "second.ini").string();
    std::ofstream(input, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    g_options.Load(input.c_str());
    g_options.Save(first.c_str());
    g_options.Load(first.c_str());
    g_options.Save(second.c_str());
    if (ReadBytes(first) != ReadBytes(second)) std::abort();

    std::string text(reinterpret_cast<const char*>(data), size);
    size_t sign = text.find('=');
    std::string key = text.substr(0, sign);
    std::string value = sign == std::string::npos ? std::string() : text.substr(sign + 1);
    g_options.ParseEntry(key.c_str(), value.c_str());
    return 0;
}
