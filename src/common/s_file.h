// The file utility (g_file): stateless operations on whole files and folders through the
// runtime's buffered files. Every operation returns true on success; on failure it returns
// false, leaves its outputs untouched and never leaves a file open. Nothing is logged except
// ReadAlloc's allocation report. Paths use '\' or '/'; a path this utility builds itself
// (folder + name) must fit in 255 characters, or the operation fails.
// Files are opened in binary mode unless the caller passes another mode.
#pragma once

#include <cstdint>

class StringList;

class File {
public:
    // The system's size of a path or name buffer: 255 characters and the terminator.
    static const int kPathSize = 256;
    static const int kLineSize = 2048;  // WriteLine's buffer: text, CR, LF and the terminator

    // out (kPathSize bytes) := dir + name, with a separator between them when separator
    // (StrUtil::AppendSeparator: '/' when dir holds one, else '\'). false when the whole does not
    // fit in 255 characters (a cut path would name another file); out then holds what fits.
    static bool JoinPath(char* out, const char* dir, const char* name, bool separator = true);

    // Empties list, then adds the names of dir's entries that match mask ("*.*" for all):
    // files (attribute word 0 or with the archive bit) when files, folders when dirs, in the
    // order found. "." and ".." are never listed. A missing folder leaves the list empty.
    void ListDirectory(StringList* list, const char* dir, const char* mask, bool files, bool dirs);

    // true when path can be opened for reading; folders do not count.
    bool Exists(const char* path);

    // true when a file can be created in dir (probed with "dummy.skr", which is removed
    // again unless it was there before).
    bool IsDirWritable(const char* dir);

    // Creates path as an empty file, or truncates it to 0 bytes.
    bool CreateEmpty(const char* path);

    // Creates the folder path; recursive creates every missing folder on the way. Only a
    // missing parent counts as failure: an existing folder, or one refused for another reason,
    // gives true. Not recursive, a symbolic link of that name fails too: a folder made for
    // writing into is never one that leads elsewhere. Recursive fails before creating anything for an empty path, a path of more
    // than 255 characters or one with more than 31 separators.
    bool MakeDir(const char* path, bool recursive);
    // Whether a recursive MakeDir takes path at all: not empty, at most 255 characters and at
    // most 31 separators. Says nothing of the disk.
    static bool MakeDirTakes(const char* path);

    // Last access and last modification time, in seconds since 1970 (UTC).
    bool GetTimes(const char* path, uint32_t* accessTime, uint32_t* modifyTime);
    bool SetTimes(const char* path, uint32_t accessTime, uint32_t modifyTime);

    // The file's length in bytes; false for files of 4 GiB and more.
    bool GetSize(const char* path, uint32_t* size);

    // Reads exactly size bytes from offset into buffer; false when fewer are there, size is
    // 0 or buffer is NULL (buffer contents are then undefined).
    bool ReadChunk(const char* path, int32_t offset, void* buffer, uint32_t size);

    // *out := a new array of size bytes (tracked; the caller frees it with DeleteTrackedArray)
    // holding the file's bytes from offset. false when size is 0, out is NULL, the allocation
    // fails (reported) or fewer bytes are there; *out is then untouched.
    bool ReadAlloc(const char* path, int32_t offset, uint8_t** out, uint32_t size);

    // Opens path with mode ("wb", "ab", ...) and writes size bytes of data; true only when
    // all were written and the file was closed cleanly. "wb" with size 0 leaves an empty file.
    bool Write(const char* path, const char* mode, const void* data, uint32_t size);

    // Writes text and CR LF. A text of more than 2045 characters would lose its line end, so
    // it is refused before the file is opened (false, file untouched).
    bool WriteLine(const char* path, const char* mode, const char* text);

    // WriteLine of the printf-formatted text; false when that holds more than 2045 characters.
    bool WriteLineF(const char* path, const char* mode, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
};

extern File g_file;
