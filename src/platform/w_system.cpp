// System queries: the user's language, the Windows version, the free disk space and whether a
// folder is empty; a name's attributes and renaming in one step.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/native.h"
#include "platform/w_base.h"

namespace {

struct LanguageEntry {
    const char* locale;  // language, or language_TERRITORY
    LANGID id;
};

const LanguageEntry kLanguages[] = {
    {"de_DE", 0x0407}, {"de_CH", 0x0807}, {"de_AT", 0x0C07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
    {"de", 0x0007},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"it_IT", 0x0410}, {"fr_FR", 0x040C},
};
const LANGID kDefaultLanguage = 0x0409;

// The locale name that decides the messages' language, as POSIX chooses it.
std::string MessagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) return value;
    }
    return "";
}

// The parent of a Linux path ("a/b" -> "a", "/a" -> "/", "a" -> "."); "" when there is none.
std::string Parent(const std::string& path) {
    const size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return "";  // the root itself
    const size_t cut = path.find_last_of('/', end);
    if (cut == std::string::npos) return path == "." ? "" : ".";
    const size_t parentEnd = path.find_last_not_of('/', cut);
    return parentEnd == std::string::npos ? "/" : path.substr(0, parentEnd + 1);
}

void Store(PULARGE_INTEGER out, ULONGLONG value) {
    if (out) out->QuadPart = value;
}

// A count past a DWORD's range reads as the largest.
void StoreWord(LPDWORD out, ULONGLONG value) {
    if (out) *out = value > 0xFFFFFFFFull ? 0xFFFFFFFFul : DWORD(value);
}

// fs := the file system of directoryName (NULL: the current folder) or its nearest existing
// ancestor; false with the last error set, for an empty name too.
bool MeasureFileSystem(LPCSTR directoryName, struct statvfs* fs) {
    if (directoryName && !*directoryName) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    std::string path = directoryName ? Native::Path(directoryName) : ".";
    while (statvfs(path.c_str(), fs) != 0) {
        const int error = errno;
        const std::string parent = Parent(path);
        if ((error != ENOENT && error != ENOTDIR) || parent.empty()) {
            SetLastError(error == ENOENT ? ERROR_PATH_NOT_FOUND
                                         : Native::LastErrorFromErrno(error));
            return false;
        }
        path = parent;
    }
    return true;
}

// The free blocks the caller may write: root also those the file system keeps for root.
ULONGLONG CallersFreeBlocks(const struct statvfs& fs) {
    return geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
}

}  // namespace

LANGID GetUserDefaultLangID() {
    // "de_DE.UTF-8@euro" -> "de_DE": the encoding and the modifier do not matter.
    std::string locale = MessagesLocale();
    locale = locale.substr(0, locale.find_first_of(".@"));
    for (const LanguageEntry& entry : kLanguages)
        if (locale == entry.locale) return entry.id;
    // A territory without an id of its own still speaks its language.
    const std::string language = locale.substr(0, locale.find('_')) + "_";
    for (const LanguageEntry& entry : kLanguages)
        if (std::string(entry.locale).compare(0, language.size(), language) == 0)
            return PRIMARYLANGID(entry.id);
    return kDefaultLanguage;
}

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    if (!info || (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA) &&
                  info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // What Windows reports to a program that declares no newer version: 6.2, build 9200.
    info->dwMajorVersion = 6;
    info->dwMinorVersion = 2;
    info->dwBuildNumber = 9200;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof(info->szCSDVersion));
    if (info->dwOSVersionInfoSize == sizeof(OSVERSIONINFOEXA)) {
        OSVERSIONINFOEXA* extended = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        extended->wServicePackMajor = 0;
        extended->wServicePackMinor = 0;
        extended->wSuiteMask = 0;
        extended->wProductType = VER_NT_WORKSTATION;
        extended->wReserved = 0;
    }
    return TRUE;
}

BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes,
                         PULARGE_INTEGER totalNumberOfFreeBytes) {
    struct statvfs fs;
    if (!MeasureFileSystem(directoryName, &fs)) return FALSE;
    const ULONGLONG fragment = fs.f_frsize;
    Store(freeBytesAvailableToCaller, CallersFreeBlocks(fs) * fragment);
    Store(totalNumberOfBytes, ULONGLONG(fs.f_blocks) * fragment);
    Store(totalNumberOfFreeBytes, ULONGLONG(fs.f_bfree) * fragment);
    return TRUE;
}

BOOL GetDiskFreeSpaceA(LPCSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD numberOfFreeClusters, LPDWORD totalNumberOfClusters) {
    struct statvfs fs;
    if (!MeasureFileSystem(rootPathName, &fs)) return FALSE;
    // The fragment, the unit the file system counts its blocks in, is the cluster.
    const DWORD cluster = fs.f_frsize > 0 && fs.f_frsize <= 0x80000000ul ? DWORD(fs.f_frsize) : 512;
    const DWORD sector = cluster < 512 ? cluster : 512;
    StoreWord(sectorsPerCluster, cluster / sector);
    StoreWord(bytesPerSector, sector);
    StoreWord(numberOfFreeClusters, CallersFreeBlocks(fs) * fs.f_frsize / cluster);
    StoreWord(totalNumberOfClusters, ULONGLONG(fs.f_blocks) * fs.f_frsize / cluster);
    return TRUE;
}

BOOL PathIsDirectoryEmptyA(LPCSTR path) {
    if (path == NULL) return FALSE;
    DIR* folder = opendir(Native::Path(path).c_str());
    if (folder == NULL) return FALSE;
    bool empty = true;
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    const bool complete = errno == 0;  // readdir ends with errno set when reading failed
    closedir(folder);
    return empty && complete ? TRUE : FALSE;
}

DWORD GetFileAttributesA(LPCSTR fileName) {
    struct stat st;
    if (!fileName || lstat(Native::Path(fileName).c_str(), &st) != 0) {
        SetLastError(fileName ? Native::LastErrorFromErrno(errno) : ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISLNK(st.st_mode)) return FILE_ATTRIBUTE_REPARSE_POINT;
    const DWORD kind = S_ISDIR(st.st_mode)   ? FILE_ATTRIBUTE_DIRECTORY
                       : S_ISREG(st.st_mode) ? FILE_ATTRIBUTE_ARCHIVE
                                             : FILE_ATTRIBUTE_SYSTEM;
    return kind | ((st.st_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
}

BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags) {
    if (!existingName || !newName || (flags & ~DWORD(MOVEFILE_REPLACE_EXISTING)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string target = Native::Path(newName);
    struct stat info;
    // Windows refuses to replace a read-only file; rename(2) asks only for the folder's rights.
    if ((flags & MOVEFILE_REPLACE_EXISTING) && lstat(target.c_str(), &info) == 0 &&
        !S_ISLNK(info.st_mode) && (info.st_mode & S_IWUSR) == 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const unsigned how = (flags & MOVEFILE_REPLACE_EXISTING) ? 0 : RENAME_NOREPLACE;
    if (renameat2(AT_FDCWD, Native::Path(existingName).c_str(), AT_FDCWD, target.c_str(), how) !=
        0) {
        SetLastError(Native::LastErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
