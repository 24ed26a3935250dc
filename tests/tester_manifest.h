// The manifest of the small "Tester" client the setup tests pack: title, header words, general
// strings, the English and German shortcut pairs and the terms of use. Returns the manifest for
// the given client folder; the caller's values are taken as they are, nothing is checked.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "main/u_setupFile.h"
#include "tools/setupArchiveBuilder.h"

// The client files the shortcuts start or open, relative to the client folder.
struct TesterTargets {
    std::string run = "bin/run.sh";  // also the desktop link's target
    std::string config = "bin/config.sh";
    std::string uninstall = "bin/uninstall.sh";
    std::string englishReadme = "readme.txt";
    std::string germanReadme = "liesmich.txt";
};

inline SetupManifest TesterManifest(const std::string& clientFolder,
                                    const std::array<uint32_t, SetupFile::kHeaderWordCount>& words,
                                    const std::string& group,
                                    const std::vector<std::string>& englishTerms,
                                    const std::vector<std::string>& germanTerms,
                                    const TesterTargets& targets = TesterTargets()) {
    SetupManifest manifest;
    manifest.clientFolder = clientFolder;
    manifest.title = "Tester V1.500";
    std::copy(words.begin(), words.end(), manifest.words);
    const std::string general[] = {"\\Tester", "Tester", group, "Tester.lnk", targets.run};
    std::copy(std::begin(general), std::end(general), manifest.general);
    const std::string english[] = {"Tester.lnk",
                                   targets.run,
                                   "Tester Configuration.lnk",
                                   targets.config,
                                   "Tester Information.lnk",
                                   targets.englishReadme,
                                   "Tester Uninstall.lnk",
                                   targets.uninstall};
    const std::string german[] = {"Tester.lnk",
                                  targets.run,
                                  "Tester Einstellungen.lnk",
                                  targets.config,
                                  "Tester Informationen.lnk",
                                  targets.germanReadme,
                                  "Tester Deinstallation.lnk",
                                  targets.uninstall};
    static_assert(std::size(general) == SetupFile::kGeneralStringCount,
                  "one text per general string");
    static_assert(std::size(english) == SetupFile::kShortcutStringCount,
                  "link and target of each shortcut");
    std::copy(std::begin(english), std::end(english), manifest.shortcuts[0]);
    std::copy(std::begin(german), std::end(german), manifest.shortcuts[1]);
    manifest.terms[0] = englishTerms;
    manifest.terms[1] = germanTerms;
    return manifest;
}
