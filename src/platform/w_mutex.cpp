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

// The folder of the lock files, opened, its path in path: ~/.cache/rivareda/locks, made on first
// use. It depends on no variable but HOME (XDG_RUNTIME_DIR and XDG_CACHE_HOME differ between a
// desktop session and a shell after su, sudo -u or ssh), so that every run of one user meets the
// same lock. Anything else standing there (a link, a file, a folder of another user or with
// wider rights) is refused: ERROR_ACCESS_DENIED; so is a cache or program folder of another user,
// where nothing is made. -1 with the last-error code and the fault set.
int OpenLockFolder(std::string* path) {
    const std::string home = Native::HomeFolder();
    if (home.empty()) return Refuse(ERROR_PATH_NOT_FOUND, "");
    // Reached as the caller's own places are: root's home through no link, by root's rule.
    const Native::Descriptor homeFd(Native::OpenOwnFolder(home, 0));
    if (!homeFd.IsOpen()) return Refuse(ERROR_PATH_NOT_FOUND, home);
    // Each step below it this user's, made private where missing.
    Native::WalkPlan plan;
    plan.createMode = 0700;
    plan.ownSteps = true;
    Native::WalkFault fault;
    *path = home + "/.cache/rivareda/locks";
    Native::Descriptor fd(
        Native::WalkFolders(homeFd.Get(), home, {".cache", "rivareda", "locks"}, plan, &fault));
    if (!fd.IsOpen())
        return Refuse(
            fault.fault == Native::StepFault::kMissing ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED,
            fault.step);
    if (Native::OwnFolderMode(fd.Get()) != 0700) return Refuse(ERROR_ACCESS_DENIED, *path);
    return fd.Release();
}

// The last-error code for a lock file that could not be opened with errno error in the open
// folder folder: a symbolic link is refused (never followed), anything else that is no regular
// file cannot serve as a mutex.
DWORD OpenError(int folder, const std::string& file, int error) {
    struct stat st;
    if (error == EACCES && fstatat(folder, file.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return S_ISLNK(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    if (error == ENOENT || error == ENOTDIR) return ERROR_PATH_NOT_FOUND;
    return Native::LastErrorFromErrno(error);
}

// Opens the lock file of name (creating it when create is true) through the one opener; -1 with
// the last-error code set.
int OpenLockFile(const char* name, bool create) {
    t_fault.clear();
    const std::string file = LockFileName(name);
    if (file.empty()) return -1;
    std::string path;
    const Native::Descriptor folder(OpenLockFolder(&path));
    if (!folder.IsOpen()) return -1;
    const int fd = Native::OpenRegularOrMakeAt(folder.Get(), file.c_str(),
                                               create ? O_RDONLY | O_CREAT : O_RDONLY, 0600);
    if (fd >= 0) return fd;
    const DWORD code =
        !create && errno == ENOENT ? ERROR_FILE_NOT_FOUND : OpenError(folder.Get(), file, errno);
    return Refuse(code, code == ERROR_ACCESS_DENIED ? path + "/" + file : "");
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
