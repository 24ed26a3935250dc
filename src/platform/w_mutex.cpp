#include "platform/w_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/native.h"
#include "platform/w_process.h"

namespace {

// A creator that finds the file locked retries this often, 1 ms apart, while the lock it meets
// is only another caller's short probe (see CreateNamed).
const int kCreateAttempts = 200;

class MutexObject : public Native::KernelObject {
public:
    MutexObject(int fd, bool owned) : m_fd(fd), m_owned(owned) {}
    ~MutexObject() override {
        if (m_fd >= 0) close(m_fd);
    }
    MutexObject(const MutexObject&) = delete;
    MutexObject& operator=(const MutexObject&) = delete;

    bool Release() {
        if (!m_owned) return false;
        m_owned = false;
        return true;
    }

private:
    int m_fd;  // the lock file; -1 for a mutex without a name
    bool m_owned;
};

HANDLE NewHandle(int fd, bool owned) {
    return Native::AddHandle(std::unique_ptr<Native::KernelObject>(new MutexObject(fd, owned)));
}

// The lock file of a name, or "" with the last-error code set.
std::string LockFilePath(const char* name) {
    std::string encoded;
    for (const char* p = name; *p != 0; ++p) {
        if (*p == '/' || *p == '\\' || *p == '%') {
            char escape[4];
            std::snprintf(escape, sizeof(escape), "%%%02X", static_cast<unsigned char>(*p));
            encoded += escape;
        } else {
            encoded += *p;
        }
    }
    encoded = Native::FromWin1252(encoded.c_str());
    if (encoded.size() > NAME_MAX) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return "";
    }
    const char* folder = std::getenv("XDG_RUNTIME_DIR");
    if (folder == NULL || folder[0] != '/') folder = "/tmp";
    return std::string(folder) + "/" + encoded;
}

DWORD OpenError(int error) {
    if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    if (error == ELOOP) return ERROR_ACCESS_DENIED;  // a symbolic link is never followed
    if (error == EISDIR) return ERROR_INVALID_HANDLE;
    return Native::LastErrorFromErrno(error);
}

// Opens the lock file (creating it when create is true); -1 with the last-error code set. A
// name taken by anything but a plain file cannot serve as a mutex.
int OpenLockFile(const std::string& path, bool create) {
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = open(path.c_str(), create ? flags | O_CREAT : flags, 0644);
    // Where another user's file may not be opened for creation (protected /tmp), it still may
    // be opened as it is.
    if (fd < 0 && create && errno == EACCES) fd = open(path.c_str(), flags);
    if (fd < 0) {
        SetLastError(!create && errno == ENOENT ? ERROR_FILE_NOT_FOUND : OpenError(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetLastError(ERROR_INVALID_HANDLE);
        return -1;
    }
    return fd;
}

// True when another handle holds the lock that makes the mutex exist. The probe takes a shared
// lock for an instant, which a creator tells apart from a creator's exclusive one.
bool IsHeldElsewhere(int fd) {
    if (flock(fd, LOCK_SH | LOCK_NB) != 0) return true;
    flock(fd, LOCK_UN);
    return false;
}

HANDLE CreateNamed(const char* name, bool initialOwner) {
    const std::string path = LockFilePath(name);
    if (path.empty()) return NULL;
    const int fd = OpenLockFile(path, true);
    if (fd < 0) return NULL;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            SetLastError(ERROR_SUCCESS);
            return NewHandle(fd, initialOwner);
        }
        if (IsHeldElsewhere(fd)) {
            SetLastError(ERROR_ALREADY_EXISTS);
            return NewHandle(fd, false);
        }
        Sleep(1);  // only probes were in the way
    }
    close(fd);
    SetLastError(ERROR_SHARING_VIOLATION);
    return NULL;
}

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    if (name == NULL || name[0] == 0) {
        SetLastError(ERROR_SUCCESS);
        return NewHandle(-1, initialOwner != FALSE);
    }
    return CreateNamed(name, initialOwner != FALSE);
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name) {
    if (name == NULL || name[0] == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return NULL;
    }
    const std::string path = LockFilePath(name);
    if (path.empty()) return NULL;
    const int fd = OpenLockFile(path, false);
    if (fd < 0) return NULL;
    if (!IsHeldElsewhere(fd)) {
        close(fd);
        SetLastError(ERROR_FILE_NOT_FOUND);
        return NULL;
    }
    return NewHandle(fd, false);
}

BOOL ReleaseMutex(HANDLE mutex) {
    MutexObject* object = Native::FindHandleOf<MutexObject>(mutex);
    if (object == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->Release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}
