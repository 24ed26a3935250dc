// The shell link's Linux additions (platform/ext_launcher.h) under Linux paths, and the desktop
// entry's string escapes, for the shell link (w_shell.cpp).
#pragma once

#include <string>

namespace Native {

// The icon's name SetProductIcon gave; "" for none.
std::string ProductIcon();

// text (UTF-8) as a value of the desktop entry format's string types: '\', newline, tab and
// carriage return as their escapes, a leading blank as "\s"; false for other control characters,
// which no value can hold.
bool EscapeDesktopValue(const std::string& text, std::string* out);

// A start-menu group's menu files (ext_launcher.h, MenuGroupFiles), as Linux paths.
struct MenuGroup {
    std::string path;  // below its shell folder, '/' separating
    std::string directoryFile;
    std::string menuFile;
};

// Whether folder (a Linux path) is a start-menu group; *group := its files when it is.
bool FindMenuGroup(const std::string& folder, MenuGroup* group);

// Replaces group's .directory file and its menu file, which lists the launchers folder holds now,
// making their folders where missing. false with errno (EINVAL for a name that neither can hold).
bool WriteMenuGroup(const std::string& folder, const MenuGroup& group);

}  // namespace Native
