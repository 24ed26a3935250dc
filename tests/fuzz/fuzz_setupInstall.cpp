// Any bytes as a setup archive, installed. The expected CRC-32 is the input's own, as for a damaged
// or hostile archive whose checksum matches, so the bytes reach the installation: its folders,
// files, config.ini, desktop link, start-menu group and registry values. Whatever the archive
// names, nothing may appear in the scratch folder outside the install folder, the desktop folder,
// the group folder, the group's menu files, the launchers' icon and the registry store; the install
// folder lies seven levels deep, so a name that climbs out lands in the scratch folder, where it is
// seen.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "archive_input.h"

namespace fs = std::filesystem;

namespace {

// Larger archives only make the runs slower; the codec's own target covers long streams.
const size_t kMaxInput = 65536;
const uint64_t kMaxInstalled = 1 << 20;  // unpacked bytes of all files
const char kGroup[] = "Group";
// Relative to the scratch folder: where the installation may write, and the folders that lead
// there. The home's desktop and the data folder's applications are the shell folders; the group's
// menu file goes to the configuration folder, inside the store's; the icon to the data folder's
// icon theme.
const char kInstallFolder[] = "l1/l2/l3/l4/l5/l6/install";
const char* const kAllowed[] = {"store", "home/Desktop", "data/applications/Group",
                                "data/desktop-directories", "data/icons/hicolor/128x128/apps",
                                kInstallFolder};

const fs::path& Scratch() {
    static const fs::path* scratch = new fs::path(
        fs::temp_directory_path() / ("riv_fuzz_install_" + std::to_string(std::random_device()())));
    return *scratch;
}

// What the start-up provides: the language object; silent boxes; a registry store, a home and
// shell folders inside the scratch folder.
bool Prepare() {
    PrepareSetupApplication();
    setenv("RIV_REGISTRY_DIR", (Scratch() / "store").c_str(), 1);
    setenv("HOME", (Scratch() / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Scratch() / "store/config").c_str(),
           1);  // no user-dirs.dirs: ~/Desktop
    setenv("XDG_DATA_HOME", (Scratch() / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (Scratch() / "store/cache").c_str(), 1);
    std::atexit([] {
        std::error_code ignored;
        fs::remove_all(Scratch(), ignored);
    });
    return true;
}

// True when the relative path lies inside an allowed folder or on the way to one.
bool Allowed(const fs::path& relative) {
    const std::string path = relative.generic_string();
    for (const char* allowed : kAllowed) {
        const std::string root = allowed;
        if (path.compare(0, root.size() + 1, root + "/") == 0 ||
            root.compare(0, path.size() + 1, path + "/") == 0 || path == root)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prepared = Prepare();
    (void)prepared;
    std::unique_ptr<uint8_t[]> archive;
    if (!LoadArchive(data, size, kMaxInput, &archive) ||
        g_setupRessource.GetTotalSize() > kMaxInstalled) {
        g_setupRessource.Release();
        return 0;
    }

    // A fresh scratch folder for every run; the registry store too, so that it stays small.
    std::error_code ignored;
    fs::remove_all(Scratch(), ignored);
    const fs::path install = Scratch() / kInstallFolder;
    fs::create_directories(install);
    fs::create_directory(Scratch() / "home");  // a missing home is none: the user's own would serve
    const std::string folder = install.string() + "/";
    g_setupRessource.Install(folder.c_str(), 0, kGroup, true);
    g_setupRessource.Release();

    for (fs::recursive_directory_iterator it(Scratch()), end; it != end; ++it) {
        if (!Allowed(it->path().lexically_relative(Scratch()))) {
            std::fprintf(stderr, "written outside the install folder: %s\n", it->path().c_str());
            std::abort();
        }
    }
    return 0;
}
