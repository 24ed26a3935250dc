// Any bytes as a setup archive. The expected CRC-32 is the input's own, so the check passes and
// the bytes reach the header walk; a loaded archive then answers every accessor in both
// languages. Nothing may crash or read outside the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "archive_input.h"

namespace {

// The header's strings fill a list that grows by n squared; longer inputs only slow the run.
const size_t kMaxInput = 8192;

// What the start-up provides: the language object; boxes stay silent, and update archives
// look into an empty registry of their own.
bool Prepare() {
    PrepareSetupApplication();
    static const std::filesystem::path registry =
        std::filesystem::temp_directory_path() /
        ("riv_fuzz_registry_" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(registry);
    setenv("RIV_REGISTRY_DIR", registry.c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(registry, ignored);
    });
    return true;
}

size_t Touch(const char* text) {
    return std::strlen(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = Prepare();
    (void)prepared;
    std::unique_ptr<uint8_t[]> archive;
    if (LoadArchive(data, size, kMaxInput, &archive)) {
        size_t total = 0;
        for (uint32_t language = 0; language < SetupLanguage::kLanguageCount; ++language) {
            g_setupLanguage->SetLanguage(language);
            for (uint32_t i = 0; i <= 6; ++i) total += Touch(g_setupRessource.GetString(i));
            for (uint32_t i = 0; i <= 8; ++i) total += Touch(g_setupRessource.GetLanguageString(i));
            const uint32_t lines = g_setupRessource.GetTermsLineCount();
            for (uint32_t i = 0; i <= lines; ++i) total += Touch(g_setupRessource.GetTermsLine(i));
        }
        if (total == 0) std::abort();  // at least "=N/A=" answers
    }
    g_setupRessource.Release();
    return 0;
}
