/*
 * Keeps each registry root in one text file: it finds the file's folder, turns the key tree into
 * text and back, reads the whole file for a load and writes a whole new file for a change. Load
 * reads without a lock, because a change never writes the store in place. Update takes an
 * exclusive flock on a separate lock file and reloads the store. It then runs the caller's edit on
 * the tree and, only when the edit reports a change, writes a flushed temporary file and renames
 * it over the store. A missing file loads as an empty tree, and a damaged one stops Update before
 * anything is written. BuiltInValue and IsBuiltInKey answer from a fixed table of values computed
 * from local folders on each call.
 */
#include "platform/p_registry_store.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/native.h"
#include "platform/w_registry.h"

namespace RegistryStore {

namespace {

const char kMagic[] = "RIV-REGISTRY 1";
// The longest single component of a key path that IsValidPath accepts.
const size_t kMaxKeyNameLength = 255;

// ---- names ----

std::string Fold(const std::string& text) {
    std::string folded(text);
    // Folds byte by byte with Windows-1252 upper case. Map keys and comparisons therefore ignore
    // letter case.
    for (char& c : folded) c = char(Native::UpperWin1252(static_cast<unsigned char>(c)));
    return folded;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    // compare reads at most text's length, so text shorter than prefix never matches, while an
    // empty prefix always does.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// ---- escaping of the store file ----

bool NeedsEscape(unsigned char c) { return c < 0x20 || c > 0x7E || c == '%' || c == '"'; }

std::string Escape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (NeedsEscape(c)) {
            out += '%';
            // Writes '%' and two upper-case digits, so a newline becomes "%0A" and '"' becomes
            // "%22".
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte written as two hexadecimal digits at text[pos], or -1.
int HexByte(const std::string& text, size_t pos) {
    if (pos + 2 > text.size()) return -1;
    const int high = HexDigit(text[pos]), low = HexDigit(text[pos + 1]);
    return (high < 0 || low < 0) ? -1 : high * 16 + low;
}

// Undoes Escape; false for a raw byte that Escape would have escaped or a bad %HH.
bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            // A raw byte that must have been escaped makes the text invalid, as does a '%' without
            // two hexadecimal digits after it.
            if (NeedsEscape(static_cast<unsigned char>(text[i]))) return false;
            *out += text[i];
            continue;
        }
        const int byte = HexByte(text, i + 1);
        if (byte < 0) return false;
        *out += char(byte);
        i += 2;
    }
    return true;
}

// ---- value lines ----

std::string FormatData(const Value& value) {
    const std::string& data = value.data;
    // The sz form is used only when the one zero byte is the last. Any other REG_SZ data goes to
    // hex so that it reads back unchanged.
    if (value.type == REG_SZ && !data.empty() && data.find('\0') == data.size() - 1)
        return "sz:\"" + Escape(data.substr(0, data.size() - 1)) + "\"";
    char text[16];
    if (value.type == REG_DWORD && data.size() == 4) {
        DWORD number = 0;
        // Bytes 2a 00 00 00, stored lowest first, become 0x2a and are written "dword:0000002a".
        for (int i = 3; i >= 0; --i) number = number << 8 | static_cast<unsigned char>(data[i]);
        snprintf(text, sizeof text, "dword:%08x", unsigned(number));
        return text;
    }
    snprintf(text, sizeof text, "hex(%u):", unsigned(value.type));
    std::string out(text);
    for (size_t i = 0; i < data.size(); ++i) {
        snprintf(text, sizeof text, i ? ",%02x" : "%02x", static_cast<unsigned char>(data[i]));
        out += text;
    }
    return out;
}

bool ParseHexBytes(const std::string& text, std::string* data) {
    data->clear();
    for (size_t pos = 0; pos < text.size(); pos += 3) {
        const int byte = HexByte(text, pos);
        // Every byte but the last must be followed by a comma: "01,ff" gives two bytes, while
        // "01ff" fails at text[2].
        if (byte < 0 || (pos + 2 < text.size() && text[pos + 2] != ',')) return false;
        *data += char(byte);
    }
    // A trailing comma leaves the loop with no failure, so it is refused here. An empty list is
    // zero bytes.
    return text.empty() || text.back() != ',';
}

bool ParseData(const std::string& text, Value* value) {
    if (StartsWith(text, "sz:\"")) {
        if (text.size() < 5 || text.back() != '"') return false;
        if (!Unescape(text.substr(4, text.size() - 5), &value->data)) return false;
        value->type = REG_SZ;
        value->data += '\0';
        return true;
    }
    if (StartsWith(text, "dword:")) {
        // "dword:" plus exactly eight hexadecimal digits. The pairs are taken from the end so the
        // lowest byte is stored first.
        if (text.size() != 14) return false;
        value->type = REG_DWORD;
        value->data.clear();
        for (size_t pos = 12; pos >= 6; pos -= 2) {  // little-endian, written high byte first
            const int byte = HexByte(text, pos);
            if (byte < 0) return false;
            value->data += char(byte);
        }
        return true;
    }
    if (!StartsWith(text, "hex(")) return false;
    const size_t close = text.find("):");
    // Between one and ten decimal digits are accepted, since "):" must fall between offsets 5 and
    // 14.
    if (close == std::string::npos || close == 4 || close > 14) return false;
    const std::string number = text.substr(4, close - 4);
    if (number.find_first_not_of("0123456789") != std::string::npos) return false;
    const unsigned long type = std::strtoul(number.c_str(), nullptr, 10);
    if (type > 0xFFFFFFFFul) return false;
    value->type = DWORD(type);
    return ParseHexBytes(text.substr(close + 2), &value->data);
}

bool ParseValueLine(const std::string& line, Value* value) {
    size_t pos;
    // Callers pass only lines starting with '@' or '"', so line[0] exists. '@' is the key's
    // default value, whose name is empty.
    if (line[0] == '@') {
        value->name.clear();
        pos = 1;
    } else {
        const size_t close = line.find('"', 1);
        if (close == std::string::npos || !Unescape(line.substr(1, close - 1), &value->name))
            return false;
        pos = close + 1;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    return ParseData(line.substr(pos + 1), value);
}

// ---- files ----

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

using Native::HomeFolder;
using Native::XdgFolder;

std::string StoreFolder(Root root) {
    const char* moved = std::getenv("RIV_REGISTRY_DIR");
    // A non-empty RIV_REGISTRY_DIR holds the files of both roots. An empty value counts as unset.
    if (moved && moved[0]) return moved;
    if (root == Root::LocalMachine) return "/var/lib/rivareda/registry";
    const std::string config = XdgFolder("XDG_CONFIG_HOME", "/.config");
    // With no config folder the user root has no store. StoreFile then returns "", Load yields an
    // empty tree and Update is denied.
    return config.empty() ? "" : config + "/rivareda/registry";
}

std::string StoreFile(Root root) {
    const std::string folder = StoreFolder(root);
    if (folder.empty()) return "";
    return folder + (root == Root::CurrentUser ? "/current_user.reg" : "/local_machine.reg");
}

// The machine's store is readable by every user, the user's store by its owner only.
mode_t FileMode(Root root) { return root == Root::LocalMachine ? 0644 : 0600; }
mode_t FolderMode(Root root) { return root == Root::LocalMachine ? 0755 : 0700; }

bool MakeFolders(const std::string& folder, mode_t mode) {
    // The search starts at 1 so an absolute path's leading slash does not yield an empty part.
    // "/a/b" makes "/a" and then "/a/b".
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        // A folder that already exists is fine. The mode given to mkdir is reduced by the process
        // umask.
        if (mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

bool ReadWhole(int fd, std::string* text) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A result of 0 is end of file. A read interrupted by a signal is retried.
        if (got == 0) return true;
        if (got < 0 && errno != EINTR) return false;
        if (got > 0) text->append(buffer, size_t(got));
    }
}

bool WriteWhole(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        // write may take fewer bytes than offered, so the loop continues from done.
        const ssize_t put = write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno != EINTR) return false;
        if (put > 0) done += size_t(put);
    }
    return true;
}

