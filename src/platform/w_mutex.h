// Named mutexes shared between the processes of one user: an advisory lock (flock) on a file
// named after the mutex in ~/.cache/rivareda/locks, a folder no other user may enter or change
// (owned by the user, mode 0700, no symbolic link), made so on first use and refused when
// anything else stands there or when the cache or program folder on the way is not this user's
// (LastLockFault names what to mend). The place depends on no environment variable but HOME, so
// a run from a shell without the session's variables meets the session's runs. The mutex exists
// while the handle that created it is open; the kernel drops the lock when that process ends,
// however it ends. Handles from OpenMutexA, or from a CreateMutexA that found the mutex
// existing, do not keep it alive (on Windows they would). The files stay behind: removing one
// could let two creators meet.
// Names are Windows-1252; '/', '\' and '%' are written %2F, %5C and %25 in the file name.
#pragma once

#include "platform/w_base.h"

#define SYNCHRONIZE 0x00100000L
#define MUTEX_ALL_ACCESS 0x001F0001L
#define ERROR_NOT_OWNER 288L
#define ERROR_SHARING_VIOLATION 32L

// Creates the named mutex (owned when initialOwner), or opens the existing one: then the
// last-error code is ERROR_ALREADY_EXISTS and initialOwner is ignored; otherwise ERROR_SUCCESS.
// NULL or "" makes a mutex of this process only. NULL on failure, with ERROR_INVALID_HANDLE when
// the name is taken by something that cannot be locked (a folder, a device), ERROR_ACCESS_DENIED
// (no right, a symbolic link in its place, or the lock folder is no private folder of this
// user), ERROR_PATH_NOT_FOUND (the lock folder cannot be made: no home folder, for one),
// ERROR_FILENAME_EXCED_RANGE (name too long), ERROR_SHARING_VIOLATION (other callers' probes
// kept the file busy for 200 ms, which takes a storm of them). Security attributes are ignored.
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR name);

// A handle of the existing named mutex, or NULL with ERROR_FILE_NOT_FOUND when it does not
// exist, ERROR_INVALID_PARAMETER for NULL or "", or the errors of CreateMutexA. Only probes: it
// never creates the mutex nor its file. Access and inheritance are ignored.
HANDLE OpenMutexA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);

// Gives up ownership, which only a creator that asked for it holds (there is no wait here).
// The mutex stays until its creating handle is closed. FALSE with ERROR_NOT_OWNER when this
// handle does not own it, ERROR_INVALID_HANDLE for anything but a mutex handle.
BOOL ReleaseMutex(HANDLE mutex);
