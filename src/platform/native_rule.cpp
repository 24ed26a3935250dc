// Whose a place is: root's rule for the folders root keeps its files in, and the effective
// user's home and XDG folders that pass it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace Native {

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
    for (Descriptor folder(dup(fd));;) {
        if (!folder.IsOpen() || fstat(folder.Get(), &st) != 0)
            return true;  // what cannot be seen may be anybody's
        bool inside = false;
        for (const struct stat& home : homes) inside = inside || SameFile(st, home);
        if (inside || SameFile(st, top)) return inside;
        folder.Reset(openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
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
    Descriptor fd(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : LinuxComponents(path)) {
        if (!fd.IsOpen() || !RootsAlone(fd.Get())) break;
        const int next = openat(fd.Get(), EntryName(fd.Get(), name).c_str(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) return true;  // root makes the rest
        fd.Reset(next);
    }
    return fd.IsOpen() && RootsAlone(fd.Get());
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
    const Descriptor fd(mustExist ? OpenPlace(found = path) : OpenNearestFolder(path, &found));
    if (!fd.IsOpen()) return false;
    const bool own = OwnFolderMode(fd.Get()) >= 0;
    return geteuid() == 0 ? own && OnRootsWay(path) && !InAnotherAccountsHome(fd.Get(), path)
                          : own || faccessat(AT_FDCWD, found.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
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
