// make_setup_archive MANIFEST ARCHIVE CRC_HEADER [DEPFILE]
// Packs the client folder and header texts that MANIFEST names into the setup archive ARCHIVE and
// writes its CRC-32 as the constant kSetupFileCrc into the C++ header CRC_HEADER. DEPFILE, when
// given, receives a make rule listing every input, so a build reruns the tool when one changes.
// Packs on every processor core; shows each packed file, in name order, with the files and
// bytes done. On bad input it prints what is wrong, writes nothing and exits with 1.
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/native.h"
#include "tools/setupArchiveBuilder.h"

namespace {

// A path as a make rule spells it.
std::string MakeEscaped(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

bool WriteDepfile(const std::string& path, const std::string& target,
                  const std::vector<std::string>& inputs) {
    std::ofstream out(path, std::ios::trunc);
    out << MakeEscaped(target) << ":";
    for (const std::string& input : inputs) out << " \\\n  " << MakeEscaped(input);
    out << "\n";
    out.close();
    return static_cast<bool>(out);
}

void ShowProgress(const PackProgress& progress) {
    std::printf("[%u/%u files, %" PRIu64 "/%" PRIu64 " bytes] %s\n", progress.filesDone,
                progress.fileCount, progress.bytesDone, progress.byteCount,
                Native::FromWin1252(progress.name).c_str());
    std::fflush(stdout);
}

int Refuse(const std::string& message) {
    std::fprintf(stderr, "make_setup_archive: error: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5)
        return Refuse("usage: make_setup_archive MANIFEST ARCHIVE CRC_HEADER [DEPFILE]");
    const std::string manifestPath = argv[1], archivePath = argv[2], headerPath = argv[3];

    SetupManifest manifest;
    std::vector<uint8_t> archive;
    std::vector<std::string> inputs;
    uint32_t crc = 0;
    std::string error;
    if (!ReadSetupManifest(manifestPath, &manifest, &error) ||
        !BuildSetupArchive(manifest, 0, ShowProgress, &archive, &inputs, &error) ||
        !WriteSetupArchive(archive, archivePath, headerPath, &crc, &error))
        return Refuse(error);

    inputs.insert(inputs.begin(), manifest.inputs.begin(), manifest.inputs.end());
    if (argc == 5 && !WriteDepfile(argv[4], archivePath, inputs))
        return Refuse("cannot write '" + std::string(argv[4]) + "'");
    std::printf("%s: %zu bytes, CRC-32 0x%08X\n", archivePath.c_str(), archive.size(), crc);
    return 0;
}
