// The setup archive build tool's library: reads a manifest, scans a folder of client files and
// packs both into a setup archive (format in main/u_setupFile.h), which it writes together with a
// header holding the archive's CRC-32. Every operation returns true on success; on bad input it
// returns false with a message naming the file or name at fault in *error and writes nothing.
//
// Manifest: a UTF-8 text of "key = value" lines (blank lines and lines starting with '#' are
// skipped; blanks around key and value are dropped). Every key must appear exactly once:
//   client                          the folder of client files, relative to the manifest
//   title                           the archive's title
//   beta test write_registry version build update reserved
//                                   the seven header words (decimal, or hexadecimal after 0x)
//   install_folder product_name start_menu_group desktop_link desktop_target
//                                   the five general strings
//   english_link_K english_target_K german_link_K german_target_K   (K = 0 to 3)
//                                   the shortcut pairs of each language
//   english_terms german_terms      the terms-of-use text files (UTF-8), relative to the manifest
// Texts are stored as Windows-1252: one without that form is refused, as is a header string or
// terms line longer than SetupFile::kMaxStringLength characters.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "main/u_setupFile.h"

struct SetupManifest {
    std::string clientFolder;                             // as the file system spells it
    std::string title;                                    // this and the other texts: Windows-1252
    uint32_t words[SetupFile::kHeaderWordCount] = {};     // SetupFile::HeaderWord order
    std::string general[SetupFile::kGeneralStringCount];  // list entries 1 to 5
    std::string shortcuts[SetupFile::kLanguageCount][SetupFile::kShortcutStringCount];
    std::vector<std::string> terms[SetupFile::kLanguageCount];  // one text per line
    std::vector<std::string> inputs;  // the manifest and the terms files, as read
};

// Reads the manifest at path with its terms files. false: a missing or unreadable file, an
// unknown, repeated or missing key, a bad number, a text that cannot be stored or a link name
// (desktop_link, *_link_K) that would lead out of its folder (SetupFile::NameFault).
bool ReadSetupManifest(const std::string& path, SetupManifest* manifest, std::string* error);

struct PackProgress {
    uint32_t filesDone;
    uint32_t fileCount;
    uint64_t bytesDone;  // unpacked bytes of the files done
    uint64_t byteCount;
    const char* name;  // the file just packed (Windows-1252)
};
typedef std::function<void(const PackProgress&)> PackProgressHandler;

// Packs the manifest's header and the client folder into *archive: folders parents first, then
// every file with its sizes, CRC-32s, access and modification times and its LZARI stream, all in
// byte order of their names. workers threads pack files at once (0: one per processor core); the
// archive is the same for any number. Reading leaves the files' access times as they were, so
// an unchanged folder packs to the same archive again. *inputs receives every folder and file
// read (for a build's dependency list). progress (may be empty) is called on the calling thread
// after each file, in name order. With more than one worker the global log must stay closed
// meanwhile: the codec traces into it from every thread. false: a missing client
// folder, an unreadable folder or file, a file of 2 GiB or more, a time before 1970 or after
// 2106, anything but files and folders (links, devices), and a name that does not fit the format
// (no Windows-1252 form, a backslash, a fault of SetupFile::NameFault such as a control
// character or a length the installer cannot write, or equal to another name but for letter
// case); also an archive of 4 GiB or more, whose whole size the message tells (the files are
// packed to the end to learn it, but only those within the limit are kept).
bool BuildSetupArchive(const SetupManifest& manifest, uint32_t workers,
                       const PackProgressHandler& progress, std::vector<uint8_t>* archive,
                       std::vector<std::string>* inputs, std::string* error);

// Writes the archive to archivePath and a C++ header declaring its CRC-32 as kSetupFileCrc to
// headerPath, each through a temporary file renamed into place, so that neither is ever left
// half-written. *crc receives the CRC-32. false when a file cannot be written.
bool WriteSetupArchive(const std::vector<uint8_t>& archive, const std::string& archivePath,
                       const std::string& headerPath, uint32_t* crc, std::string* error);
