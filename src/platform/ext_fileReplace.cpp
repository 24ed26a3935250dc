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
#include <unistd.h>

#include <string>

#include "platform/native.h"
#include "platform/p_fileMode.h"
#include "platform/p_fileReplace.h"
#include "platform/p_guard.h"

namespace {

// Temporaries are hidden, carry the file's name, a marker nobody gives a copy of it and six
// letters or digits (mkostemp's). Every other name beside the file (a backup, a user's copy, a
// link) is left alone.
const char kMarker[] = ".riv-temp-";
const char kUnique[] = "XXXXXX";

struct Place {
    std::string folder;  // for listing it
    std::string prefix;  // the path up to and with its last '/'
    std::string name;
};

Place PlaceOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", "", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(0, slash + 1),
            path.substr(slash + 1)};
}

std::string TemporaryPrefix(const std::string& name) {
    return "." + name + kMarker;
}

bool IsTemporaryOf(const std::string& name, const std::string& entry) {
    const std::string prefix = TemporaryPrefix(name);
    if (entry.size() != prefix.size() + sizeof kUnique - 1 ||
        entry.compare(0, prefix.size(), prefix))
        return false;
    const char kLettersAndDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    return entry.find_first_not_of(kLettersAndDigits, prefix.size()) == std::string::npos;
}

// Removes entry when nobody holds it: every writer locks its temporary from its creation to its
// rename, so one that is free is a killed run's.
void RemoveIfStale(int folderFd, const char* entry) {
    struct stat opened, named;
    const int fd = Native::OpenRegularAt(folderFd, entry, &opened);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(folderFd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        Native::SameFile(opened, named))
        unlinkat(folderFd, entry, 0);
    close(fd);
}

void RemoveStaleTemporaries(const Place& place) {
    DIR* listing = opendir(place.folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing))
        if (IsTemporaryOf(place.name, entry->d_name)) RemoveIfStale(dirfd(listing), entry->d_name);
    closedir(listing);
}

