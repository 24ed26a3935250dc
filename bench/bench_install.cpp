// The whole installation of a synthetic client shaped like the shipped one (299 files in 30
// folders, 226,088,471 bytes unpacked, the largest 9,437,256, packing to about 62 MB) against
// the pure decoding of the same streams, measured in turns in the same run. The client is made
// here, packed by the archive build tool's library (several parts at once in child processes,
// then joined) and mapped from a temporary file, as the installer maps its own resource.
//
// Counters: decode_ms and install_ms (means); ratio = the median over the turns of install /
// decode (a turn that another process or the disk slowed does not decide it); peak_MiB = the
// highest resident memory during an installation above what the process held before it (the
// mapped archive is resident already, as the CRC-32 check at load reads it whole); budget_MiB =
// the largest file plus 32 MiB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "main/u_setupFile.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "memsafe/s_mem.h"
#include "packer/s_packerUI.h"
#include "system/s_crc32.h"
#include "tools/setupArchiveBuilder.h"

namespace {

namespace fs = std::filesystem;

const uint32_t kFileCount = 299;
const uint64_t kTotalSize = 226088471;
const uint32_t kLargestSize = 9437256;
const uint32_t kParts = 8;  // archives packed at once, then joined

// ---- the synthetic client ----

struct SyntheticFile {
    std::string folder;  // archive spelling, '\\'
    std::string name;
    uint32_t size;
};

// 30 folders: bin, data, data\setK (K < 7) and data\setK\partJ (J < 3), parents first.
std::vector<std::string> Folders() {
    std::vector<std::string> folders = {"bin", "data"};
    for (int k = 0; k < 7; ++k) {
        const std::string set = "data\\set" + std::to_string(k);
        folders.push_back(set);
        for (int j = 0; j < 3; ++j) folders.push_back(set + "\\part" + std::to_string(j));
    }
    return folders;
}

// Sizes spread evenly on a logarithmic scale (1 to 4000 parts), scaled so that they and the one
// largest file add up to the total.
std::vector<uint32_t> FileSizes() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> exponent(0, std::log(4000.0));
    std::vector<double> weights(kFileCount - 1);
    double sum = 0;
    for (double& weight : weights) sum += weight = std::exp(exponent(random));
    const uint64_t rest = kTotalSize - kLargestSize;
    std::vector<uint32_t> sizes;
    uint64_t given = 0;
    for (double weight : weights) {
        sizes.push_back(static_cast<uint32_t>(weight * double(rest) / sum));
        given += sizes.back();
    }
    sizes[0] += static_cast<uint32_t>(rest - given);  // what the rounding left
    sizes.push_back(kLargestSize);
    return sizes;
}

std::vector<SyntheticFile> Files() {
    const std::vector<std::string> folders = Folders();
    const std::vector<uint32_t> sizes = FileSizes();
    std::vector<SyntheticFile> files;
    for (uint32_t i = 0; i < kFileCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "file%03u.dat", i);
        files.push_back({folders[i % folders.size()], name, sizes[i]});
    }
    return files;
}

// Client bytes in runs of 4 to 64 KB: text (about a fifth of its size packed), bytes that do
// not pack (pictures and sounds already compressed), and zeros (padding, empty tables).
class ContentMaker {
public:
    explicit ContentMaker(uint64_t seed) : m_state(seed | 1) {}

    void Fill(std::string* bytes) {
        size_t at = 0;
        while (at < bytes->size()) {
            const size_t run = std::min<size_t>(bytes->size() - at, 4096 + Next() % 61440);
            const uint32_t kind = Next() % 100;
            char* out = &(*bytes)[at];
            if (kind < kRandomShare) {
                for (size_t i = 0; i < run; ++i) out[i] = static_cast<char>(Next() >> 24);
            } else if (kind < kRandomShare + kZeroShare) {
                std::memset(out, 0, run);
            } else {
                Words(out, run);
            }
            at += run;
        }
    }

private:
    static const uint32_t kRandomShare = 11;  // per cent of the runs
    static const uint32_t kZeroShare = 27;

    uint64_t Next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }

    void Words(char* out, size_t size) {
        static const char* const kWords[] = {"the",    "ship",  "sails",   "across", "sea",   "harbour", "island",
                                             "trade",  "gold",  "wind",    "storm",  "crew",  "captain", "map",
                                             "north",  "south", "cannon",  "sail",   "rope",  "deck",    "wave",
                                             "anchor", "port",  "fortune", "reef",   "coast", "merchant", "cargo"};
        size_t at = 0;
        while (at < size) {
            const uint64_t r = Next();
            const char* word = kWords[r % (sizeof kWords / sizeof kWords[0])];
            for (const char* c = word; *c && at < size; ++c) out[at++] = *c;
            if (at < size) out[at++] = (r >> 32) % 11 == 0 ? '\n' : ' ';
        }
    }

    uint64_t m_state;
};

