// Options::Load of a config.ini of many short lines (10,000 to 1,000,000): the time per line
// stays flat when loading grows linearly with the file. Most lines are unknown keys, the rest
// known ones, so both paths of the parser are taken; each line is a new list entry.
// items_per_second counts lines: it stays about the same for every size when loading is linear.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "options/s_options.h"

namespace {

namespace fs = std::filesystem;

// A file of lines "key<i>=<i>" with every tenth line a known key, removed when the run ends.
class ConfigFile {
public:
    explicit ConfigFile(int64_t lines)
        : m_path((fs::temp_directory_path() / ("riv_bench_options_" + std::to_string(getpid()) +
                                               "_" + std::to_string(lines) + ".ini"))
                     .string()) {
        std::ofstream out(m_path, std::ios::binary);
        for (int64_t i = 0; i < lines; ++i) {
            if (i % 10 == 0)
                out << "res_width=" << i % 2000 << "\r\n";
            else
                out << "key" << i << "=" << i << "\r\n";
        }
    }
    ~ConfigFile() {
        std::error_code ignored;
        fs::remove(m_path, ignored);
    }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

void BM_LoadLines(benchmark::State& state) {
    const int64_t lines = state.range(0);
    const ConfigFile file(lines);
    Options options;
    for (auto _ : state) {
        if (!options.Load(file.Path())) {
            state.SkipWithError("the file did not load");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

}  // namespace

BENCHMARK(BM_LoadLines)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
