/*
 * Implements System over the registry wrapper and the platform's process and window calls.
 * GetProgramFilesDir and GetTempFolder both build their text in the shared m_buffer, so a pointer
 * from one is overwritten by the next call of either. GetBrowserCommand and GetProductVersion
 * write only into the caller's storage. RegisterWindowClass must succeed before CreateSetupWindow,
 * which creates its window of the class kWindowName registered there. Execute,
 * RegisterWindowClass, CreateSetupWindow and SetTopmost run inside TRACE_BEGIN/TRACE_END, which
 * also supply their fallback results.
 */
#include "system/s_system.h"

#include <cstring>

#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "memsafe/s_tracked.h"
#include "memsafe/s_template_object.h"
#include "options/s_options.h"
#include "system/s_registry.h"

#define TRACE_UNIT "system/s_system"

namespace {

const char* const kWindowName = "RIVAreda";  // class name and title of the setup window
// Each started program gets its own console and process group, and does not inherit this program's
// error mode.
const DWORD kCreationFlags =
    CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP | CREATE_DEFAULT_ERROR_MODE;
// The bytes of a command line, terminating zero included; BuildCommandLine checks against it.
const int kCommandLineSize = 2048;

const char* const kBrowserKey = "http\\shell\\open\\command";
const char* const kVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
const char* const kNtVersionKey = "Software\\Microsoft\\Windows NT\\CurrentVersion";

// The command line of a program started with parameters: its quoted path, then the
// parameters, so that they reach it as its arguments (the first word of a command line is the
// program's own name). False when it would not fit, or when file holds a quote.
bool BuildCommandLine(char* commandLine, const char* file, const char* parameters) {
    // The 4 are the two quotes, the blank and the terminating zero. For file "a.exe" and
    // parameters "x": 5 + 1 + 4 = 10 bytes, exactly what "\"a.exe\" x" and its zero take.
    if (g_strUtil.FindChar(file, '"') >= 0 ||
        g_strUtil.Length(file) + g_strUtil.Length(parameters) + 4 > kCommandLineSize)
        return false;
    g_strUtil.Copy(commandLine, kCommandLineSize, "\"");
    g_strUtil.Append(commandLine, kCommandLineSize, file);
    g_strUtil.Append(commandLine, kCommandLineSize, "\" ");
    g_strUtil.Append(commandLine, kCommandLineSize, parameters);
    return true;
}

// Polls the exit code until the process has ended; false when it cannot be read.
bool AwaitEnd(HANDLE process) {
    for (;;) {
        DWORD exitCode;
        if (!GetExitCodeProcess(process, &exitCode)) return false;
        // The exit code reads STILL_ACTIVE while the process runs, so the loop ends only when a
        // real exit code or a read error appears.
        if (exitCode != STILL_ACTIVE) return true;
        Sleep(System::kPollInterval);
    }
}

}  // namespace

System g_system;

char* System::GetProgramFilesDir(const char* append) {
    if (!g_registry.GetString(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", m_buffer,
                              kBufferSize))
        return NULL;
    if (append != NULL) g_strUtil.Append(m_buffer, kBufferSize, append);
    return m_buffer;
}

char* System::GetTempFolder(const char* append) {
    // The sources are tried in order and && stops at the first that reads, so the user's folder
    // wins over either system root.
    if (!g_registry.GetString(HKEY_CURRENT_USER, REGSTR_PATH_SPECIAL_FOLDERS, "Local Settings",
                              m_buffer, kBufferSize) &&
        !g_registry.GetString(HKEY_LOCAL_MACHINE, kVersionKey, "SystemRoot", m_buffer,
                              kBufferSize) &&
        !g_registry.GetString(HKEY_LOCAL_MACHINE, kNtVersionKey, "SystemRoot", m_buffer,
                              kBufferSize))
        return NULL;
    g_strUtil.Append(m_buffer, kBufferSize, "\\Temp\\");
    if (append != NULL) g_strUtil.Append(m_buffer, kBufferSize, append);
    return m_buffer;
}

void System::GetBrowserCommand(char* program, char* parameters, const char* url) {
    // Read aside first: a failed read must leave the caller's text as it was.
    char command[kTextSize];
    // Reading into program directly would overwrite it even when the read fails.
    if (g_registry.GetString(HKEY_CLASSES_ROOT, kBrowserKey, "", command, kTextSize))
        g_strUtil.Copy(program, kTextSize, command);

    // With an empty program nothing is split, and parameters stay as the caller gave them before
    // url goes in.
    if (program[0] != 0) {
        int32_t end = -1;
        // For a quoted program the split point is its closing quote, searched from index 1;
        // without one, or unquoted, it is the first blank.
        if (program[0] == '"') end = g_strUtil.FindCharFrom(program, '"', 1);
        if (end < 0) end = g_strUtil.FindChar(program, ' ');
        if (end >= 0)
            g_strUtil.SplitAt(program, parameters, kTextSize, end);
        else
            parameters[0] = 0;
    }
    for (int32_t quote; (quote = g_strUtil.FindChar(program, '"')) >= 0;)
        g_strUtil.Delete(program, uint32_t(quote), 1);

    // The return skips the appending below once "%1" has been replaced; otherwise url is appended,
    // with a blank only after existing parameters.
    if (g_strUtil.Replace(parameters, kTextSize, "%1", url, true, -1)) return;
    if (parameters[0] != 0) g_strUtil.Append(parameters, kTextSize, " ");
    g_strUtil.Append(parameters, kTextSize, url);
}

