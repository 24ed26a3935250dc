#include "platform/w_shell.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/ext_fileName.h"
#include "platform/native.h"
#include "platform/p_commandLine.h"
#include "platform/p_fileMode.h"
#include "platform/p_fileReplace.h"
#include "platform/p_guard.h"
#include "platform/p_launcher.h"
#include "platform/w_text.h"

const IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IShellLinkA = {
    0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_IPersistFile = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID CLSID_ShellLink = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

bool operator==(REFGUID a, REFGUID b) {
    return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
           std::memcmp(a.Data4, b.Data4, sizeof a.Data4) == 0;
}

namespace {

thread_local int t_comInitCount = 0;
std::atomic<bool> g_failSetPath{false};
std::atomic<int> g_liveLinks{0};

// ---- text ----

// A terminated UTF-16 text in Windows-1252; false when a character has no form there.
bool FromWide(LPCOLESTR text, std::string* out) {
    BOOL lost = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, &lost);
    if (size <= 0 || lost) return false;
    out->assign(size_t(size), '\0');
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, &(*out)[0], size, nullptr, nullptr) != size)
        return false;
    out->pop_back();  // the terminator
    return true;
}

// ---- desktop entry values ----

using Native::EscapeDesktopValue;

// One argument of Exec: quoted when asked or when it holds a reserved character, '%' doubled.
std::string QuoteExecArgument(const std::string& argument, bool always) {
    const bool quote = always || argument.empty() ||
                       argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string out = quote ? "\"" : "";
    for (char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    return quote ? out + "\"" : out;
}

bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The Linux path of a Windows path, absolute (a relative one counts from the current folder).
std::string AbsolutePath(const std::string& windowsPath) {
    std::string path = Native::Path(windowsPath.c_str());
    if (path.empty() || path[0] == '/') return path;
    char folder[4096];
    return getcwd(folder, sizeof folder) ? std::string(folder) + "/" + path : path;
}

// A file that cannot be created for want of its folder is a missing path, as on Windows.
HRESULT ErrorResult(int posixErrno) {
    const DWORD code =
        posixErrno == ENOENT ? ERROR_PATH_NOT_FOUND : Native::LastErrorFromErrno(posixErrno);
    return HRESULT_FROM_WIN32(code);
}

// An Exec line that has sh run script with the quoted path as $0: GLib finds sh, whatever the
// path holds.
std::string ThroughShell(const char* script, const std::string& quotedPath) {
    return "sh -c " + QuoteExecArgument(script, true) + " " + quotedPath;
}

// The Exec line that opens target (UTF-8, absolute): a program by its quoted path with its
// arguments; a document with the user's default program through GIO, else xdg-open (a system may
// lack either), so that every menu lists it and GLib opens it.
std::string ExecLine(const std::string& target, const std::string& arguments) {
    const std::string path = QuoteExecArgument(target, true);
    if (!IsExecutableFile(target))
        return ThroughShell("gio open \"$0\" || exec xdg-open \"$0\"", path);
    // GLib looks a program up before it reads "%%" as '%', and then misses it; sh starts it by
    // the path as it is given, '=' and all.
    std::string exec =
        target.find('%') != std::string::npos ? ThroughShell("exec \"$0\" \"$@\"", path) : path;
    for (const std::string& argument : SplitArguments(arguments.c_str()))
        exec += " " + QuoteExecArgument(Native::FromWin1252(argument.c_str()), false);
    return exec;
}

// Writes text as the executable file path (0755, less the umask unless the launcher is for every
// user), or over the launcher there, which keeps what it has. A link, a FIFO or a device in its
// place is somebody else's, and is neither replaced nor followed.
HRESULT WriteExecutable(const std::string& path, const std::string& text) {
    unsigned shortfall;
    return Native::ReplaceFile(path, text, Native::CreatedMode(0755), &shortfall)
               ? S_OK
               : ErrorResult(errno);
}

// ---- the shell-link object ----

class ShellLink final : public IShellLinkA, public IPersistFile {
public:
    ShellLink() { ++g_liveLinks; }
    ~ShellLink() { --g_liveLinks; }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IShellLinkA) {
            *object = static_cast<IShellLinkA*>(this);
        } else if (iid == IID_IPersistFile) {
            *object = static_cast<IPersistFile*>(this);
        } else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        const ULONG left = --m_references;
        if (left == 0) delete this;
        return left;
    }

    HRESULT SetPath(LPCSTR file) override {
        if (g_failSetPath) return E_FAIL;
        if (!file || !file[0] || std::strlen(file) >= MAX_PATH) return E_INVALIDARG;
        return Keep(&m_target, file);
    }
    HRESULT SetWorkingDirectory(LPCSTR folder) override { return Keep(&m_workDir, folder); }
    // A desktop entry has no window state, and an icon file here holds one picture: the show
    // command and the icon index are accepted and not kept.
    HRESULT SetShowCmd(int /*showCmd*/) override { return S_OK; }
    HRESULT SetIconLocation(LPCSTR iconPath, int /*iconIndex*/) override {
        return Keep(&m_iconPath, iconPath);
    }
    HRESULT SetArguments(LPCSTR arguments) override { return Keep(&m_arguments, arguments); }

    HRESULT Save(LPCOLESTR fileName, BOOL /*remember*/) override {
        return Native::NoThrow<HRESULT>(E_OUTOFMEMORY, [&]() -> HRESULT {
            std::string linkPath, entry;
            if (!fileName || !FromWide(fileName, &linkPath)) return E_INVALIDARG;
            const std::string launcher = Native::Path(LauncherPath(linkPath).c_str());
            const std::string folder = launcher.substr(0, launcher.rfind('/') + 1);
            Native::MenuGroup group;
            const bool inGroup = Native::FindMenuGroup(folder, &group);
            if (m_target.empty() || !MakeEntry(linkPath, inGroup, &entry)) return E_INVALIDARG;
            const HRESULT written = WriteExecutable(launcher, entry);
            if (FAILED(written) || !inGroup) return written;
            return Native::WriteMenuGroup(folder, group) ? S_OK : ErrorResult(errno);
        });
    }

