/*
 * Implements the File utility on the C runtime's shared-mode buffered files and directory search.
 * Each operation opens, uses and closes what it needs within one call, so g_file carries no state
 * between calls. Paths the utility builds go through JoinPath, which reports when folder and name
 * do not fit. MakeDir walks a path component by component and creates each prefix in turn.
 * ReadAlloc takes its array from the tracked allocator and hands it to the caller.
 */
#include "common/s_file.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "dynList/s_stringList.h"
#include "memsafe/s_tracked.h"
#include "platform/crt.h"
#include "platform/win32.h"

// Unit name passed with __LINE__ to the tracked allocator, so ReadAlloc's allocations and frees
// name their place.
#define TRACE_UNIT "common/s_file"

File g_file;

namespace {

const int kMaxSeparators = 31;  // MakeDir's limit on a recursive path
const char kProbeName[] = "dummy.skr";
const uint32_t kLargestSize = 0xFFFFFFFFu;

bool IsSeparator(char ch) {
    return ch == '\\' || ch == '/';
}

// Only a missing folder on the way fails; an existing folder or any other refusal is left for
// the caller's next use of the folder to find out.
bool MakeOneDir(const char* path) {
    // _mkdir fails with ENOENT when a folder above path is missing. EEXIST and every other error
    // still give true.
    return _mkdir(path) == 0 || errno != ENOENT;
}

// A symbolic link in a folder's place would send what is written inside it elsewhere.
bool IsLink(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Appends the characters from begin up to end to path (kPathSize bytes, room checked by the
// caller).
void AppendPart(char* path, const char* begin, const char* end) {
    if (end == begin) return;  // Copy would take a count of 0 as "everything"
    int32_t length = g_strUtil.Length(path);
    // Copies into the space after path's current text, limited by the room left in the kPathSize
    // buffer.
    g_strUtil.Copy(path + length, File::kPathSize - length, begin,
                   static_cast<uint32_t>(end - begin));
}

int CountSeparators(const char* path) {
    int count = 0;
    for (const char* p = path; *p != '\0'; ++p) count += IsSeparator(*p) ? 1 : 0;
    return count;
}

// Closes file and tells whether everything written reached the file.
bool Close(FILE* file) {
    // fclose flushes the buffered data first, so a failed final write shows up here as a nonzero
    // result.
    return fclose(file) == 0;
}

}  // namespace

bool File::JoinPath(char* out, const char* dir, const char* name, bool separator) {
    g_strUtil.Copy(out, kPathSize, dir);
    if (separator) g_strUtil.AppendSeparator(out, 0);
    // Measured before the append, so an Append that cuts the name still yields the full length. A
    // 250-character dir plus a separator plus a 10-character name gives 261, which fails.
    const int32_t expected = g_strUtil.Length(out) + g_strUtil.Length(name);
    g_strUtil.Append(out, kPathSize, name);
    // The separate dir check catches a dir that the first Copy already cut, where expected would
    // understate the true length.
    return g_strUtil.Length(dir) < kPathSize && expected < kPathSize;
}

void File::ListDirectory(StringList* list, const char* dir, const char* mask, bool files,
                         bool dirs) {
    if (list == nullptr) return;
    // Cleared first, so every early return below leaves an empty list.
    list->Clear();
    char pattern[kPathSize];
    if (!JoinPath(pattern, dir, mask)) return;
    _finddata_t entry;
    intptr_t search = _findfirst(pattern, &entry);
    if (search == -1) return;
    do {
        if (g_strUtil.Compare(entry.name, ".", false) == 0 ||
            g_strUtil.Compare(entry.name, "..", false) == 0) {
            continue;
        }
        // _A_NORMAL is 0, so an entry with no attribute bits counts as a file, as does any entry
        // with the archive bit.
        bool isFile = entry.attrib == _A_NORMAL || (entry.attrib & _A_ARCH) != 0;
        bool isDir = (entry.attrib & _A_SUBDIR) != 0;
        if ((files && isFile) || (dirs && isDir)) list->Add(entry.name);
    } while (_findnext(search, &entry) == 0);
    _findclose(search);
}

bool File::Exists(const char* path) {
    // _SH_DENYNO lets the open succeed while another holder has the file open.
    FILE* file = _fsopen(path, "rb", _SH_DENYNO);
    if (file == nullptr) return false;
    fclose(file);
    return true;
}

bool File::IsDirWritable(const char* dir) {
    char probe[kPathSize];
    if (!JoinPath(probe, dir, kProbeName)) return false;
    // An existing probe is left in place and counts as writable, so a file already named so is
    // never removed.
    if (Exists(probe)) return true;
    FILE* file = _fsopen(probe, "ab", _SH_DENYNO);
    if (file == nullptr) return false;
    fclose(file);
    _unlink(probe);
    return true;
}

bool File::CreateEmpty(const char* path) {
    FILE* file = _fsopen(path, "wb", _SH_DENYNO);
    if (file == nullptr) return false;
    return Close(file);
}

bool File::MakeDirTakes(const char* path) {
    const int32_t length = g_strUtil.Length(path);
    return length > 0 && length < kPathSize && CountSeparators(path) <= kMaxSeparators;
}

bool File::MakeDir(const char* path, bool recursive) {
    if (g_strUtil.Length(path) == 0) return false;
    // A single folder is created first, then refused if the name turns out to be a symbolic link.
    if (!recursive) return MakeOneDir(path) && !IsLink(path);
    if (!MakeDirTakes(path)) return false;

    // prefix grows by one component per pass, and each prefix is created in turn, so parents
    // always come before children.
    char prefix[kPathSize] = "";
    const char* component = path;
    for (;;) {
        const char* end = component;
        while (*end != '\0' && !IsSeparator(*end)) ++end;
        if (prefix[0] == '\0' && end == component && *end != '\0') {
            // A leading separator is the root: it has to stay in front of the next component.
            g_strUtil.AppendChar(prefix, kPathSize, *end);
        } else {
            g_strUtil.AppendSeparator(prefix, 0);
            AppendPart(prefix, component, end);
        }
        // A failure stops the walk, and folders created so far stay on disk.
        if (!MakeOneDir(prefix)) return false;
        // A trailing separator gives one more pass with an empty component, which AppendPart
        // skips.
        if (*end == '\0') return true;
        component = end + 1;
    }
}

bool File::GetTimes(const char* path, uint32_t* accessTime, uint32_t* modifyTime) {
    if (accessTime == nullptr || modifyTime == nullptr) return false;
    struct _stat status;
    if (_stat(path, &status) != 0) return false;
    *accessTime = static_cast<uint32_t>(status.st_atime);
    *modifyTime = static_cast<uint32_t>(status.st_mtime);
    return true;
}

bool File::SetTimes(const char* path, uint32_t accessTime, uint32_t modifyTime) {
    struct _utimbuf times;
    times.actime = static_cast<time_t>(accessTime);
    times.modtime = static_cast<time_t>(modifyTime);
    return _utime(path, &times) == 0;
}

bool File::GetSize(const char* path, uint32_t* size) {
    if (size == nullptr) return false;
    FILE* file = _fsopen(path, "rb", _SH_DENYNO);
    if (file == nullptr) return false;
    // ftell after seeking to the end gives the length. The value is -1 when either step fails.
    long position = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
    fclose(file);
    if (position < 0 || static_cast<unsigned long>(position) > kLargestSize) return false;
    *size = static_cast<uint32_t>(position);
    return true;
}

bool File::ReadChunk(const char* path, int32_t offset, void* buffer, uint32_t size) {
    if (size == 0 || buffer == nullptr) return false;
    FILE* file = _fsopen(path, "rb", _SH_DENYNO);
    if (file == nullptr) return false;
    // An offset past the end lets fseek succeed, but fread then returns fewer than size bytes, so
    // the read fails. A negative offset makes fseek itself fail.
    bool read = fseek(file, offset, SEEK_SET) == 0 && fread(buffer, 1, size, file) == size;
    fclose(file);
    return read;
}

bool File::ReadAlloc(const char* path, int32_t offset, uint8_t** out, uint32_t size) {
    if (size == 0 || out == nullptr) return false;
    uint8_t* bytes = NewTrackedArray(size, TRACE_UNIT, __LINE__);
    if (bytes == nullptr) return false;
    memset(bytes, 0, size);
    if (!ReadChunk(path, offset, bytes, size)) {
        // Freed on failure, so nothing leaks and *out keeps its old value.
        DeleteTrackedArray(bytes, TRACE_UNIT, __LINE__);
        return false;
    }
    *out = bytes;
    return true;
}

bool File::Write(const char* path, const char* mode, const void* data, uint32_t size) {
    // NULL data is accepted only with size 0, which just opens path in mode; for "wb" that creates
    // or truncates the file.
    if (data == nullptr && size > 0) return false;
    FILE* file = _fsopen(path, mode, _SH_DENYNO);
    if (file == nullptr) return false;
    bool written = size == 0 || fwrite(data, 1, size, file) == size;
    // Close runs whatever written holds, so the file is always closed. Its flush can still turn a
    // complete fwrite into failure.
    return Close(file) && written;
}

bool File::WriteLine(const char* path, const char* mode, const char* text) {
    char line[kLineSize];
    // The line end needs two of the buffer's 2047 characters; a longer text is refused rather
    // than written without its line end.
    if (g_strUtil.Length(text) > kLineSize - 3) return false;
    // A text of exactly 2045 characters, plus CR, LF and the terminator, fills all 2048 bytes.
    g_strUtil.Copy(line, kLineSize, text);
    g_strUtil.AppendChar(line, kLineSize, '\r');
    g_strUtil.AppendChar(line, kLineSize, '\n');
    return Write(path, mode, line, static_cast<uint32_t>(g_strUtil.Length(line)));
}

bool File::WriteLineF(const char* path, const char* mode, const char* format, ...) {
    if (format == nullptr) return false;
    char text[kLineSize];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    // vsnprintf returns the length the full text needs, so kLineSize or more means it was cut.
    // Texts of 2046 or 2047 characters pass here and are then refused by WriteLine.
    if (length < 0 || length >= kLineSize) return false;
    return WriteLine(path, mode, text);
}
