// The rules for what the user types on the options page: the installation folder, as a Linux
// user types it, and the start-menu group; and the form in which the wizard shows paths.
#pragma once

#include <wx/string.h>

#include <string>

#include "common/s_file.h"

// folder := the absolute folder that text means, every '\' turned into '/', with a trailing '/'.
// Blanks around the text are dropped; a leading "~", alone or before a separator, is the user's
// home folder, as a shell reads it; "." and empty components are dropped and each ".." takes the
// component before it along (the root stays the root).
// false when the text names no absolute folder (relative, a drive letter as in "C:\x", the
// network form "\\server\share", a "~" whose home is unknown), or does not fit in 255 bytes
// with its separator (a character without a Windows-1252 form takes 5, see FromWxString); folder
// then holds no usable path.
bool MakeInstallFolder(const wxString& text, char (&folder)[File::kPathSize]);

// Where MakeInstallFolder refuses a text that starts with "~" because the home folder has no
// name the program can carry (not UTF-8) or there is none: the folder meant, for the user to
// read, its home as it is shown ('?' for each byte that is no UTF-8; "~" without a home).
// "" for every other text.
std::string FolderInUnusableHome(const wxString& text);

// Whether desktop launchers can start a program below folder: their program path may hold
// neither '=' nor '%' (desktops refuse such launchers).
bool SuitsLaunchers(const char* folder);

// Whether group names a folder inside the start menu: empty (no group), or a relative name
// none of whose parts (between '/' or '\') is "..".
bool IsMenuGroup(const char* group);

// Whether folder holds anything at all, also what a folder listing leaves out (a name that is no
// valid UTF-8, a link to nothing, a pipe, a socket); one that cannot be read may hold
// anything. A missing folder holds nothing.
bool FolderHoldsAnything(const char* folder);

// Paths are shown with '/' only, the one separator of this system; both still work in use.
void UseSlashes(char* path);
