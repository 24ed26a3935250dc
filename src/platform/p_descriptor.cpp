/*
 * Loops around read and write until a whole buffer has moved, retrying calls that a signal
 * interrupted (EINTR); ReadRest reads a file in chunks through ReadFull, within a size limit.
 */
#include "platform/p_descriptor.h"

namespace Native {

bool WriteAll(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t put = write(fd, bytes + done, size - done);
        if (put < 0 && errno != EINTR) return false;
        if (put > 0) done += size_t(put);
    }
    return true;
}

ssize_t ReadFull(int fd, void* buffer, size_t size, off_t at) {
    char* bytes = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = at < 0 ? read(fd, bytes + done, size - done)
                                   : pread(fd, bytes + done, size - done, at + off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // A zero-byte read means end of file, so the count returned can be below size.
        if (got == 0) break;
        done += size_t(got);
    }
    return ssize_t(done);
}

bool ReadRest(int fd, size_t limit, std::string* bytes) {
    char buffer[65536];
    for (size_t added = 0;;) {
        const ssize_t got = ReadFull(fd, buffer, sizeof buffer);
        if (got < 0) return false;
        added += size_t(got);
        // The check comes before appending, so a failure leaves only the earlier chunks in *bytes.
        if (added > limit) {
            errno = EFBIG;
            return false;
        }
        bytes->append(buffer, size_t(got));
        // A short chunk means the end was reached; a full one reads again and may end on a
        // zero-byte chunk.
        if (size_t(got) < sizeof buffer) return true;
    }
}

}  // namespace Native
