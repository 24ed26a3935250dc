// CRC-32 throughput on a 256 MiB buffer (the setup archive is checksummed whole at start),
// beside zlib's crc32 on the same bytes.
#include "system/s_crc32.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

// Built once on first use and shared by both benchmarks, so each checksums the same 268,435,456
// bytes and the filling stays out of their timing.
const std::vector<unsigned char>& Buffer() {
    static const std::vector<unsigned char> data = [] {
        std::vector<unsigned char> v(256u << 20);
        std::mt19937_64 rng(42);
        // Each 64-bit draw fills eight bytes, lowest byte first; 256 MiB is a multiple of eight,
        // so no tail is left unfilled.
        for (size_t i = 0; i + 8 <= v.size(); i += 8) {
            uint64_t r = rng();
            for (int k = 0; k < 8; ++k) v[i + k] = static_cast<unsigned char>(r >> (8 * k));
        }
        return v;
    }();
    return data;
}

void BM_Crc32(benchmark::State& state) {
    const auto& data = Buffer();
    Crc32 crc;
    for (auto _ : state) {
        // The result is kept alive so the whole pass cannot be optimised away.
        benchmark::DoNotOptimize(
            crc.Compute(data.data(), static_cast<uint32_t>(data.size()), true));
    }
    // Bytes per turn times turns, so the report gives throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

void BM_ZlibCrc32(benchmark::State& state) {
    const auto& data = Buffer();
    for (auto _ : state) {
        // zlib's crc32 starts from 0.
        benchmark::DoNotOptimize(crc32(0, data.data(), static_cast<uInt>(data.size())));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(data.size()));
}

}  // namespace

BENCHMARK(BM_Crc32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);
