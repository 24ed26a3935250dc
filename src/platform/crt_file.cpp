// Buffered and unbuffered files, folders, file status and times of the runtime subset.
#include "platform/crt.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileMode.h"

namespace {

int Fail(int runtimeErrno) {
    errno = runtimeErrno;
    return -1;
}

// Opens path (Windows form) with POSIX flags as Native::OpenRegularOrMakeAt does: only regular
// files open, a folder gives EACCES as on Windows, and so does a link, a FIFO, device or socket,
// before any truncation. Programs that this one starts do not inherit the descriptor.
int OpenFile(const char* path, int flags, mode_t mode) {
    Native::Descriptor fd(
        Native::OpenRegularOrMakeAt(AT_FDCWD, Native::Path(path).c_str(), flags, mode));
    if (!fd.IsOpen()) return Fail(Native::RuntimeErrno(errno));
    // An empty file is not truncated: truncation to zero makes ext4 write the file out at its
    // close, on the caller's time, which a new file need not pay. The opener's O_NONBLOCK goes.
    struct stat st;
    if (fstat(fd.Get(), &st) == 0 &&
        ((flags & O_TRUNC) == 0 || st.st_size == 0 || ftruncate(fd.Get(), 0) == 0) &&
        fcntl(fd.Get(), F_SETFL, flags & O_APPEND) == 0)
        return fd.Release();
    return Fail(Native::RuntimeErrno(errno));
}

// Writes data with each LF as CR LF, in pieces of bounded size.
bool WriteText(int fd, const char* data, size_t size) {
    char chunk[8192];
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        if (used + 2 > sizeof(chunk)) {
            if (!Native::WriteAll(fd, chunk, used)) return false;
            used = 0;
        }
        if (data[i] == '\n') chunk[used++] = '\r';
        chunk[used++] = data[i];
    }
    return Native::WriteAll(fd, chunk, used);
}

// ---- Text-mode buffered streams: a cookie stream over the descriptor ----

struct TextStream {
    int fd;
    int pending;  // a byte read ahead after a final CR, or -1
};

// Reads up to size bytes with each CR LF turned into LF.
ssize_t ReadTextStream(void* cookie, char* buffer, size_t size) {
    TextStream* stream = static_cast<TextStream*>(cookie);
    if (size == 0) return 0;
    size_t total = 0;
    if (stream->pending >= 0) {
        buffer[total++] = char(stream->pending);
        stream->pending = -1;
    }
    if (total < size) {
        const ssize_t got = read(stream->fd, buffer + total, size - total);
        if (got < 0 && total == 0) return -1;
        if (got > 0) total += size_t(got);
    }
    size_t out = 0;
    for (size_t i = 0; i < total; ++i) {
        if (buffer[i] == '\r' && i + 1 < total && buffer[i + 1] == '\n') continue;
        buffer[out++] = buffer[i];
    }
    if (out > 0 && buffer[out - 1] == '\r') {
        char next;
        if (read(stream->fd, &next, 1) == 1) {
            if (next == '\n')
                buffer[out - 1] = '\n';
            else
                stream->pending = static_cast<unsigned char>(next);
        }
    }
    return ssize_t(out);
}

ssize_t WriteTextStream(void* cookie, const char* buffer, size_t size) {
    // A cookie stream reports a failed write by writing fewer bytes than asked.
    return WriteText(static_cast<TextStream*>(cookie)->fd, buffer, size) ? ssize_t(size) : 0;
}

int SeekTextStream(void* cookie, off64_t* position, int whence) {
    TextStream* stream = static_cast<TextStream*>(cookie);
    off64_t offset = *position;
    if (stream->pending >= 0 && whence == SEEK_CUR) --offset;  // the byte read ahead
    const off64_t result = lseek64(stream->fd, offset, whence);
    if (result < 0) return -1;
    stream->pending = -1;
    *position = result;
    return 0;
}

int CloseTextStream(void* cookie) {
    TextStream* stream = static_cast<TextStream*>(cookie);
    const int result = close(stream->fd);
    delete stream;
    return result;
}

