#include "platform/native.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include <glib.h>

#include "platform/ext_fileName.h"
#include "platform/p_codec.h"
#include "platform/p_fileMode.h"

namespace {

struct ErrnoKeeper {
    const int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

bool NameExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsLink(int folderFd, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_LNK;
    struct stat st;
    return fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The entry of the open folder folderFd whose name equals name (UTF-8) without regard to case;
// the first in byte order when several do. Symbolic links are never taken: a differently spelled
// link is somebody else's name, not this one. False when none does or the folder cannot be read.
bool FindNoCase(int folderFd, const std::string& name, std::string* found) {
    const int fd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) close(fd);
        return false;
    }
    bool any = false;
    while (const dirent* entry = readdir(d)) {
        if (!Native::SameNameNoCase(entry->d_name, name) || IsLink(dirfd(d), entry)) continue;
        if (!any || std::strcmp(entry->d_name, found->c_str()) < 0) *found = entry->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

bool FindNoCase(const std::string& dir, const std::string& name, std::string* found) {
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool any = fd >= 0 && FindNoCase(fd, name, found);
    if (fd >= 0) close(fd);
    return any;
}

}  // namespace

namespace Native {

std::string FromWin1252(const char* text) {
    return text ? Codec::ToUtf8(text, std::strlen(text)) : std::string();
}

bool ToWin1252(const std::string& utf8, std::string* out) {
    return Codec::FromUtf8(utf8, Codec::Unformed::kFail, 0, std::string::npos, out);
}

bool ToWin1252Escaped(const std::string& utf8, std::string* out, size_t limit) {
    return Codec::FromUtf8(utf8, Codec::Unformed::kEscape, 0, limit, out);
}

std::string ToWin1252Lossy(const std::string& utf8) {
    std::string out;
    Codec::FromUtf8(utf8, Codec::Unformed::kEscape, '?', std::string::npos, &out);
    return out;
}

unsigned char UpperWin1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // à..þ except ÷
    switch (c) {
        case 0x9A: return 0x8A;  // š
        case 0x9C: return 0x8C;  // œ
        case 0x9E: return 0x8E;  // ž
        case 0xFF: return 0x9F;  // ÿ
        default: return c;
    }
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const long x = Codec::DecodeUtf8(a, &i), y = Codec::DecodeUtf8(b, &j);
        if (x < 0 || y < 0 || g_unichar_toupper(gunichar(x)) != g_unichar_toupper(gunichar(y)))
            return false;
    }
    return i == a.size() && j == b.size();
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperWin1252(a[i]) != UpperWin1252(b[i])) return false;
    return true;
}

std::string Path(const char* windowsPath) {
    const ErrnoKeeper keeper;  // the looking around must not show in the caller's errno
    std::string win = windowsPath ? windowsPath : "";
    std::replace(win.begin(), win.end(), '\\', '/');
    const std::string written = FromWin1252(win.c_str());
    if (written.empty() || NameExists(written)) return written;

    // Components are matched and joined in UTF-8.
    std::string out = win[0] == '/' ? "/" : "";
    bool resolving = true;
    for (std::string_view component : PathComponents(win)) {
        if (component.empty()) continue;
        const std::string folder = out;
        if (!out.empty() && out.back() != '/') out += '/';
        const std::string base = out;
        const std::string name = FromWin1252(std::string(component).c_str());
        out += name;
        std::string match;
        if (resolving && !NameExists(out)) {
            resolving = FindNoCase(folder, name, &match);
            if (resolving) out = base + match;
        }
    }
    if (win.back() == '/' && out.back() != '/') out += '/';
    return out;
}

int OpenRegularFile(const char* windowsPath) {
    const std::string native = Path(windowsPath);
    struct stat info;
    return native.empty() ? -1 : OpenRegularAt(AT_FDCWD, native.c_str(), &info);
}

