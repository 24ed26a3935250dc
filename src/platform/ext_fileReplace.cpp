#include "platform/ext_fileReplace.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <limits.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/ext_heldFolder.h"
#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileMode.h"
#include "platform/p_fileReplace.h"
#include "platform/p_guard.h"

namespace {

// Temporaries are hidden, carry the file's name (its start, where the whole would pass the file
// system's limit on a name), a marker nobody gives a copy of it and six letters or digits. Every
// other name beside the file (a backup, a user's copy, a link) is left alone.
const char kMarker[] = ".riv-temp-";
const char kUnique[] = "XXXXXX";
const char kLettersAndDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const int kNameTries = 100;

// The temporaries' name up to their six letters or digits: the name is cut after a whole UTF-8
// character (or byte, where it is no UTF-8) so that the temporary's name fits NAME_MAX.
std::string TemporaryPrefix(const std::string& name) {
    const size_t room = NAME_MAX - (1 + sizeof kMarker - 1 + sizeof kUnique - 1);
    size_t kept = std::min(name.size(), room);
    while (kept > 0 && kept < name.size() &&
           (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80)
        --kept;
    return "." + name.substr(0, kept) + kMarker;
}

void RemoveStaleTemporaries(int folderFd, const std::string& name) {
    Native::Descriptor fd(openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = fd.IsOpen() ? fdopendir(fd.Get()) : nullptr;
    if (listing == nullptr) return;
    fd.Release();  // the listing closes it
    while (const dirent* entry = readdir(listing))
        if (Native::IsTemporaryOf(name, entry->d_name))
            Native::RemoveIfStale(dirfd(listing), entry->d_name);
    closedir(listing);
}

// A fresh unique name for the temporaries of name.
std::string UniqueTemporaryName(const std::string& name) {
    thread_local std::mt19937 random{std::random_device()()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kLettersAndDigits - 2);
    std::string unique = TemporaryPrefix(name);
    for (size_t i = 0; i + 1 < sizeof kUnique; ++i) unique += kLettersAndDigits[pick(random)];
    return unique;
}

// Immutable and append-only files refuse every rename over them, root's too. A file system
// without these flags has no such files.
bool Unchangeable(int fd) {
    int flags = 0;
    return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// Whether the file system of path, or of the nearest folder on its way that exists, is read-only.
bool OnReadOnlyDisk(std::string path) {
    struct statvfs disk;
    while (statvfs(path.c_str(), &disk) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) return false;
        const size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
        if (slash == std::string::npos) return false;
        path.resize(slash == 0 ? 1 : slash);
    }
    return (disk.f_flag & ST_RDONLY) != 0;
}

// The file to be replaced, open to read what guards it.
class OldFile {
public:
    // name in the open folder folderFd; AT_FDCWD: name is a path.
    OldFile(int folderFd, const std::string& name)
        : m_folderFd(folderFd),
          m_name(name),
          m_fd(Native::OpenRegularAt(folderFd, name.c_str(), &m_info)) {
        m_missing = !m_fd.IsOpen() && errno == ENOENT;
    }
    OldFile(const OldFile&) = delete;
    OldFile& operator=(const OldFile&) = delete;

    bool Missing() const { return m_missing; }
    int Fd() const { return m_fd.Get(); }
    const struct stat& Info() const { return m_info; }

    // What keeps this file from being replaced: see WhatBlocksReplacing.
    ReplacementBlock Block() const {
        if (m_missing) return WouldBeOnReadOnlyDisk() ? kReplacementReadOnlyDisk : kReplacementFree;
        if (!m_fd.IsOpen()) return kReplacementNotRegular;
        if ((m_info.st_mode & S_IWUSR) == 0) return kReplacementReadOnly;
        if (Unchangeable(m_fd.Get())) return kReplacementLocked;
        if (m_info.st_uid != geteuid() && geteuid() != 0) return kReplacementOthers;
        struct statvfs disk;
        if (fstatvfs(m_fd.Get(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0)
            return kReplacementReadOnlyDisk;
        return kReplacementFree;
    }

    // Missing, or a file its owner may write that the caller owns or may give away.
    bool MayBeReplaced() const {
        if (m_missing) return true;
        if (!m_fd.IsOpen()) return false;
        const bool may = Block() == kReplacementFree;
        if (!may) errno = EACCES;
        return may;
    }

private:
    // Whether the missing file would be made on a read-only file system.
    bool WouldBeOnReadOnlyDisk() const {
        if (m_folderFd == AT_FDCWD) return OnReadOnlyDisk(m_name);
        struct statvfs disk;
        return fstatvfs(m_folderFd, &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0;
    }

    int m_folderFd;
    std::string m_name;
    struct stat m_info = {};  // before m_fd, which fills it
    Native::Descriptor m_fd;
    bool m_missing;
};

// The new file beside the old one in the open folder folderFd, locked while it is written;
// removed unless renamed.
class Temporary {
public:
    Temporary(int folderFd, const std::string& name)
        : m_folderFd(folderFd), m_fd(Native::MakeTemporary(folderFd, name, &m_name)) {}
    ~Temporary() { Discard(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int Fd() const { return m_fd; }
    const std::string& Name() const { return m_name; }

    // Puts the temporary in the place of name, judged as old (Native::PlaceTemporary).
    bool TakePlaceOf(const std::string& name, const OldFile& old) {
        return Native::PlaceTemporary(m_folderFd, m_name, name,
                                      old.Missing() ? nullptr : &old.Info(), &m_renamed);
    }

private:
    void Discard() {
        if (m_fd < 0) return;
        const Native::ErrnoKeeper keeper;
        if (!m_renamed) unlinkat(m_folderFd, m_name.c_str(), 0);
        close(m_fd);  // after the rename or the unlink: the lock guards the name until then
        m_fd = -1;
    }

    int m_folderFd;
    std::string m_name;  // before m_fd, which names it
    int m_fd;
    bool m_renamed = false;
};

// Where the file system cannot exchange two names: the old file is judged once more, then
// replaced by the rename.
bool RenameOver(int folderFd, const std::string& temporary, const std::string& name,
                const struct stat& old, bool* moved) {
    const OldFile now(folderFd, name);
    if (now.Missing() || now.Fd() < 0 || !Native::SameFile(now.Info(), old)) {
        errno = EAGAIN;
        return false;
    }
    *moved = renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) == 0;
    return *moved;
}

// Where the file system has no locks, cleaners cannot take one either, and remove nothing.
// A cleaner may have removed the file between its creation and the lock.
bool LockedUnderItsName(int folderFd, const std::string& temporary, int fd) {
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    struct stat opened, named;
    return fstat(fd, &opened) == 0 &&
           fstatat(folderFd, temporary.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           Native::SameFile(opened, named);
}

// The owner and group first: a change of owner may clear permission bits. The caller's own file
// whose group the caller is not in keeps the caller's group.
bool CarryOwner(const struct stat& old, int fd, unsigned* shortfall) {
    struct stat made;
    if (fstat(fd, &made) != 0) return false;
    if ((made.st_uid == old.st_uid && made.st_gid == old.st_gid) ||
        fchown(fd, old.st_uid, old.st_gid) == 0)
        return true;
    if (errno != EPERM || made.st_uid != old.st_uid) return false;
    *shortfall |= kReplacementOwnGroup;
    return true;
}

// Takes every permission from the file's owning group; named entries of its ACL stay.
bool ClearGroupPermissions(int fd) {
    const acl_t acl = acl_get_fd(fd);
    if (acl == nullptr) {
        struct stat info;
        return fstat(fd, &info) == 0 && fchmod(fd, info.st_mode & 07707) == 0;
    }
    bool cleared = false;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        acl_permset_t permissions;
        if (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_GROUP_OBJ)
            cleared =
                acl_get_permset(entry, &permissions) == 0 && acl_clear_perms(permissions) == 0;
    }
    cleared = cleared && acl_set_fd(fd, acl) == 0;
    acl_free(acl);
    return cleared;
}

// Gives the temporary what the old file has, or a new file's mode where there was none.
bool CarryOver(const OldFile& old, const std::string& name, const Temporary& temporary,
               mode_t newFileMode, unsigned* shortfall) {
    if (old.Missing()) return fchmod(temporary.Fd(), newFileMode) == 0;
    return Native::CarryOldFile(old.Fd(), old.Info(), name, temporary.Fd(), temporary.Name(),
                                shortfall);
}

// The open folder of the Linux path's file, and the file's name in it: -1 when it cannot be
// opened. An absolute one is walked to as Native::OpenOwnFolder walks, so that no folder swapped
// on the way sends root's file elsewhere, the missing ones made with folderMode (0: none).
int OpenFolderOf(const std::string& path, std::string* name, mode_t folderMode) {
    const size_t slash = path.rfind('/');
    *name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    if (folder[0] == '/') return Native::OpenOwnFolder(folder, folderMode);
    return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

namespace Native {

int MakeTemporary(int folderFd, const std::string& name, std::string* temporary) {
    int fd = -1;
    for (int i = 0; fd < 0 && i < kNameTries; ++i) {
        *temporary = UniqueTemporaryName(name);
        fd = openat(folderFd, temporary->c_str(),
                    O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return -1;
    }
    if (fd >= 0 && !LockedUnderItsName(folderFd, *temporary, fd)) {
        close(fd);  // the name is no longer this file's: it stays as it is
        errno = EAGAIN;
        return -1;
    }
    return fd;
}

bool IsTemporary(const std::string& entry) {
    const size_t unique = entry.size() - (sizeof kUnique - 1);
    const size_t marker = unique - (sizeof kMarker - 1);
    return entry.size() > sizeof kMarker - 1 + sizeof kUnique - 1 && entry[0] == '.' &&
           !entry.compare(marker, sizeof kMarker - 1, kMarker) &&
           entry.find_first_not_of(kLettersAndDigits, unique) == std::string::npos;
}

bool IsTemporaryOf(const std::string& name, const std::string& entry) {
    const std::string prefix = TemporaryPrefix(name);
    return entry.size() == prefix.size() + sizeof kUnique - 1 &&
           !entry.compare(0, prefix.size(), prefix) &&
           entry.find_first_not_of(kLettersAndDigits, prefix.size()) == std::string::npos;
}

void RemoveIfStale(int folderFd, const char* entry) {
    struct stat opened, named;
    const Descriptor fd(OpenRegularAt(folderFd, entry, &opened));
    if (fd.IsOpen() && flock(fd.Get(), LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folderFd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(opened, named))
        unlinkat(folderFd, entry, 0);
}

bool CarryOldFile(int oldFd, const struct stat& old, const std::string& name, int fd,
                  const std::string& temporary, unsigned* shortfall) {
    if (!CarryOwner(old, fd, shortfall)) return false;
    // Where the ACL cannot be set, its mode bits would hand the mask to the owning group.
    if (perm_copy_fd(name.c_str(), oldFd, temporary.c_str(), fd, nullptr) != 0) {
        *shortfall |= kReplacementOwnerOnly;
        if (fchmod(fd, old.st_mode & S_IRWXU) != 0) return false;
    }
    if (attr_copy_fd(name.c_str(), oldFd, temporary.c_str(), fd, nullptr, nullptr) != 0)
        *shortfall |= kReplacementNoAttributes;
    return !(*shortfall & kReplacementOwnGroup) || ClearGroupPermissions(fd);
}

bool PlaceTemporary(int folderFd, const std::string& temporary, const std::string& name,
                    const struct stat* old, bool* moved) {
    const auto rename = [&](unsigned flags) {
        *moved = renameat2(folderFd, temporary.c_str(), folderFd, name.c_str(), flags) == 0;
        return *moved;
    };
    if (old == nullptr) return rename(RENAME_NOREPLACE);
    if (!rename(RENAME_EXCHANGE))
        return errno == EINVAL && RenameOver(folderFd, temporary, name, *old, moved);
    struct stat out;  // what stood in name's place now has the temporary's name
    if (fstatat(folderFd, temporary.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(out, *old)) {
        unlinkat(folderFd, temporary.c_str(), 0);  // the new file is in place already
        return true;
    }
    // Gives the other file its place back; where that fails, neither name is removed.
    *moved = renameat2(folderFd, temporary.c_str(), folderFd, name.c_str(), RENAME_EXCHANGE) != 0;
    errno = EAGAIN;
    return false;
}

bool ReplaceFileAt(int folderFd, const std::string& name, const std::string& bytes,
                   mode_t newFileMode, unsigned* shortfall) {
    *shortfall = kReplacementWhole;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return false;
    }
    {
        const OldFile old(folderFd, name);
        if (!old.MayBeReplaced()) return false;
        RemoveStaleTemporaries(folderFd, name);
        Temporary temporary(folderFd, name);
        if (temporary.Fd() < 0 || !CarryOver(old, name, temporary, newFileMode, shortfall) ||
            !Native::WriteAll(temporary.Fd(), bytes.data(), bytes.size()) ||
            fsync(temporary.Fd()) != 0)
            return false;
        if (!temporary.TakePlaceOf(name, old)) return false;
    }
    fsync(folderFd);  // makes the rename itself durable; the data is safe either way
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t newFileMode,
                 unsigned* shortfall, mode_t folderMode) {
    *shortfall = kReplacementWhole;
    std::string name;
    const Descriptor folder(OpenFolderOf(path, &name, folderMode));
    return folder.IsOpen() && ReplaceFileAt(folder.Get(), name, bytes, newFileMode, shortfall);
}

ReplacementBlock WhatBlocksReplacingAt(int folderFd, const std::string& entry) {
    return OldFile(folderFd, entry).Block();
}

}  // namespace Native

ReplacementBlock WhatBlocksReplacing(const char* path) {
    if (path == nullptr) return kReplacementNotRegular;
    return Native::NoThrow<ReplacementBlock>(
        kReplacementNotRegular, [&] { return OldFile(AT_FDCWD, Native::Path(path)).Block(); });
}

bool CanReplaceFileWhole(const char* path) {
    return WhatBlocksReplacing(path) == kReplacementFree;
}

bool OnReadOnlyFileSystem(const char* path) {
    if (path == nullptr) return false;
    return Native::NoThrow<bool>(false, [&] { return OnReadOnlyDisk(Native::Path(path)); });
}

bool CanReplaceFileWholeIn(const HeldFolder& folder, const char* name) {
    const std::string entry = Native::EntryOfName(folder.Fd(), name);
    return !entry.empty() && OldFile(folder.Fd(), entry).MayBeReplaced();
}

bool ReplaceFileWhole(const char* path, const char* data, size_t size, unsigned* shortfall) {
    *shortfall = kReplacementWhole;
    if (path == nullptr || (data == nullptr && size > 0)) return false;
    return Native::ReplaceFile(Native::Path(path), std::string(data, size),
                               Native::CreatedMode(0644), shortfall);
}

bool ReplaceFileWholeIn(const HeldFolder& folder, const char* name, const char* data, size_t size,
                        unsigned* shortfall) {
    *shortfall = kReplacementWhole;
    const std::string entry = Native::EntryOfName(folder.Fd(), name);
    if (entry.empty() || (data == nullptr && size > 0)) return false;
    return Native::ReplaceFileAt(folder.Fd(), entry, std::string(data, size),
                                 Native::CreatedMode(0644), shortfall);
}
