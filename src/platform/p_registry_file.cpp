// The registry store's files: read whole, and replaced whole under the root's lock.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/native.h"
#include "platform/p_fileMode.h"
#include "platform/p_fileReplace.h"
#include "platform/p_registry_shared.h"
#include "platform/w_registry.h"

namespace RegistryStore {

namespace {

bool ReadWhole(int fd, std::string* text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0 && errno != EINTR) return false;
        if (got > 0) text->append(buffer, size_t(got));
    }
}

// Holds the root's exclusive lock for its lifetime.
class StoreLock {
public:
    StoreLock(const std::string& file, mode_t mode) {
        // Never through a link planted in the store's folder, never on a FIFO or device.
        m_fd = open((file + ".lock").c_str(),
                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
        struct stat info;
        if (m_fd >= 0 && (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode))) {
            close(m_fd);
            m_fd = -1;
        }
        if (m_fd < 0) return;
        int result;
        do result = flock(m_fd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~StoreLock() {
        if (m_fd >= 0) close(m_fd);  // closing releases the lock
    }
    bool Held() const { return m_fd >= 0; }

private:
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    int m_fd;
};

}  // namespace

LONG Load(Root root, Tree* tree) {
    *tree = Tree();
    const std::string file = StoreFile(root);
    if (file.empty()) return ERROR_SUCCESS;
    struct stat info;
    const int fd = Native::OpenRegularAt(AT_FDCWD, file.c_str(), &info);
    if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
    std::string text;
    const bool read = ReadWhole(fd, &text);
    close(fd);
    if (!read) return ERROR_CANTREAD;
    return Tree::Parse(text, tree) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

LONG Update(Root root, const Edit& edit) {
    const std::string file = StoreFile(root);
    if (file.empty() || !CanWrite(root)) return ERROR_ACCESS_DENIED;
    const mode_t mode = FileMode(root);
    if (!Native::MakeFolders(file.substr(0, file.rfind('/')), FolderMode(root)))
        return ERROR_CANTWRITE;
    StoreLock lock(file, mode);
    if (!lock.Held()) return ERROR_CANTWRITE;
    Tree tree;
    const LONG loaded = Load(root, &tree);
    if (loaded != ERROR_SUCCESS) return loaded;
    bool changed = false;
    const LONG result = edit(tree, changed);
    if (result != ERROR_SUCCESS || !changed) return result;
    unsigned shortfall;
    return Native::ReplaceFile(file, tree.Serialize(), mode, &shortfall) ? ERROR_SUCCESS
                                                                         : ERROR_CANTWRITE;
}

}  // namespace RegistryStore
