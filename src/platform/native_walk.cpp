// Folders walked to one step at a time, relative to the one before, never through a link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileMode.h"

namespace Native {

int OpenFolderBelow(int folderFd, const std::vector<std::string>& names, mode_t createMode) {
    // The steps on the way need only be passed through, not read: O_PATH.
    Descriptor fd(openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& name : names) {
        if (!fd.IsOpen()) return -1;
        const std::string entry = EntryName(fd.Get(), name);
        int next = -1;
        if (name == "..")
            errno = EPERM;
        else if (createMode == 0 || MakeFolderAt(fd.Get(), entry, createMode) == 0 ||
                 errno == EEXIST)
            next = openat(fd.Get(), entry.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        fd.Reset(next);
    }
    if (!fd.IsOpen()) return -1;
    // The folder itself is read (listed, synced), unless only its owner may.
    const int readable = openat(fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return readable >= 0 ? readable : fd.Release();
}

int OpenFolderNoLinks(const std::string& path, mode_t createMode) {
    if (path.empty() || path[0] != '/') {
        errno = ENOENT;
        return -1;
    }
    const Descriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return root.IsOpen() ? OpenFolderBelow(root.Get(), LinuxComponents(path), createMode) : -1;
}

std::string RealPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    return error ? path : real.string();
}

int OpenOwnFolder(const std::string& path, mode_t createMode) {
    return OpenFolderNoLinks(geteuid() == 0 ? path : RealPath(path), createMode);
}

}  // namespace Native