// ---- packing ----

// The part of the client that part k packs: every folder, and a share of the bytes.
std::string PartFolder(const fs::path& root, uint32_t part) {
    return (root / ("part" + std::to_string(part))).string();
}

SetupManifest MakeManifest(const std::string& client) {
    SetupManifest manifest;
    manifest.clientFolder = client;
    manifest.title = "Synthetic V1.239";
    const uint32_t words[SetupFile::kHeaderWordCount] = {0, 0, 0, 1239, 1, 0, 0};  // no registry
    std::copy(std::begin(words), std::end(words), manifest.words);
    const char* general[] = {"\\Synthetic", "Synthetic", "Synthetic", "Synthetic.lnk", "bin/file000.dat"};
    std::copy(std::begin(general), std::end(general), manifest.general);
    for (auto& language : manifest.shortcuts) {
        const char* shortcuts[] = {"A.lnk", "bin/a", "B.lnk", "bin/b", "C.lnk", "c.txt", "D.lnk", "bin/d"};
        std::copy(std::begin(shortcuts), std::end(shortcuts), language);
    }
    for (auto& terms : manifest.terms) terms.assign(194, "Terms of use, one line of them.");
    return manifest;
}

bool PackPart(const std::string& client, std::vector<uint8_t>* archive) {
    std::vector<std::string> inputs;
    std::string error;
    if (BuildSetupArchive(MakeManifest(client), 1, nullptr, archive, &inputs, &error)) return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Writes the client into kParts part folders (each with every folder), packs the parts in child
// processes and joins them: the header of a part without files, the sum of the file counts,
// then every part's entries. The parts split the files in name order, so the join keeps it.
// *countOffset := the offset of the file count.
bool MakeArchive(const fs::path& root, std::vector<uint8_t>* archive, uint32_t* countOffset) {
    const std::vector<std::string> folders = Folders();
    std::vector<SyntheticFile> files = Files();
    std::sort(files.begin(), files.end(), [](const SyntheticFile& a, const SyntheticFile& b) {
        return a.folder + "\\" + a.name < b.folder + "\\" + b.name;
    });
    for (uint32_t part = 0; part <= kParts; ++part) {  // part kParts stays without files
        for (const std::string& folder : folders) {
            std::string path = folder;
            std::replace(path.begin(), path.end(), '\\', '/');
            fs::create_directories(PartFolder(root, part) + "/" + path);
        }
    }
    ContentMaker maker(1239);
    std::string bytes;
    uint64_t written = 0;
    for (const SyntheticFile& file : files) {
        const uint32_t part = static_cast<uint32_t>(written * kParts / kTotalSize);
        std::string path = file.folder;
        std::replace(path.begin(), path.end(), '\\', '/');
        bytes.assign(file.size, '\0');
        maker.Fill(&bytes);
        std::ofstream(PartFolder(root, part) + "/" + path + "/" + file.name, std::ios::binary) << bytes;
        written += file.size;
    }
    bytes = std::string();

    std::vector<pid_t> children;
    for (uint32_t part = 0; part < kParts; ++part) {
        const pid_t child = fork();
        if (child < 0) return false;
        if (child == 0) {
            std::vector<uint8_t> packed;
            const bool done = PackPart(PartFolder(root, part), &packed);
            std::ofstream out(PartFolder(root, part) + ".archive", std::ios::binary);
            out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
            _exit(done && out.good() ? 0 : 1);
        }
        children.push_back(child);
    }
    bool packed = true;
    for (pid_t child : children) {
        int status = 0;
        packed = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && packed;
    }
    std::vector<uint8_t> header;
    if (!packed || !PackPart(PartFolder(root, kParts), &header)) return false;
    const size_t tableStart = header.size();  // the header and the file count of 0

    std::vector<std::vector<uint8_t>> parts(kParts);
    uint32_t count = 0;
    for (uint32_t part = 0; part < kParts; ++part) {
        std::ifstream in(PartFolder(root, part) + ".archive", std::ios::binary);
        parts[part].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (parts[part].size() < tableStart) return false;
        count += WordAt(parts[part], tableStart - 4);
    }
    archive->assign(header.begin(), header.end() - 4);
    for (int i = 0; i < 4; ++i) archive->push_back(static_cast<uint8_t>(count >> (8 * i)));
    for (const std::vector<uint8_t>& part : parts)
        archive->insert(archive->end(), part.begin() + tableStart, part.end());
    *countOffset = static_cast<uint32_t>(tableStart - 4);
    return count == kFileCount;
}

// ---- the archive, mapped ----

class MappedArchive {
public:
    MappedArchive() : m_root(fs::temp_directory_path() / ("riv_bench_install_" + std::to_string(getpid()))) {
        fs::create_directories(m_root);
        std::vector<uint8_t> archive;
        if (!MakeArchive(m_root / "client", &archive, &m_countOffset)) return;
        fs::remove_all(m_root / "client");
        const std::string path = (m_root / "setup.archive").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
        m_size = archive.size();
        archive = std::vector<uint8_t>();
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return;
        void* data = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (data == MAP_FAILED) return;
        m_data = static_cast<const uint8_t*>(data);
        g_setupLanguage = new SetupLanguage();
        const uint32_t size = static_cast<uint32_t>(m_size);
        m_loaded = g_setupRessource.InitFromMemory(m_data, size, g_crc32.Compute(m_data, size, true));
    }
    ~MappedArchive() {
        g_setupRessource.Release();
        if (m_data != nullptr) munmap(const_cast<uint8_t*>(m_data), m_size);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    bool Loaded() const { return m_loaded; }
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    uint32_t CountOffset() const { return m_countOffset; }
    const fs::path& Root() const { return m_root; }

private:
    fs::path m_root;
    uint32_t m_countOffset = 0;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_loaded = false;
};

MappedArchive& Archive() {
    static MappedArchive archive;
    return archive;
}

// Unpacks every stream of the file table and frees it again; false when one fails.
bool DecodeAll(const MappedArchive& archive) {
    SetupFileCursor cursor(archive.Data(), static_cast<uint32_t>(archive.Size()), archive.CountOffset());
    uint32_t count = 0;
    if (!cursor.ReadWord(&count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        SetupFileEntry entry;
        if (!cursor.ReadEntry(&entry)) return false;
        const uint32_t size = entry.words[SetupFile::kUnpackedSize];
        if (size == 0) continue;
        uint8_t* bytes = nullptr;
        if (!g_packer.Decode(entry.packed, entry.words[SetupFile::kPackedSize], &bytes, size)) return false;
        benchmark::DoNotOptimize(bytes);
        g_memoryTracker.RegisterDelArr(bytes, "bench", __LINE__);
        delete[] bytes;
    }
    return true;
}

// Resident memory in KiB, and its peak since the last ResetPeakMemory.
uint64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::stoull(line.substr(length + 1));
    }
    return 0;
}

void ResetPeakMemory() {
    malloc_trim(0);  // freed heap counts as free, not as held
    std::ofstream("/proc/self/clear_refs") << "5";
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_InstallAgainstDecode(benchmark::State& state) {
    MappedArchive& archive = Archive();
    if (!archive.Loaded()) {
        state.SkipWithError("the synthetic archive could not be made");
        return;
    }
    const std::string target = (archive.Root() / "target").string();
    double decodeSeconds = 0, installSeconds = 0;
    std::vector<double> ratios;
    uint64_t peakKiB = 0;
    for (auto _ : state) {
        // The last installation goes just before the next: its pages are free again at once,
        // rather than handed back to a virtual machine's host that must bring them in anew.
        std::error_code ignored;
        fs::remove_all(target, ignored);
        fs::create_directories(target);
        ResetPeakMemory();
        const uint64_t before = StatusKiB("VmRSS:");
        auto start = std::chrono::steady_clock::now();
        const bool installed = g_setupRessource.Install((target + "/").c_str(), 0, "", false);
        const double seconds = Seconds(start);
        peakKiB = std::max(peakKiB, StatusKiB("VmHWM:") - before);
        if (!installed) {
            state.SkipWithError("the installation failed");
            return;
        }
        installSeconds += seconds;
        state.SetIterationTime(seconds);

        malloc_trim(0);  // the decoder's buffers start as cold as the installation's
        start = std::chrono::steady_clock::now();
        if (!DecodeAll(archive)) {
            state.SkipWithError("a stream did not decode");
            return;
        }
        const double decoded = Seconds(start);
        decodeSeconds += decoded;
        ratios.push_back(seconds / decoded);
    }
    std::error_code ignored;
    fs::remove_all(target, ignored);
    const double runs = static_cast<double>(state.iterations());
    state.counters["decode_ms"] = decodeSeconds * 1000 / runs;
    state.counters["install_ms"] = installSeconds * 1000 / runs;
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["peak_MiB"] = peakKiB / 1024.0;
    state.counters["budget_MiB"] = (kLargestSize + (32u << 20)) / 1048576.0;
    state.counters["packed_MB"] = archive.Size() / 1e6;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotalSize));
}

}  // namespace

BENCHMARK(BM_InstallAgainstDecode)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);
