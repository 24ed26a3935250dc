// Clients for the benchmarks that build or install a setup archive: the header every such
// archive carries, and a client of real bytes found on this machine.
//
// The real client, about 200 MB: text from /usr/share/doc (every file that is neither a program
// nor compressed), programs (ELF files) from /usr/bin, and already-compressed files (.gz, .xz,
// .bz2, .zip, .png, .jpg) from /usr/share. Each kind walks its folder in byte order of the paths
// and takes every regular file of at most 9,437,256 bytes (the largest of the shipped client)
// that still fits its share; so the same machine gives the same client on every run.
//
// The large client, 2,684,354,560 bytes: five files of 512 MiB of bytes that do not pack, as
// compressed pictures and sounds are, made from a seed so that an installed copy can be checked
// against them byte for byte without keeping them.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "main/u_setupFile.h"
#include "tools/setupArchiveBuilder.h"

namespace bench {

namespace fs = std::filesystem;

// The header of a synthetic product around the client folder: no registry, no links needed.
inline SetupManifest MakeManifest(const std::string& client) {
    SetupManifest manifest;
    manifest.clientFolder = client;
    manifest.title = "Bench V1.239";
    const uint32_t words[SetupFile::kHeaderWordCount] = {0, 0, 0, 1239, 1, 0, 0};  // no registry
    std::copy(std::begin(words), std::end(words), manifest.words);
    const char* general[] = {"\\Bench", "Bench", "Bench", "Bench.lnk", "bin/a"};
    std::copy(std::begin(general), std::end(general), manifest.general);
    for (auto& language : manifest.shortcuts) {
        const char* shortcuts[] = {"A.lnk", "bin/a", "B.lnk", "bin/b",
                                   "C.lnk", "c.txt", "D.lnk", "bin/d"};
        std::copy(std::begin(shortcuts), std::end(shortcuts), language);
    }
    for (auto& terms : manifest.terms) terms.assign(194, "Terms of use, one line of them.");
    return manifest;
}

enum class FileKind { Text, Program, Compressed, Other };

inline FileKind KindOf(const fs::path& path) {
    static const char* const kPacked[] = {".gz", ".xz", ".bz2", ".zip", ".png", ".jpg"};
    const std::string ending = path.extension().string();
    for (const char* packed : kPacked) {
        if (ending == packed) return FileKind::Compressed;
    }
    char magic[4] = {};
    std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
    return std::memcmp(magic,
                       "\x7F"
                       "ELF",
                       4) == 0
               ? FileKind::Program
               : FileKind::Text;
}

struct ClientShare {
    const char* folder;  // where the kind is looked for
    FileKind kind;
    uint64_t budget;  // bytes
    const char* sub;  // the client's folder for it
};

const ClientShare kRealShares[] = {
    {"/usr/share/doc", FileKind::Text, 60000000, "doc"},
    {"/usr/bin", FileKind::Program, 90000000, "bin"},
    {"/usr/share", FileKind::Compressed, 50000000, "data"},
};
const uint64_t kLargestRealFile = 9437256;

// The regular files under folder (links not followed), in byte order of their paths.
inline std::vector<fs::path> SortedFiles(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code code;
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, code),
         end;
         !code && it != end; it.increment(code)) {
        if (it->is_regular_file(code) && !it->is_symlink(code)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct ClientSize {
    uint32_t files = 0;
    uint64_t bytes = 0;
};

// Copies the real client into folder (ten sub-folders per kind, files numbered); false when
// the machine holds less than half of it.
inline bool MakeRealClient(const fs::path& folder, ClientSize* size) {
    uint64_t target = 0;
    for (const ClientShare& share : kRealShares) {
        target += share.budget;
        uint64_t taken = 0;
        for (const fs::path& path : SortedFiles(share.folder)) {
            std::error_code code;
            const uint64_t bytes = fs::file_size(path, code);
            if (code || bytes == 0 || bytes > kLargestRealFile || taken + bytes > share.budget)
                continue;
            if (KindOf(path) != share.kind) continue;
            const fs::path copy = folder / share.sub / ("d" + std::to_string(size->files % 10)) /
                                  ("f" + std::to_string(size->files) + path.extension().string());
            std::ifstream in(path, std::ios::binary);
            if (!in) continue;  // unreadable: the next one
            fs::create_directories(copy.parent_path());
            // The bytes alone: a program's set-user-ID mode stays behind.
            std::ofstream(copy, std::ios::binary) << in.rdbuf();
            taken += bytes;
            size->bytes += bytes;
            ++size->files;
        }
    }
    return size->bytes >= target / 2;
}

// ---- the large client ----

const uint32_t kLargeFileCount = 5;
const uint64_t kLargeFileSize = uint64_t(512) << 20;
const size_t kLargeChunk = 1 << 20;

// The bytes of one large file, chunk after chunk (xorshift64*: no run of them packs).
class IncompressibleBytes {
public:
    explicit IncompressibleBytes(uint64_t seed) : m_state(seed * 0x9E3779B97F4A7C15u | 1) {}

    void Fill(uint8_t* out, size_t size) {
        for (size_t at = 0; at < size; at += 8) {
            m_state ^= m_state >> 12;
            m_state ^= m_state << 25;
            m_state ^= m_state >> 27;
            const uint64_t word = m_state * 0x2545F4914F6CDD1Du;
            std::memcpy(out + at, &word, std::min<size_t>(8, size - at));
        }
    }

private:
    uint64_t m_state;
};

inline fs::path LargeFilePath(const fs::path& folder, uint32_t index) {
    return folder / "data" / ("pack" + std::to_string(index) + ".bin");
}

// Writes the large client into folder; false when a file cannot be written whole.
inline bool MakeLargeClient(const fs::path& folder) {
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[kLargeChunk]);
    fs::create_directories(folder / "data");
    for (uint32_t i = 0; i < kLargeFileCount; ++i) {
        IncompressibleBytes bytes(i + 1);
        std::ofstream out(LargeFilePath(folder, i), std::ios::binary);
        for (uint64_t done = 0; out && done < kLargeFileSize; done += kLargeChunk) {
            bytes.Fill(chunk.get(), kLargeChunk);
            out.write(reinterpret_cast<const char*>(chunk.get()), kLargeChunk);
        }
        out.close();
        if (!out) return false;
    }
    return true;
}

// Whether folder holds the large client's files, byte for byte.
inline bool HoldsLargeClient(const fs::path& folder) {
    std::unique_ptr<uint8_t[]> expected(new uint8_t[kLargeChunk]), found(new uint8_t[kLargeChunk]);
    for (uint32_t i = 0; i < kLargeFileCount; ++i) {
        const fs::path path = LargeFilePath(folder, i);
        std::error_code code;
        if (fs::file_size(path, code) != kLargeFileSize || code) return false;
        IncompressibleBytes bytes(i + 1);
        std::ifstream in(path, std::ios::binary);
        for (uint64_t done = 0; done < kLargeFileSize; done += kLargeChunk) {
            bytes.Fill(expected.get(), kLargeChunk);
            if (!in.read(reinterpret_cast<char*>(found.get()), kLargeChunk) ||
                std::memcmp(expected.get(), found.get(), kLargeChunk) != 0)
                return false;
        }
    }
    return true;
}

}  // namespace bench
