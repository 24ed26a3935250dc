// Writing one installed file into a held folder (platform/ext_heldFolder.h), for the
// installation engine, on any thread: WriteInstalledFile keeps nothing beyond its arguments and
// its own descriptors, so threads may write different files at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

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
    // Where not NULL and set, a file from a source ends before its next piece (ECANCELED).
    const std::atomic<bool>* stop = nullptr;
};

// Receives the written file's bytes as read back from the disk, in order, in pieces.
using ReadBack = std::function<void(const uint8_t* bytes, size_t size)>;

// Writes file below folder, step by step:
//  1. opens the file's folder below folder as HeldFolder::Open does: never made here, never
//     reached through a symbolic link or "..";
//  2. creates the file there, or empties the regular file of that name (as far as its mode lets
//     the caller write it); a link or special file is refused without being opened;
//  3. writes the bytes and gives the file the mode of an installed file (platform/ext_fileMode.h);
//  4. hands the bytes read back from the disk to readBack;
//  5. sets the file's access and modification times;
//  6. hands the file to writeBehind, when not NULL.
// false with errno (the runtime's numbers) at the first step that fails (EIO: the source failed,
// ECANCELED: the stop came); what was written stays.
bool WriteInstalledFile(const HeldFolder& folder, const InstalledFile& file,
                        const ReadBack& readBack, WriteBehind* writeBehind);

// The file a WriteNewInstalledFile made, so that it can be confirmed in place or taken back.
struct InstalledFileMark {
    uint64_t device = 0;
    uint64_t inode = 0;
};

// As WriteInstalledFile for a name that nothing holds yet, so that a thread may write it ahead
// of its turn: a name taken (by a file, a folder, a link, anything) is refused with EEXIST and
// left as it is; a file made here whose later step fails is removed again. *mark := the file
// made (on success).
bool WriteNewInstalledFile(const HeldFolder& folder, const InstalledFile& file,
                           const ReadBack& readBack, WriteBehind* writeBehind,
                           InstalledFileMark* mark);

// Whether name below folder, reached as WriteInstalledFile reaches it (never through a link),
// still is the file mark names: neither it nor a folder on its way was renamed away or swapped.
bool InstalledFileStands(const HeldFolder& folder, const char* name, const InstalledFileMark& mark);

// Removes name below folder when it is the file mark names; anything else there stays. false
// with errno when nothing was removed.
bool RemoveInstalledFile(const HeldFolder& folder, const char* name, const InstalledFileMark& mark);
