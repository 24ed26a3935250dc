// The COM and shell-link subset this program uses, under its Windows names and values.
//
// CoCreateInstance of CLSID_ShellLink gives a shell-link object offering IShellLinkA and
// IPersistFile. IPersistFile::Save writes a freedesktop Desktop Entry instead of a .lnk file, at
// LauncherPath (platform/ext_fileName.h: the ".lnk" ending, any case, becomes ".desktop"):
// "Type=Application", "Name=" the link's LinkStem, "Exec=" the quoted target and its arguments
// (a target whose path holds '%', which GLib cannot look a program up by, through
// sh -c 'exec "$0" "$@"'; one that is not an executable program, such as a document, a folder or
// a missing file, through sh, which opens it with "gio open", else "xdg-open"), "Path=" the
// working folder, "Icon=" the icon path when set, else the product's icon by its name
// (platform/ext_launcher.h, SetProductIcon), and, outside a start-menu group, whose menu file
// lists its links, "Categories=Game;". Values are written as the format asks: '%' in Exec as
// "%%", the string escapes ("\\", "\n", "\t", "\r", a leading "\s") in every value. The file is written whole (platform/ext_fileReplace.h:
// an existing launcher keeps its owner, mode, ACL and attributes; a read-only one, a link or a
// special file in its place is refused) and a new one is made executable (0755, less the umask
// unless the layer creates for every user: platform/ext_fileMode.h), as desktops trust only
// executable launchers. A link saved into a start-menu group also replaces the group's
// .directory and menu files (platform/ext_launcher.h, MenuGroupFiles), so that menus show the
// group as a sub-menu.
// Paths are Windows-1252 Windows paths ('\' or '/'), converted as the file functions do.
#pragma once

#include "platform/w_base.h"

typedef LONG HRESULT;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_ACCESSDENIED ((HRESULT)0x80070005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110L)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154L)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0L)

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// The HRESULT of a Win32 error code (0 stays S_OK).
#define HRESULT_FROM_WIN32(code) \
    ((HRESULT)(code) <= 0 ? (HRESULT)(code) : (HRESULT)(((code)&0x0000FFFF) | 0x80070000))

typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID, IID, CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

bool operator==(REFGUID a, REFGUID b);
inline bool operator!=(REFGUID a, REFGUID b) {
    return !(a == b);
}

extern const IID IID_IUnknown;
extern const IID IID_IShellLinkA;
extern const IID IID_IPersistFile;
extern const CLSID CLSID_ShellLink;

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#define CLSCTX_INPROC_SERVER 0x1

struct IUnknown {
    // S_OK with an added reference in *object, or E_NOINTERFACE with *object NULL.
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    // The new reference count; the object deletes itself when it reaches 0.
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // released, never deleted through the interface
};
typedef IUnknown* LPUNKNOWN;

// The methods of the shell link that this program calls. Texts are Windows-1252.
struct IShellLinkA : IUnknown {
    // The target: E_INVALIDARG for NULL, an empty path or one of MAX_PATH characters or more.
    virtual HRESULT SetPath(LPCSTR file) = 0;
    // NULL means none.
    virtual HRESULT SetWorkingDirectory(LPCSTR folder) = 0;
    // Accepted, but a desktop entry has no window state to put it in.
    virtual HRESULT SetShowCmd(int showCmd) = 0;
    // NULL means none. The index is not used: here an icon file holds one picture.
    virtual HRESULT SetIconLocation(LPCSTR iconPath, int iconIndex) = 0;
    // A command-line tail split as the Microsoft runtime splits one; NULL means none.
    virtual HRESULT SetArguments(LPCSTR arguments) = 0;

protected:
    ~IShellLinkA() = default;
};

struct IPersistFile : IUnknown {
    // Writes the link (see the top of this header); remember is ignored. E_INVALIDARG for a
    // NULL or unconvertible name, a link without target, or texts a desktop entry cannot hold
    // (control characters); a failed write gives the HRESULT_FROM_WIN32 of its error
    // (ERROR_PATH_NOT_FOUND for a missing folder, ...). A group's menu files that cannot be
    // written fail the save after its launcher is written.
    virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;

protected:
    ~IPersistFile() = default;
};

// The calling thread's COM: the first call returns S_OK, each further one S_FALSE; every call
// is balanced by an uninitialise. reserved must be NULL (E_INVALIDARG otherwise).
HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
HRESULT CoInitialize(LPVOID reserved);
void CoUninitialize();

// Creates a shell-link object (the only class here) and returns the interface iid of it.
// CO_E_NOTINITIALIZED when the thread has not initialised COM, CLASS_E_NOAGGREGATION for an
// outer object, REGDB_E_CLASSNOTREG for another class or a context without
// CLSCTX_INPROC_SERVER, E_NOINTERFACE for an interface it lacks, E_POINTER for NULL object.
HRESULT CoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                         LPVOID* object);

// ---- test support, not part of the Windows API ----

// While set, IShellLinkA::SetPath fails with E_FAIL (and stores nothing).
void ShellLinkTestFailSetPath(bool fail);
// Shell-link objects created and not yet released, in the whole process.
int ShellLinkTestLiveObjects();
// The calling thread's COM initialisation count.
int ComTestInitCount();