// Writes text to a new file beside path and renames it over path.
LONG ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    // The temporary file sits in the same folder, so rename stays within one file system and
    // replaces the store in one step.
    std::string temporary = path + ".XXXXXX";
    const int fd = mkostemp(&temporary[0], O_CLOEXEC);
    if (fd < 0) return ERROR_CANTWRITE;
    // mkostemp creates the file with mode 0600, and fchmod gives it the root's mode regardless of
    // umask, such as 0644 for the machine store. fsync runs before rename so the store's name
    // never points at unflushed data.
    const bool written = fchmod(fd, mode) == 0 && WriteWhole(fd, text) && fsync(fd) == 0;
    // On any failure the temporary file is removed and the old store is left in place.
    if (close(fd) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return ERROR_CANTWRITE;
    }
    const std::string folder = path.substr(0, path.rfind('/'));
    const int folderFd = open(folder.empty() ? "/" : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);  // makes the rename itself durable; the data is safe either way
        close(folderFd);
    }
    return ERROR_SUCCESS;
}

// Holds the root's exclusive lock for its lifetime.
class StoreLock {
public:
    StoreLock(const std::string& file, mode_t mode) {
        // The lock is on its own file because the store is replaced by rename. A lock on the store
        // itself would stay with the old file, and the next writer opening the new one would not
        // wait.
        m_fd = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
        if (m_fd < 0) return;
        int result;
        // Blocks until any other holder releases the lock, and retries after a signal interrupts
        // the wait.
        do result = flock(m_fd, LOCK_EX);
        while (result != 0 && errno == EINTR);
        if (result != 0) {
            close(m_fd);
            m_fd = -1;
        }
    }
    ~StoreLock() {
        if (m_fd >= 0) close(m_fd);  // closing releases the lock
    }
    bool Held() const { return m_fd >= 0; }

private:
    // Not copyable, because each copy's destructor would close the same descriptor.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    // The lock file's descriptor while the lock is held, else -1.
    int m_fd;
};

