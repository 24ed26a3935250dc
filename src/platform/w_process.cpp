#include "platform/w_process.h"

#include <errno.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <cctype>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/native.h"
#include "platform/p_commandLine.h"

extern char** environ;

namespace {

const DWORD kHonouredFlags =
    CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE;

// ---- handle table ----

struct HandleTable {
    std::mutex lock;
    std::unordered_map<HANDLE, std::unique_ptr<Native::KernelObject>> objects;
};

// Never destroyed, so that handles stay valid in other objects' exit-time destructors.
HandleTable& Handles() {
    static HandleTable* table = new HandleTable;
    return *table;
}

// ---- child processes ----

// Children whose handles were all closed before they ended: reaped at the next process call,
// so that they do not stay zombies (and their ids are not reused while a handle names them).
struct Orphans {
    std::mutex lock;
    std::vector<pid_t> pids;
};

Orphans& OrphanList() {
    static Orphans* orphans = new Orphans;
    return *orphans;
}

void AdoptOrphan(pid_t pid) {
    Orphans& orphans = OrphanList();
    std::lock_guard<std::mutex> guard(orphans.lock);
    orphans.pids.push_back(pid);
}

void ReapOrphans() {
    Orphans& orphans = OrphanList();
    std::lock_guard<std::mutex> guard(orphans.lock);
    std::vector<pid_t> running;
    for (pid_t pid : orphans.pids)
        if (waitpid(pid, NULL, WNOHANG) == 0) running.push_back(pid);
    orphans.pids.swap(running);
}

// A started program, shared by its process and thread handles.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child() {
        if (!m_ended) AdoptOrphan(m_pid);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // STILL_ACTIVE while it runs, then its exit status; false when it cannot be watched.
    bool ExitCode(DWORD* code) {
        while (!m_ended) {
            int status;
            const pid_t result = waitpid(m_pid, &status, WNOHANG);
            if (result == 0) {
                *code = STILL_ACTIVE;
                return true;
            }
            if (result == m_pid) {
                m_ended = true;
                m_exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
            } else if (errno != EINTR) {
                SetLastError(Native::LastErrorFromErrno(errno));
                return false;
            }
        }
        *code = m_exitCode;
        return true;
    }

private:
    pid_t m_pid;
    bool m_ended = false;
    DWORD m_exitCode = 0;
};

// A handle that keeps a started program known.
class ChildHandle : public Native::KernelObject {
public:
    explicit ChildHandle(std::shared_ptr<Child> child) : m_child(std::move(child)) {}
    Child& GetChild() { return *m_child; }

private:
    std::shared_ptr<Child> m_child;
};

class ProcessObject : public ChildHandle {
    using ChildHandle::ChildHandle;
};

// The main thread's handle: it answers nothing, it only keeps the program known.
class ThreadObject : public ChildHandle {
    using ChildHandle::ChildHandle;
};

// ---- starting programs ----

class SpawnSettings {
public:
    SpawnSettings() {
        posix_spawnattr_init(&m_attributes);
        posix_spawn_file_actions_init(&m_actions);
        // A new session, and the signal state a freshly started program expects.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setsigdefault(&m_attributes, &all);
        posix_spawnattr_setflags(
            &m_attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    void ChangeFolder(const std::string& folder) {
        posix_spawn_file_actions_addchdir_np(&m_actions, folder.c_str());
    }

    // 0 and *pid, or the errno of the failed start. searchPath looks the program up on PATH.
    int Spawn(const std::string& program, bool searchPath, const std::vector<std::string>& args,
              pid_t* pid) {
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(NULL);
        ReapOrphans();
        return searchPath ? posix_spawnp(pid, program.c_str(), &m_actions, &m_attributes,
                                         argv.data(), environ)
                          : posix_spawn(pid, program.c_str(), &m_actions, &m_attributes,
                                        argv.data(), environ);
    }

private:
    posix_spawnattr_t m_attributes;
    posix_spawn_file_actions_t m_actions;
};

DWORD StartError(int error) {
    return error == ENOEXEC ? DWORD(ERROR_BAD_EXE_FORMAT) : Native::LastErrorFromErrno(error);
}

bool HasSeparator(const std::string& path) {
    return path.find_first_of("/\\") != std::string::npos;
}

// "scheme:..." with a scheme of two or more characters (one letter and a colon is a drive).
bool IsUrl(const char* text) {
    if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
    size_t i = 1;
    while (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' ||
           text[i] == '.')
        ++i;
    return i >= 2 && text[i] == ':';
}

const INT_PTR kOpened = 42;  // any value above 32 reads as success

// xdg-open started on target, detached; false when there is none to start.
bool OpenWithXdgOpen(std::string target) {
    if (target[0] == '-') target = "./" + target;  // a file name, never an option
    SpawnSettings settings;
    pid_t pid;
    if (settings.Spawn("xdg-open", true, {"xdg-open", target}, &pid) != 0) return false;
    AdoptOrphan(pid);  // nobody waits for the opener
    return true;
}

// GIO's default application for the URI (the user's and the system's mimeapps.list, then any
// that declares the type), started detached. xdg-utils is optional on several systems; GIO is
// there wherever GTK is.
INT_PTR OpenWithGio(const std::string& target, bool isUrl) {
    gchar* uri = NULL;
    if (isUrl) {
        uri = g_strdup(target.c_str());
    } else {
        GFile* file = g_file_new_for_path(target.c_str());
        uri = g_file_get_uri(file);
        g_object_unref(file);
    }
    GError* error = NULL;
    const bool opened = g_app_info_launch_default_for_uri(uri, NULL, &error) != FALSE;
    const bool missing = error != NULL && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NOT_FOUND);
    g_clear_error(&error);
    g_free(uri);
    return opened ? kOpened : missing ? INT_PTR(ERROR_FILE_NOT_FOUND) : INT_PTR(SE_ERR_NOASSOC);
}

// ShellExecuteA's work: its result, above 32 when an opener was started. xdg-open comes first: it
// hands the document to the desktop's own opener (kde-open, exo-open, gio), which knows its
// settings.
INT_PTR OpenWithDesktop(const char* verb, const char* file) {
    if (verb != NULL && !Native::EqualNoCase(verb, "open")) return SE_ERR_NOASSOC;
    if (file == NULL || file[0] == 0) return ERROR_FILE_NOT_FOUND;
    const bool isUrl = IsUrl(file);
    const std::string target = isUrl ? Native::FromWin1252(file) : Native::Path(file);
    struct stat st;
    if (!isUrl && stat(target.c_str(), &st) != 0) return ERROR_FILE_NOT_FOUND;
    return OpenWithXdgOpen(target) ? kOpened : OpenWithGio(target, isUrl);
}

}  // namespace