private:
    static HRESULT Keep(std::string* field, LPCSTR text) {
        return Native::NoThrow<HRESULT>(E_OUTOFMEMORY, [&]() -> HRESULT {
            *field = text ? text : "";
            return S_OK;
        });
    }

    // The desktop entry's lines; false when a text cannot be written into one.
    bool MakeEntry(const std::string& linkPath, bool inGroup, std::string* entry) const {
        std::string name, value;
        const std::string stem = LinkStem(linkPath);
        if (stem.empty() || !EscapeDesktopValue(Native::FromWin1252(stem.c_str()), &name) ||
            !EscapeDesktopValue(ExecLine(AbsolutePath(m_target), m_arguments), &value))
            return false;
        *entry = "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + value + "\n";
        if (!m_workDir.empty()) {
            if (!EscapeDesktopValue(AbsolutePath(m_workDir), &value)) return false;
            *entry += "Path=" + value + "\n";
        }
        // Without an icon of its own a link shows the product's, as on Windows its target's.
        const std::string icon =
            m_iconPath.empty() ? Native::ProductIcon() : AbsolutePath(m_iconPath);
        if (!icon.empty()) {
            if (!EscapeDesktopValue(icon, &value)) return false;
            *entry += "Icon=" + value + "\n";
        }
        // A group's menu file lists its links by name: a category would list them again in
        // the menu that collects it.
        if (!inGroup) *entry += "Categories=Game;\n";
        return true;
    }

    ULONG m_references = 1;
    std::string m_target;  // Windows-1252, as given
    std::string m_workDir;
    std::string m_arguments;
    std::string m_iconPath;
};

}  // namespace

HRESULT OleInitialize(LPVOID reserved) {
    return CoInitialize(reserved);
}
void OleUninitialize() {
    CoUninitialize();
}

HRESULT CoInitialize(LPVOID reserved) {
    if (reserved) return E_INVALIDARG;
    return t_comInitCount++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_comInitCount > 0) --t_comInitCount;
}

HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                         LPVOID* object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (t_comInitCount == 0) return CO_E_NOTINITIALIZED;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (clsid != CLSID_ShellLink || !(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
    ShellLink* link = new (std::nothrow) ShellLink;
    if (!link) return E_OUTOFMEMORY;
    const HRESULT result = link->QueryInterface(iid, object);
    link->Release();  // the caller's reference is the one QueryInterface added
    return result;
}

void ShellLinkTestFailSetPath(bool fail) {
    g_failSetPath = fail;
}
int ShellLinkTestLiveObjects() {
    return g_liveLinks;
}
int ComTestInitCount() {
    return t_comInitCount;
}