// ---- values Windows provides ----

const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string ProgramFilesFolder() {
    // A process running with effective user 0 gets /opt. Others get ~/Games, or "" with no home
    // folder.
    if (geteuid() == 0) return "/opt";
    const std::string home = HomeFolder();
    return home.empty() ? "" : home + "/Games";
}

// The XDG desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop.
std::string DesktopFolder() {
    const std::string home = HomeFolder();
    if (home.empty()) return "";
    const std::string config = XdgFolder("XDG_CONFIG_HOME", "/.config");
    if (FILE* file = std::fopen((config + "/user-dirs.dirs").c_str(), "r")) {
        char line[4096];
        std::string found;
        while (found.empty() && std::fgets(line, sizeof line, file)) {
            std::string text(line);
            const std::string prefix = "XDG_DESKTOP_DIR=\"";
            const size_t close = text.rfind('"');
            // rfind finds the closing quote. When the line holds only the opening quote, close is
            // prefix.size() - 1 and the line is skipped.
            if (!StartsWith(text, prefix) || close < prefix.size()) continue;
            text = text.substr(prefix.size(), close - prefix.size());
            // "$HOME/Desktop" becomes the home folder plus "/Desktop". Relative forms other than
            // $HOME are ignored and the search goes on.
            if (StartsWith(text, "$HOME")) found = home + text.substr(5);
            else if (IsAbsolute(text.c_str())) found = text;
        }
        std::fclose(file);
        while (found.size() > 1 && found.back() == '/') found.pop_back();
        if (!found.empty()) return found;
    }
    return home + "/Desktop";
}

std::string UserApplications() {
    const std::string data = XdgFolder("XDG_DATA_HOME", "/.local/share");
    return data.empty() ? "" : data + "/applications";
}

std::string CommonApplications() { return "/usr/local/share/applications"; }
std::string CacheFolder() { return XdgFolder("XDG_CACHE_HOME", "/.cache"); }
std::string SystemRoot() { return "/"; }
std::string HttpOpenCommand() { return "xdg-open \"%1\""; }

struct BuiltIn {
    Root root;
    const char* key;
    // The value's name within the key; "" is the key's default value.
    const char* name;
    std::string (*produce)();  // UTF-8; empty when it cannot be had
    bool shellFolder;          // a folder that exists on Windows: made when it is missing
};

// BuiltInValue matches each entry by root, key and name, and IsBuiltInKey uses the keys alone.
// Both Common entries point at the same applications folder.
const BuiltIn kBuiltIns[] = {
    {Root::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", ProgramFilesFolder, false},
    {Root::LocalMachine, "Software\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", SystemRoot, false},
    {Root::LocalMachine, "Software\\Classes\\http\\shell\\open\\command", "", HttpOpenCommand, false},
    {Root::LocalMachine, kShellFolders, "Common Desktop", CommonApplications, true},
    {Root::LocalMachine, kShellFolders, "Common Programs", CommonApplications, true},
    {Root::CurrentUser, kShellFolders, "Desktop", DesktopFolder, true},
    {Root::CurrentUser, kShellFolders, "Programs", UserApplications, true},
    {Root::CurrentUser, kShellFolders, "Local Settings", CacheFolder, true},
};

}  // namespace