namespace Native {

HANDLE AddHandle(std::unique_ptr<KernelObject> object) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    HANDLE handle = object.get();
    table.objects[handle] = std::move(object);
    return handle;
}

KernelObject* FindHandle(HANDLE handle) {
    HandleTable& table = Handles();
    std::lock_guard<std::mutex> guard(table.lock);
    auto found = table.objects.find(handle);
    return found == table.objects.end() ? NULL : found->second.get();
}

}  // namespace Native

BOOL CloseHandle(HANDLE handle) {
    std::unique_ptr<Native::KernelObject> closed;
    {
        HandleTable& table = Handles();
        std::lock_guard<std::mutex> guard(table.lock);
        auto found = table.objects.find(handle);
        if (found == table.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        closed = std::move(found->second);
        table.objects.erase(found);
    }
    return TRUE;  // the object goes here, outside the table's lock
}

BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL, DWORD creationFlags, LPVOID environment,
                    LPCSTR currentDirectory, LPSTARTUPINFOA startupInfo,
                    LPPROCESS_INFORMATION processInfo) {
    const bool hasCommandLine = commandLine != NULL && commandLine[0] != 0;
    const bool hasApplication = applicationName != NULL && applicationName[0] != 0;
    if (startupInfo == NULL || processInfo == NULL || (creationFlags & ~kHonouredFlags) != 0 ||
        environment != NULL || (!hasApplication && !hasCommandLine)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<std::string> words =
        hasCommandLine ? SplitCommandLine(commandLine) : std::vector<std::string>();
    const std::string programWord = hasApplication ? applicationName : words[0];
    const bool searchPath = !hasApplication && !HasSeparator(programWord);
    const std::string program =
        searchPath ? Native::FromWin1252(programWord.c_str()) : Native::Path(programWord.c_str());
    std::vector<std::string> args;
    for (const std::string& word : words) args.push_back(Native::FromWin1252(word.c_str()));
    if (args.empty()) args.push_back(program);

    SpawnSettings settings;
    if (currentDirectory != NULL) settings.ChangeFolder(Native::Path(currentDirectory));
    pid_t pid;
    const int error = settings.Spawn(program, searchPath, args, &pid);
    if (error != 0) {
        SetLastError(StartError(error));
        return FALSE;
    }
    auto child = std::make_shared<Child>(pid);
    processInfo->hProcess = Native::AddHandle(std::make_unique<ProcessObject>(child));
    processInfo->hThread = Native::AddHandle(std::make_unique<ThreadObject>(child));
    processInfo->dwProcessId = DWORD(pid);
    processInfo->dwThreadId = DWORD(pid);
    return TRUE;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    ProcessObject* object = Native::FindHandleOf<ProcessObject>(process);
    if (object == NULL) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (exitCode == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ReapOrphans();
    return object->GetChild().ExitCode(exitCode) ? TRUE : FALSE;
}

void Sleep(DWORD milliseconds) {
    struct timespec rest;
    rest.tv_sec = time_t(milliseconds / 1000);
    rest.tv_nsec = long(milliseconds % 1000) * 1000000L;
    while (nanosleep(&rest, &rest) == -1 && errno == EINTR) {
    }
}

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR, LPCSTR, INT) {
    const INT_PTR result = OpenWithDesktop(verb, file);
    if (result <= 32) SetLastError(DWORD(result));
    return reinterpret_cast<HINSTANCE>(result);
}
