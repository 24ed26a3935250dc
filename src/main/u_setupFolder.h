// The rules for what the user types on the options page: the installation folder, as a Linux
// user types it, and the start-menu group; and the form in which the wizard shows paths.
#pragma once

#include <wx/string.h>

#include <string>

#include "common/s_file.h"
#include "main/u_setupLanguage.h"

// What MakeInstallFolder and MakeMenuGroup find in a text.
enum TextUse {
    kTextUsable,
    kTextNotAbsolute,  // a folder that names no absolute one
    kTextOutside,      // a group that would not lie inside the start menu
    kTextTooLong,      // more than the program's 255 bytes (a character of another script takes 5)
};

// folder := the absolute folder that text means, every '\' turned into '/', with a trailing '/'.
// Blanks around the text are dropped; a leading "~", alone or before a separator, is the user's
// home folder, as a shell reads it; "." and empty components are dropped (a leading "//" reads as
// "/") and each ".." takes the component before it along (the root stays the root). Then folder
// is the real folder: a symbolic link on the way that exists is resolved (~/Games linked to
// another disk, a home below a linked /home), and where the folder or a folder on its way exists
// in another letter case, folder names it as the disk does; so what is checked, stored and shown
// is where the files go, reached without a link.
// kTextNotAbsolute when the text names no absolute folder (relative, a drive letter as in "C:\x",
// the network form "\\server\share", a "~" whose home is unknown), kTextTooLong when it does not
// fit in 255 bytes with its separator (a character without a Windows-1252 form takes 5, see
// FromWxString); folder then holds no usable path (what fits of it).
TextUse MakeInstallFolder(const wxString& text, char (&folder)[File::kPathSize]);

// Where MakeInstallFolder refuses a text that starts with "~" because the home folder has no
// name the program can carry (not UTF-8) or there is none: the folder meant, for the user to
// read, its home as it is shown ('?' for each byte that is no UTF-8; "~" without a home).
// "" for every other text.
std::string FolderInUnusableHome(const wxString& text);

// group := the start-menu group that text means, resolved as the folder is: blanks around it,
// "." and empty components dropped, each ".." taking the component before it along, '/' as the
// separator and none at its end; "" (no group) for a text of blanks only. kTextOutside when the
// group would not lie inside the start menu: absolute, climbing out of it, or a text that
// resolves to nothing ("." or "a/.."); kTextTooLong when it does not fit in 255 bytes; group then
// holds no usable name.
TextUse MakeMenuGroup(const wxString& text, char (&group)[File::kPathSize]);

// Why the installation could neither make folder nor write into it, judged by folder or, where
// it does not exist yet, by the nearest folder on its way that does (*at := that one, '/'
// only): kMsgWhyNotFolder (a file stands there), kMsgWhyReadOnlyDisk; for root,
// kMsgWhyNotRootsPlace (*at := folder) where another account could swap a folder on its way or
// it lies in another account's home (IsSafeInstallPlace); then kMsgWhyNotWritable where no file
// can be made in it (CanMakeFilesIn, in that folder held open: a refused folder is never probed),
// or kMsgWhyDiskFull where that failed for want of space (WhyNoFileIn).
// false when it could (*cause and *at untouched). Leaves nothing behind.
bool FolderBlocked(const char* folder, Message* cause, std::string* at);

// The cause of a file or folder that could not be made, by its errno: kMsgWhyDiskFull for a full
// file system or a spent quota (ENOSPC, EDQUOT), else kMsgWhyNotWritable.
Message WhyNoFileIn(int error);

// Whether folder holds anything at all, also what a folder listing leaves out (a name that is no
// valid UTF-8, a link to nothing, a pipe, a socket); one that cannot be read may hold
// anything. A missing folder holds nothing.
bool FolderHoldsAnything(const char* folder);

// Paths are shown with '/' only, the one separator of this system; both still work in use.
void UseSlashes(char* path);
