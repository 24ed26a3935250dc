#include "platform/ext_fileRead.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/native.h"

namespace {

// Reads until size bytes are in or the file ends; the count read, or -1.
ssize_t ReadUpTo(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, buffer + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += size_t(got);
    }
    return ssize_t(done);
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The read itself, on an open descriptor of a regular file.
int ReadWhole(int fd, void* buffer, size_t size) {
    const ssize_t got = ReadUpTo(fd, static_cast<char*>(buffer), size);
    char extra;
    const ssize_t more = got < 0 ? -1 : ReadUpTo(fd, &extra, 1);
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
    int fd = Native::OpenRegularAt(AT_FDCWD, native.c_str(), &before, O_NOATIME);
    if (fd < 0 && errno == EPERM)  // only the owner may ask that
        fd = Native::OpenRegularAt(AT_FDCWD, native.c_str(), &before);
    if (fd < 0) {
        errno = Native::RuntimeErrno(errno);
        return -1;
    }
    const int result = ReadWhole(fd, buffer, size);
    const int readErrno = errno;
    struct stat after;
    if (fstat(fd, &after) == 0 && !SameTime(before.st_atim, after.st_atim)) {
        // A file system that ignores the open flag (network ones): put the time back, the
        // modification time untouched. Refused on another user's file.
        const timespec times[2] = {before.st_atim, {0, UTIME_OMIT}};
        futimens(fd, times);
    }
    close(fd);
    errno = readErrno;
    return result;
}
