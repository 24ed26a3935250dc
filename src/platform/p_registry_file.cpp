// The registry store's files: read whole, and replaced whole under the root's lock.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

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

bool WriteWhole(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno != EINTR) return false;
        if (put > 0) done += size_t(put);
    }
    return true;
}

// The temporary files of ReplaceFile: hidden, the store's name, a marker nobody gives a copy of
// the store, and six letters or digits. Every other name beside the store (a backup, a user's
// copy) is left alone.
const char kTemporaryMarker[] = ".riv-temp-";
const char kTemporaryUnique[] = "XXXXXX";

std::string TemporaryPrefix(const std::string& storeName) {
    return "." + storeName + kTemporaryMarker;
}

bool IsTemporaryOf(const std::string& storeName, const std::string& name) {
    const std::string prefix = TemporaryPrefix(storeName);
    if (name.size() != prefix.size() + sizeof kTemporaryUnique - 1 || !StartsWith(name, prefix))
        return false;
    const char kLettersAndDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    return name.find_first_not_of(kLettersAndDigits, prefix.size()) == std::string::npos;
}

// Removes the temporary files a writer killed before its rename left beside path. Called under
// the lock, which every writer holds from its temporary file's creation to its rename, so each
// one found is stale.
void RemoveStaleTemporaries(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    const std::string storeName = path.substr(slash + 1);
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return;
    while (const dirent* entry = readdir(listing)) {
        if (IsTemporaryOf(storeName, entry->d_name)) unlinkat(dirfd(listing), entry->d_name, 0);
    }
    closedir(listing);
}

// Writes text to a new file beside path and renames it over path.
LONG ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    const size_t slash = path.rfind('/');
    std::string temporary =
        path.substr(0, slash + 1) + TemporaryPrefix(path.substr(slash + 1)) + kTemporaryUnique;
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return ERROR_CANTWRITE;
    const bool written = fchmod(fd, mode) == 0 && WriteWhole(fd, text) && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    const int folderFd =
        open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);  // makes the rename itself durable; the data is safe either way
        close(folderFd);
    }
    return ERROR_SUCCESS;
}

// Holds the root's exclusive lock for its lifetime.
class StoreLock {
public:
    StoreLock(const std::string& file, mode_t mode) {
        m_fd = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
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
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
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
    if (!MakeFolders(file.substr(0, file.rfind('/')), FolderMode(root))) return ERROR_CANTWRITE;
    StoreLock lock(file, mode);
    if (!lock.Held()) return ERROR_CANTWRITE;
    RemoveStaleTemporaries(file);
    Tree tree;
    const LONG loaded = Load(root, &tree);
    if (loaded != ERROR_SUCCESS) return loaded;
    bool changed = false;
    const LONG result = edit(tree, changed);
    if (result != ERROR_SUCCESS || !changed) return result;
    return ReplaceFile(file, tree.Serialize(), mode);
}

}  // namespace RegistryStore
