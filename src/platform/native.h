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
// *key := what SameNameNoCase compares of the UTF-8 name: each character in upper case. Two
// names are the same without regard to case when their keys are equal. false for no valid UTF-8.
bool NameKeyNoCase(const std::string& name, std::u32string* key);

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

// Opens the regular file name (a Linux path) relative to the open folder folderFd (AT_FDCWD: the
// current one) for reading, extraFlags joined (O_NOATIME; O_WRONLY or O_RDWR, O_APPEND to
// write). The entry is looked at first, never through a final symbolic link, and opened only
// where it is a regular file: a FIFO is never waited on, nor is a special file ever opened. What
// is opened is the very file that was looked at (reopened through /proc), whatever took its name
// meanwhile; *info := its status, confirmed to be the one looked at. -1 with errno (ENOENT:
// missing; EACCES: there but no regular file, a link among them; the open's own). The one opener
// of existing files.
int OpenRegularAt(int folderFd, const char* name, struct stat* info, int extraFlags = 0);
// Where set (by the tests only), called between OpenRegularAt's look at name in folderFd and its
// open: where another process could swap the file.
extern void (*g_betweenLookAndOpen)(int folderFd, const char* name);
// Opens the regular file name relative to folderFd with POSIX flags (access, O_APPEND, O_CREAT,
// O_EXCL; the rest ignored, nothing truncated): an existing one through OpenRegularAt, a missing
// one, where flags create, made new with mode, so that a link planted meanwhile is not followed
// either. -1 with errno (EACCES: there but no regular file, a link among them).
int OpenRegularOrMakeAt(int folderFd, const char* name, int flags, mode_t mode);
// Whether two statuses are of the same file.
bool SameFile(const struct stat& a, const struct stat& b);

// ---- Folders walked without links (native_walk) ----

// What a checked walk found wrong with a step.
enum class StepFault {
    kNone,
    kMissing,       // not there, and not to be made
    kNoFolder,      // a link, a file or a special file stands there, or the step is ".."
    kUnreachable,   // it cannot be made, opened or looked at
    kNotOwn,        // another account owns it (root's rule: any account but root)
    kOpenToOthers,  // another account may write to it (root's rule: RootsStepFault)
    kOthersHome,    // it is, or lies in, another account's home (root's rule: OthersHomes)
};

// Where a checked walk stopped, and why.
struct WalkFault {
    StepFault fault = StepFault::kNone;
    std::string step;  // the Linux path up to and with the step that failed
};

// How a walk goes on where a step is missing, and what it asks of each step.
struct WalkPlan {
    mode_t createMode = 0;  // not 0: a missing step is made with exactly that mode (MakeFolderAt)
    // The walk ends at the first missing step, without making anything, and gives the folder
    // before it: the nearest existing folder on the way. For a check of a way that is yet to be
    // made.
    bool stopAtMissing = false;
    bool ownSteps = false;  // every step must be the effective user's (root's always are)
};

// The checked walk. Opens the folder that names lead to from the open folder folderFd (whose
// Linux path is folderPath: "/" when it is the root, "" when unknown), one step at a time
// relative to the one before, each name found as EntryName finds it: never through a symbolic
// link or a ".." step, so what is opened lies below folderFd whatever is renamed around it
// meanwhile. For root every step opened or made, the last one included, must pass root's rule:
// RootsStepFault, and for a walk from "/" not be another account's home (OthersHomes); a folder
// that appeared since a check is judged like any other, and one that fails is refused, never
// used. A step is made only once the one before it passed. Its descriptor (read-only, a folder;
// O_PATH where the caller may not read the folder), or -1 with errno (ENOENT: missing; ENOTDIR
// or ELOOP: a step is no folder; EPERM: ".."; EACCES: refused by the rule) and, where fault is
// not NULL, *fault.
int WalkFolders(int folderFd, const std::string& folderPath, const std::vector<std::string>& names,
                const WalkPlan& plan, WalkFault* fault);