// ---- Key ----

const Value* Key::FindValue(const std::string& name) const {
    for (const Value& value : values)
        if (Native::EqualNoCase(value.name, name)) return &value;
    return nullptr;
}

void Key::SetValue(const std::string& name, DWORD type, const std::string& data) {
    for (Value& value : values) {
        // A match keeps its position and original spelling. Only its type and data change, so
        // Serialize keeps the order of first insertion.
        if (Native::EqualNoCase(value.name, name)) {
            value.type = type;
            value.data = data;
            return;
        }
    }
    values.push_back(Value{name, type, data});
}

bool Key::RemoveValue(const std::string& name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (Native::EqualNoCase(it->name, name)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

// ---- Tree ----

Tree::Tree() { m_keys[""].path = ""; }

Key* Tree::Find(const std::string& path) {
    auto it = m_keys.find(Fold(path));
    return it == m_keys.end() ? nullptr : &it->second;
}

Key& Tree::Create(const std::string& path) {
    for (size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
        const std::string part = path.substr(0, end);
        // Every prefix ending before a backslash is visited, and then the whole path. "A\B"
        // creates "A" and then "A\B", so ancestors always exist.
        Key& key = m_keys[Fold(part)];
        if (key.path.empty()) key.path = part;
        if (end == std::string::npos) return key;
    }
}

bool Tree::HasSubKeys(const std::string& path) const {
    const std::string folded = Fold(path);
    // The root key is always present, so any second entry is a sub-key of it.
    if (folded.empty()) return m_keys.size() > 1;
    const std::string prefix = folded + "\\";
    // In folded order, the first key at or after "A\" begins with "A\" exactly when A has a
    // descendant.
    auto it = m_keys.lower_bound(prefix);
    return it != m_keys.end() && StartsWith(it->first, prefix);
}

void Tree::Remove(const std::string& path) {
    // The root key is never erased, which keeps the tree's invariant.
    if (!path.empty()) m_keys.erase(Fold(path));
}

std::string Tree::Serialize() const {
    std::string text = std::string(kMagic) + "\n";
    for (const auto& entry : m_keys) {
        const Key& key = entry.second;
        // The root is written only when it holds values. Ancestors sort before their descendants,
        // since a prefix orders first.
        if (key.path.empty() && key.values.empty()) continue;
        text += "\n[" + Escape(key.path) + "]\n";
        for (const Value& value : key.values) {
            text += value.name.empty() ? std::string("@") : "\"" + Escape(value.name) + "\"";
            text += "=" + FormatData(value) + "\n";
        }
    }
    return text;
}

bool Tree::Parse(const std::string& text, Tree* out) {
    Tree tree;
    Key* key = nullptr;
    bool sawMagic = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!sawMagic) {
            // Any line before the magic line, even a blank one, makes the file damaged.
            if (line != kMagic) return false;
            sawMagic = true;
        } else if (line.empty() || line[0] == ';') {
            continue;
        } else if (line[0] == '[' && line.size() >= 2 && line.back() == ']') {
            std::string path;
            if (!Unescape(line.substr(1, line.size() - 2), &path) || !IsValidPath(path)) return false;
            // Create also adds missing ancestors, so a file listing only [A\B] still yields key A.
            key = &tree.Create(path);
        } else if ((line[0] == '@' || line[0] == '"') && key) {
            Value value;
            if (!ParseValueLine(line, &value)) return false;
            // SetValue merges duplicate names, so a later line overrides an earlier one of the
            // same name regardless of case.
            key->SetValue(value.name, value.type, value.data);
        } else {
            return false;
        }
    }
    if (!sawMagic) return false;
    *out = std::move(tree);
    return true;
}

// ---- paths ----

bool IsValidPath(const std::string& path) {
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        // A component is empty when backslashes are leading or doubled. Each component may have 1
        // to 255 characters.
        if (end == start || end - start > kMaxKeyNameLength) return false;
        if (end == path.size() - 1) return false;  // a trailing backslash leaves an empty component
        start = end + 1;
    }
    return true;
}

