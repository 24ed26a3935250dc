// The whole installation of a client against the pure decoding of the same streams, measured in
// turns in the same run, for two clients: a synthetic one shaped like the shipped client (299
// files in 30 folders, 226,088,471 bytes unpacked, the largest 9,437,256, packing to about 62 MB)
// and one of real bytes found on this machine (bench_clients.h, about 200 MB). With --large, a
// third: the large client of bench_clients.h (2.7 GB that do not pack; its case takes about a
// quarter of an hour and 6 GB free in the temporary folder, and is checked byte for byte after
// its installations). Each is packed by the archive build tool's library and mapped from a
// temporary file, as the installer maps its own resource. Each turn installs three times: the
// engine alone (no progress) with its own number of workers, the engine alone with one worker,
// and through a real wizard frame on its progress page (each file's progress line and gauge,
// painted as the wizard paints them), each time into an emptied folder whose removal is on the
// disk, and right after a decoding of every stream of its own on one thread.
// The wizard needs an X display: run the benchmark under `xvfb-run -a`; without one its counters
// stay 0.
//
// Counters: startup_ms = loading the mapped archive (its CRC-32 check reads it whole, from the page
// cache) and showing the wizard's first page, as the installer starts; decode_ms (over all
// decodings), install_ms, one_worker_ms and wizard_ms (means); install_cpu_ms = the processor time
// of the installing thread without progress (what it waited for, the workers and the disk, is the
// difference to install_ms); ratio, one_worker_ratio and wizard_ratio = the medians over the turns
// of each installation over the decoding just before it (a turn that another process or the disk
// slowed does not decide it); workers = the engine's own number of decoding threads; rise_MiB =
// the highest resident memory during an installation with that number above what the process held
// before it (the mapped archive is resident already, as the CRC-32 check at load reads it whole);
// peak_MiB = the whole process's peak resident memory (VmHWM) during those installations, mapped
// archives, toolkit and all; budget_MiB = the README's budget for the rise; client_MB and
// packed_MB = the unpacked and packed sizes in decimal megabytes.
//
// Two clients of the same files in two shapes, installed in turns by the engine alone with its
// own number of workers (ratio = the median over the turns of the first's time over the
// second's; workers, rise_MiB and budget_MiB as above, for the first):
// - BM_FilesInOneFolder: 20,000 files of 5 KB in one folder (one_folder_ms) against the same
//   spread over 100 folders (spread_ms); a name is checked against its folder in time
//   independent of the folder's size, so the ratio stays at most 1.5.
// - BM_LargeFilesApart: four files of 60 MB, each followed by 48 MiB of small files (apart_ms),
//   against the same four side by side before the small files (together_ms); large files decode
//   side by side wherever they stand, so the ratio stays at most 1.3, the rise within budget.
// BM_CancelWithALargeFileInFlight: a user cancels 300 ms into an installation whose worker
// decodes a file of 256 MiB that the installation waits for; cancel_ms = the median time from
// the request to the installation's return, at most 500; unanswered_ms = the longest time the
// installation went without asking for a cancel (its window without answering), in any run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/notebook.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_clients.h"
#include "main/u_setupFile.h"
#include "main/u_setupFrame.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "memsafe/s_tracked.h"
#include "packer/s_packerUI.h"
#include "platform/ext_fileSync.h"
#include "platform/ext_heldFolder.h"
#include "system/s_crc32.h"
#include "tools/setupArchiveBuilder.h"