// WalkFolders below the open folder folderFd, missing steps made with createMode (0: none).
int OpenFolderBelow(int folderFd, const std::vector<std::string>& names, mode_t createMode);
// WalkFolders from "/" for the absolute Linux path.
int OpenFolderNoLinks(const std::string& path, mode_t createMode = 0, WalkFault* fault = nullptr);
// The nearest existing folder on the way to the absolute Linux path (the folder itself where it
// exists), reached as OpenFolderNoLinks reaches it, nothing made; for root the missing rest
// must name no place in another account's missing home either. *found := its Linux path.
int OpenNearestFolder(const std::string& path, std::string* found, WalkFault* fault = nullptr);
// The real path of the Linux path: the symbolic links in the part of it that exists resolved (as
// std::filesystem::weakly_canonical resolves them); path itself where a folder on the way may not
// be searched.
std::string RealPath(const std::string& path);
// OpenFolderNoLinks for one of the caller's own places (the launchers' folders, the menu files'
// folders, the registry store's, the folder of user-dirs.dirs), making what is missing with
// createMode (0: nothing). Root's places have no link on their way (IsOwnPlace), so a link there
// is refused, and every step passes root's rule; another user's are walked along their
// RealPath, so that a home below a linked /home or a desktop linked to another disk serves: that
// user's folders are the kernel's to guard.
int OpenOwnFolder(const std::string& path, mode_t createMode, WalkFault* fault = nullptr);
// The way OpenOwnFolder walks to path: root's as it is written, another user's RealPath.
std::string OwnWay(const std::string& path);
// OpenNearestFolder for one of the caller's own places, its way taken as OpenOwnFolder takes it.
int OpenOwnNearest(const std::string& path, std::string* found, WalkFault* fault = nullptr);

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

// Root's rule for one folder on the way to root's files, the open folder fd (or for a file root
// reads its settings from): it is root's, and no other account may write to it, by its mode or
// by an entry of its ACL (the owning group's too, root's group included). A sticky folder that is
// not last on the way (/tmp) may be open to all: nobody else can move root's entries in it.
// kNone, kNotOwn, kOpenToOthers, or kUnreachable for what cannot be looked at. fd is opened for
// reading, not O_PATH: the ACL is read through it.
StepFault RootsStepFault(int fd, bool last);

// An account of the password database: its id and home field.
struct Account {
    uid_t uid;
    std::string home;
};

// The homes of the other accounts, as they are at one moment, that root must not write into: run
// with another user's environment (sudo -E), root must not make its files there. An ordinary
// account's home is that account's whoever owns it (a chroot needs one of root's); a system
// account's (uid below kFirstOrdinaryUid) only where the account owns it: a folder of root's that
// merely is named as, say, the games account's home (/usr/games) is root's to judge like any
// other. A home that is missing is one for any account, by its names; a home of "/" is none.
class OthersHomes {
public:
    OthersHomes();
    // Whether the folder st is one of these homes.
    bool Holds(const struct stat& st) const;
    // Whether the Linux path names a place in one of these homes that is missing.
    bool NamesMissing(const std::string& path) const;

private:
    std::vector<struct stat> m_existing;
    std::vector<std::string> m_missing;
};

// The first uid of an ordinary account (login.defs' UID_MIN on Debian); the ones below are the
// system's.
const uid_t kFirstOrdinaryUid = 1000;

// The places the system decides, read only here (p_systemPlaces.cpp, a unit of its own that the
// tests replace): the password database's home of account uid ("" without one), every other
// account, the menu folder of all users, and where menus of all users find the descriptions of
// their sub-menus (.directory files) and the menu files merged into theirs.
std::string AccountHome(uid_t uid);
std::vector<Account> OtherAccounts(uid_t uid);
std::string AllUsersApplications();
std::string AllUsersMenuDirectories();
std::string AllUsersMergedMenus();

// Whether the effective user may keep its own files at path, created where missing: path is
// absolute, has no ".." step, and its nearest existing folder is one of that user's or, for
// any user but root, one it may write. For root every folder on its way that exists must pass
// root's rule (RootsStepFault, OthersHomes), none a link, so that nobody else can swap one or
// steer root into its home. fault not NULL: *fault := the step that failed, and why.
bool IsOwnPlace(const std::string& path, WalkFault* fault = nullptr);

// The effective user's home folder: $HOME when it is an existing folder that IsOwnPlace accepts,
// else the password database's home under the same rule ("/root" for root); "" when neither
// serves. A missing home is never one: it is not this program's to make.
std::string HomeFolder();
// An XDG base folder: the variable when IsOwnPlace accepts it, else HomeFolder() + fallback
// ("/.cache" and the like) where IsOwnPlace accepts that, so that for root every folder below the
// home passes root's rule too; "" where neither serves.
std::string XdgFolder(const char* variable, const char* fallback);

}  // namespace Native