int OpenRegularAt(int folderFd, const char* name, struct stat* info, int extraFlags) {
    struct stat named;
    if (fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
    if (!S_ISREG(named.st_mode)) {
        errno = EACCES;
        return -1;
    }
    const int fd =
        openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extraFlags);
    if (fd < 0) return -1;
    if (fstat(fd, info) == 0 && SameFile(named, *info)) return fd;
    close(fd);
    errno = EACCES;
    return -1;
}

int OpenRegularOrMakeAt(int folderFd, const char* name, int flags, mode_t mode) {
    const int access = flags & (O_ACCMODE | O_APPEND);
    const bool create = (flags & O_CREAT) != 0;
    const bool exclusive = create && (flags & O_EXCL) != 0;
    // A file made or removed by another process between the two opens is met by the other one;
    // the third attempt gives up rather than loop.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!exclusive) {
            struct stat info;
            const int fd = OpenRegularAt(folderFd, name, &info, access);
            if (fd >= 0 || !create || errno != ENOENT) return fd;
        }
        const int made =
            openat(folderFd, name, access | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (made >= 0 || exclusive || errno != EEXIST) return made;
    }
    return -1;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::vector<std::string> LinuxComponents(const std::string& path) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

std::vector<std::string> WindowsComponents(const char* windowsPath) {
    std::string win = windowsPath ? windowsPath : "";
    std::replace(win.begin(), win.end(), '\\', '/');
    return LinuxComponents(FromWin1252(win.c_str()));
}

std::string EntryName(int folderFd, const std::string& name) {
    const ErrnoKeeper keeper;
    struct stat st;
    std::string found;
    if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        !FindNoCase(folderFd, name, &found))
        return name;
    return found;
}

std::string EntryOfName(int folderFd, const char* windowsName) {
    const std::vector<std::string> names = WindowsComponents(windowsName);
    return names.size() == 1 && names[0] != ".." ? EntryName(folderFd, names[0]) : "";
}

bool ReadRest(int fd, size_t limit, std::string* bytes) {
    char buffer[65536];
    for (size_t added = 0;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        added += size_t(got);
        if (added > limit) {
            errno = EFBIG;
            return false;
        }
        bytes->append(buffer, size_t(got));
    }
}

int OpenFolderBelow(int folderFd, const std::vector<std::string>& names, mode_t createMode) {
    // The steps on the way need only be passed through, not read: O_PATH.
    int fd = openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
        if (fd < 0) return -1;
        const std::string entry = EntryName(fd, name);
        int next = -1;
        if (name == "..")
            errno = EPERM;
        else if (createMode == 0 || MakeFolderAt(fd, entry, createMode) == 0 || errno == EEXIST)
            next = openat(fd, entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close(fd);
        errno = error;
        fd = next;
    }
    if (fd < 0) return -1;
    // The folder itself is read (listed, synced), unless only its owner may.
    const int readable = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return fd;
    close(fd);
    return readable;
}

int OpenFolderNoLinks(const std::string& path, mode_t createMode) {
    if (path.empty() || path[0] != '/') {
        errno = ENOENT;
        return -1;
    }
    const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return -1;
    const int fd = OpenFolderBelow(root, LinuxComponents(path), createMode);
    const int error = errno;
    close(root);
    errno = error;
    return fd;
}

std::string RealPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    return error ? path : real.string();
}

int OpenOwnFolder(const std::string& path, mode_t createMode) {
    return OpenFolderNoLinks(geteuid() == 0 ? path : RealPath(path), createMode);
}

int RuntimeErrno(int posixErrno) {
    switch (posixErrno) {
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return ENOENT;
        case EPERM:
        case EISDIR:
        case EROFS: return EACCES;
        default: return posixErrno;
    }
}

DWORD LastErrorFromErrno(int posixErrno) {
    switch (posixErrno) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_GEN_FAILURE;
    }
}

int OwnFolderMode(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return -1;
    return int(st.st_mode & 0777);
}

