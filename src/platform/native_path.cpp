// Windows paths to Linux paths: names split, and each found on the disk as Windows finds it,
// without regard to letter case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ext_fileName.h"
#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace {

bool NameExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsLink(int folderFd, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_LNK;
    struct stat st;
    return fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The entry of the open folder folderFd whose name equals name (UTF-8) without regard to case;
// the first in byte order when several do. Symbolic links are never taken: a differently spelled
// link is somebody else's name, not this one. False when none does or the folder cannot be read.
bool FindNoCase(int folderFd, const std::string& name, std::string* found) {
    Native::Descriptor fd(openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* d = fd.IsOpen() ? fdopendir(fd.Get()) : nullptr;
    if (!d) return false;
    fd.Release();  // the listing closes it
    bool any = false;
    while (const dirent* entry = readdir(d)) {
        if (!Native::SameNameNoCase(entry->d_name, name) || IsLink(dirfd(d), entry)) continue;
        if (!any || std::strcmp(entry->d_name, found->c_str()) < 0) *found = entry->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

bool FindNoCase(const std::string& dir, const std::string& name, std::string* found) {
    const Native::Descriptor fd(
        open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd.IsOpen() && FindNoCase(fd.Get(), name, found);
}

}  // namespace

namespace Native {

std::string Path(const char* windowsPath) {
    const ErrnoKeeper keeper;  // the looking around must not show in the caller's errno
    std::string win = windowsPath ? windowsPath : "";
    std::replace(win.begin(), win.end(), '\\', '/');
    const std::string written = FromWin1252(win.c_str());
    if (written.empty() || NameExists(written)) return written;

    // Components are matched and joined in UTF-8.
    std::string out = win[0] == '/' ? "/" : "";
    bool resolving = true;
    for (std::string_view component : PathComponents(win)) {
        if (component.empty()) continue;
        const std::string folder = out;
        if (!out.empty() && out.back() != '/') out += '/';
        const std::string base = out;
        const std::string name = FromWin1252(std::string(component).c_str());
        out += name;
        std::string match;
        if (resolving && !NameExists(out)) {
            resolving = FindNoCase(folder, name, &match);
            if (resolving) out = base + match;
        }
    }
    if (win.back() == '/' && out.back() != '/') out += '/';
    return out;
}

std::vector<std::string> LinuxComponents(const std::string& path) {
    std::vector<std::string> names;
    for (size_t start = 0; start <= path.size();) {
        const size_t end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        start = end + 1;
    }
    return names;
}

std::vector<std::string> WindowsComponents(const char* windowsPath) {
    std::string win = windowsPath ? windowsPath : "";
    std::replace(win.begin(), win.end(), '\\', '/');
    return LinuxComponents(FromWin1252(win.c_str()));
}

std::string EntryName(int folderFd, const std::string& name) {
    const ErrnoKeeper keeper;
    struct stat st;
    std::string found;
    if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        !FindNoCase(folderFd, name, &found))
        return name;
    return found;
}

std::string EntryOfName(int folderFd, const char* windowsName) {
    const std::vector<std::string> names = WindowsComponents(windowsName);
    return names.size() == 1 && names[0] != ".." ? EntryName(folderFd, names[0]) : "";
}

}  // namespace Native
