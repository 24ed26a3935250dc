// The options page's check before Start (SetupRessource::CheckInstallation) over clients of 5,000
// to 40,000 small files, in four folders, into an install folder that holds an earlier
// installation of every one of them (each file found and judged) and into an empty one. The
// check lists each folder once, so its time grows with the files, not their square: the
// counter items_per_second (files a second) stays about the same for every size. The registry
// store and the home lie in a temporary folder of the benchmark's own.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_clients.h"
#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "system/s_crc32.h"

namespace {

namespace fs = std::filesystem;

const int kFolders = 4;

// A temporary folder, removed when the run ends.
class Scratch {
public:
    explicit Scratch(const std::string& what)
        : m_path(fs::temp_directory_path() /
                 ("riv_bench_check_" + what + "_" + std::to_string(getpid()))) {
        fs::create_directories(m_path);
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// The name of file i of the client, below its folder.
std::string FileName(int64_t i) {
    return "f" + std::to_string(i % kFolders) + "/file_" + std::to_string(i) + ".dat";
}

void BM_CheckBeforeStart(benchmark::State& state) {
    const int64_t files = state.range(0);
    const bool earlier = state.range(1) != 0;
    const Scratch client("client"), target("target"), places("places");
    fs::create_directories(places.Path() / "home");
    setenv("RIV_REGISTRY_DIR", (places.Path() / "store").c_str(), 1);
    setenv("HOME", (places.Path() / "home").c_str(), 1);
    for (int64_t i = 0; i < files; ++i) {
        fs::create_directories((client.Path() / FileName(i)).parent_path());
        std::ofstream(client.Path() / FileName(i), std::ios::binary) << i;
        if (!earlier) continue;
        fs::create_directories((target.Path() / FileName(i)).parent_path());
        std::ofstream(target.Path() / FileName(i), std::ios::binary) << "earlier";
    }
    std::vector<uint8_t> archive;
    std::vector<std::string> inputs;
    std::string error;
    if (!BuildSetupArchive(bench::MakeManifest(client.Path().string()), 0, nullptr, &archive,
                           &inputs, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (g_setupLanguage == nullptr) g_setupLanguage = new SetupLanguage();
    SetupRessource setup{};
    const uint32_t size = uint32_t(archive.size());
    if (!setup.InitFromMemory(archive.data(), size, g_crc32.Compute(archive.data(), size, true))) {
        state.SkipWithError("the archive did not load");
        return;
    }
    const std::string folder = target.Path().string() + "/";
    for (auto _ : state) {
        InstallRefusal refusal;
        if (!setup.CheckInstallation(folder.c_str(), 0, "", false, &refusal)) {
            state.SkipWithError("the check refused the folder");
            break;
        }
    }
    setup.Release();
    state.SetItemsProcessed(state.iterations() * files);
}

BENCHMARK(BM_CheckBeforeStart)
    ->ArgsProduct({{5000, 10000, 20000, 40000}, {0, 1}})
    ->ArgNames({"files", "earlier"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