namespace {

// A ".." step could lead anywhere once a missing folder before it has been made.
bool HasParentStep(const std::string& path) {
    const std::vector<std::string> components = LinuxComponents(path);
    return std::find(components.begin(), components.end(), "..") != components.end();
}

int OpenPlace(const std::string& path) {
    return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The nearest existing folder of the absolute path (the path itself when it exists), opened
// O_PATH; -1 when what exists there is no folder or cannot be reached.
int OpenNearestFolder(std::string path, std::string* found) {
    for (;;) {
        const int fd = OpenPlace(path);
        if (fd >= 0 || errno != ENOENT) {
            *found = path;
            return fd;
        }
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

// Whether path names the folder home or one below it, by the names alone: for a home that does
// not exist yet.
bool NamesPlaceIn(const std::string& path, const std::string& home) {
    const std::vector<std::string> place = LinuxComponents(path), folder = LinuxComponents(home);
    return place.size() >= folder.size() && std::equal(folder.begin(), folder.end(), place.begin());
}

// Whether the folder fd, the nearest existing one of path, is or lies in the home of another
// account of the password database, or path names a place in such a home that is missing. The
// folders are compared as the kernel finds them, so no link leads around the test. A home of
// "/" is no home of its own.
bool InAnotherAccountsHome(int fd, const std::string& path) {
    struct stat top, st;
    if (stat("/", &top) != 0) return true;
    std::vector<struct stat> homes;
    for (const std::string& home : OtherAccountHomes(geteuid())) {
        if (home.empty() || home[0] != '/') continue;
        if (stat(home.c_str(), &st) != 0) {
            if (NamesPlaceIn(path, home)) return true;
        } else if (S_ISDIR(st.st_mode) && !SameFile(st, top)) {
            homes.push_back(st);
        }
    }
    for (int folder = dup(fd);;) {
        if (folder < 0 || fstat(folder, &st) != 0) {
            if (folder >= 0) close(folder);
            return true;  // what cannot be seen may be anybody's
        }
        bool inside = false;
        for (const struct stat& home : homes) inside = inside || SameFile(st, home);
        if (inside || SameFile(st, top)) {
            close(folder);
            return inside;
        }
        const int parent = openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        folder = parent;
    }
}

// Whether only root may change the open folder fd: root's, writable by no other account, or
// sticky, so that nobody else can move root's entries in it.
bool RootsAlone(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
           ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

// Whether every folder on the way to the absolute path that exists, from "/" on, is RootsAlone
// and none is reached through a link: no other account can swap a folder there.
bool OnRootsWay(const std::string& path) {
    int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : LinuxComponents(path)) {
        if (fd < 0 || !RootsAlone(fd)) break;
        const int next =
            openat(fd, EntryName(fd, name).c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        close(fd);
        if (next < 0 && error == ENOENT) return true;  // root makes the rest
        fd = next;
    }
    const bool roots = fd >= 0 && RootsAlone(fd);
    if (fd >= 0) close(fd);
    return roots;
}

// Whether the effective user may keep its own files at path (absolute, no ".." step; when
// mustExist, an existing folder), judged by its nearest existing folder. Root only in a folder
// of its own outside every other account's home: run with another user's environment (sudo -E),
// it must not make its files there, even where that home is root's, as a chroot needs it, nor
// make a missing home. Any other user in a folder of its own or one it may write: the kernel
// keeps it from everything else.
bool Serves(const std::string& path, bool mustExist) {
    if (path.empty() || path[0] != '/' || HasParentStep(path)) return false;
    std::string found;
    const int fd = mustExist ? OpenPlace(found = path) : OpenNearestFolder(path, &found);
    if (fd < 0) return false;
    const bool own = OwnFolderMode(fd) >= 0;
    const bool serves =
        geteuid() == 0 ? own && OnRootsWay(path) && !InAnotherAccountsHome(fd, path)
                       : own || faccessat(AT_FDCWD, found.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    close(fd);
    return serves;
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && Serves(home, true)) return home;
    const std::string own = AccountHome(geteuid());
    return Serves(own, true) ? own : "";
}

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && IsOwnPlace(value)) return value;
    const std::string home = HomeFolder();
    return home.empty() ? "" : home + fallback;
}

bool IsOwnPlace(const std::string& path) {
    return Serves(path, false);
}

}  // namespace Native
