/*
 * Implements the run mutex and the exec-mutex start protocol on Windows named mutexes. Create can
 * first check, through HasExecMutex, that a launcher's exec mutex exists. It then creates and owns
 * the run mutex, turning a creation error into a readable reason through CreationFailure and the
 * lock layer's LastLockFault. ExecuteMutexed is the launcher's side: it holds the exec mutex,
 * starts the program through g_system, and polls with AwaitMutex until the program's run mutex
 * appears. Every refusal except a NULL run mutex name writes a level-0 log line and shows an
 * ownerless box.
 */
#include "common/s_mutex.h"

#include "common/s_initOrder.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "platform/ext_lockFolder.h"
#include "system/s_system.h"

#define TRACE_UNIT "common/s_mutex"

namespace {

const char* const kLogName = "RIVAREDA";
const char* const kBoxName = "RIVAreda";

// The unit's boxes have no owner, only an OK button and no icon.
void ShowError(const char* text) {
    // The box is modal, so the refusing call returns only after the user presses OK.
    MessageBoxA(NULL, text, "Error!", 0);
}

// Why a run mutex could not be created, for the user who has to mend it; names the place to mend
// where the layer knows it (fault, "" when not).
const char* CreationFailure(DWORD error, const char* fault) {
    // fault is the place LastLockFault reports, or empty when the lock layer knows none; the
    // generic wording stands in for an empty one.
    const bool named = fault[0] != '\0';
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return g_strUtil.Format(
                "Access to its lock is denied: %s must belong to this user alone",
                named ? fault : "the lock's folder");
        case ERROR_PATH_NOT_FOUND:
            return named ? g_strUtil.Format("The folder %s for its lock cannot be made", fault)
                         : "The folder for its lock cannot be made";
        case ERROR_INVALID_HANDLE: return "Its name is taken by something that is no mutex";
        case ERROR_FILENAME_EXCED_RANGE: return "Its name is too long";
        default: return "The system refused it";
    }
}

}  // namespace

// Constructed at the place InitOrder::kRunMutex gives it among the static objects that carry an
// init priority.
RunMutex g_runMutex __attribute__((init_priority(InitOrder::kRunMutex)));

RunMutex::RunMutex() : m_handle(NULL) {}

bool RunMutex::Create(const char* execMutex, const char* launcher, const char* runMutex) {
    // The exec-mutex check runs only when both names are given; a missing one skips the check
    // instead of refusing.
    if (execMutex != NULL && launcher != NULL && !HasExecMutex(execMutex, launcher)) return false;
    if (runMutex == NULL) return false;
    m_handle = CreateMutexA(NULL, TRUE, runMutex);
    if (m_handle == NULL) {
        // Read at once, before logging and formatting can overwrite the thread's last error.
        const DWORD error = GetLastError();
        g_log.Write(0, TRACE_UNIT, __LINE__, "*** ERROR: failed to create run mutex for %s",
                    kLogName);
        // CreationFailure may return g_strUtil's scratch buffer; Format formats into a local copy
        // first, so that argument stays intact while it is read.
        ShowError(g_strUtil.Format(
            "%s cannot start: its run mutex %s cannot be created. %s (error %u).", kBoxName,
            runMutex, CreationFailure(error, LastLockFault()), unsigned(error)));
        return false;
    }
    // For a name that already exists, CreateMutexA returns a handle to that mutex without
    // ownership and sets this code; the handle stays in m_handle.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        g_log.Write(0, TRACE_UNIT, __LINE__,
                    "*** ERROR: %s should not run more than once at the same time", kLogName);
        ShowError(g_strUtil.Format("%s is already running!", kBoxName));
        return false;
    }
    return true;
}

bool RunMutex::HasExecMutex(const char* execMutex, const char* launcher) {
    // Opened only to test existence; the handle is closed at once, and the launcher keeps its
    // ownership.
    HANDLE exec = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, execMutex);
    if (exec == NULL) {
        g_log.Write(0, TRACE_UNIT, __LINE__, "*** ERROR: startet %s without required exec mutex",
                    launcher);
        ShowError(g_strUtil.Format("Start with %s only!", launcher));
        return false;
    }
    CloseHandle(exec);
    return true;
}

bool RunMutex::ExecuteMutexed(const char* execMutex, const char* folder, const char* file,
                              const char* awaitedMutex, DWORD waitLimit) {
    // A NULL handle does not stop the start; it is only skipped at the end.
    HANDLE exec = CreateMutexA(NULL, TRUE, execMutex);
    char path[Log::kTextSize];
    g_strUtil.Copy(path, sizeof(path), folder);
    // With separator 0, '/' is chosen when the folder already holds one, else '\'. An empty folder
    // or one ending in a separator gets none, so an empty folder yields just file.
    g_strUtil.AppendSeparator(path, 0);
    g_strUtil.Append(path, sizeof(path), file);
    g_log.Write(1, TRACE_UNIT, __LINE__, "executing mutexed: '%s'", path);

    bool result = false;
    if (!g_system.Execute(path, NULL, false)) {
        g_log.Write(0, TRACE_UNIT, __LINE__, "*** ERROR: while executing '%s'", path);
        ShowError(g_strUtil.Format("Cannot execute file %s!", path));
    } else if (!AwaitMutex(awaitedMutex, waitLimit)) {
        // A program that ends, or hangs, before it creates the mutex must not hold the
        // launcher forever.
        g_log.Write(0, TRACE_UNIT, __LINE__,
                    "*** ERROR: '%s' did not create mutex '%s' within %u ms", path,
                    awaitedMutex != NULL ? awaitedMutex : "", unsigned(waitLimit));
        ShowError(g_strUtil.Format("%s did not start in time!", path));
    } else {
        g_log.Write(1, TRACE_UNIT, __LINE__, "%s: all finished, shut down.", kLogName);
        result = true;
    }
    if (exec != NULL) {
        ReleaseMutex(exec);
        CloseHandle(exec);
    }
    return result;
}

bool RunMutex::AwaitMutex(const char* name, DWORD waitLimit) {
    // Unsigned subtraction stays right across the tick counter's wrap: a start of 0xFFFFFFF0 and a
    // now of 0x10 give 0x20 ms. A waitLimit of 0 means one look only.
    const DWORD start = GetTickCount();
    while (!Exists(name)) {
        if (GetTickCount() - start >= waitLimit) return false;
        Sleep(kExecutePollInterval);
    }
    return true;
}

bool RunMutex::Exists(const char* name) {
    // Any failure to open, not only a missing name, reads as false.
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
    if (mutex == NULL) return false;
    CloseHandle(mutex);
    return true;
}

void RunMutex::Release() {
    if (m_handle == NULL) return;
    ReleaseMutex(m_handle);
    CloseHandle(m_handle);
    // Cleared so that a second Release does nothing.
    m_handle = NULL;
}
