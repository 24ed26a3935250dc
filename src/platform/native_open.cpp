// The one opener of regular files: never through a link, never a special file, and always the
// file that was looked at.
#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace Native {

void (*g_betweenLookAndOpen)(int folderFd, const char* name) = nullptr;

int OpenRegularAt(int folderFd, const char* name, struct stat* info, int extraFlags) {
    // The look: the entry itself, a link as a link, held without being opened for reading or
    // writing, so that not even a FIFO's or a device's open is ever made.
    const Descriptor looked(openat(folderFd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat seen;
    if (!looked.IsOpen() || fstat(looked.Get(), &seen) != 0) return -1;
    if (!S_ISREG(seen.st_mode)) {
        errno = EACCES;
        return -1;
    }
    if (g_betweenLookAndOpen != nullptr) g_betweenLookAndOpen(folderFd, name);
    // The open: the file that was looked at, through the descriptor that holds it, whatever has
    // taken its name meanwhile (the kernel's own link to it, which needs /proc).
    const std::string held = "/proc/self/fd/" + std::to_string(looked.Get());
    Descriptor fd(open(held.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags));
    if (!fd.IsOpen()) return -1;
    if (fstat(fd.Get(), info) == 0 && SameFile(seen, *info)) return fd.Release();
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
