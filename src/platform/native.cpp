#include "platform/native.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; the undefined ones keep their own number.
const unsigned short kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

unsigned CodePointOf(unsigned char c) {
    return (c >= 0x80 && c < 0xA0) ? kHighControls[c - 0x80] : c;
}

// The Windows-1252 byte of a code point, or -1 when it has none.
int ByteOf(unsigned codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return int(codePoint);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == codePoint) return 0x80 + i;
    return -1;
}

// ---- the escape of characters without a Windows-1252 form ----

const unsigned char kEscapeBmp = 0x81;   // then four digits: U+0000..U+FFFF
const unsigned char kEscapeWide = 0x8D;  // then six digits: U+10000..U+10FFFF
const unsigned char kDigitZero = 0xB0;   // the digits 0..F are the bytes 0xB0..0xBF

// Whether an escape may stand for the code point: one without a Windows-1252 form, or an escape
// byte's own character, which is escaped only where it would otherwise start an escape.
bool IsEscapable(unsigned codePoint) {
    return ByteOf(codePoint) < 0 || codePoint == kEscapeBmp || codePoint == kEscapeWide;
}

void AppendEscape(std::string* out, unsigned codePoint) {
    const int digits = codePoint < 0x10000 ? 4 : 6;
    out->push_back(char(digits == 4 ? kEscapeBmp : kEscapeWide));
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out->push_back(char(kDigitZero + ((codePoint >> shift) & 0xF)));
}

// The length of the escape at p (its code point in *codePoint), or 0 when p holds none. Only the
// form the conversion from UTF-8 writes counts, so every other text keeps its bytes' meaning.
size_t EscapeAt(const unsigned char* p, unsigned* codePoint) {
    const size_t digits = *p == kEscapeBmp ? 4 : *p == kEscapeWide ? 6 : 0;
    if (digits == 0) return 0;
    unsigned value = 0;
    for (size_t i = 1; i <= digits; ++i) {  // the terminator is no digit: never read past it
        if (p[i] < kDigitZero || p[i] > kDigitZero + 0xF) return 0;
        value = value << 4 | unsigned(p[i] - kDigitZero);
    }
    const bool wide = value >= 0x10000;
    if (wide != (digits == 6) || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
        !IsEscapable(value))
        return 0;
    *codePoint = value;
    return digits + 1;
}

void AppendUtf8(std::string* out, unsigned cp) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

