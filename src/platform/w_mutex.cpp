#include "platform/w_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/ext_lockFolder.h"
#include "platform/native.h"
#include "platform/p_descriptor.h"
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

// The lock file's name for a mutex name, or "" with the last-error code set.
std::string LockFileName(const char* name) {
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
    return encoded;
}

// The place the user has to mend after this thread's last failure (UTF-8), for LastLockFault.
thread_local std::string t_fault;
thread_local std::string t_faultText;

int Refuse(DWORD error, const std::string& fault) {
    t_fault = fault;
    SetLastError(error);
    return -1;
}

// One step on the way from the home to the own lock folder: name below parent, made when
// missing, opened, never through a link. It must be a folder of this user; the last one also
// private. Else -1 with the last-error code set and the step's path as the fault.
int OpenOwnStep(int parent, const std::string& name, const std::string& path, bool last) {
    const bool made = mkdirat(parent, name.c_str(), 0700) == 0;
    const int fd = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Refuse(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED, path);
    if (made && last) fchmod(fd, 0700);  // the umask may have narrowed it
    const int mode = Native::OwnFolderMode(fd);
    if (mode < 0 || (last && mode != 0700)) {
        close(fd);
        return Refuse(ERROR_ACCESS_DENIED, path);
    }
    return fd;
}

// The folder of the lock files, opened, its path in path: ~/.cache/rivareda/locks, made on first
// use. It depends on no variable but HOME (XDG_RUNTIME_DIR and XDG_CACHE_HOME differ between a
// desktop session and a shell after su, sudo -u or ssh), so that every run of one user meets the
// same lock. Anything else standing there (a link, a file, a folder of another user or with
// wider rights) is refused: ERROR_ACCESS_DENIED; so is a cache or program folder of another user,
// where nothing is made. -1 with the last-error code and the fault set.
int OpenLockFolder(std::string* path) {
    const std::string home = Native::HomeFolder();
    if (home.empty()) return Refuse(ERROR_PATH_NOT_FOUND, "");
    *path = home;
    // Reached as the caller's own places are: root's home through no link.
    int fd = Native::OpenOwnFolder(home, 0);
    if (fd < 0) return Refuse(ERROR_PATH_NOT_FOUND, home);
    const char* const steps[] = {".cache", "rivareda", "locks"};
    for (int i = 0; i < 3 && fd >= 0; ++i) {
        *path += std::string("/") + steps[i];
        const int parent = fd;
        fd = OpenOwnStep(parent, steps[i], *path, i == 2);
        close(parent);
    }
    return fd;
}

DWORD OpenError(int error) {
    if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    if (error == ELOOP) return ERROR_ACCESS_DENIED;  // a symbolic link is never followed
    if (error == EISDIR) return ERROR_INVALID_HANDLE;
    return Native::LastErrorFromErrno(error);
}

// Opens the lock file of name (creating it when create is true); -1 with the last-error code
// set. A name taken by anything but a plain file cannot serve as a mutex.
int OpenLockFile(const char* name, bool create) {
    t_fault.clear();
    const std::string file = LockFileName(name);
    if (file.empty()) return -1;
    std::string path;
    const int folder = OpenLockFolder(&path);
    if (folder < 0) return -1;
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    const int fd = openat(folder, file.c_str(), create ? flags | O_CREAT : flags, 0600);
    const int error = errno;
    const Native::Descriptor held(folder);
    if (fd < 0) {
        const DWORD code = !create && error == ENOENT ? ERROR_FILE_NOT_FOUND : OpenError(error);
        return Refuse(code, code == ERROR_ACCESS_DENIED ? path + "/" + file : "");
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
    const int fd = OpenLockFile(name, true);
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
    const int fd = OpenLockFile(name, false);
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

const char* LastLockFault() {
    t_faultText = Native::ToWin1252Lossy(t_fault);
    return t_faultText.c_str();
}
