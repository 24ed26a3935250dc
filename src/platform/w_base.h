// Basic Windows types and constants, the thread's last-error code, the system queries, message
// boxes and the hardware-fault translator, under their Windows names and values.
// Text is Windows-1252; at the boundary to Linux the layer converts it (see platform/native.h).
#pragma once

#include <cstdint>
#include <functional>

// ---- Basic types (sizes as on Windows: DWORD and LONG are 32 bits) ----
typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int INT;
typedef unsigned int UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char CHAR;
typedef char TCHAR;
typedef char16_t WCHAR;  // UTF-16 code unit, 16 bits as on Windows (wchar_t has 32 here)
typedef WORD LANGID;
typedef intptr_t INT_PTR, LONG_PTR;
typedef uintptr_t UINT_PTR, ULONG_PTR, DWORD_PTR;
typedef size_t SIZE_T;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef BOOL* LPBOOL;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef union _ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER, *PULARGE_INTEGER;

// Handles are distinct opaque pointer types, as with the Windows headers' STRICT setting.
#define DECLARE_HANDLE(name) \
    struct name##__ {        \
        int unused;          \
    };                       \
    typedef struct name##__* name
typedef void* HANDLE;
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
typedef HINSTANCE HMODULE;

#define WINAPI
#define CALLBACK
#define APIENTRY
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// ---- Last-error codes ----
#define ERROR_SUCCESS 0L
#define NO_ERROR 0L
#define ERROR_INVALID_FUNCTION 1L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_GEN_FAILURE 31L
#define ERROR_FILE_EXISTS 80L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_DISK_FULL 112L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_INVALID_NAME 123L
#define ERROR_ALREADY_EXISTS 183L
#define ERROR_FILENAME_EXCED_RANGE 206L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L

// The calling thread's last-error code; every thread starts with ERROR_SUCCESS.
DWORD GetLastError();
void SetLastError(DWORD code);

// ---- System queries ----

// Milliseconds since the system started (monotonic, suspend included); wraps after 49.7 days.
DWORD GetTickCount();

// The command line: the program's absolute path (from /proc/self/exe) with '\' separators in
// double quotes, then each argument after one blank. Characters without a Windows-1252 form
// come as escapes (platform/native.h), bytes that are no UTF-8 read '?'. The text lives as long
// as the process.
LPSTR GetCommandLineA();

// Language of the locale in LC_ALL, else LC_MESSAGES, else LANG (the first one set): de_DE
// 0x0407, de_CH 0x0807, de_AT 0x0C07, de_LU 0x1007, de_LI 0x1407, de alone 0x0007, en_US 0x0409,
// en_GB 0x0809, it_IT 0x0410, fr_FR 0x040C; another territory of one of these languages the
// language alone (de_BE 0x0007, en_AU 0x0009); anything else (or nothing set) 0x0409.
LANGID GetUserDefaultLangID();

#define LANG_GERMAN 0x07
// The primary language of a language id, without its territory.
#define PRIMARYLANGID(id) ((WORD)(id)&0x3FF)

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2
#define VER_NT_WORKSTATION 1

// Security descriptors have no meaning here; the calls that take these records accept NULL
// or a record whose descriptor is NULL and ignore inheritance.
typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

typedef struct _OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
} OSVERSIONINFOEXA, *POSVERSIONINFOEXA, *LPOSVERSIONINFOEXA;

// Fills the record as Windows 6.2 (build 9200) of the NT family (platform id 2), no service
// pack. dwOSVersionInfoSize must be sizeof(OSVERSIONINFOA) (148) or sizeof(OSVERSIONINFOEXA)
// (156, the extra fields filled too); else, or for NULL, FALSE with ERROR_INSUFFICIENT_BUFFER.
BOOL GetVersionExA(LPOSVERSIONINFOA info);

// Free and total bytes of the file system holding directoryName, or its nearest existing
// ancestor (statvfs: blocks times fragment size). The caller's free bytes leave out the blocks
// the file system keeps for root (f_bavail), except for root, who may write them (f_bfree, the
// total free bytes). Each output may be NULL. NULL names the current folder; an empty name, or
// no reachable ancestor, gives FALSE with a last-error code (ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ...) and leaves the outputs untouched.
BOOL GetDiskFreeSpaceExA(LPCSTR directoryName, PULARGE_INTEGER freeBytesAvailableToCaller,
                         PULARGE_INTEGER totalNumberOfBytes,
                         PULARGE_INTEGER totalNumberOfFreeBytes);

// The same file system, in clusters: the fragment size (statvfs) is the cluster, told as
// sectors of 512 bytes (one sector of the fragment's size for a smaller one); the free clusters
// are the caller's, as above. A count past a DWORD's range reads 0xFFFFFFFF. rootPathName may
// be any folder, as for GetDiskFreeSpaceExA, with the same failures.
BOOL GetDiskFreeSpaceA(LPCSTR rootPathName, LPDWORD sectorsPerCluster, LPDWORD bytesPerSector,
                       LPDWORD numberOfFreeClusters, LPDWORD totalNumberOfClusters);

