// System folders and processes (g_system): the program-files and temporary folders from the
// registry, the browser's command, a program's product version, starting programs, and a small
// native setup window. Results that are texts live in the object's one buffer, which the next
// GetProgramFilesDir or GetTempFolder call overwrites: copy them first. Not re-entrant.
#ifndef SYSTEM_S_SYSTEM_H
#define SYSTEM_S_SYSTEM_H

#include <cstdint>

#include "common/s_file.h"
#include "platform/win32.h"

class System {
public:
    static const int kBufferSize = 1024;
    static const int kTextSize =
        File::kPathSize;                  // program and parameter buffers of GetBrowserCommand
    static const int kWindowWidth = 320;  // the native setup window
    static const int kWindowHeight = 240;
    static const DWORD kPollInterval = 500;  // ms between two looks at a process Execute awaits

    // The folder for programs (registry value ProgramFilesDir) followed by append (NULL: nothing;
    // no separator is put in between), cut to 1023 characters. NULL when it cannot be read.
    char* GetProgramFilesDir(const char* append);

    // The user's local settings folder (or, failing that, the system root) followed by "\Temp\"
    // and append (NULL: nothing), cut to 1023 characters. NULL when no place can be read.
    char* GetTempFolder(const char* append);

    // Splits the registered browser command (http\shell\open\command) into program and
    // parameters (both 256-byte buffers): the program is the quoted first part or the text up
    // to the first blank, without quotes; the first "%1" of the parameters becomes url, or url
    // is appended after a blank. An unreadable command leaves program as the caller put it. The
    // results are cut to 255 characters; url NULL counts as empty.
    void GetBrowserCommand(char* program, char* parameters, const char* url);

    // *high and *low := the product version of the program at path (most and least significant
    // 32 bits); both untouched when it has no version resource or cannot be read.
    void GetProductVersion(const char* path, uint32_t* high, uint32_t* low);

    // Starts the program file with parameters (NULL: none), which reach it as its arguments;
    // with wait, returns only after it has ended. True when it was started (and, with wait,
    // watched until it ended); the exit code is not returned. False for NULL or an empty file
    // (without a log line), for a program that cannot be started, or for a file and parameters
    // longer than a command line holds. Reports nothing but the "execute file" line before.
    bool Execute(const char* file, char* parameters, bool wait);

    // Registers the window class "RIVAreda" of instance with windowProcedure: black background,
    // the instance's application icon, the arrow cursor unless the option skr_mouse asks the
    // program to draw its own. True when registered.
    bool RegisterWindowClass(HINSTANCE instance, WNDPROC windowProcedure);

    // Creates and shows the 320 x 240 setup window "RIVAreda" of that class, placed at half of
    // the work area's right and bottom edges less its size. NULL when it cannot be created.
    HWND CreateSetupWindow(HINSTANCE instance);

    // Adds extendedStyle to the window's extended style and puts the window above all others
    // when the option topmost_window is set (else among the others), keeping place and size.
    void SetTopmost(HWND window, uint32_t extendedStyle);

private:
    char m_buffer[kBufferSize];
};

extern System g_system;

#endif
