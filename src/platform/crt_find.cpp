// Folder search of the runtime subset: the whole folder is read and matched at _findfirst.
#include "platform/crt.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace {

struct Search {
    std::vector<_finddata_t> matches;
    size_t next;
};

// Open searches by handle (function-local: ready for static initialisers).
std::mutex g_searchLock;
intptr_t g_nextHandle = 1;

std::map<intptr_t, Search>& Searches() {
    static std::map<intptr_t, Search> searches;
    return searches;
}

// Wildcard match without regard to case: '*' any run of characters, '?' one character.
bool Matches(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' ||
                   (*pattern && Native::UpperWin1252(*pattern) == Native::UpperWin1252(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// As on Windows, a pattern ending in ".*" also matches a name without that dot.
bool MatchesSpec(const std::string& pattern, const std::string& name) {
    if (Matches(pattern.c_str(), name.c_str())) return true;
    const size_t n = pattern.size();
    return n >= 2 && pattern.compare(n - 2, 2, ".*") == 0 &&
           Matches(pattern.substr(0, n - 2).c_str(), name.c_str());
}

unsigned Attributes(const std::string& name, const struct stat& st) {
    unsigned attrib;
    if (S_ISDIR(st.st_mode)) {
        attrib = _A_SUBDIR;
    } else if (S_ISREG(st.st_mode)) {
        attrib = _A_ARCH;
        if (!(st.st_mode & S_IWUSR)) attrib |= _A_RDONLY;
    } else {
        attrib = _A_SYSTEM;
    }
    if (name[0] == '.' && name != "." && name != "..") attrib |= _A_HIDDEN;
    return attrib;
}

// The entry nativeName of the open folder folderFd, as name: what a link leads to, or the link
// itself where it leads nowhere.
_finddata_t MakeEntry(int folderFd, const char* nativeName, const std::string& name) {
    struct stat st;
    if (fstatat(folderFd, nativeName, &st, 0) != 0 &&
        fstatat(folderFd, nativeName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        st = {};
    _finddata_t entry = {};
    entry.attrib = Attributes(name, st);
    entry.time_create = st.st_ctim.tv_sec;
    entry.time_access = st.st_atim.tv_sec;
    entry.time_write = st.st_mtim.tv_sec;
    entry.size = S_ISDIR(st.st_mode) ? 0 : _fsize_t(st.st_size);
    std::memcpy(entry.name, name.c_str(), name.size());
    return entry;
}

// "." and ".." first, then by name without regard to case, then by the bytes.
std::string SortKey(const char* name) {
    std::string key(1, std::strcmp(name, ".") == 0    ? '0'
                       : std::strcmp(name, "..") == 0 ? '1'
                                                      : '2');
    for (const char* p = name; *p; ++p) key += char(Native::UpperWin1252(*p));
    return key + '\0' + name;
}

bool ComesBefore(const _finddata_t& a, const _finddata_t& b) {
    return SortKey(a.name) < SortKey(b.name);
}

std::vector<_finddata_t> FindMatches(const char* filespec) {
    const std::string spec(filespec);
    const size_t cut = spec.find_last_of("\\/");
    const std::string folder = cut == std::string::npos ? "" : spec.substr(0, cut + 1);
    const std::string pattern = cut == std::string::npos ? spec : spec.substr(cut + 1);
    std::vector<_finddata_t> matches;
    if (pattern.empty()) return matches;
    std::string nativeFolder = Native::Path(folder.c_str());
    if (nativeFolder.empty()) nativeFolder = ".";
    // Each entry is looked at in the folder that was listed, whatever is renamed meanwhile.
    Native::Descriptor fd(open(nativeFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* d = fd.IsOpen() ? fdopendir(fd.Get()) : nullptr;
    if (!d) return matches;
    fd.Release();  // the listing closes it
    std::string name;
    while (const dirent* entry = readdir(d)) {
        // A name whose escapes do not fit the entry is left out rather than cut into another.
        if (Native::ToWin1252Escaped(entry->d_name, &name) &&
            name.size() < sizeof(_finddata_t::name) && MatchesSpec(pattern, name))
            matches.push_back(MakeEntry(dirfd(d), entry->d_name, name));
    }
    closedir(d);
    std::sort(matches.begin(), matches.end(), ComesBefore);
    return matches;
}

}  // namespace

intptr_t _findfirst(const char* filespec, struct _finddata_t* fileinfo) {
    if (!filespec || !fileinfo) {
        errno = EINVAL;
        return -1;
    }
    std::vector<_finddata_t> matches = FindMatches(filespec);
    if (matches.empty()) {
        errno = ENOENT;
        return -1;
    }
    *fileinfo = matches[0];
    std::lock_guard<std::mutex> lock(g_searchLock);
    const intptr_t handle = g_nextHandle++;
    Searches()[handle] = Search{std::move(matches), 1};
    return handle;
}

int _findnext(intptr_t handle, struct _finddata_t* fileinfo) {
    std::lock_guard<std::mutex> lock(g_searchLock);
    const auto it = Searches().find(handle);
    if (it == Searches().end() || !fileinfo) {
        errno = EINVAL;
        return -1;
    }
    Search& search = it->second;
    if (search.next >= search.matches.size()) {
        errno = ENOENT;
        return -1;
    }
    *fileinfo = search.matches[search.next++];
    return 0;
}

int _findclose(intptr_t handle) {
    std::lock_guard<std::mutex> lock(g_searchLock);
    if (Searches().erase(handle) == 0) {
        errno = ENOENT;
        return -1;
    }
    return 0;
}
