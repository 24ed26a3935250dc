#include "platform/ext_launcher.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/ext_fileName.h"
#include "platform/native.h"
#include "platform/p_fileMode.h"
#include "platform/p_fileReplace.h"
#include "platform/p_guard.h"
#include "platform/p_launcher.h"
#include "platform/w_registry.h"

namespace {

std::string g_productIcon;  // set and read on the one thread that saves links

const char kLauncherEnding[] = ".desktop";
// Before the names of the menu files and of a group's sub-menu, which share the system's places.
const char kMenuPrefix[] = "rivareda-";

// A Linux path without "." or empty components and without a separator at its end.
std::string Normal(const std::string& path) {
    std::string normal = std::filesystem::path(path).lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
    return normal;
}

// The shell folder name as the registry answers it under root, as a Linux path; "" when it
// cannot be read.
std::string ShellFolder(HKEY root, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, REGSTR_PATH_SPECIAL_FOLDERS, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "";
    char value[4096];
    DWORD size = sizeof value, type = 0;
    const LONG read =
        RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ) return "";
    return Native::Path(std::string(value, strnlen(value, size)).c_str());
}

std::string UserMenuDirectories() {
    const std::string data = Native::XdgFolder("XDG_DATA_HOME", "/.local/share");
    return data.empty() ? "" : data + "/desktop-directories";
}

std::string UserMergedMenus() {
    const std::string config = Native::XdgFolder("XDG_CONFIG_HOME", "/.config");
    return config.empty() ? "" : config + "/menus/applications-merged";
}

// Where the groups of one start menu live, and where their menu files go.
struct MenuScope {
    HKEY root;
    const char* programs;  // the shell folder's value name
    std::string (*directories)();
    std::string (*mergedMenus)();
};

const MenuScope kScopes[] = {
    {HKEY_CURRENT_USER, "Programs", UserMenuDirectories, UserMergedMenus},
    {HKEY_LOCAL_MACHINE, "Common Programs", Native::AllUsersMenuDirectories,
     Native::AllUsersMergedMenus},
};

// The id menus give what lies at path below a shell folder: its separators become '-'.
std::string MenuId(std::string path) {
    std::replace(path.begin(), path.end(), '/', '-');
    return path;
}

// text (UTF-8) as XML character data; false for a control character XML cannot carry.
bool AppendXml(const std::string& text, std::string* xml) {
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
        *xml += c == '&'   ? "&amp;"
                : c == '<' ? "&lt;"
                : c == '>' ? "&gt;"
                           : std::string(1, char(c));
    }
    return true;
}

bool IsUtf8(const std::string& text) {
    std::string ignored;
    return Native::ToWin1252Escaped(text, &ignored);
}

// The names of the launchers in folder, sorted: regular files ending in ".desktop" whose names a
// menu file can carry; hidden ones (a replacement's temporary) are not launchers.
std::vector<std::string> LaunchersIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    const size_t ending = sizeof kLauncherEnding - 1;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info;
        if (name[0] == '.' || name.size() <= ending ||
            name.compare(name.size() - ending, ending, kLauncherEnding) != 0 || !IsUtf8(name) ||
            fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        std::string ignored;
        if (AppendXml(name, &ignored)) names.push_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// The group's description: its last component as the name menus show.
bool DirectoryEntry(const Native::MenuGroup& group, std::string* entry) {
    std::string name;
    if (!Native::EscapeDesktopValue(group.path.substr(group.path.rfind('/') + 1), &name))
        return false;
    *entry = "[Desktop Entry]\nType=Directory\nName=" + name + "\n";
    return true;
}

// A menu file that adds the group, one sub-menu per component of its path, to the applications
// menu, holding the launchers by their ids.
bool MenuFile(const Native::MenuGroup& group, const std::vector<std::string>& launchers,
              std::string* xml) {
    const std::string id = MenuId(group.path);
    *xml =
        "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
        "<Menu>\n  <Name>Applications</Name>\n";
    std::string indent = "  ";
    const std::vector<std::string_view> names = PathComponents(group.path);
    for (size_t level = 0; level < names.size(); ++level) {
        *xml += indent + "<Menu>\n" + indent + "  <Name>";
        const bool own = level + 1 == names.size();  // the group's, which its .directory names
        if (!AppendXml(own ? kMenuPrefix + id : std::string(names[level]), xml)) return false;
        *xml += "</Name>\n";
        indent += "  ";
    }
    *xml += indent + "<Directory>";
    if (!AppendXml(kMenuPrefix + id + ".directory", xml)) return false;
    *xml += "</Directory>\n" + indent + "<Include>\n";
    for (const std::string& name : launchers) {
        *xml += indent + "  <Filename>";
        AppendXml(id + "-" + name, xml);  // LaunchersIn kept only names it can carry
        *xml += "</Filename>\n";
    }
    *xml += indent + "</Include>\n";
    while (!indent.empty()) {
        indent.resize(indent.size() - 2);
        *xml += indent + "</Menu>\n";
    }
    return true;
}

bool Replace(const std::string& path, const std::string& text) {
    unsigned shortfall;
    return Native::ReplaceFile(path, text, Native::CreatedMode(0644), &shortfall,
                               Native::CreatedMode(0755));
}

}  // namespace

