// Folders held open, for the installation engine and the options file: once a folder is open,
// what is made, written and renamed inside it stays inside it, whatever is renamed away or
// linked in its place, or on its way, meanwhile; no path is looked up again.
#pragma once

#include <cstddef>
#include <string>

class HeldFolder {
public:
    HeldFolder() = default;  // holds nothing
    ~HeldFolder();
    HeldFolder(HeldFolder&& other) noexcept;
    HeldFolder& operator=(HeldFolder&& other) noexcept;
    HeldFolder(const HeldFolder&) = delete;
    HeldFolder& operator=(const HeldFolder&) = delete;

    // Opens the existing folder path (an absolute Windows path), walking from the root one
    // folder at a time, each found as the file functions find it (letter case), never through a
    // symbolic link. What was held before is let go. create: each missing folder on the way is
    // made as _mkdir makes it, once the folder before it passed. For root every folder opened or
    // made, the last one included, must pass root's rule (CheckInstallPlace), whenever and by
    // whomever it was made: one that fails is refused (EACCES), and nothing is made in it.
    // false with errno (the runtime's numbers: ENOENT for a missing folder, a link or a file on
    // the way), holding nothing.
    bool Open(const char* path, bool create = false);
    // Opens the folder name (a relative Windows path, '\' or '/' separating) below parent in the
    // same way, never through a ".." step (EACCES), each folder of root's judged by root's rule
    // but for the homes; create: each missing folder on the way is made as _mkdir makes it.
    // false with errno, holding nothing.
    bool Open(const HeldFolder& parent, const char* name, bool create);

    // Makes, where missing, and opens one of the caller's own places at path (an absolute Windows
    // path), the launchers' folders: for root as Open(path, true), since root's places have no
    // link on their way and pass root's rule; for another user along the links on the way that
    // exist (a home below a linked /home), which that user's folders may hold (platform/native.h,
    // OpenOwnFolder).
    bool MakeOwnPlace(const char* path);
    // Opens the nearest existing folder on the way to path (path itself where it exists) as
    // MakeOwnPlace reaches it, making nothing: for root each folder is judged as on the way to
    // path, so that a sticky folder open to all, in which root would make path, serves.
    bool OpenNearest(const char* path);

    // Whether path (as Open takes it) still leads to the held folder: it was not renamed away,
    // nor swapped for another folder or a link, since it was opened.
    bool IsAt(const char* path) const;

    bool IsOpen() const { return m_fd >= 0; }
    // The folder's descriptor, for the platform layer; -1 while nothing is held.
    int Fd() const { return m_fd; }

private:
    bool Hold(int fd);
    int m_fd = -1;
};

// *bytes := the whole regular file name (one Windows name, found as the file functions find it)
// in folder, opened through the one opener: never a link or a special file. false with errno (the
// runtime's numbers: ENOENT missing or no single name; EACCES no regular file, or not readable;
// EFBIG more than limit bytes), *bytes then empty.
bool ReadFileIn(const HeldFolder& folder, const char* name, size_t limit, std::string* bytes);

// Whether the caller may make files in folder: a hidden file of the probe's own is made there,
// never through a link, and removed at once; nothing is reached by a path. false with errno (the
// runtime's numbers).
bool CanMakeFilesIn(const HeldFolder& folder);

// Why root's rule refuses a folder to install into (CheckInstallPlace).
enum InstallPlaceFault {
    kPlaceUsable = 0,
    kPlaceNoFolder,      // a link, a file or a special file stands on the way
    kPlaceUnreachable,   // a folder on the way cannot be opened or looked at
    kPlaceOthers,        // another account owns a folder on the way
    kPlaceOpenToOthers,  // another account may write to a folder on the way: mode, group or ACL
    kPlaceOthersHome,    // it is, or lies in, another account's home
};

// Whether the caller may install into path (an absolute Windows path), made where missing,
// without another account being able to swap a folder under it or steer root into its home,
// checked without making or writing anything: always for an ordinary user, whom the kernel
// guards; for root, only where every folder on its way that exists is root's and writable by no
// other account (by its mode, its group or its ACL; a sticky one such as /tmp may be, but not the
// folder itself), none is a link, and it lies outside every other account's home. An account's
// home is judged as the password database names it: an ordinary account's whoever owns it (a
// chroot needs one of root's), a system account's only where that account owns it, so that a
// folder of root's such as /usr/games, merely named as the games account's home, serves.
// Where refused, *step (not NULL) := the folder on the way that fails (Windows text).
InstallPlaceFault CheckInstallPlace(const char* path, std::string* step);
// CheckInstallPlace(path, NULL) == kPlaceUsable.
bool IsSafeInstallPlace(const char* path);