// TRUE when path is a folder without any entry but "." and "..". Every entry counts, also those
// that a folder search does not name (a name that is no valid UTF-8, a link to nothing, a
// pipe, a socket). FALSE for anything else: a folder with entries, one that cannot be read
// completely, a file, a missing path, NULL.
BOOL PathIsDirectoryEmptyA(LPCSTR path);

// ---- Files ----
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

// The attributes of the name itself, never of what a symbolic link points to: a link gives
// FILE_ATTRIBUTE_REPARSE_POINT alone, a folder FILE_ATTRIBUTE_DIRECTORY, a regular file
// FILE_ATTRIBUTE_ARCHIVE, anything else (FIFO, device, socket) FILE_ATTRIBUTE_SYSTEM; with
// FILE_ATTRIBUTE_READONLY where the owner may not write. A missing name gives
// INVALID_FILE_ATTRIBUTES with ERROR_FILE_NOT_FOUND (or another last-error code).
DWORD GetFileAttributesA(LPCSTR fileName);

#define MOVEFILE_REPLACE_EXISTING 0x00000001

// Renames existingName to newName in one step, within one file system. With
// MOVEFILE_REPLACE_EXISTING an existing newName (a file, or a symbolic link, which is replaced
// itself and not followed) is replaced, unless it is read-only (FILE_ATTRIBUTE_READONLY), which
// gives ERROR_ACCESS_DENIED as on Windows; without the flag the call fails with
// ERROR_ALREADY_EXISTS.
// Other flags give ERROR_INVALID_PARAMETER. FALSE with a last-error code on failure.
BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags);

// ---- Message boxes ----
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Shows a box through the installed handler and returns its answer (IDOK, IDYES, IDNO, ...).
// NULL text counts as empty, NULL caption as "Error". Without a handler the caption and the
// text go to standard error and the answer is IDNO for MB_YESNO and MB_YESNOCANCEL, else IDOK.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// The handler behind MessageBoxA (arguments as passed to it, NULLs already replaced). The
// application installs a dialog, tests a recorder. An empty handler restores the default.
// Returns the handler that was installed before.
typedef std::function<int(HWND owner, LPCSTR text, LPCSTR caption, UINT type)> MessageBoxHandler;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The window with the keyboard focus, or NULL: asks the installed provider (the GUI layer's);
// NULL without one. SetFocusProvider returns the provider installed before.
HWND GetFocus();
typedef std::function<HWND()> FocusProvider;
FocusProvider SetFocusProvider(FocusProvider provider);

// ---- Hardware faults (structured exceptions) ----
#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1

#define EXCEPTION_DATATYPE_MISALIGNMENT 0x80000002L
#define EXCEPTION_BREAKPOINT 0x80000003L
#define EXCEPTION_SINGLE_STEP 0x80000004L
#define EXCEPTION_ACCESS_VIOLATION 0xC0000005L
#define EXCEPTION_IN_PAGE_ERROR 0xC0000006L
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001DL
#define EXCEPTION_NONCONTINUABLE_EXCEPTION 0xC0000025L
#define EXCEPTION_ARRAY_BOUNDS_EXCEEDED 0xC000008CL
#define EXCEPTION_FLT_DENORMAL_OPERAND 0xC000008DL
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008EL
#define EXCEPTION_FLT_INEXACT_RESULT 0xC000008FL
#define EXCEPTION_FLT_INVALID_OPERATION 0xC0000090L
#define EXCEPTION_FLT_OVERFLOW 0xC0000091L
#define EXCEPTION_FLT_STACK_CHECK 0xC0000092L
#define EXCEPTION_FLT_UNDERFLOW 0xC0000093L
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094L
#define EXCEPTION_INT_OVERFLOW 0xC0000095L
#define EXCEPTION_PRIV_INSTRUCTION 0xC0000096L

typedef struct _EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    // Access violation: [0] 0 read, 1 write; [1] the faulting address.
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// Opaque here: ContextRecord points at the signal's ucontext_t.
typedef struct _CONTEXT CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS {
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

typedef void (*_se_translator_function)(unsigned int code, struct _EXCEPTION_POINTERS* pointers);

// Installs the calling thread's translator of hardware faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGTRAP, mapped to the EXCEPTION_* codes above) and returns the one installed before (NULL at
// first). The translator runs in the signal handler on the faulting thread; it may throw, and
// the exception reaches the faulting code's handlers when that code is built with
// -fnon-call-exceptions. A fault inside a function declared not to throw (the C library's
// memcpy, strcpy, ...) cannot pass its caller: after the translator has run, std::terminate
// ends the process. A translator that returns, or a fault on a thread without one (or inside
// the translator), goes to the handler that was there before (the sanitizer's, or the default
// action that ends the process). NULL uninstalls.
_se_translator_function _set_se_translator(_se_translator_function translator);