// The new file beside the old one, locked while it is written; removed unless renamed.
class Temporary {
public:
    explicit Temporary(const Place& place)
        : m_path(place.prefix + ReplacementTemporaryName(place.name)) {
        m_fd = mkostemp(&m_path[0], O_CLOEXEC);
        if (m_fd >= 0 && !LockedUnderItsName()) {
            close(m_fd);  // the name is no longer this file's: it stays as it is
            m_fd = -1;
            errno = EAGAIN;
        }
    }
    ~Temporary() { Discard(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    int Fd() const { return m_fd; }
    const std::string& Path() const { return m_path; }

    bool RenameTo(const std::string& path) {
        if (rename(m_path.c_str(), path.c_str()) != 0) return false;
        m_renamed = true;
        return true;
    }

private:
    // Where the file system has no locks, cleaners cannot take one either, and remove nothing.
    // A cleaner may have removed the file between its creation and the lock.
    bool LockedUnderItsName() {
        while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat opened, named;
        return fstat(m_fd, &opened) == 0 && lstat(m_path.c_str(), &named) == 0 &&
               Native::SameFile(opened, named);
    }

    void Discard() {
        if (m_fd < 0) return;
        const int error = errno;
        if (!m_renamed) unlink(m_path.c_str());
        close(m_fd);  // after the rename or the unlink: the lock guards the name until then
        m_fd = -1;
        errno = error;
    }

    std::string m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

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
    explicit OldFile(const std::string& path)
        : m_path(path), m_fd(Native::OpenRegularAt(AT_FDCWD, path.c_str(), &m_info)) {
        m_missing = m_fd < 0 && errno == ENOENT;
    }
    ~OldFile() {
        if (m_fd >= 0) close(m_fd);
    }
    OldFile(const OldFile&) = delete;
    OldFile& operator=(const OldFile&) = delete;

    bool Missing() const { return m_missing; }
    int Fd() const { return m_fd; }
    const struct stat& Info() const { return m_info; }

    // What keeps this file from being replaced: see WhatBlocksReplacing.
    ReplacementBlock Block() const {
        if (m_missing) return OnReadOnlyDisk(m_path) ? kReplacementReadOnlyDisk : kReplacementFree;
        if (m_fd < 0) return kReplacementNotRegular;
        if ((m_info.st_mode & S_IWUSR) == 0) return kReplacementReadOnly;
        if (Unchangeable(m_fd)) return kReplacementLocked;
        if (m_info.st_uid != geteuid() && geteuid() != 0) return kReplacementOthers;
        struct statvfs disk;
        if (fstatvfs(m_fd, &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0)
            return kReplacementReadOnlyDisk;
        return kReplacementFree;
    }

    // Missing, or a file its owner may write that the caller owns or may give away.
    bool MayBeReplaced() const {
        if (m_missing) return true;
        if (m_fd < 0) return false;
        const bool may = Block() == kReplacementFree;
        if (!may) errno = EACCES;
        return may;
    }

private:
    std::string m_path;
    struct stat m_info = {};  // before m_fd, which fills it
    int m_fd;
    bool m_missing;
};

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
bool CarryOver(const OldFile& old, const std::string& path, const Temporary& temporary,
               mode_t newFileMode, unsigned* shortfall) {
    const int fd = temporary.Fd();
    if (old.Missing()) return fchmod(fd, newFileMode) == 0;
    if (!CarryOwner(old.Info(), fd, shortfall)) return false;
    // Where the ACL cannot be set, its mode bits would hand the mask to the owning group.
    if (perm_copy_fd(path.c_str(), old.Fd(), temporary.Path().c_str(), fd, nullptr) != 0) {
        *shortfall |= kReplacementOwnerOnly;
        if (fchmod(fd, old.Info().st_mode & S_IRWXU) != 0) return false;
    }
    if (attr_copy_fd(path.c_str(), old.Fd(), temporary.Path().c_str(), fd, nullptr, nullptr) != 0)
        *shortfall |= kReplacementNoAttributes;
    return !(*shortfall & kReplacementOwnGroup) || ClearGroupPermissions(fd);
}

bool WriteWhole(int fd, const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno != EINTR) return false;
        if (put > 0) done += size_t(put);
    }
    return true;
}

// Makes the rename itself durable; the data is safe either way.
void SyncFolder(const Place& place) {
    const int fd = open(place.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

namespace Native {

bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t newFileMode,
                 unsigned* shortfall) {
    *shortfall = kReplacementWhole;
    const Place place = PlaceOf(path);
    {
        const OldFile old(path);
        if (!old.MayBeReplaced()) return false;
        RemoveStaleTemporaries(place);
        Temporary temporary(place);
        if (temporary.Fd() < 0 || !CarryOver(old, path, temporary, newFileMode, shortfall) ||
            !WriteWhole(temporary.Fd(), bytes) || fsync(temporary.Fd()) != 0)
            return false;
        // What lies in the old file's place now is replaced only as it was judged above.
        const OldFile now(path);
        if (!now.MayBeReplaced() || (!now.Missing() && !Native::SameFile(now.Info(), old.Info())) ||
            !temporary.RenameTo(path))
            return false;
    }
    SyncFolder(place);
    return true;
}

}  // namespace Native

ReplacementBlock WhatBlocksReplacing(const char* path) {
    if (path == nullptr) return kReplacementNotRegular;
    return Native::NoThrow<ReplacementBlock>(kReplacementNotRegular,
                                             [&] { return OldFile(Native::Path(path)).Block(); });
}

bool CanReplaceFileWhole(const char* path) {
    return WhatBlocksReplacing(path) == kReplacementFree;
}

bool OnReadOnlyFileSystem(const char* path) {
    if (path == nullptr) return false;
    return Native::NoThrow<bool>(false, [&] { return OnReadOnlyDisk(Native::Path(path)); });
}

std::string ReplacementTemporaryName(const std::string& name) {
    return TemporaryPrefix(name) + kUnique;
}

bool ReplaceFileWhole(const char* path, const char* data, size_t size, unsigned* shortfall) {
    *shortfall = kReplacementWhole;
    if (path == nullptr || (data == nullptr && size > 0)) return false;
    return Native::ReplaceFile(Native::Path(path), std::string(data, size),
                               Native::CreatedMode(0644), shortfall);
}
