// Windows paths to Linux paths: names split, and each found on the disk as Windows finds it,
// without regard to letter case.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ext_fileName.h"
#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_folderNames.h"

namespace {

bool NameExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of the folder dir (a Linux path; "": the current one) equal to name (UTF-8) without
// regard to case, as FolderNames finds it. False when none is or the folder cannot be read.
bool FindNoCase(const std::string& dir, const std::string& name, std::string* found) {
    const Native::Descriptor fd(
        open(dir.empty() ? "." : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    *found = fd.IsOpen() ? Native::FolderNames::FindNoCaseIn(fd.Get(), name) : "";
    return !found->empty();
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
    if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return name;
    const std::string found = FolderNames::FindNoCaseIn(folderFd, name);
    return found.empty() ? name : found;
}

std::string EntryOfName(int folderFd, const char* windowsName) {
    const std::vector<std::string> names = WindowsComponents(windowsName);
    return names.size() == 1 && names[0] != ".." ? EntryName(folderFd, names[0]) : "";
}

}  // namespace Native
