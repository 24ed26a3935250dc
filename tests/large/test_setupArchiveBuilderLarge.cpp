/*
 * Writes nine files of random bytes, 480 MiB each, into a temporary client folder and asks
 * BuildSetupArchive to pack them. The archive would pass the 4 GiB format limit, so the build must
 * fail. Its error must be a single line matching the expected wording, from which the would-be
 * size is pulled out and checked. The output vector must stay empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "tools/setupArchiveBuilder.h"

namespace fs = std::filesystem;

namespace {

const uint32_t kFileCount = 9;
const uint64_t kFileSize = uint64_t(480) << 20;  // 4.5 GB in all, of bytes that do not pack

// Fills the file in 1 MiB chunks of mt19937_64 words, so kFileSize, a whole number of MiB, is
// written exactly; each file gets its own seed, so no file repeats another's bytes.
void WriteIncompressibleFile(const fs::path& path, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::vector<uint64_t> chunk((1 << 20) / sizeof(uint64_t));
    std::ofstream out(path, std::ios::binary);
    for (uint64_t done = 0; done < kFileSize; done += chunk.size() * sizeof(uint64_t)) {
        for (uint64_t& word : chunk) word = random();
        out.write(reinterpret_cast<const char*>(chunk.data()),
                  static_cast<std::streamsize>(chunk.size() * sizeof(uint64_t)));
    }
}

// The refusal names the archive's whole size, past every file's bytes, and the format's limit,
// in one line; nothing is handed out.
TEST(SetupArchiveBuilderLarge, ArchivePastFourGiBIsRefusedWithItsSize) {
    TempFolder folder;
    const fs::path client = folder.Path() / "client";
    fs::create_directories(client);
    for (uint32_t i = 0; i < kFileCount; ++i)
        WriteIncompressibleFile(client / ("part" + std::to_string(i) + ".bin"), i);
    SetupManifest manifest;
    manifest.clientFolder = client.string();
    manifest.title = "Large";

    std::vector<uint8_t> archive;
    std::vector<std::string> inputs;
    std::string error;
    ASSERT_FALSE(BuildSetupArchive(manifest, 2, nullptr, &archive, &inputs, &error));
    std::smatch size;
    ASSERT_TRUE(std::regex_match(error, size,
                                 std::regex("the archive would take ([0-9]+) bytes, more than "
                                            "the 4294967295 bytes \\(4 GiB less one\\) that a "
                                            "setup archive can hold")))
        << error;
    EXPECT_GT(std::stoull(size[1]), kFileCount * kFileSize);
    EXPECT_TRUE(archive.empty());
}

}  // namespace