namespace {

namespace fs = std::filesystem;

const uint32_t kFileCount = 299;
const uint64_t kTotalSize = 226088471;
const uint32_t kLargestSize = 9437256;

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
        static const char* const kWords[] = {
            "the",    "ship",  "sails",   "across", "sea",   "harbour",  "island",
            "trade",  "gold",  "wind",    "storm",  "crew",  "captain",  "map",
            "north",  "south", "cannon",  "sail",   "rope",  "deck",     "wave",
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

// A file of size bytes made by maker, at the '/' path below the client folder.
void WriteFile(const fs::path& folder, const std::string& path, uint32_t size,
               ContentMaker* maker) {
    std::string bytes(size, '\0');
    maker->Fill(&bytes);
    fs::create_directories((folder / path).parent_path());
    std::ofstream(folder / path, std::ios::binary) << bytes;
}

// Writes the synthetic client into folder.
void MakeSyntheticClient(const fs::path& folder) {
    for (const std::string& name : Folders()) {
        std::string path = name;
        std::replace(path.begin(), path.end(), '\\', '/');
        fs::create_directories(folder / path);
    }
    ContentMaker maker(1239);
    for (const SyntheticFile& file : Files()) {
        std::string path = file.folder;
        std::replace(path.begin(), path.end(), '\\', '/');
        WriteFile(folder, path + "/" + file.name, file.size, &maker);
    }
}

// ---- the clients of one shape against another ----

// Files of size bytes made by maker, under the client folder at the given '/' paths.
void WriteFiles(const fs::path& folder, const std::vector<std::string>& paths, uint32_t size,
                ContentMaker* maker) {
    for (const std::string& path : paths) WriteFile(folder, path, size, maker);
}

const uint32_t kManyFiles = 20000;
const uint32_t kManyFileSize = 5000;
const uint32_t kManyFolders = 100;

// The many small files in one folder, or spread over kManyFolders of them.
void MakeManyFilesClient(const fs::path& folder, bool oneFolder) {
    std::vector<std::string> paths;
    for (uint32_t i = 0; i < kManyFiles; ++i) {
        char path[48];
        std::snprintf(path, sizeof path, "data/%s%05u.dat",
                      oneFolder ? "" : ("d" + std::to_string(i % kManyFolders) + "/").c_str(), i);
        paths.push_back(path);
    }
    ContentMaker maker(4711);
    WriteFiles(folder, paths, kManyFileSize, &maker);
}

const uint32_t kLargeApartFiles = 4;
const uint32_t kLargeApartSize = 60000000;
const uint32_t kSmallBetween = 192;  // 48 MiB of them after each large file
const uint32_t kSmallBetweenSize = 256u << 10;

// Four large files and 48 MiB of small files after each: in archive (name) order each large file
// apart, followed by its small ones, or the four large files together before all small ones. The
// same names' bytes either way, in one folder.
void MakeLargeApartClient(const fs::path& folder, bool apart) {
    std::vector<std::string> larges, smalls;
    for (uint32_t k = 0; k < kLargeApartFiles; ++k) {
        const std::string group = std::to_string(k);
        larges.push_back("data/" + (apart ? group + "_0_large.bin" : "0_large_" + group + ".bin"));
        for (uint32_t i = 0; i < kSmallBetween; ++i) {
            const std::string small = std::to_string(1000 + i);
            smalls.push_back("data/" + (apart ? group + "_1_small_" + small + ".dat"
                                              : "1_small_" + group + "_" + small + ".dat"));
        }
    }
    ContentMaker maker(815);
    WriteFiles(folder, larges, kLargeApartSize, &maker);
    WriteFiles(folder, smalls, kSmallBetweenSize, &maker);
}

const uint32_t kInFlightSize = 256u << 20;

// A small file, a large one that takes seconds to decode, and another small one.
void MakeCancelClient(const fs::path& folder) {
    ContentMaker maker(99);
    WriteFiles(folder, {"data/a.txt"}, kManyFileSize, &maker);
    WriteFiles(folder, {"data/b.bin"}, kInFlightSize, &maker);
    WriteFiles(folder, {"data/c.txt"}, kManyFileSize, &maker);
}

// ---- the archive, mapped ----

enum ClientKind {
    kSynthetic,
    kReal,
    kLarge,
    kOneFolder,
    kHundredFolders,
    kLargeApart,
    kLargeTogether,
    kLargeInFlight,
    kClientKinds
};

const uint64_t kLargeDiskNeed = 6000000000;  // the client, then the archive and an installed copy

// The offset of the file count behind the archive's header, and the largest file; false when
// the header does not read.
bool FindFileTable(const uint8_t* data, uint32_t size, uint32_t* countOffset, uint32_t* largest) {
    SetupFileCursor cursor(data, size, 0);
    const char* text = nullptr;
    uint32_t word = 0;
    bool read = cursor.ReadString(&text);
    for (uint32_t i = 0; read && i < SetupFile::kHeaderWordCount; ++i)
        read = cursor.ReadWord(&word);
    for (uint32_t i = 0;
         read && i < SetupFile::kGeneralStringCount + 2 * SetupFile::kShortcutStringCount; ++i)
        read = cursor.ReadString(&text);
    for (int list = 0; read && list < 3; ++list) {  // the two terms texts, then the folders
        read = cursor.ReadWord(&word);
        for (uint32_t i = 0; read && i < word; ++i) read = cursor.ReadString(&text);
    }
    *countOffset = cursor.GetOffset();
    uint32_t count = 0;
    read = read && cursor.ReadWord(&count);
    *largest = 0;
    for (uint32_t i = 0; read && i < count; ++i) {
        SetupFileEntry entry = {};
        read = cursor.ReadEntry(&entry);
        *largest = std::max(*largest, entry.words[SetupFile::kUnpackedSize]);
    }
    return read;
}

// Writes the client of that kind into folder; false, with the reason in *error, when it cannot.
bool MakeClient(ClientKind kind, const fs::path& folder, std::string* error) {
    bench::ClientSize size;
    switch (kind) {
        case kSynthetic: MakeSyntheticClient(folder); return true;
        case kOneFolder:
        case kHundredFolders: MakeManyFilesClient(folder, kind == kOneFolder); return true;
        case kLargeApart:
        case kLargeTogether: MakeLargeApartClient(folder, kind == kLargeApart); return true;
        case kLargeInFlight: MakeCancelClient(folder); return true;
        case kReal:
            *error = "a real client needs 100 MB of files found here";
            return bench::MakeRealClient(folder, &size);
        default:
            *error = "the large client needs 6 GB free in " + fs::temp_directory_path().string();
            std::error_code code;
            return fs::space(fs::temp_directory_path(), code).available >= kLargeDiskNeed &&
                   bench::MakeLargeClient(folder);
    }
}

class MappedArchive {
public:
    // The archive is mapped but not read, so that the first load reads it from the page cache as
    // the installer's start does.
    explicit MappedArchive(ClientKind kind)
        : m_root(fs::temp_directory_path() /
                 ("riv_bench_install_" + std::to_string(getpid()) + "_" + std::to_string(kind))) {
        fs::create_directories(m_root);
        const fs::path client = m_root / "client";
        const bool made = MakeClient(kind, client, &m_error);
        std::vector<uint8_t> archive;
        std::vector<std::string> inputs;
        // Three packing threads for the large client: each holds a file and its stream twice.
        const bool packed =
            made && BuildSetupArchive(bench::MakeManifest(client.string()), kind == kLarge ? 3 : 0,
                                      nullptr, &archive, &inputs, &m_error);
        std::error_code ignored;
        fs::remove_all(client, ignored);
        if (!packed) return;
        const std::string path = (m_root / "setup.archive").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(archive.data()),
                   static_cast<std::streamsize>(archive.size()));
        m_size = archive.size();
        m_crc = g_crc32.Compute(archive.data(), static_cast<uint32_t>(m_size), true);
        m_error = "the archive's header does not read";
        if (!FindFileTable(archive.data(), static_cast<uint32_t>(m_size), &m_countOffset,
                           &m_largest))
            return;
        archive = std::vector<uint8_t>();
        m_error = "the archive cannot be mapped";
        const int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) return;
        void* data = mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
        close(fd);
        if (data == MAP_FAILED) return;
        m_data = static_cast<const uint8_t*>(data);
        m_made = true;
    }
    ~MappedArchive() {
        if (m_data != nullptr) munmap(const_cast<uint8_t*>(m_data), m_size);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    // Makes it the installer's archive.
    bool Load() const {
        if (g_setupLanguage == nullptr) g_setupLanguage = new SetupLanguage();
        return m_made &&
               g_setupRessource.InitFromMemory(m_data, static_cast<uint32_t>(m_size), m_crc);
    }
    bool Made() const { return m_made; }
    const uint8_t* Data() const { return m_data; }
    size_t Size() const { return m_size; }
    uint32_t CountOffset() const { return m_countOffset; }
    uint32_t Largest() const { return m_largest; }
    const fs::path& Root() const { return m_root; }
    const std::string& Error() const { return m_error; }  // why it was not made

private:
    fs::path m_root;
    std::string m_error;
    uint32_t m_countOffset = 0;
    uint32_t m_largest = 0;
    uint32_t m_crc = 0;
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    bool m_made = false;
};

MappedArchive& Archive(ClientKind kind) {
    static std::unique_ptr<MappedArchive> archives[kClientKinds];
    if (!archives[kind]) archives[kind].reset(new MappedArchive(kind));
    return *archives[kind];
}

// Unpacks every stream of the file table and frees it again; false when one fails.
bool DecodeAll(const MappedArchive& archive) {
    SetupFileCursor cursor(archive.Data(), static_cast<uint32_t>(archive.Size()),
                           archive.CountOffset());
    uint32_t count = 0;
    if (!cursor.ReadWord(&count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        SetupFileEntry entry;
        if (!cursor.ReadEntry(&entry)) return false;
        const uint32_t size = entry.words[SetupFile::kUnpackedSize];
        if (size == 0) continue;
        uint8_t* bytes = nullptr;
        if (!g_packer.Decode(entry.packed, entry.words[SetupFile::kPackedSize], &bytes, size))
            return false;
        benchmark::DoNotOptimize(bytes);
        DeleteTrackedArray(bytes, "bench", __LINE__);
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

// The calling thread's processor time in seconds.
double ThreadSeconds() {
    timespec now = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Lets the toolkit map and paint what it has pending.
void Settle() {
    for (int i = 0; i < 20 && wxTheApp != nullptr; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
}

// The seconds of loading the archive and showing the wizard's first page (the load alone without
// a display); negative when the archive does not load.
double TimedStartUp(const MappedArchive& archive) {
    const auto start = std::chrono::steady_clock::now();
    if (!archive.Load()) return -1;
    if (wxTheApp == nullptr) return Seconds(start);
    SetupFrame* frame = new SetupFrame(wxT("bench"));
    frame->Show();
    frame->Update();  // painted
    wxTheApp->Yield(true);
    const double seconds = Seconds(start);
    frame->Destroy();
    Settle();
    return seconds;
}

// The wizard's frame on its progress page, as the installation finds it.
class ProgressFrame : public SetupFrame {
public:
    ProgressFrame() : SetupFrame(wxT("bench")) {
        m_notebook->ChangeSelection(ProgressPage);
        Show();
        Settle();
    }
};

// Empties target and waits until the removal is on the disk, so that no installation pays for
// writing out the removal of the one before.
void ClearTarget(const std::string& target) {
    std::error_code ignored;
    fs::remove_all(target, ignored);
    fs::create_directories(target);
    HeldFolder folder;
    if (folder.Open(target.c_str())) FlushFileSystem(folder);
}

// The seconds of decoding every stream once; negative when one fails.
double TimedDecode(const MappedArchive& archive) {
    malloc_trim(0);  // the decoder's buffers start as cold as the installation's
    const auto start = std::chrono::steady_clock::now();
    return DecodeAll(archive) ? Seconds(start) : -1;
}

// One installation into target, through the wizard's frame when progress is one: its seconds
// and its thread's processor seconds, and the memory it took in *rise and *peak (KiB, kept when
// higher); a negative time when it failed.
struct Timing {
    double seconds;
    double cpuSeconds;
};

Timing TimedInstall(const std::string& target, SetupProgress* progress, uint64_t* rise,
                    uint64_t* peak) {
    g_setupProgress = progress;
    ResetPeakMemory();
    const uint64_t before = StatusKiB("VmRSS:");
    const double cpuStart = ThreadSeconds();
    const auto start = std::chrono::steady_clock::now();
    const bool installed = g_setupRessource.Install((target + "/").c_str(), 0, "", false);
    const Timing timing = {installed ? Seconds(start) : -1, ThreadSeconds() - cpuStart};
    const uint64_t highest = StatusKiB("VmHWM:");
    *rise = std::max(*rise, highest - before);
    *peak = std::max(*peak, highest);
    g_setupProgress = nullptr;
    return timing;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What the README allows the installation's memory to rise by: the largest file (its read-back),
// the decoded bytes the workers may hold, and a fixed amount per worker (its codec, its stack
// and what the allocator keeps aside for it) and for the process.
uint64_t MemoryBudget(uint32_t largest) {
    const uint64_t workers = SetupRessource::GetInstallWorkers();
    return largest + workers * (SetupRessource::kHeldBytesPerWorker + (1u << 20)) + (16u << 20);
}

// One way of installing, timed against the decoding before each of its installations.
struct InstallPath {
    InstallPath(SetupProgress* shownTo, uint32_t workerCount)
        : progress(shownTo), workers(workerCount) {}

    SetupProgress* progress;  // NULL: the engine alone
    uint32_t workers;         // 0: the engine's own count
    double seconds = 0, cpuSeconds = 0;
    std::vector<double> ratios;
};

void InstallAgainstDecode(benchmark::State& state, ClientKind kind) {
    const MappedArchive& archive = Archive(kind);
    if (!archive.Made()) {
        state.SkipWithError(("the archive could not be made: " + archive.Error()).c_str());
        return;
    }
    const double startUpSeconds = TimedStartUp(archive);
    if (startUpSeconds < 0) {
        state.SkipWithError("the installer refused the archive");
        return;
    }
    std::unique_ptr<ProgressFrame, void (*)(ProgressFrame*)> frame(
        wxTheApp != nullptr ? new ProgressFrame : nullptr, [](ProgressFrame* f) {
            if (f != nullptr) f->Destroy();
            Settle();
        });
    const std::string target = (archive.Root() / "target").string();
    double decodeSeconds = 0;
    uint64_t riseKiB = 0, peakKiB = 0;
    // The engine alone, the engine with one worker, then the wizard.
    std::vector<InstallPath> paths = {{nullptr, 0}, {nullptr, 1}};
    if (frame) paths.emplace_back(frame.get(), 0);
    for (auto _ : state) {
        // Each installation follows a decoding of its own, the ratio's divisor: the two meet the
        // machine in the same state, and the disk has finished with what came before.
        for (InstallPath& path : paths) {
            ClearTarget(target);
            const double decoded = TimedDecode(archive);
            SetupRessource::SetInstallWorkers(path.workers);
            // The memory counts the engine's own count of workers, the one users get.
            uint64_t ignored = 0;
            const bool counted = path.workers == 0;
            const Timing install =
                TimedInstall(target, path.progress, counted ? &riseKiB : &ignored,
                             counted ? &peakKiB : &ignored);
            SetupRessource::SetInstallWorkers(0);
            if (decoded < 0 || install.seconds < 0) {
                state.SkipWithError(decoded < 0 ? "a stream did not decode"
                                                : "the installation failed");
                return;
            }
            decodeSeconds += decoded;
            path.seconds += install.seconds;
            path.cpuSeconds += install.cpuSeconds;
            path.ratios.push_back(install.seconds / decoded);
            if (&path == &paths[0]) state.SetIterationTime(install.seconds);
        }
    }
    const bool whole = kind != kLarge || bench::HoldsLargeClient(target);
    std::error_code ignored;
    fs::remove_all(target, ignored);
    if (!whole) {
        state.SkipWithError("the installed client differs from the packed one");
        return;
    }
    const double runs = static_cast<double>(state.iterations());
    const InstallPath& engine = paths[0];
    const InstallPath& oneWorker = paths[1];
    const InstallPath* wizard = frame ? &paths[2] : nullptr;
    state.counters["startup_ms"] = startUpSeconds * 1000;
    state.counters["decode_ms"] = decodeSeconds * 1000 / (runs * paths.size());
    state.counters["install_ms"] = engine.seconds * 1000 / runs;
    state.counters["install_cpu_ms"] = engine.cpuSeconds * 1000 / runs;
    state.counters["wizard_ms"] = wizard ? wizard->seconds * 1000 / runs : 0;
    state.counters["one_worker_ms"] = oneWorker.seconds * 1000 / runs;
    state.counters["ratio"] = Median(engine.ratios);
    state.counters["wizard_ratio"] = wizard ? Median(wizard->ratios) : 0;
    state.counters["one_worker_ratio"] = Median(oneWorker.ratios);
    state.counters["workers"] = SetupRessource::GetInstallWorkers();
    state.counters["rise_MiB"] = riseKiB / 1024.0;
    state.counters["peak_MiB"] = peakKiB / 1024.0;
    state.counters["budget_MiB"] = MemoryBudget(archive.Largest()) / 1048576.0;
    state.counters["packed_MB"] = archive.Size() / 1e6;
    state.counters["client_MB"] = g_setupRessource.GetTotalSize() / 1e6;
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * g_setupRessource.GetTotalSize()));
}

void BM_InstallAgainstDecode(benchmark::State& state) {
    InstallAgainstDecode(state, static_cast<ClientKind>(state.range(0)));
}

// The archive of kind made and loaded as the installer's; false, after telling state why, when
// it cannot be.
bool LoadArchive(benchmark::State& state, ClientKind kind) {
    const MappedArchive& archive = Archive(kind);
    if (!archive.Made()) {
        state.SkipWithError(("the archive could not be made: " + archive.Error()).c_str());
        return false;
    }
    if (archive.Load()) return true;
    state.SkipWithError("the installer refused the archive");
    return false;
}

// Two clients of the same files in two shapes, each installed by the engine alone with its own
// number of workers, in turns; ratio = the median over the turns of the first's time over the
// second's, which the figure in the comment at the top bounds. The memory counts the first.
void InstallShapes(benchmark::State& state, ClientKind shape, ClientKind against,
                   const std::string& shapeName, const std::string& againstName) {
    const std::string target = (Archive(shape).Root() / "target").string();
    double shapeSeconds = 0, againstSeconds = 0;
    uint64_t riseKiB = 0, peakKiB = 0, ignored = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        double seconds[2] = {};
        for (const ClientKind kind : {shape, against}) {
            if (!LoadArchive(state, kind)) return;
            ClearTarget(target);
            const Timing install =
                TimedInstall(target, nullptr, kind == shape ? &riseKiB : &ignored,
                             kind == shape ? &peakKiB : &ignored);
            if (install.seconds < 0) {
                state.SkipWithError("the installation failed");
                return;
            }
            seconds[kind == shape ? 0 : 1] = install.seconds;
        }
        shapeSeconds += seconds[0];
        againstSeconds += seconds[1];
        ratios.push_back(seconds[0] / seconds[1]);
        state.SetIterationTime(seconds[0]);
    }
    std::error_code ignoredCode;
    fs::remove_all(target, ignoredCode);
    const double runs = static_cast<double>(state.iterations());
    state.counters[shapeName + "_ms"] = shapeSeconds * 1000 / runs;
    state.counters[againstName + "_ms"] = againstSeconds * 1000 / runs;
    state.counters["ratio"] = Median(ratios);
    state.counters["workers"] = SetupRessource::GetInstallWorkers();
    state.counters["rise_MiB"] = riseKiB / 1024.0;
    state.counters["budget_MiB"] = MemoryBudget(Archive(shape).Largest()) / 1048576.0;
}

void BM_FilesInOneFolder(benchmark::State& state) {
    InstallShapes(state, kOneFolder, kHundredFolders, "one_folder", "spread");
}

void BM_LargeFilesApart(benchmark::State& state) {
    InstallShapes(state, kLargeApart, kLargeTogether, "apart", "together");
}

// A user who asks to cancel once the installation has run for kAfter: every question after that
// is answered yes. Keeps the longest time the installation went without asking, in which a
// window would not have answered.
class CancellingUser : public SetupProgress {
public:
    static constexpr std::chrono::milliseconds kAfter{300};

    CancellingUser() : m_start(Clock::now()), m_lastAsked(m_start) {}

    void ShowProgress(uint64_t, uint64_t, const char*, ...) override { Asked(); }
    bool CancelRequested() override { return Asked() >= m_start + kAfter; }
    bool CancelRequestedWhileWaiting() override { return CancelRequested(); }

    // The seconds from the request to now, and the longest time unasked till now.
    double SecondsSinceRequest() const { return Seconds(m_start + kAfter); }
    double LongestUnasked() {
        Asked();
        return std::chrono::duration<double>(m_longest).count();
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point Asked() {
        const Clock::time_point now = Clock::now();
        m_longest = std::max(m_longest, now - m_lastAsked);
        m_lastAsked = now;
        return now;
    }

    const Clock::time_point m_start;
    Clock::time_point m_lastAsked;
    Clock::duration m_longest{};
};

// A cancel while a worker decodes a file of 256 MiB that the installation waits for: cancel_ms =
// the median time from the request to the installation's return (the time is the iteration's);
// unanswered_ms = the longest time the installation went without asking, its window without
// answering, in any run.
void BM_CancelWithALargeFileInFlight(benchmark::State& state) {
    if (!LoadArchive(state, kLargeInFlight)) return;
    const fs::path target = Archive(kLargeInFlight).Root() / "target";
    std::vector<double> cancels;
    double unanswered = 0;
    for (auto _ : state) {
        ClearTarget(target.string());
        CancellingUser user;
        g_setupProgress = &user;
        const bool installed =
            g_setupRessource.Install((target.string() + "/").c_str(), 0, "", false);
        g_setupProgress = nullptr;
        cancels.push_back(user.SecondsSinceRequest());
        unanswered = std::max(unanswered, user.LongestUnasked());
        if (installed || fs::exists(target / "data/b.bin")) {
            state.SkipWithError(installed ? "the installation was not cancelled"
                                          : "the cancelled file was left");
            return;
        }
        state.SetIterationTime(cancels.back());
    }
    std::error_code ignored;
    fs::remove_all(target, ignored);
    state.counters["cancel_ms"] = Median(cancels) * 1000;
    state.counters["unanswered_ms"] = unanswered * 1000;
    state.counters["file_MiB"] = kInFlightSize / 1048576.0;
    state.counters["workers"] = SetupRessource::GetInstallWorkers();
}

// Removes --large from the arguments; whether it was there.
bool TakeLargeSwitch(int* argc, char** argv) {
    char** end = std::remove_if(argv + 1, argv + *argc,
                                [](const char* arg) { return std::strcmp(arg, "--large") == 0; });
    const bool found = end != argv + *argc;
    *argc = static_cast<int>(end - argv);
    return found;
}

// The benchmark run inside a toolkit application, so that the wizard's frame can be shown.
class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
    int OnRun() override {
        benchmark::RunSpecifiedBenchmarks();
        return 0;
    }
};

}  // namespace

BENCHMARK(BM_InstallAgainstDecode)
    ->ArgName("real")
    ->Arg(kSynthetic)
    ->Arg(kReal)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

BENCHMARK(BM_FilesInOneFolder)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_LargeFilesApart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);
BENCHMARK(BM_CancelWithALargeFileInFlight)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

int main(int argc, char** argv) {
    if (TakeLargeSwitch(&argc, argv)) {
        benchmark::RegisterBenchmark(
            "BM_InstallAgainstDecode/large",
            [](benchmark::State& state) { InstallAgainstDecode(state, kLarge); })
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->Iterations(2);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr,
                     "No X display: the wizard's figures stay 0 (run under xvfb-run -a).\n");
        benchmark::RunSpecifiedBenchmarks();
    } else {
        wxApp::SetInstance(new BenchApp);
        wxEntry(argc, argv);
    }
    benchmark::Shutdown();
    return 0;
}
