// Processes and kernel handles: CreateProcessA (posix_spawn in a new session), the exit code of a
// started process, CloseHandle, Sleep and ShellExecuteA (xdg-open, else GIO).
#pragma once

#include <memory>

#include "platform/w_base.h"

#define STILL_ACTIVE 259L
#define INFINITE 0xFFFFFFFFL
#define ERROR_BAD_EXE_FORMAT 193L

// Creation flags honoured by CreateProcessA; every started program gets a session of its own,
// so it neither shares the caller's terminal nor goes down with the caller's process group.
#define CREATE_NEW_CONSOLE 0x00000010L
#define CREATE_NEW_PROCESS_GROUP 0x00000200L
#define CREATE_DEFAULT_ERROR_MODE 0x04000000L

typedef struct _STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    LPBYTE lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOA, *LPSTARTUPINFOA;

typedef struct _PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;  // the main thread: on Linux its id is the process id
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

// Starts a program with the caller's environment, in currentDirectory (NULL: the caller's).
// The program is applicationName, or, when that is NULL, the first word of commandLine (found
// on PATH when it holds no separator). Its arguments are commandLine split by the Windows rules
// (blanks separate, "..." groups, \" is a quote), the first word becoming its argv[0] as on
// Windows; a NULL or empty commandLine gives the program's own path as argv[0]. Paths and text
// go to the OS as UTF-8. The caller closes both handles of *processInfo; that never ends the
// program. FALSE with the last-error code when it cannot be started (ERROR_FILE_NOT_FOUND,
// ERROR_ACCESS_DENIED, ERROR_BAD_EXE_FORMAT, ...), ERROR_INVALID_PARAMETER for a missing record,
// creation flags other than the three above, or an environment block (not supported here).
// Security attributes and handle inheritance are ignored: the layer holds no inheritable handle.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine,
                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                    BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInfo);

// *exitCode := STILL_ACTIVE while the process runs, else its exit status (128 + the signal's
// number for a process ended by a signal). FALSE with ERROR_INVALID_HANDLE for anything but a
// process handle, ERROR_INVALID_PARAMETER for a NULL exitCode.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);

// Closes a handle of this layer (process, thread, mutex). FALSE with ERROR_INVALID_HANDLE for
// NULL, INVALID_HANDLE_VALUE, an unknown or an already closed handle.
BOOL CloseHandle(HANDLE handle);

// Suspends the calling thread for at least milliseconds ms (signals do not shorten it).
void Sleep(DWORD milliseconds);

// Verb "open" (or NULL): opens file with the desktop's handler, detached, and returns a value
// above 32: xdg-open, or where there is none on PATH, GIO's default application for its type or
// URL scheme. file is a URL ("scheme:...") or a Windows path, which must exist. parameters,
// directory and showCommand play no part. Failures return, and set as last error, 2
// (ERROR_FILE_NOT_FOUND: no such file), 31 (SE_ERR_NOASSOC: another verb, or no xdg-open and no
// application GIO could start for it).
#define SE_ERR_NOASSOC 31
HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        INT showCommand);

// ---- For the layer's own files: objects behind HANDLE ----
namespace Native {

// Base of every object a HANDLE of this layer stands for; CloseHandle deletes it.
class KernelObject {
public:
    virtual ~KernelObject() {}
};

// Makes object a live handle.
HANDLE AddHandle(std::unique_ptr<KernelObject> object);

// The live object behind handle if it is a T, else NULL.
KernelObject* FindHandle(HANDLE handle);
template <class T>
T* FindHandleOf(HANDLE handle) {
    return dynamic_cast<T*>(FindHandle(handle));
}

}  // namespace Native
