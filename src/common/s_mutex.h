// The run mutex (g_runMutex): a named mutex that keeps a second copy of a program from running,
// and the exec-mutex start protocol: a launcher holds an exec mutex while it starts a program
// and waits for that program's run mutex; the program may insist on the exec mutex, so that it
// only runs when started by the launcher. Refusals are false results, reported in the log and,
// where the user must act, in an "Error!" box without owner. Nothing is thrown.
#ifndef COMMON_S_MUTEX_H
#define COMMON_S_MUTEX_H

#include "platform/win32.h"

class RunMutex {
public:
    // How long ExecuteMutexed waits at most for the awaited mutex, and how often it looks.
    static const DWORD kExecuteWaitLimit = 60000;  // ms
    static const DWORD kExecutePollInterval = 10;  // ms

    // Holds no mutex. No destructor work: a held run mutex lives until the process ends.
    RunMutex();

    // Creates runMutex, owned by this process until Release or the process's end. When both
    // execMutex and launcher are given, the exec mutex must exist first, else the box
    // "Start with <launcher> only!" and false, and no run mutex is made. False without a
    // report for a NULL runMutex; false with a log line and a box saying why ("RIVAreda cannot
    // start: its run mutex <name> cannot be created. <Reason> (error <code>).", the reason naming
    // the folder or file the user has to mend where the layer knows it) when the mutex cannot be
    // created; false with the box "RIVAreda is already running!" when another holder
    // has it (its handle is kept). True when this process now owns a newly created run mutex.
    bool Create(const char* execMutex, const char* launcher, const char* runMutex);

    // Holds execMutex while starting folder\file (no parameters, not awaited) and waiting until
    // awaitedMutex exists, at most waitLimit ms. True when the program started and the mutex
    // appeared. A program that cannot be started: log line, box "Cannot execute file <path>!",
    // false. One that does not create the mutex in time: log line, box "<path> did not start
    // in time!", false. The exec mutex is given up on every path. The path is cut to 255
    // characters.
    bool ExecuteMutexed(const char* execMutex, const char* folder, const char* file,
                        const char* awaitedMutex, DWORD waitLimit = kExecuteWaitLimit);

    // True when a mutex of that name exists; keeps no handle open.
    bool Exists(const char* name);

    // Gives up and closes the run mutex; nothing when none is held.
    void Release();

private:
    RunMutex(const RunMutex&) = delete;
    RunMutex& operator=(const RunMutex&) = delete;

    bool HasExecMutex(const char* execMutex, const char* launcher);
    bool AwaitMutex(const char* name, DWORD waitLimit);

    HANDLE m_handle;
};

extern RunMutex g_runMutex;

#endif
