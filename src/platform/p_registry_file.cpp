// The registry store's files: read whole, and replaced whole under the root's lock.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileMode.h"
#include "platform/p_fileReplace.h"
#include "platform/p_registry_shared.h"
#include "platform/w_registry.h"

namespace RegistryStore {

namespace {

// Holds the root's exclusive lock for its lifetime.
class StoreLock {
public:
    // The lock file name in the store's open folder: never through a link planted there, never a
    // FIFO or device.
    StoreLock(int folderFd, const std::string& name, mode_t mode)
        : m_fd(Native::OpenRegularOrMakeAt(folderFd, name.c_str(), O_RDWR | O_CREAT, mode)) {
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

// The store's folder, held open for as long as it is used.
class StoreFolder {
public:
    // Reached as the caller's own places are: root's through no link. createMode not 0: the
    // missing folders made with it.
    StoreFolder(const std::string& file, mode_t createMode)
        : m_name(file.substr(file.rfind('/') + 1)),
          m_fd(Native::OpenOwnFolder(file.substr(0, file.rfind('/')), createMode)) {}
    ~StoreFolder() {
        if (m_fd >= 0) close(m_fd);
    }
    int Fd() const { return m_fd; }
    const std::string& Name() const { return m_name; }

private:
    StoreFolder(const StoreFolder&) = delete;
    StoreFolder& operator=(const StoreFolder&) = delete;
    const std::string m_name;
    const int m_fd;
};

LONG LoadFrom(const StoreFolder& folder, Tree* tree) {
    *tree = Tree();
    struct stat info;
    const int fd =
        folder.Fd() < 0 ? -1 : Native::OpenRegularAt(folder.Fd(), folder.Name().c_str(), &info);
    if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
    std::string text;
    const bool read = Native::ReadRest(fd, std::string::npos, &text);
    close(fd);
    if (!read) return ERROR_CANTREAD;
    return Tree::Parse(text, tree) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

}  // namespace

LONG Load(Root root, Tree* tree) {
    *tree = Tree();
    const std::string file = StoreFile(root);
    if (file.empty()) return ERROR_SUCCESS;
    return LoadFrom(StoreFolder(file, 0), tree);
}

LONG Update(Root root, const Edit& edit) {
    const std::string file = StoreFile(root);
    if (file.empty() || !CanWrite(root)) return ERROR_ACCESS_DENIED;
    const mode_t mode = FileMode(root);
    // The lock, the store read and its replacement all in the one folder that was reached.
    const StoreFolder folder(file, FolderMode(root));
    if (folder.Fd() < 0) return ERROR_CANTWRITE;
    StoreLock lock(folder.Fd(), folder.Name() + ".lock", mode);
    if (!lock.Held()) return ERROR_CANTWRITE;
    Tree tree;
    const LONG loaded = LoadFrom(folder, &tree);
    if (loaded != ERROR_SUCCESS) return loaded;
    bool changed = false;
    const LONG result = edit(tree, changed);
    if (result != ERROR_SUCCESS || !changed) return result;
    unsigned shortfall;
    return Native::ReplaceFileAt(folder.Fd(), folder.Name(), tree.Serialize(), mode, &shortfall)
               ? ERROR_SUCCESS
               : ERROR_CANTWRITE;
}

}  // namespace RegistryStore