FILE* OpenTextStream(int fd, const char* posixMode) {
    const cookie_io_functions_t functions = {ReadTextStream, WriteTextStream, SeekTextStream,
                                             CloseTextStream};
    TextStream* stream = new TextStream{fd, -1};
    FILE* file = fopencookie(stream, posixMode, functions);
    if (!file) {
        delete stream;
        return nullptr;
    }
    // Unbuffered, so that ftell counts the bytes on disk, CRs included, as the runtime does.
    setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// Parses a runtime mode string into open flags, text or binary, and the stdio mode.
bool ParseMode(const char* mode, int* flags, bool* text, std::string* posixMode) {
    if (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a') return false;
    bool update = false;
    *text = true;
    for (const char* p = mode + 1; *p; ++p) {
        if (*p == '+')
            update = true;
        else if (*p == 'b')
            *text = false;
        else if (*p == 't')
            *text = true;
        else
            return false;
    }
    const int access = update ? O_RDWR : (mode[0] == 'r' ? O_RDONLY : O_WRONLY);
    switch (mode[0]) {
        case 'r': *flags = access; break;
        case 'w': *flags = access | O_CREAT | O_TRUNC; break;
        default: *flags = access | O_CREAT | O_APPEND; break;
    }
    *posixMode = std::string(1, mode[0]) + (update ? "+" : "");
    return true;
}

// Descriptors opened by _open in text mode (function-local: ready for static initialisers).
std::mutex g_textLock;

std::unordered_set<int>& TextDescriptors() {
    static std::unordered_set<int> descriptors;
    return descriptors;
}

bool IsTextDescriptor(int fd) {
    std::lock_guard<std::mutex> lock(g_textLock);
    return TextDescriptors().count(fd) != 0;
}

}  // namespace

FILE* _fsopen(const char* path, const char* mode, int shflag) {
    int flags;
    bool text;
    std::string posixMode;
    if (!path || !mode || shflag != _SH_DENYNO || !ParseMode(mode, &flags, &text, &posixMode)) {
        errno = EINVAL;
        return nullptr;
    }
    Native::Descriptor fd(OpenFile(path, flags, 0644));
    if (!fd.IsOpen()) return nullptr;
    FILE* file =
        text ? OpenTextStream(fd.Get(), posixMode.c_str()) : fdopen(fd.Get(), posixMode.c_str());
    if (file)
        fd.Release();  // the stream closes it
    else
        errno = Native::RuntimeErrno(errno);
    return file;
}

int _unlink(const char* path) {
    if (!path) return Fail(EINVAL);
    if (unlink(Native::Path(path).c_str()) != 0) return Fail(Native::RuntimeErrno(errno));
    return 0;
}

int _open(const char* path, int flags, int pmode) {
    static const int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
    if (!path || (flags & 3) == 3) return Fail(EINVAL);
    int posixFlags = kAccess[flags & 3];
    if (flags & _O_APPEND) posixFlags |= O_APPEND;
    if (flags & _O_CREAT) posixFlags |= O_CREAT;
    if (flags & _O_TRUNC) posixFlags |= O_TRUNC;
    if (flags & _O_EXCL) posixFlags |= O_EXCL;
    const int fd = OpenFile(path, posixFlags, (pmode & _S_IWRITE) ? 0644 : 0444);
    if (fd >= 0 && !(flags & _O_BINARY)) {
        std::lock_guard<std::mutex> lock(g_textLock);
        TextDescriptors().insert(fd);
    }
    return fd;
}

int _write(int fd, const void* buffer, unsigned int count) {
    if (!buffer && count > 0) return Fail(EINVAL);
    const char* data = static_cast<const char*>(buffer);
    const bool ok =
        IsTextDescriptor(fd) ? WriteText(fd, data, count) : Native::WriteAll(fd, data, count);
    return ok ? int(count) : Fail(Native::RuntimeErrno(errno));
}

long _lseek(int fd, long offset, int origin) {
    const off_t result = lseek(fd, offset, origin);
    return result < 0 ? Fail(Native::RuntimeErrno(errno)) : long(result);
}

long _tell(int fd) {
    return _lseek(fd, 0, SEEK_CUR);
}

int _close(int fd) {
    {
        std::lock_guard<std::mutex> lock(g_textLock);
        TextDescriptors().erase(fd);
    }
    return close(fd) == 0 ? 0 : Fail(EBADF);
}

int _commit(int fd) {
    return fsync(fd) == 0 ? 0 : Fail(Native::RuntimeErrno(errno));
}

int _getpid() {
    return int(getpid());
}

int _mkdir(const char* dirname) {
    if (!dirname) return Fail(EINVAL);
    return Native::MakeFolder(Native::Path(dirname), Native::CreatedMode(0755)) == 0
               ? 0
               : Fail(Native::RuntimeErrno(errno));
}

int _stat(const char* path, struct _stat* buffer) {
    if (!path || !buffer) return Fail(EINVAL);
    struct stat st;
    if (stat(Native::Path(path).c_str(), &st) != 0) return Fail(Native::RuntimeErrno(errno));
    *buffer = {};
    buffer->st_dev = unsigned(st.st_dev);
    buffer->st_ino = static_cast<unsigned short>(st.st_ino);
    // The file-type and permission bits have the same values on both systems.
    buffer->st_mode = static_cast<unsigned short>(st.st_mode & (S_IFMT | 0777));
    buffer->st_nlink = static_cast<short>(st.st_nlink);
    buffer->st_uid = static_cast<short>(st.st_uid);
    buffer->st_gid = static_cast<short>(st.st_gid);
    buffer->st_rdev = unsigned(st.st_rdev);
    buffer->st_size = long(st.st_size);
    buffer->st_atime = st.st_atim.tv_sec;
    buffer->st_mtime = st.st_mtim.tv_sec;
    buffer->st_ctime = st.st_ctim.tv_sec;
    return 0;
}

int _utime(const char* path, struct _utimbuf* times) {
    if (!path) return Fail(EINVAL);
    struct timespec spec[2];
    if (times) {
        spec[0] = {times->actime, 0};
        spec[1] = {times->modtime, 0};
    }
    if (utimensat(AT_FDCWD, Native::Path(path).c_str(), times ? spec : nullptr,
                  AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(Native::RuntimeErrno(errno));
    return 0;
}
