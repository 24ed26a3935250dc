#include "platform/ext_fileRead.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace {

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The read itself, on an open descriptor of a regular file.
int ReadWhole(int fd, void* buffer, size_t size) {
    const ssize_t got = Native::ReadFull(fd, buffer, size);
    char extra;
    const ssize_t more = got < 0 ? -1 : Native::ReadFull(fd, &extra, 1);
    if (got < 0 || more < 0) {
        errno = Native::RuntimeErrno(errno);
        return -1;
    }
    return size_t(got) == size && more == 0 ? 0 : 1;
}

}  // namespace

int ReadFileKeepingAccessTime(const char* path, void* buffer, size_t size) {
    if (!path || (!buffer && size > 0)) {
        errno = EINVAL;
        return -1;
    }
    const std::string native = Native::Path(path);
    struct stat before;
    Native::Descriptor fd(Native::OpenRegularAt(AT_FDCWD, native.c_str(), &before, O_NOATIME));
    if (!fd.IsOpen() && errno == EPERM)  // only the owner may ask that
        fd.Reset(Native::OpenRegularAt(AT_FDCWD, native.c_str(), &before));
    if (!fd.IsOpen()) {
        errno = Native::RuntimeErrno(errno);
        return -1;
    }
    const int result = ReadWhole(fd.Get(), buffer, size);
    const Native::ErrnoKeeper keeper;  // the read's
    struct stat after;
    if (fstat(fd.Get(), &after) == 0 && !SameTime(before.st_atim, after.st_atim)) {
        // A file system that ignores the open flag (network ones): put the time back, the
        // modification time untouched. Refused on another user's file.
        const timespec times[2] = {before.st_atim, {0, UTIME_OMIT}};
        futimens(fd.Get(), times);
    }
    return result;
}
