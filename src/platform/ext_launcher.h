// What a shell link (platform/w_shell.h) needs on a Linux desktop beyond its launcher file: the
// icon a link without one shows, and the menu files that make a folder of links in the start menu
// a sub-menu (freedesktop menu specification). For the installation engine, which installs the
// icon, and for its checks, which measure every file that saving a link writes.
#pragma once

#include <string>

// The product's icon, which every shell link saved without an icon location shows (on Windows its
// target's own icon, which a Linux program does not carry): a PNG of 128 pixels in the hicolor
// icon theme, where desktops look an icon up by its name.
extern const char kProductIconName[];  // "rivareda"

// *file := the product's icon file, icons/hicolor/128x128/apps/<kProductIconName>.png in the
// data folder of the current user ($XDG_DATA_HOME, else ~/.local/share) or of all users
// (/usr/local/share), in the program's text; false, *file untouched, without such a folder.
bool ProductIconFile(bool allUsers, std::string* file);

// The icon, by its name in the icon theme, that links saved without an icon location show from now
// on; NULL or "" means none, and such links then carry no Icon= line. Kept for the rest of the
// process: the installation names the product's icon once it has written it.
void SetProductIcon(const char* iconName);

// The files saving a link into folder (a Windows path) writes besides its launcher, when folder
// is a start-menu group: a folder below the "Programs" shell folder of the current user or the
// "Common Programs" one of all users, as the registry answers them. The group's id is its path
// below that shell folder with '-' for each separator (as menus form a launcher's id); the
// files carry the product's prefix, so that no group takes the name of a system's file.
// *directoryFile := the group's description, "rivareda-<id>.directory" in desktop-directories of
// the user's data folder ($XDG_DATA_HOME, else ~/.local/share) or of all users
// (/usr/local/share/desktop-directories); *menuFile := the menu file that shows the group as a
// sub-menu of the applications menu, "rivareda-<id>.menu" in menus/applications-merged of the
// user's configuration folder ($XDG_CONFIG_HOME, else ~/.config) or of all users
// (/etc/xdg/menus/applications-merged). The sub-menu's own name carries the prefix too: it joins
// no menu of the system's, whose description it would replace; the folders above it join theirs.
// Both in the program's text, for the file functions.
// Saving a link there replaces both whole (never through a link, never over a special file),
// the menu file listing every launcher the folder then holds, and makes their folders when
// missing. false, both untouched, for any other folder or a shell folder that cannot be read.
bool MenuGroupFiles(const char* folder, std::string* directoryFile, std::string* menuFile);