// Decodes the UTF-8 sequence at text[*pos], advancing *pos; -1 for an invalid one (one byte
// skipped). Overlong forms, surrogates and values above U+10FFFF are invalid.
long DecodeUtf8(const std::string& text, size_t* pos) {
    const unsigned char lead = text[*pos];
    ++*pos;
    if (lead < 0x80) return lead;
    int extra;
    unsigned cp, min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else
        return -1;
    size_t p = *pos;
    for (int i = 0; i < extra; ++i, ++p) {
        if (p >= text.size() || (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (static_cast<unsigned char>(text[p]) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    *pos = p;
    return cp;
}

// Whether the escape byte lead, followed by the characters from utf8[pos] on, would read as an
// escape (those characters keep their bytes: the digits are Windows-1252 characters).
bool WouldReadAsEscape(unsigned char lead, const std::string& utf8, size_t pos) {
    unsigned char next[8] = {lead};
    for (size_t i = 1; i < 7 && pos < utf8.size(); ++i) {
        const long cp = DecodeUtf8(utf8, &pos);
        if (cp < kDigitZero || cp > kDigitZero + 0xF) break;
        next[i] = static_cast<unsigned char>(cp);
    }
    unsigned ignored;
    return EscapeAt(next, &ignored) != 0;
}

// Whether the conversion from UTF-8 writes the code point at utf8[pos] (just read) as an escape.
bool Escapes(unsigned codePoint, const std::string& utf8, size_t pos) {
    if (ByteOf(codePoint) < 0) return true;
    return (codePoint == kEscapeBmp || codePoint == kEscapeWide) &&
           WouldReadAsEscape(static_cast<unsigned char>(codePoint), utf8, pos);
}

// What the conversion from UTF-8 does with a character that has no Windows-1252 form.
enum class Unformed { kFail, kEscape };

// Converts utf8 into out, whole characters only while they fit in limit bytes; an invalid byte
// becomes invalidByte, or fails when it is 0.
bool Convert(const std::string& utf8, Unformed unformed, char invalidByte, size_t limit,
             std::string* out) {
    std::string result;
    result.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const size_t kept = result.size();
        const long cp = DecodeUtf8(utf8, &pos);
        if (cp < 0) {
            if (!invalidByte) return false;
            result.push_back(invalidByte);
        } else if (unformed == Unformed::kEscape && Escapes(unsigned(cp), utf8, pos)) {
            AppendEscape(&result, unsigned(cp));
        } else if (ByteOf(unsigned(cp)) >= 0) {
            result.push_back(char(ByteOf(unsigned(cp))));
        } else {
            return false;
        }
        if (result.size() > limit) {
            result.resize(kept);
            break;
        }
    }
    *out = std::move(result);
    return true;
}

struct ErrnoKeeper {
    const int saved = errno;
    ~ErrnoKeeper() { errno = saved; }
};

bool NameExists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool IsLink(const std::string& dir, const dirent* entry) {
    if (entry->d_type != DT_UNKNOWN) return entry->d_type == DT_LNK;
    struct stat st;
    return lstat(((dir.empty() ? "." : dir) + "/" + entry->d_name).c_str(), &st) == 0 &&
           S_ISLNK(st.st_mode);
}

// The entry of folder dir whose name equals name (program text) without regard to case; the
// first in byte order when several do. Symbolic links are never taken: a differently spelled
// link is somebody else's name, not this one. False when none does or the folder cannot be read.
bool FindNoCase(const std::string& dir, const std::string& name, std::string* found) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    bool any = false;
    std::string converted;
    while (const dirent* entry = readdir(d)) {
        if (!Native::ToWin1252Escaped(entry->d_name, &converted) ||
            !Native::EqualNoCase(converted, name) || IsLink(dir, entry))
            continue;
        if (!any || std::strcmp(entry->d_name, found->c_str()) < 0) *found = entry->d_name;
        any = true;
    }
    closedir(d);
    return any;
}

}  // namespace

namespace Native {

std::string FromWin1252(const char* text) {
    std::string out;
    if (!text) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        unsigned escaped;
        if (const size_t length = EscapeAt(p, &escaped)) {
            AppendUtf8(&out, escaped);
            p += length - 1;
        } else {
            AppendUtf8(&out, CodePointOf(*p));
        }
    }
    return out;
}

bool ToWin1252(const std::string& utf8, std::string* out) {
    return Convert(utf8, Unformed::kFail, 0, std::string::npos, out);
}

bool ToWin1252Escaped(const std::string& utf8, std::string* out, size_t limit) {
    return Convert(utf8, Unformed::kEscape, 0, limit, out);
}

std::string ToWin1252Lossy(const std::string& utf8) {
    std::string out;
    Convert(utf8, Unformed::kEscape, '?', std::string::npos, &out);
    return out;
}

unsigned char UpperWin1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // à..þ except ÷
    switch (c) {
        case 0x9A: return 0x8A;  // š
        case 0x9C: return 0x8C;  // œ
        case 0x9E: return 0x8E;  // ž
        case 0xFF: return 0x9F;  // ÿ
        default: return c;
    }
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperWin1252(a[i]) != UpperWin1252(b[i])) return false;
    return true;
}

std::string Path(const char* windowsPath) {
    const ErrnoKeeper keeper;  // the looking around must not show in the caller's errno
    std::string win = windowsPath ? windowsPath : "";
    std::replace(win.begin(), win.end(), '\\', '/');
    const std::string written = FromWin1252(win.c_str());
    if (written.empty() || NameExists(written)) return written;

    // Components are matched in Windows-1252 and joined in UTF-8.
    std::string out = win[0] == '/' ? "/" : "";
    bool resolving = true;
    for (size_t start = 0, end; start < win.size(); start = end + 1) {
        end = std::min(win.find('/', start), win.size());
        if (end == start) continue;
        const std::string component = win.substr(start, end - start);
        const std::string folder = out;
        if (!out.empty() && out.back() != '/') out += '/';
        const std::string base = out;
        out += FromWin1252(component.c_str());
        std::string match;
        if (resolving && !NameExists(out)) {
            resolving = FindNoCase(folder, component, &match);
            if (resolving) out = base + match;
        }
    }
    if (win.back() == '/' && out.back() != '/') out += '/';
    return out;
}

