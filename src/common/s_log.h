// The debug log and error reporter (g_log), and the trace convention of every traced function.
// The log is off (level -1) until Open is called with a level of 0 or more; file trouble never
// reaches a caller: a log file that cannot be opened, written or deleted is skipped silently.
#pragma once

#include <cstdarg>

#include "common/s_file.h"

class Log {
public:
    static const int kTextSize = File::kPathSize;  // paths and names: at most 255 characters
    static const int kLineSize = 1024;             // one log line, prefix and line end included
    // The application's identity in the header block, error blocks and fault lines.
    static constexpr const char* kAppName = "RIVAREDA";
    static const int kAppVersion = 1690;  // shown as "1.69"
    static const int kAppBuild = -1;

    Log();
    ~Log();

    // Sets up the log file and (re)starts it: deletes the ".pck" sibling, clears the last traced
    // position; level < 0 deletes the log file and leaves the log off; level >= 0 empties the file
    // when forceReset, missing or larger than sizeLimit (raised to 100000), then writes the header
    // block. fileName NULL or empty means the application folder's "_debug.log".
    void Open(int level, int advLevel, const char* fileName, bool forceReset, int sizeLimit);

    // Appends one line "%i : %s :  %i : <message>" when level <= the log level; an empty format
    // writes a bare line end. A message too long for a 1024-byte line is cut, its line end kept.
    // Lines of level 2 and up restart a file that has grown past the size limit. While the log
    // is on, a source line > 0 becomes the last traced position even when nothing is written.
    void Write(int level, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // The same gated by the advanced level, with the "ADV (file,function,line)" prefix; never
    // restarts the file.
    void WriteAdv(int level, const char* file, const char* function, int line, const char* format,
                  ...) __attribute__((format(printf, 6, 7)));

    // Logs the four-line error block, remembers the run's first error and shows the "Error!" box
    // (also with the log off, whatever the show flag, which only decides what ShowError writes).
    // Always returns false, so that callers can return its result.
    bool Error(bool show, const char* file, int line, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    // At exit: logs the first error of the run (two lines when its show flag was true, one when
    // false, nothing without errors or with the log off). Shows nothing.
    void ShowError();

    const char* GetAppPath() const { return m_appPath; }
    const char* GetAppExec() const { return m_appExec; }
    const char* GetPersonalPath() const { return m_personalPath; }
    void SetAppPath(const char* path);       // cut to 255 characters; logged at level 1
    void SetPersonalPath(const char* path);  // cut to 255 characters; logged at level 1

    // Folder + name (cut to 255 characters) with every '/' turned into '\'; NULL name counts as
    // empty. The result buffer is overwritten by the next call of the same operation.
    const char* MakeAppFilePath(const char* name);
    const char* MakePersonalFilePath(const char* name);

    // Formats format with the log file's path as its one argument and replaces every blank by
    // "%20". format may be plain text or hold one "%s", with flags, width or precision ("%%"
    // stands for '%'); a format with any other conversion, or a result longer than 255
    // characters, leaves the result empty. Returns the result buffer.
    const char* MakeLogUrl(const char* format);

    void SetAux1(int value) { m_aux1 = value; }
    int GetAux1() const { return m_aux1; }
    void SetAux2(int value) { m_aux2 = value; }
    int GetAux2() const { return m_aux2; }

    // Derives the application folder (with trailing backslash, or empty) and the rest of the
    // command line from a Windows command line; a program inside a folder named bin moves that
    // folder to the rest. The constructor calls it with GetCommandLineA. Also resets the
    // personal folder to the application folder.
    void DeriveAppPaths(const char* commandLine);

    const char* GetLogFile() const { return m_logFile; }
    int GetLevel() const { return m_level; }
    const char* GetLastFile() const { return m_lastFile; }
    int GetLastLine() const { return m_lastLine; }
    const char* GetFirstError() const { return m_firstError; }
    bool GetFirstErrorFlag() const { return m_firstErrorFlag; }
    int GetErrorCount() const { return m_errorCount; }

private:
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

    long WriteLine(const char* prefix, const char* format, va_list args);
    long AppendToFile(const char* text, int length);
    void WriteHeader();
    void RestartFull();
    void SetLastPosition(const char* file, int line);
    static const char* JoinFilePath(char* result, const char* folder, const char* name);

    char m_logFile[kTextSize];
    int m_level;
    int m_advLevel;
    int m_sizeLimit;
    char m_lastFile[kTextSize];
    int m_lastLine;
    char m_firstError[kTextSize];
    bool m_firstErrorFlag;
    int m_errorCount;
    char m_personalPath[kTextSize];
    int m_aux1;
    int m_aux2;
    char m_appPath[kTextSize];
    char m_appExec[kTextSize];
    char m_appFilePath[kTextSize];
    char m_personalFilePath[kTextSize];
    char m_logUrl[kTextSize];
};

// GLib exports a logging function of the same name; a plain global would interpose it and
// every GTK log call would jump into this object. The link name keeps the two apart.
extern Log g_log __asm__("riv_g_log");

struct _EXCEPTION_POINTERS;

// The hardware-fault translator the log's constructor installs: writes "*** " and the Windows
// name of the code ("*** UNKNOWN EXCEPTION TYPE: %u" for others) and the code line, both at
// level 0, then throws the int 1 for the nearest catch-all. NULL pointers log zero fields.
[[noreturn]] void TranslateSystemException(unsigned int code, struct _EXCEPTION_POINTERS* pointers);

// The trace convention. Each traced .cpp first defines its source unit:
//     #define TRACE_UNIT "common/s_file"
// and each traced function body reads
//     TRACE_BEGIN
//     ...body...
//     TRACE_END(failValue)          // TRACE_END() in a function without result
// TRACE_BEGIN logs the level-9 entry line and moves the last traced position; TRACE_END catches
// every exception (hardware faults included), reports "Exception" through Log::Error with show
// flag true and returns failValue. TRACE_END_SILENT(failValue) returns it without a report.
#define TRACE_BEGIN                                                                         \
    g_log.Write(9, TRACE_UNIT, __LINE__, "CALL FUNCTION at: %s, %i", TRACE_UNIT, __LINE__); \
    try {
// (Variadic, so that a failure value may hold commas.)
#define TRACE_END(...)                                        \
    }                                                         \
    catch (...) {                                             \
        g_log.Error(true, TRACE_UNIT, __LINE__, "Exception"); \
        return __VA_ARGS__;                                   \
    }

#define TRACE_END_SILENT(...) \
    }                         \
    catch (...) {             \
        return __VA_ARGS__;   \
    }
