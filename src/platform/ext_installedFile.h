// Writing installed files into a held folder (platform/ext_heldFolder.h), for the installation
// engine, on any thread. A file is written whole beside its place first, as a hidden temporary,
// and takes that place only in its turn: until then whatever held its name stays as it was, a
// killed run leaves each file whole (the old one or the new one), and a link elsewhere to an old
// file is never written through. Threads may write different files at once.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class HeldFolder;
class WriteBehind;

// The names in the folders an installation writes, each folder's read once, at its first use,
// and kept folded to one letter case, so that a name is found in another letter case in a time
// independent of the folder's size. The names the installation makes join them; one that
// somebody else makes meanwhile is found only as written (and the write that would take it is
// refused then). Temporaries a killed run left there are removed as their files are written.
// Any thread may use it.
class InstalledNames {
public:
    InstalledNames();
    ~InstalledNames();
    InstalledNames(const InstalledNames&) = delete;
    InstalledNames& operator=(const InstalledNames&) = delete;

    // The entry of the open folder folderFd that name (one name, UTF-8) means, as the file
    // functions find it: name when it exists as written, else the first in byte order of the
    // entries equal to it without regard to letter case, that are no symbolic links; else name
    // itself. errno is left as it was.
    std::string EntryName(int folderFd, const std::string& name) const;
    // The entry name was made in the open folder folderFd by the installation.
    void Add(int folderFd, const std::string& name) const;
    // Removes the temporaries of name (platform/p_fileReplace.h) that a killed run left in the
    // open folder folderFd and that were there at its first use.
    void RemoveStaleTemporaries(int folderFd, const std::string& name) const;

private:
    struct Folder;
    struct Folders;
    Folder* Listed(int folderFd) const;  // m_folders' lock held
    const std::unique_ptr<Folders> m_folders;
};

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

// Each function below finds the names of a file's path through names, made for the folder and
// used for every file and folder of one installation.

// Makes the folder name (a relative Windows path, '\' or '/' separating) below folder, where
// missing, as _mkdir makes it; the folders on its way must exist. Reached as HeldFolder::Open
// reaches it: never through a symbolic link or "..". false with errno (the runtime's numbers).
bool MakeInstalledFolder(const HeldFolder& folder, const InstalledNames& names, const char* name);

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
// the source failed, ECANCELED where the stop came) at the first step that fails; nothing is left beside the file then, and
// whatever holds its name is untouched either way.
bool WriteInstalledFile(const HeldFolder& folder, const InstalledNames& names,
                        const InstalledFile& file, const ReadBack& readBack,
                        WriteBehind* writeBehind, PendingInstalledFile* pending);

// Puts the file WriteInstalledFile wrote as name (the same relative path) below folder in its
// place: where nothing stood, only while nothing stands there; else only while the old file it
// was written for still does, which then goes. false with errno where the temporary or its
// folder was renamed away or swapped, or its place taken or changed meanwhile: the temporary is
// then removed and the place left as it is.
bool PlaceInstalledFile(const HeldFolder& folder, const InstalledNames& names, const char* name,
                        const PendingInstalledFile& pending);

// Removes the temporary of a file WriteInstalledFile wrote as name below folder and that never
// took its place; anything else there stays. false with errno when nothing was removed.
bool DiscardInstalledFile(const HeldFolder& folder, const InstalledNames& names, const char* name,
                          const PendingInstalledFile& pending);
