// The layer's boundary to Linux: Windows-1252 text to and from UTF-8, Windows paths to Linux
// paths, and POSIX error numbers to Windows ones. For the files of src/platform and for the
// build tools in tools/, which run on Linux and turn disk names into archive names; the
// installer's own code never includes it.
#pragma once

#include <string>

#include "platform/w_base.h"

namespace Native {

// The program's text is Windows-1252, other characters as escapes (platform/p_codec.h).

// Windows-1252 to UTF-8, escapes to their characters. Total: an undefined byte that starts no
// escape becomes the control character of the same number, as Windows converts it.
std::string FromWin1252(const char* text);

// UTF-8 to Windows-1252 into out. False (out untouched) for invalid UTF-8 or a character that
// has no Windows-1252 form. For names that must keep a Windows-1252 form (archive names).
bool ToWin1252(const std::string& utf8, std::string* out);
// UTF-8 to the program's text, with escapes, for names the system hands over or the user types.
// Characters that would take out past limit bytes are left off, each whole. False (out
// untouched) only for invalid UTF-8.
bool ToWin1252Escaped(const std::string& utf8, std::string* out, size_t limit = std::string::npos);
// The same, with '?' for each invalid byte.
std::string ToWin1252Lossy(const std::string& utf8);

// Windows-1252 upper case of one byte (a-z, the accented letters, š œ ž ÿ); others unchanged.
unsigned char UpperWin1252(unsigned char c);
// True when a and b are equal without regard to Windows-1252 case.
bool EqualNoCase(const std::string& a, const std::string& b);

// The Linux path for a Windows path: UTF-8 (escapes as their characters), every '\' turned into
// '/'. When the path does not exist as written, each existing component is found without regard
// to case (the first in byte order when several match; a symbolic link is never matched in
// another spelling); from the first component that is found in no spelling on, the rest is kept
// as written. NULL gives "". errno is left as it was.
std::string Path(const char* windowsPath);

// Opens the file at a Windows path for reading, never through a final symbolic link and
// without waiting for a FIFO's peer: its descriptor, or -1 unless it is a regular file.
int OpenRegularFile(const char* windowsPath);

// The errno value the Microsoft runtime sets for a failed POSIX call's errno (ENOTDIR,
// ENAMETOOLONG and ELOOP read ENOENT; EPERM, EISDIR and EROFS read EACCES; the rest as they are).
int RuntimeErrno(int posixErrno);
// The last-error code Windows gives for a POSIX errno (ENOENT ERROR_FILE_NOT_FOUND, ENOTDIR
// ERROR_PATH_NOT_FOUND, EACCES ERROR_ACCESS_DENIED, ...; others ERROR_GEN_FAILURE).
DWORD LastErrorFromErrno(int posixErrno);

// True when path is absolute, has no ".." step and names a folder of the effective user or,
// where it does not exist yet, its nearest existing ancestor is one. Per-user places taken from
// the environment serve only then: run as root with another user's HOME (sudo -E), the installer
// must not create root's files in that user's home.
bool BelongsToEffectiveUser(const std::string& path);

// The effective user's home folder: $HOME when it belongs to that user (BelongsToEffectiveUser),
// else the password entry's for geteuid() ("/root" for root); "" when that is no absolute path.
std::string HomeFolder();
// An XDG base folder: the variable when it belongs to the effective user, else HomeFolder() +
// fallback ("/.cache" and the like); "" without a home folder.
std::string XdgFolder(const char* variable, const char* fallback);

}  // namespace Native