std::string JoinPath(const std::string& parent, const std::string& sub) {
    std::string trimmed(sub);
    // Only one trailing backslash is removed: ("A", "B\") gives "A\B", and ("A", "") gives "A".
    if (!trimmed.empty() && trimmed.back() == '\\') trimmed.pop_back();
    if (parent.empty()) return trimmed;
    return trimmed.empty() ? parent : parent + "\\" + trimmed;
}

// ---- store access ----

LONG Load(Root root, Tree* tree) {
    *tree = Tree();
    const std::string file = StoreFile(root);
    // With no folder for the root there is no store, so it reads as empty without an error.
    if (file.empty()) return ERROR_SUCCESS;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that does not exist yet is an empty store. Any other failure to open it is
    // ERROR_CANTREAD.
    if (fd < 0) return errno == ENOENT ? ERROR_SUCCESS : ERROR_CANTREAD;
    std::string text;
    const bool read = ReadWhole(fd, &text);
    close(fd);
    if (!read) return ERROR_CANTREAD;
    // Parse leaves *tree as the empty tree reset above when the text is damaged.
    return Tree::Parse(text, tree) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

bool CanWrite(Root root) {
    std::string folder = StoreFolder(root);
    if (folder.empty()) return false;
    struct stat info;
    // Climbs to the nearest existing ancestor: with /x missing, "/x/y" is tried, then "/x", then
    // "/". A relative name with no slash fails.
    while (stat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) return false;
        const size_t slash = folder.rfind('/');
        if (slash == std::string::npos) return false;
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    return S_ISDIR(info.st_mode) && access(folder.c_str(), W_OK) == 0;
}

LONG Update(Root root, const Edit& edit) {
    const std::string file = StoreFile(root);
    // CanWrite runs before any folder is made, so an unwritable root gives ERROR_ACCESS_DENIED and
    // leaves nothing behind.
    if (file.empty() || !CanWrite(root)) return ERROR_ACCESS_DENIED;
    const mode_t mode = FileMode(root);
    // The folders must exist before locking, because the lock file is created in them.
    if (!MakeFolders(file.substr(0, file.rfind('/')), FolderMode(root)))
        return ERROR_CANTWRITE;
    StoreLock lock(file, mode);
    if (!lock.Held()) return ERROR_CANTWRITE;
    Tree tree;
    // Loading under the lock lets the edit see every earlier writer's change, and no other writer
    // can land before the replace. A damaged store returns here and is never overwritten.
    const LONG loaded = Load(root, &tree);
    if (loaded != ERROR_SUCCESS) return loaded;
    bool changed = false;
    const LONG result = edit(tree, changed);
    // When the edit fails or reports no change, nothing is written and the edit's result is
    // returned.
    if (result != ERROR_SUCCESS || !changed) return result;
    return ReplaceFile(file, tree.Serialize(), mode);
}

// ---- values Windows provides ----

bool BuiltInValue(Root root, const std::string& keyPath, const std::string& name,
                  std::string* text) {
    for (const BuiltIn& builtIn : kBuiltIns) {
        // Root, key and name all match ignoring case. The empty name is the key's default value.
        if (builtIn.root != root || !Native::EqualNoCase(keyPath, builtIn.key) ||
            !Native::EqualNoCase(name, builtIn.name))
            continue;
        const std::string produced = builtIn.produce();
        // The text is produced afresh on each call. An empty result, or text that cannot become
        // Windows-1252, means no value.
        if (produced.empty() || !Native::ToWin1252(produced, text)) return false;
        // The user's folders private, as XDG asks of its base folders. Without the right to make
        // one, the answer stands and its first use reports the failure.
        if (builtIn.shellFolder) MakeFolders(produced, root == Root::CurrentUser ? 0700 : 0755);
        return true;
    }
    return false;
}

bool IsBuiltInKey(Root root, const std::string& path) {
    const std::string folded = Fold(path);
    for (const BuiltIn& builtIn : kBuiltIns) {
        if (builtIn.root != root) continue;
        const std::string key = Fold(builtIn.key);
        // The root key "" and every ancestor of a table key count. "Software\Microsoft" matches,
        // but "Software\Micro" does not, because a backslash must follow the folded path.
        if (folded.empty() || key == folded || StartsWith(key, folded + "\\")) return true;
    }
    return false;
}

}  // namespace RegistryStore