int OpenRegularFile(const char* windowsPath) {
    const std::string native = Path(windowsPath);
    const int fd =
        native.empty() ? -1 : open(native.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    close(fd);
    return -1;
}

int RuntimeErrno(int posixErrno) {
    switch (posixErrno) {
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return ENOENT;
        case EPERM:
        case EISDIR:
        case EROFS: return EACCES;
        default: return posixErrno;
    }
}

DWORD LastErrorFromErrno(int posixErrno) {
    switch (posixErrno) {
        case 0: return ERROR_SUCCESS;
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ELOOP: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR: return ERROR_ACCESS_DENIED;
        case EBADF: return ERROR_INVALID_HANDLE;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        case EEXIST: return ERROR_ALREADY_EXISTS;
        case EINVAL: return ERROR_INVALID_PARAMETER;
        case ENOSPC:
        case EDQUOT: return ERROR_DISK_FULL;
        case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
        default: return ERROR_GEN_FAILURE;
    }
}

int OwnFolderMode(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return -1;
    return int(st.st_mode & 0777);
}

namespace {

// A ".." step could lead anywhere once a missing folder before it has been made.
bool HasParentStep(const std::string& path) {
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

int OpenPlace(const std::string& path) {
    return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The nearest existing folder of the absolute path (the path itself when it exists), opened
// O_PATH; -1 when what exists there is no folder or cannot be reached.
int OpenNearestFolder(std::string path, std::string* found) {
    for (;;) {
        const int fd = OpenPlace(path);
        if (fd >= 0 || errno != ENOENT) {
            *found = path;
            return fd;
        }
        const size_t slash = path.rfind('/');
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names of path's components, without empty ones and ".".
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> names;
    for (size_t start = 0; start < path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".") names.push_back(name);
        start = end + 1;
    }
    return names;
}

// Whether path names the folder home or one below it, by the names alone: for a home that does
// not exist yet.
bool NamesPlaceIn(const std::string& path, const std::string& home) {
    const std::vector<std::string> place = Components(path), folder = Components(home);
    return place.size() >= folder.size() && std::equal(folder.begin(), folder.end(), place.begin());
}

// Whether the folder fd, the nearest existing one of path, is or lies in the home of another
// account of the password database, or path names a place in such a home that is missing. The
// folders are compared as the kernel finds them, so no link leads around the test. A home of
// "/" is no home of its own.
bool InAnotherAccountsHome(int fd, const std::string& path) {
    struct stat top, st;
    if (stat("/", &top) != 0) return true;
    std::vector<struct stat> homes;
    for (const std::string& home : OtherAccountHomes(geteuid())) {
        if (home.empty() || home[0] != '/') continue;
        if (stat(home.c_str(), &st) != 0) {
            if (NamesPlaceIn(path, home)) return true;
        } else if (S_ISDIR(st.st_mode) && !SameFile(st, top)) {
            homes.push_back(st);
        }
    }
    for (int folder = dup(fd);;) {
        if (folder < 0 || fstat(folder, &st) != 0) {
            if (folder >= 0) close(folder);
            return true;  // what cannot be seen may be anybody's
        }
        bool inside = false;
        for (const struct stat& home : homes) inside = inside || SameFile(st, home);
        if (inside || SameFile(st, top)) {
            close(folder);
            return inside;
        }
        const int parent = openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        close(folder);
        folder = parent;
    }
}

// Whether the effective user may keep its own files at path (absolute, no ".." step; when
// mustExist, an existing folder), judged by its nearest existing folder. Root only in a folder
// of its own outside every other account's home: run with another user's environment (sudo -E),
// it must not make its files there, even where that home is root's, as a chroot needs it, nor
// make a missing home. Any other user in a folder of its own or one it may write: the kernel
// keeps it from everything else.
bool Serves(const std::string& path, bool mustExist) {
    if (path.empty() || path[0] != '/' || HasParentStep(path)) return false;
    std::string found;
    const int fd = mustExist ? OpenPlace(found = path) : OpenNearestFolder(path, &found);
    if (fd < 0) return false;
    const bool own = OwnFolderMode(fd) >= 0;
    const bool serves =
        geteuid() == 0 ? own && !InAnotherAccountsHome(fd, path)
                       : own || faccessat(AT_FDCWD, found.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    close(fd);
    return serves;
}

}  // namespace

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && Serves(home, true)) return home;
    const std::string own = AccountHome(geteuid());
    return Serves(own, true) ? own : "";
}

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && IsOwnPlace(value)) return value;
    const std::string home = HomeFolder();
    return home.empty() ? "" : home + fallback;
}

bool IsOwnPlace(const std::string& path) {
    return Serves(path, false);
}

}  // namespace Native