namespace Native {

std::string ProductIcon() {
    return g_productIcon;
}

bool EscapeDesktopValue(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        if (c == '\\')
            *out += "\\\\";
        else if (c == '\n')
            *out += "\\n";
        else if (c == '\t')
            *out += "\\t";
        else if (c == '\r')
            *out += "\\r";
        else if (c == ' ' && i == 0)
            *out += "\\s";  // a leading blank would be trimmed
        else if (c < 0x20 || c == 0x7F)
            return false;
        else
            *out += char(c);
    }
    return true;
}

bool FindMenuGroup(const std::string& folder, MenuGroup* group) {
    const std::string normal = Normal(folder);
    for (const MenuScope& scope : kScopes) {
        const std::string programs = ShellFolder(scope.root, scope.programs);
        if (programs.empty()) continue;
        const std::string start = Normal(programs) + "/";
        if (normal.size() <= start.size() || normal.compare(0, start.size(), start) != 0) continue;
        const std::string directories = scope.directories(), menus = scope.mergedMenus();
        if (directories.empty() || menus.empty()) return false;
        group->path = normal.substr(start.size());
        const std::string file = kMenuPrefix + MenuId(group->path);
        group->directoryFile = directories + "/" + file + ".directory";
        group->menuFile = menus + "/" + file + ".menu";
        return true;
    }
    return false;
}

bool WriteMenuGroup(const std::string& folder, const MenuGroup& group) {
    std::string entry, xml;
    if (!DirectoryEntry(group, &entry) || !MenuFile(group, LaunchersIn(folder), &xml)) {
        errno = EINVAL;
        return false;
    }
    return Replace(group.directoryFile, entry) && Replace(group.menuFile, xml);
}

}  // namespace Native

const char kProductIconName[] = "rivareda";

bool ProductIconFile(bool allUsers, std::string* file) {
    return Native::NoThrow<bool>(false, [&] {
        // All users' data folder is the one that holds their applications folder.
        const std::string applications = Native::AllUsersApplications();
        const std::string data = allUsers ? applications.substr(0, applications.rfind('/'))
                                          : Native::XdgFolder("XDG_DATA_HOME", "/.local/share");
        std::string text;
        if (data.empty() ||
            !Native::ToWin1252Escaped(
                data + "/icons/hicolor/128x128/apps/" + kProductIconName + ".png", &text))
            return false;
        *file = text;
        return true;
    });
}

void SetProductIcon(const char* iconName) {
    Native::NoThrow<bool>(false, [&] {
        g_productIcon = iconName != nullptr ? iconName : "";
        return true;
    });
}

bool MenuGroupFiles(const char* folder, std::string* directoryFile, std::string* menuFile) {
    if (folder == nullptr) return false;
    return Native::NoThrow<bool>(false, [&] {
        Native::MenuGroup group;
        std::string directoryText, menuText;
        if (!Native::FindMenuGroup(Native::Path(folder), &group) ||
            !Native::ToWin1252Escaped(group.directoryFile, &directoryText) ||
            !Native::ToWin1252Escaped(group.menuFile, &menuText))
            return false;
        *directoryFile = directoryText;
        *menuFile = menuText;
        return true;
    });
}
