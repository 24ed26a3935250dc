// The one opener of regular files: never through a link, never a special file, and always the
// file that was looked at.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace Native {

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
    Descriptor fd(
        openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | extraFlags));
    if (!fd.IsOpen()) return -1;
    if (fstat(fd.Get(), info) == 0 && SameFile(named, *info)) return fd.Release();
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

}  // namespace Native
