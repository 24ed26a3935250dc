// A whole file's bytes read or written at once, for tests that set up or check files.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

// The bytes of the file at path, unchanged; an empty string when it cannot be opened.
inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the file at path by bytes, making the folders on the way first; a file that cannot be
// written is left to the test's own checks to notice.
inline void WriteFileBytes(const std::string& path, const std::string& bytes) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
