// Names on the disk, for the wizard's checks before an installation and for the archive's name
// rule: Windows counts a name in characters, Linux in the bytes of its UTF-8 form, which can be
// longer than the program's text; and a shell link is written under a name of its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The components of path between its separators ('\' and '/'): an empty one where two meet, where
// path starts with one and where it ends with one; "" gives one empty component.
std::vector<std::string_view> PathComponents(std::string_view path);

// Whether the byte of the program's text is a control character: the C0 controls, DEL, and the
// bytes Windows-1252 leaves undefined, which become the C1 controls of the same number on disk.
bool IsControlByte(unsigned char byte);

// Whether every name in path (a Windows path, '\' or '/' separating) fits the file system's limit
// on one name (NAME_MAX bytes) in the form the file functions write it to the disk; NULL: false.
bool NamesFitOnDisk(const char* path);

// The real path of path (a Windows path, the program's text), '/' separating: the symbolic links
// in the part of it that exists resolved, as std::filesystem::weakly_canonical resolves them, each
// existing component spelled as on the disk where path does not exist as written (found without
// regard to case, as the file functions find it: platform/native.h, Path), the rest as written.
// A walk that never follows a link (platform/ext_heldFolder.h) reaches what it names. path as it
// is when the real path has no form in the program's text.
std::string RealPathOnDisk(const char* path);

// The stem of the link file linkPath: its name after the last separator, without a ".lnk"
// ending (any case). Both the launcher's file name and the name it shows.
std::string LinkStem(const std::string& linkPath);
// The file a shell link saved as linkPath is written to (platform/w_shell.h): its folder and
// LinkStem followed by ".desktop".
std::string LauncherPath(const std::string& linkPath);
// Whether the launcher a shell link saved as linkPath is written to fits NamesFitOnDisk (its
// temporary always fits: platform/ext_fileReplace.h); NULL: false.
bool LauncherFitsOnDisk(const char* linkPath);