void System::GetProductVersion(const char* path, uint32_t* high, uint32_t* low) {
    DWORD ignored;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    // A size of 0 means no version resource or an unreadable file, and then *high and *low stay
    // untouched.
    if (size == 0) return;
    BYTE* block = NewTrackedArray(size, TRACE_UNIT, __LINE__);
    if (block == NULL) return;
    memset(block, 0, size);
    VS_FIXEDFILEINFO* info = NULL;
    UINT length = 0;
    // VerQueryValueA with "\\" gives the fixed part of the version block; a length of 0 means that
    // part is absent.
    if (GetFileVersionInfoA(path, 0, size, block) &&
        VerQueryValueA(block, "\\", reinterpret_cast<LPVOID*>(&info), &length) && length != 0) {
        *high = info->dwProductVersionMS;
        *low = info->dwProductVersionLS;
    }
    // Reached after every outcome once the block exists, so the block is freed whether or not a
    // version was read.
    DeleteTrackedArray(block, TRACE_UNIT, __LINE__);
}

bool System::Execute(const char* file, char* parameters, bool wait) {
    TRACE_BEGIN
    if (file == NULL || file[0] == 0) return false;
    g_log.Write(1, TRACE_UNIT, __LINE__, "execute file: '%s' with params: '%s'", file,
                parameters != NULL ? parameters : "(null)");
    SafeObject<STARTUPINFOA> startup(STARTUPINFOA(), 1, TRACE_UNIT, __LINE__);
    SafeObject<PROCESS_INFORMATION> process(PROCESS_INFORMATION(), 1, TRACE_UNIT, __LINE__);
    STARTUPINFOA* startupInfo = startup.Ptr();
    PROCESS_INFORMATION* processInfo = process.Ptr();
    char commandLine[kCommandLineSize];
    if (startupInfo == NULL || processInfo == NULL ||
        (parameters != NULL && !BuildCommandLine(commandLine, file, parameters)))
        return false;
    startupInfo->cb = sizeof(STARTUPINFOA);
    // The file is passed as the program to start, so the quoted first word of the command line
    // only serves as the program's own name.
    if (!CreateProcessA(file, parameters != NULL ? commandLine : NULL, NULL, NULL, FALSE,
                        kCreationFlags, NULL, NULL, startupInfo, processInfo))
        return false;
    // Without wait the process keeps running after its handles are closed below; with wait, false
    // means its exit code could not be read.
    const bool result = !wait || AwaitEnd(processInfo->hProcess);
    CloseHandle(processInfo->hProcess);
    CloseHandle(processInfo->hThread);
    return result;
    TRACE_END(false)
}

bool System::RegisterWindowClass(HINSTANCE instance, WNDPROC windowProcedure) {
    TRACE_BEGIN
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    // The standard application icon's number, asked of the program itself.
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(32512));
    windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(32512));
    // A program that draws its own mouse pointer wants no class cursor.
    windowClass.hCursor = g_options.skr_mouse == 0 ? LoadCursorA(NULL, IDC_ARROW) : NULL;
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = kWindowName;
    return RegisterClassExA(&windowClass) != 0;
    TRACE_END(false)
}

HWND System::CreateSetupWindow(HINSTANCE instance) {
    TRACE_BEGIN
    RECT workArea = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
    // For a work area of 1920 x 1080: x = (1920 - 320) / 2 = 800, y = (1080 - 240) / 2 = 420.
    HWND window =
        CreateWindowExA(WS_EX_APPWINDOW, kWindowName, kWindowName,
                        WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                        (workArea.right - kWindowWidth) / 2, (workArea.bottom - kWindowHeight) / 2,
                        kWindowWidth, kWindowHeight, NULL, NULL, instance, NULL);
    if (window == NULL) return NULL;
    // The window is already created visible through WS_VISIBLE; UpdateWindow paints it at once.
    UpdateWindow(window);
    ShowWindow(window, SW_SHOW);
    return window;
    TRACE_END(NULL)
}

void System::SetTopmost(HWND window, uint32_t extendedStyle) {
    TRACE_BEGIN
    const LONG style = GetWindowLongA(window, GWL_EXSTYLE);
    // The bits are ORed in, so styles already set stay set.
    SetWindowLongA(window, GWL_EXSTYLE, LONG(DWORD(style) | extendedStyle));
    SetWindowPos(window, g_options.topmost_window != 0 ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    TRACE_END()
}
