// Open descriptors and errno, for the files of src/platform: a descriptor that closes itself,
// errno kept across the cleanup after a failure, and reads and writes that go on until done.
#pragma once

#include <errno.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace Native {

// Puts errno back, when it goes, as it was when it was made: the cleanup after a failure must not
// hide the failure's cause, nor a look around show in the caller's errno.
class ErrnoKeeper {
public:
    ErrnoKeeper() = default;
    ~ErrnoKeeper() { errno = m_saved; }
    ErrnoKeeper(const ErrnoKeeper&) = delete;
    ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

private:
    const int m_saved = errno;
};

// An open descriptor, closed when it goes, errno kept; -1 holds none.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : m_fd(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Hands the descriptor over to the caller, who closes it; none is held then.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes the one held and holds fd (-1: none).
    void Reset(int fd = -1) {
        if (m_fd >= 0) {
            const ErrnoKeeper keeper;
            close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

// Writes the size bytes of data to fd, however many writes that takes; false with errno.
bool WriteAll(int fd, const void* data, size_t size);
// Reads from fd until size bytes are in or the file ends: at offset at, or at the file's position
// where at is -1. The count read, or -1 with errno.
ssize_t ReadFull(int fd, void* buffer, size_t size, off_t at = -1);
// Appends the rest of the open file fd to *bytes: true at its end; false with errno (EFBIG: more
// than limit bytes would be appended; the read's own).
bool ReadRest(int fd, size_t limit, std::string* bytes);

}  // namespace Native
