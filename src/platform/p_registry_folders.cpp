// Where the registry store lives, and the values Windows itself provides.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_registry_shared.h"
#include "platform/w_registry.h"

namespace RegistryStore {

namespace {

using Native::HomeFolder;
using Native::XdgFolder;

bool IsAbsolute(const char* path) {
    return path && path[0] == '/';
}

std::string StoreFolder(Root root) {
    // A sandbox's folder that root may not keep its store in (another account's, or one another
    // account can swap) leaves the store unusable rather than moved back to the machine's.
    const char* moved = std::getenv("RIV_REGISTRY_DIR");
    if (moved && moved[0]) return geteuid() != 0 || Native::IsOwnPlace(moved) ? moved : "";
    if (root == Root::LocalMachine) return "/var/lib/rivareda/registry";
    const std::string config = XdgFolder("XDG_CONFIG_HOME", "/.config");
    return config.empty() ? "" : config + "/rivareda/registry";
}

// ---- values Windows provides ----

const char kShellFolders[] = REGSTR_PATH_SPECIAL_FOLDERS;

std::string ProgramFilesFolder() {
    if (geteuid() == 0) return "/opt";
    const std::string home = HomeFolder();
    return home.empty() ? "" : home + "/Games";
}

// user-dirs.dirs is a few lines; a larger one is none that xdg-user-dirs wrote.
const size_t kUserDirsLimit = 1 << 16;

// The bytes of the effective user's user-dirs.dirs into *bytes: read through the one opener in
// its folder, which is reached as the user's own places are, root's through its rule at every
// step; root's file must pass the rule as well, so that no other account steers root's desktop.
// false where there is none that may be read: missing, another account's, a link, a FIFO (never
// waited on) or anything else.
bool ReadUserDirs(std::string* bytes) {
    const std::string config = XdgFolder("XDG_CONFIG_HOME", "/.config");
    if (config.empty()) return false;
    const Native::Descriptor folder(Native::OpenOwnFolder(config, 0));
    struct stat info;
    const Native::Descriptor file(
        folder.IsOpen() ? Native::OpenRegularAt(folder.Get(), "user-dirs.dirs", &info) : -1);
    return file.IsOpen() &&
           (geteuid() != 0 ||
            Native::RootsStepFault(file.Get(), true) == Native::StepFault::kNone) &&
           Native::ReadRest(file.Get(), kUserDirsLimit, bytes);
}

// The folder XDG_DESKTOP_DIR names in the lines of a user-dirs.dirs; "" where none does.
std::string NamedDesktop(const std::string& lines, const std::string& home) {
    const std::string prefix = "XDG_DESKTOP_DIR=\"";
    for (size_t start = 0; start < lines.size();) {
        const size_t end = std::min(lines.find('\n', start), lines.size());
        std::string text = lines.substr(start, end - start);
        start = end + 1;
        const size_t close = text.rfind('"');
        if (!StartsWith(text, prefix) || close < prefix.size()) continue;
        text = text.substr(prefix.size(), close - prefix.size());
        std::string found = StartsWith(text, "$HOME")  ? home + text.substr(5)
                            : IsAbsolute(text.c_str()) ? text
                                                       : "";
        while (found.size() > 1 && found.back() == '/') found.pop_back();
        if (!found.empty()) return found;
    }
    return "";
}

// The XDG desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs when it is the effective user's own
// place, else ~/Desktop where that is; "" where neither is.
std::string DesktopFolder() {
    const std::string home = HomeFolder();
    if (home.empty()) return "";
    std::string lines;
    const std::string named = ReadUserDirs(&lines) ? NamedDesktop(lines, home) : "";
    if (!named.empty() && Native::IsOwnPlace(named)) return named;
    return Native::IsOwnPlace(home + "/Desktop") ? home + "/Desktop" : "";
}

std::string UserApplications() {
    const std::string data = XdgFolder("XDG_DATA_HOME", "/.local/share");
    return data.empty() ? "" : data + "/applications";
}

std::string CacheFolder() {
    return XdgFolder("XDG_CACHE_HOME", "/.cache");
}
std::string SystemRoot() {
    return "/";
}
std::string HttpOpenCommand() {
    return "xdg-open \"%1\"";
}

struct BuiltIn {
    Root root;
    const char* key;
    const char* name;
    std::string (*produce)();  // UTF-8; empty when it cannot be had
};

const BuiltIn kBuiltIns[] = {
    {Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
     ProgramFilesFolder},
    {Root::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot",
     SystemRoot},
    {Root::LocalMachine, "Software\\Classes\\http\\shell\\open\\command", "", HttpOpenCommand},
    {Root::LocalMachine, kShellFolders, "Common Desktop", Native::AllUsersApplications},
    {Root::LocalMachine, kShellFolders, "Common Programs", Native::AllUsersApplications},
    {Root::CurrentUser, kShellFolders, "Desktop", DesktopFolder},
    {Root::CurrentUser, kShellFolders, "Programs", UserApplications},
    {Root::CurrentUser, kShellFolders, "Local Settings", CacheFolder},
};

}  // namespace

// ---- the store's folder ----

std::string StoreFile(Root root) {
    const std::string folder = StoreFolder(root);
    if (folder.empty()) return "";
    return folder + (root == Root::CurrentUser ? "/current_user.reg" : "/local_machine.reg");
}

// The machine's store is readable by every user, the user's store by its owner only.
mode_t FileMode(Root root) {
    return root == Root::LocalMachine ? 0644 : 0600;
}
mode_t FolderMode(Root root) {
    return root == Root::LocalMachine ? 0755 : 0700;
}

bool CanWrite(Root root) {
    const std::string folder = StoreFolder(root);
    if (folder.empty()) return false;
    std::string found;
    const Native::Descriptor nearest(Native::OpenOwnNearest(folder, &found));
    return nearest.IsOpen() && access(found.c_str(), W_OK) == 0;
}

// ---- values Windows provides ----

bool BuiltInValue(Root root, const std::string& keyPath, const std::string& name,
                  std::string* text) {
    for (const BuiltIn& builtIn : kBuiltIns) {
        if (builtIn.root != root || !Native::EqualNoCase(keyPath, builtIn.key) ||
            !Native::EqualNoCase(name, builtIn.name))
            continue;
        const std::string produced = builtIn.produce();
        // An answer makes nothing: what writes into a folder makes it.
        return !produced.empty() && Native::ToWin1252Escaped(produced, text);
    }
    return false;
}

bool IsBuiltInKey(Root root, const std::string& path) {
    const std::string folded = Fold(path);
    for (const BuiltIn& builtIn : kBuiltIns) {
        if (builtIn.root != root) continue;
        const std::string key = Fold(builtIn.key);
        if (folded.empty() || key == folded || StartsWith(key, folded + "\\")) return true;
    }
    return false;
}

}  // namespace RegistryStore
