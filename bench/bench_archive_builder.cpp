// The archive build tool's work on a client of real bytes (bench_clients.h, about 200 MB): scan,
// read and pack every file, then checksum and write the archive, once with one packing thread
// and once with one per core, in the same run.
//
// Counters: seconds (mean of the turns); MB_per_s of client bytes (decimal MB); of_serial =
// this row's time over the one-thread row's (rows run in order); cores; load = the machine's
// one-minute load average when the row started (other work on it slows the parallel row most).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_clients.h"
#include "tools/setupArchiveBuilder.h"

namespace {

namespace fs = std::filesystem;

class RealClient {
public:
    RealClient()
        : m_root(fs::temp_directory_path() / ("riv_bench_builder_" + std::to_string(getpid()))) {
        fs::create_directories(m_root);
        m_made = bench::MakeRealClient(m_root / "client", &m_size);
    }
    ~RealClient() {
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }

    bool Made() const { return m_made; }
    const bench::ClientSize& Size() const { return m_size; }
    const fs::path& Root() const { return m_root; }

private:
    fs::path m_root;
    bench::ClientSize m_size;
    bool m_made = false;
};

RealClient& Client() {
    static RealClient client;
    return client;
}

double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

double g_serialSeconds = 0;  // the one-thread row's mean

void BM_BuildArchive(benchmark::State& state) {
    RealClient& client = Client();
    if (!client.Made()) {
        state.SkipWithError("this machine holds less than half of the real client");
        return;
    }
    const uint32_t workers = static_cast<uint32_t>(state.range(0));
    const double load = LoadAverage();
    const bench::ClientSize size = client.Size();
    const std::string out = (client.Root() / "setup.bin").string();
    const std::string header = (client.Root() / "u_setupFileCrc.h").string();
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> archive;
        std::vector<std::string> inputs;
        std::string error;
        uint32_t crc = 0;
        const bool built =
            BuildSetupArchive(bench::MakeManifest((client.Root() / "client").string()), workers,
                              nullptr, &archive, &inputs, &error) &&
            WriteSetupArchive(archive, out, header, &crc, &error);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!built) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        total += seconds;
    }
    const double mean = total / static_cast<double>(state.iterations());
    if (workers == 1) g_serialSeconds = mean;
    state.counters["seconds"] = mean;
    state.counters["MB_per_s"] = static_cast<double>(size.bytes) / 1e6 / mean;
    state.counters["client_MB"] = static_cast<double>(size.bytes) / 1e6;
    state.counters["files"] = size.files;
    state.counters["of_serial"] = g_serialSeconds > 0 ? mean / g_serialSeconds : 0;
    state.counters["cores"] = std::thread::hardware_concurrency();
    state.counters["load"] = load;
}

}  // namespace

// One packing thread, then one per core (0).
BENCHMARK(BM_BuildArchive)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
