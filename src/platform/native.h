// The layer's boundary to Linux: Windows-1252 text to and from UTF-8, Windows paths to Linux
// paths, and POSIX error numbers to Windows ones. For the files of src/platform and for the
// build tools in tools/, which run on Linux and turn disk names into archive names; the
// installer's own code never includes it. Each part below has a unit of its own, named in its
// heading (native_*.cpp).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/w_base.h"

namespace Native {

// ---- The text (native_text) ----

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

// ---- Letter case (native_case) ----

// Windows-1252 upper case of one byte (a-z, the accented letters, š œ ž ÿ); others unchanged.
unsigned char UpperWin1252(unsigned char c);
// True when a and b are equal without regard to Windows-1252 case.
bool EqualNoCase(const std::string& a, const std::string& b);
// Whether two UTF-8 names are equal without regard to case, each character compared in upper
// case as Windows compares names (as Path finds a name on the disk); false when either is no
// valid UTF-8.
bool SameNameNoCase(const std::string& a, const std::string& b);
// *folded := the UTF-8 name with each character in upper case as SameNameNoCase compares it: two
// names are the same to it exactly when their folded forms are equal. false (*folded untouched)
// where name is no valid UTF-8.
bool FoldedName(const std::string& name, std::string* folded);

// ---- Paths (native_path) ----

// The Linux path for a Windows path: UTF-8 (escapes as their characters), every '\' turned into
// '/'. When the path does not exist as written, each existing component is found without regard
// to case (the first in byte order when several match; a symbolic link is never matched in
// another spelling); from the first component that is found in no spelling on, the rest is kept
// as written. NULL gives "". errno is left as it was.
std::string Path(const char* windowsPath);

// The names of a Linux path between its '/' (a Linux name may hold '\'), without empty ones and
// ".": the root is no name.
std::vector<std::string> LinuxComponents(const std::string& path);
// The names of a Windows path ('\' or '/' separating), in UTF-8, as LinuxComponents gives them.
std::vector<std::string> WindowsComponents(const char* windowsPath);
// The entry of the open folder folderFd that name (one name, UTF-8) means, as Path finds it:
// name when it exists as written, else the first entry in byte order equal to it without regard
// to case that is no symbolic link, else name itself. errno is left as it was.
std::string EntryName(int folderFd, const std::string& name);
// The entry of the open folder folderFd that windowsName (one name, the program's text) means,
// as EntryName finds it; "" where windowsName is no single name (empty, a path, "..").
std::string EntryOfName(int folderFd, const char* windowsName);

// ---- The opener (native_open) ----

// Opens the file at a Windows path for reading, never through a final symbolic link and
// without waiting for a FIFO's peer: its descriptor, or -1 unless it is a regular file.
int OpenRegularFile(const char* windowsPath);
// The same for name (a Linux path) relative to the open folder folderFd (AT_FDCWD: the current
// one): a special file is not even opened, and one swapped in meanwhile is not kept. *info := its
// status. extraFlags join the open's read-only access (O_NOATIME; O_WRONLY or O_RDWR, O_APPEND
// to write). -1 with errno (ENOENT: missing; EACCES: there but no regular file, a link among
// them; the open's own). The one opener of existing files.
int OpenRegularAt(int folderFd, const char* name, struct stat* info, int extraFlags = 0);
// Opens the regular file name relative to folderFd with POSIX flags (access, O_APPEND, O_CREAT,
// O_EXCL; the rest ignored, nothing truncated): an existing one through OpenRegularAt, a missing
// one, where flags create, made new with mode, so that a link planted meanwhile is not followed
// either. -1 with errno (EACCES: there but no regular file, a link among them).
int OpenRegularOrMakeAt(int folderFd, const char* name, int flags, mode_t mode);
// Whether two statuses are of the same file.
bool SameFile(const struct stat& a, const struct stat& b);

// ---- Folders walked without links (native_walk) ----

// Opens the folder that names lead to from the open folder folderFd, one step at a time, each
// name found as EntryName finds it: never through a symbolic link (ELOOP) or a ".." step (EPERM),
// so what is opened lies below folderFd whatever is renamed around it meanwhile. createMode not 0:
// a missing step is made with exactly that mode (MakeFolderAt); the steps on the way are passed
// through, never read. Its descriptor (read-only, a folder; O_PATH where the caller may not read
// the folder), or -1 with errno (ENOENT: missing; ENOTDIR: a step is no folder).
int OpenFolderBelow(int folderFd, const std::vector<std::string>& names, mode_t createMode);
// OpenFolderBelow from "/" for the absolute Linux path.
int OpenFolderNoLinks(const std::string& path, mode_t createMode = 0);
// The real path of the Linux path: the symbolic links in the part of it that exists resolved (as
// std::filesystem::weakly_canonical resolves them); path itself where a folder on the way may not
// be searched.
std::string RealPath(const std::string& path);
// OpenFolderNoLinks for one of the caller's own places (the launchers' folders, the menu files'
// folders, the registry store's), making what is missing with createMode (0: nothing). Root's
// places have no link on their way (IsOwnPlace), so a link there is refused; another user's are
// walked along their RealPath, so that a home below a linked /home or a desktop linked to another
// disk serves: that user's folders are the kernel's to guard.
int OpenOwnFolder(const std::string& path, mode_t createMode);

// ---- Error numbers (native_errors) ----

// The errno value the Microsoft runtime sets for a failed POSIX call's errno (ENOTDIR,
// ENAMETOOLONG and ELOOP read ENOENT; EPERM, EISDIR and EROFS read EACCES; the rest as they are).
int RuntimeErrno(int posixErrno);
// The last-error code Windows gives for a POSIX errno (ENOENT ERROR_FILE_NOT_FOUND, ENOTDIR
// ERROR_PATH_NOT_FOUND, EACCES ERROR_ACCESS_DENIED, ...; others ERROR_GEN_FAILURE).
DWORD LastErrorFromErrno(int posixErrno);

// ---- Whose a place is (native_rule; the system's places: p_systemPlaces) ----

// The permission bits of the open folder fd when the effective user owns it; -1 for anything
// else. The one test of whose a folder is.
int OwnFolderMode(int fd);

// The places the system decides, read only here (p_systemPlaces.cpp, a unit of its own that the
// tests replace): the password database's home of account uid ("" without one), the homes of
// every other account, the menu folder of all users, and where menus of all users find the
// descriptions of their sub-menus (.directory files) and the menu files merged into theirs.
std::string AccountHome(uid_t uid);
std::vector<std::string> OtherAccountHomes(uid_t uid);
std::string AllUsersApplications();
std::string AllUsersMenuDirectories();
std::string AllUsersMergedMenus();

// Whether the effective user may keep its own files at path, created where missing: path is
// absolute, has no ".." step, and its nearest existing folder is one of that user's or, for
// any user but root, one it may write. For root every folder on its way that exists must be
// root's and writable by no other account (a sticky one such as /tmp may be), none a link, so
// that nobody else can swap one; and it must lie outside every other account's home
// (nor name a place in a missing one): run with another user's environment (sudo -E), root must
// not create its files there, even where that home belongs to root, as a chroot requires.
bool IsOwnPlace(const std::string& path);

// The effective user's home folder: $HOME when it is an existing folder that IsOwnPlace accepts,
// else the password database's home under the same rule ("/root" for root); "" when neither
// serves. A missing home is never one: it is not this program's to make.
std::string HomeFolder();
// An XDG base folder: the variable when IsOwnPlace accepts it, else HomeFolder() + fallback
// ("/.cache" and the like); "" without a home folder.
std::string XdgFolder(const char* variable, const char* fallback);

}  // namespace Native
