// Writing installed files into a held folder (platform/ext_heldFolder.h), for the installation
// engine, on any thread. A file is written whole beside its place first, as a hidden temporary,
// and takes that place only in its turn: until then whatever held its name stays as it was, a
// killed run leaves each file whole (the old one or the new one), and a link elsewhere to an old
// file is never written through. Threads may write different files at once.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class HeldFolder;
class WriteBehind;

// Fills piece with the next size bytes of a file written in pieces; false when it cannot.
using PieceSource = std::function<bool(uint8_t* piece, uint32_t size)>;

// A file written from a PieceSource is asked for pieces of at most this many bytes.
const uint32_t kInstalledFilePiece = 256u << 10;

// One file of the client: its bytes whole in data, or, where source is not NULL, from source
// piece by piece (data unused).
struct InstalledFile {
    const char* name;  // a relative Windows path below the folder ('\' or '/'); its folders exist
    const uint8_t* data;
    uint32_t size;
    uint32_t accessTime;  // seconds since 1970 (UTC)
    uint32_t modifyTime;
    const PieceSource* source = nullptr;
};

// Receives the written file's bytes as read back from the disk, in order, in pieces.
using ReadBack = std::function<void(const uint8_t* bytes, size_t size)>;

// One file on the disk, told from any other by its device and inode.
struct InstalledFileMark {
    uint64_t device = 0;
    uint64_t inode = 0;
};

// A file written beside its place and waiting for its turn to take it.
struct PendingInstalledFile {
    std::string entry;       // the file's name in its folder, as on the disk
    std::string temporary;   // the hidden file beside it that holds its bytes
    InstalledFileMark mark;  // the temporary
    bool replaces = false;   // whether a file stood at entry when it was written:
    struct stat old = {};    // that one
};

// Writes file beside its place below folder, step by step:
//  1. opens the file's folder below folder as HeldFolder::Open does: never made here, never
//     reached through a symbolic link or "..";
//  2. finds its name there as the file functions find it (letter case); a link or special file
//     there is refused (EACCES) without being opened, as is a regular file the caller may not
//     write: another user's, where the caller is not root, or one whose mode forbids its owner
//     to write;
//  3. makes a hidden temporary beside it, which takes what the old file has (owner, group, ACL,
//     extended attributes, as platform/ext_fileReplace.h keeps them), writes the bytes and gives
//     it the mode of an installed file (platform/ext_fileMode.h);
//  4. hands the bytes read back from the disk to readBack;
//  5. sets the temporary's access and modification times;
//  6. hands it to writeBehind, when not NULL.
// *pending := what PlaceInstalledFile needs. false with errno (the runtime's numbers: EIO where
// the source failed) at the first step that fails; nothing is left beside the file then, and
// whatever holds its name is untouched either way.
bool WriteInstalledFile(const HeldFolder& folder, const InstalledFile& file,
                        const ReadBack& readBack, WriteBehind* writeBehind,
                        PendingInstalledFile* pending);

// Puts the file WriteInstalledFile wrote as name (the same relative path) below folder in its
// place: where nothing stood, only while nothing stands there; else only while the old file it
// was written for still does, which then goes. false with errno where the temporary or its
// folder was renamed away or swapped, or its place taken or changed meanwhile: the temporary is
// then removed and the place left as it is.
bool PlaceInstalledFile(const HeldFolder& folder, const char* name,
                        const PendingInstalledFile& pending);

// Removes the temporary of a file WriteInstalledFile wrote as name below folder and that never
// took its place; anything else there stays. false with errno when nothing was removed.
bool DiscardInstalledFile(const HeldFolder& folder, const char* name,
                          const PendingInstalledFile& pending);
