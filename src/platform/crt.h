// The Microsoft C runtime subset this program uses, under its Windows names and values.
// Every path is Windows-1252 text (other characters as the escapes of platform/native.h) in which
// '\' and '/' both separate; when a path does not exist as written, its existing components are
// found without regard to case (see platform/native.h).
// Errors set errno with the Windows numbers (ENOENT 2, EACCES 13, EEXIST 17, EINVAL 22, ...).
// The C library's fopen and remove are not redirected: they see Linux paths unconverted, so
// code outside src/platform opens and deletes files through _fsopen and _unlink below.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
// struct stat's st_atime, st_mtime and st_ctime are macros in glibc; <sys/stat.h> is taken in
// once here and the macros dropped, so that struct _stat below keeps the Windows member names.
#include <sys/stat.h>
#undef st_atime
#undef st_mtime
#undef st_ctime

// ---- Buffered files ----

// The runtime's fopen with a share flag: opens path as a buffered FILE. shflag is _SH_DENYNO.
// mode: 'r', 'w' or 'a', optionally '+', then 'b' (binary) or 't' (text, also the default).
// Text mode writes each LF as CR LF and reads CR LF as LF. Only regular files open, in every
// mode: a final symbolic link, a folder, a FIFO, a device or a socket gives EACCES at once (never
// followed, never waiting, never truncated); a file swapped for another while it is opened is not
// kept. A missing file that the mode creates is made new, never through a link planted
// meanwhile, with the mode 0644 (less the umask). NULL arguments, a bad mode or a share flag
// other than _SH_DENYNO give NULL with EINVAL; otherwise NULL with errno as the open failed.
#define _SH_DENYNO 0x40  // others may read and write: the only share mode Linux can give
FILE* _fsopen(const char* path, const char* mode, int shflag);
// Deletes a file (not a folder: EACCES). 0 on success, else -1 with errno.
int _unlink(const char* path);

// ---- Unbuffered files ----
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_TEXT 0x4000
#define _O_BINARY 0x8000

#define _S_IFMT 0xF000
#define _S_IFDIR 0x4000
#define _S_IFCHR 0x2000
#define _S_IFIFO 0x1000
#define _S_IFREG 0x8000
#define _S_IREAD 0x0100
#define _S_IWRITE 0x0080
#define _S_IEXEC 0x0040

// Opens a file; returns its descriptor or -1 with errno. Without _O_BINARY the file is in text
// mode. pmode matters only when _O_CREAT creates the file: _S_IWRITE gives 0644, else 0444 (less
// the umask either way). Regular files only, never through a final link, as for _fsopen above;
// with _O_CREAT and _O_EXCL any name that exists, a link too, gives EEXIST.
int _open(const char* path, int flags, int pmode = 0);
// Writes count bytes; in text mode each LF goes out as CR LF. Returns count (the caller's bytes,
// added CRs not counted) or -1 with errno (EBADF, ENOSPC, ...).
int _write(int fd, const void* buffer, unsigned int count);
// Moves the file position (SEEK_SET, SEEK_CUR, SEEK_END); returns the new position or -1L.
long _lseek(int fd, long offset, int origin);
// The file position, or -1L with errno.
long _tell(int fd);
// 0, or -1 with EBADF.
int _close(int fd);
// Makes the file's written bytes durable (fsync); 0, or -1 with errno (EBADF, EIO, ...).
int _commit(int fd);
// The process id.
int _getpid();

// ---- Folders, file status and times ----

// Creates a folder with the mode 0755, less the umask unless the layer creates for every user
// (platform/ext_fileMode.h). 0, or -1 with errno EEXIST (the name exists, also as a symbolic link,
// which is not followed), ENOENT (a folder on the way is missing or is a file), EACCES (no right).
int _mkdir(const char* dirname);

struct _stat {
    unsigned int st_dev;
    unsigned short st_ino;
    unsigned short st_mode;  // _S_IFDIR / _S_IFREG and the permission bits
    short st_nlink;
    short st_uid;
    short st_gid;
    unsigned int st_rdev;
    long st_size;
    time_t st_atime;
    time_t st_mtime;
    time_t st_ctime;
};
// File status; 0, or -1 with errno (ENOENT, EINVAL for NULL).
int _stat(const char* path, struct _stat* buffer);

struct _utimbuf {
    time_t actime;   // access time
    time_t modtime;  // modification time
};
// Sets a file's access and modification times (both to now for NULL times); a final symbolic link
// gets its own times, its target is untouched. 0, or -1 with errno.
int _utime(const char* path, struct _utimbuf* times);

// ---- Folder search ----
#define _A_NORMAL 0x00
#define _A_RDONLY 0x01  // the owner may not write
#define _A_HIDDEN 0x02  // the name starts with '.'
#define _A_SYSTEM 0x04  // neither a regular file nor a folder (device, socket, dangling link)
#define _A_SUBDIR 0x10
#define _A_ARCH 0x20  // every regular file: Linux keeps no archive bit

typedef unsigned long _fsize_t;
struct _finddata_t {
    unsigned attrib;
    time_t time_create;  // status-change time: Linux's stat keeps no creation time
    time_t time_access;
    time_t time_write;
    _fsize_t size;
    char name[260];
};

// Starts a search for filespec (a folder, a separator and a pattern of '*' and '?', matched
// without regard to case; a pattern ending in ".*" also matches names without a dot, so "*.*"
// matches all). As on Windows, "." and ".." are found too (first). The matches are sorted by
// name without regard to case; a character without a Windows-1252 form comes as the layer's
// escape, and a name that is no valid UTF-8, or too long for the entry with its escapes, is left
// out. Returns a handle and the first match, or -1 with ENOENT (nothing found) or EINVAL (NULL
// argument).
intptr_t _findfirst(const char* filespec, struct _finddata_t* fileinfo);
// The next match: 0, or -1 with ENOENT when there is none, EINVAL for a bad handle.
int _findnext(intptr_t handle, struct _finddata_t* fileinfo);
// Ends a search: 0, or -1 with ENOENT for a handle that is not open (also -1).
int _findclose(intptr_t handle);

// ---- Text and time ----
#define _NLSCMPERROR 0x7fffffff
// Compares folding A-Z only (as the runtime's "C" locale): negative, 0 or positive.
// A NULL argument gives _NLSCMPERROR with EINVAL.
int _stricmp(const char* a, const char* b);

// Writes the local time of day "HH:MM:SS" into buffer (at least 9 bytes); returns buffer
// (NULL with EINVAL for NULL).
char* _strtime(char* buffer);

// ctime and time are the C library's. The time-zone values, read after tzset():
// _timezone seconds west of UTC, _daylight non-zero when the zone has daylight-saving time,
// _tzname[0] and _tzname[1] the standard and the daylight-saving zone's names.
void _tzset();
long CrtTimezone();
int CrtDaylight();
char** CrtTzname();
#define _timezone (CrtTimezone())
#define _daylight (CrtDaylight())
#define _tzname (CrtTzname())
