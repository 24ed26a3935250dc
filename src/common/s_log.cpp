/*
 * Implements the global log g_log, which is built before the other globals so they can report
 * through it. Its constructor installs a translator that turns system exceptions into logged C++
 * exceptions, and it derives the application and personal folders from the command line. Nothing
 * is written until Open sets the levels and file. Write and WriteAdv then prefix, UTF-8-convert
 * and append one line per call, and Write empties the file once it grows past the limit. Path and
 * link helpers return member buffers that the next call overwrites, and every public entry point
 * swallows exceptions.
 */
#include "common/s_log.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/s_initOrder.h"
#include "common/s_strUtil.h"
#include "platform/crt.h"
#include "platform/ext_text.h"
#include "platform/win32.h"

#define TRACE_UNIT "common/s_log"

// The lowest number in InitOrder, so g_log is constructed before, and destroyed after, every other
// numbered global.
Log g_log __attribute__((init_priority(InitOrder::kLog)));

namespace {

// Open raises any smaller size limit to this value.
const int kMinSizeLimit = 100000;
const char kLineEnd[] = "\r\n";
const char kRule[] =
    "------------------------------------------------------------------------------";

// "1.69", made once so that error reports never overwrite g_strUtil's scratch of a caller.
char s_versionText[16];

// Stands in for a NULL name, so %s is never handed a null pointer.
const char* TextOrNull(const char* text) {
    return text != NULL ? text : "(null)";
}

// Compacts text in place, dropping every ch: "ab" in quotes becomes ab.
void RemoveChar(char* text, char ch) {
    char* out = text;
    for (const char* in = text; *in != 0; ++in) {
        if (*in != ch) *out++ = *in;
    }
    *out = 0;
}

// A log URL format is given one text argument: it may hold plain text and at most one "%s"
// with flags, width and precision; a '*', a length modifier, a position or any other conversion
// would read an argument that was never passed.
bool ReadsAtMostOneText(const char* format) {
    int texts = 0;
    for (const char* p = format; *p != 0; ++p) {
        if (*p != '%') continue;
        ++p;
        // Steps past '%'. A second '%' is a literal percent and reads no argument.
        if (*p == '%') continue;
        // Flags, width and precision are skipped, and only digits are accepted there, so a '*'
        // falls through to the check below.
        p += strspn(p, "-+ #0");
        p += strspn(p, "0123456789");
        if (*p == '.') p += 1 + strspn(p + 1, "0123456789");
        if (*p != 's') return false;
        ++texts;
    }
    return texts <= 1;
}

long FileSize(const char* path) {
    // Returns -1 when the file cannot be opened, which Open treats as a missing log.
    int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) return -1;
    long size = _lseek(fd, 0, SEEK_END);
    _close(fd);
    return size;
}

void CreateEmptyFile(const char* path) {
    // Creates the file, or truncates it to 0 bytes. A failure is ignored and surfaces on the next
    // append.
    int fd = _open(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) _close(fd);
}

// Returns the name for a system exception code in the table, and NULL for any other code.
const char* ExceptionName(unsigned code) {
    static const struct {
        unsigned code;
        const char* name;
    } kNames[] = {
        {0x80000002u, "EXCEPTION_DATATYPE_MISALIGNMENT"},
        {0x80000003u, "EXCEPTION_BREAKPOINT"},
        {0x80000004u, "EXCEPTION_SINGLE_STEP"},
        {0xC0000005u, "EXCEPTION_ACCESS_VIOLATION"},
        {0xC000001Du, "EXCEPTION_ILLEGAL_INSTRUCTION"},
        {0xC0000025u, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
        {0xC000008Cu, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
        {0xC000008Du, "EXCEPTION_FLT_DENORMAL_OPERAND"},
        {0xC000008Eu, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
        {0xC000008Fu, "EXCEPTION_FLT_INEXACT_RESULT"},
        {0xC0000090u, "EXCEPTION_FLT_INVALID_OPERATION"},
        {0xC0000091u, "EXCEPTION_FLT_OVERFLOW"},
        {0xC0000092u, "EXCEPTION_FLT_STACK_CHECK"},
        {0xC0000093u, "EXCEPTION_FLT_UNDERFLOW"},
        {0xC0000094u, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000095u, "EXCEPTION_INT_OVERFLOW"},
        {0xC0000096u, "EXCEPTION_PRIV_INSTRUCTION"},
    };
    for (const auto& entry : kNames) {
        if (entry.code == code) return entry.name;
    }
    return NULL;
}

}  // namespace

// The constructor installs this as the structured-exception translator, so the runtime calls it
// for a system exception on the constructing thread before unwinding.
void TranslateSystemException(unsigned int code, EXCEPTION_POINTERS* pointers) {
    const char* name = ExceptionName(code);
    if (name != NULL)
        g_log.Write(0, NULL, 0, "*** %s", name);
    else
        g_log.Write(0, NULL, 0, "*** UNKNOWN EXCEPTION TYPE: %u", code);
    // Without an exception record, only the code itself is reported.
    const EXCEPTION_RECORD* record = pointers != NULL ? pointers->ExceptionRecord : NULL;
    if (record != NULL) {
        g_log.Write(0, NULL, 0, "*** CODE: 0x%X, FLAGS: %u, PARAMCNT: %u, App: %s",
                    static_cast<unsigned>(record->ExceptionCode),
                    static_cast<unsigned>(record->ExceptionFlags),
                    static_cast<unsigned>(record->NumberParameters), Log::kAppName);
    } else {
        g_log.Write(0, NULL, 0, "*** CODE: 0x%X, FLAGS: %u, PARAMCNT: %u, App: %s", code, 0u, 0u,
                    Log::kAppName);
    }
    // Rethrows as a C++ int, which the catch (...) blocks around the log's entry points and
    // callers can take.
    throw 1;
}

Log::Log() {
    _set_se_translator(TranslateSystemException);
    g_strUtil.Copy(s_versionText, sizeof(s_versionText), g_strUtil.FormatVersion(kAppVersion));
    m_logFile[0] = 0;
    // Both levels start at -1, so Write and WriteAdv return at once until Open sets them.
    m_level = -1;
    m_advLevel = -1;
    m_sizeLimit = kMinSizeLimit;
    m_lastFile[0] = 0;
    m_lastLine = 0;
    m_firstError[0] = 0;
    m_firstErrorFlag = false;
    m_errorCount = 0;
    m_aux1 = 0;
    m_aux2 = 0;
    m_appFilePath[0] = 0;
    m_personalFilePath[0] = 0;
    m_logUrl[0] = 0;
    // The paths exist as soon as g_log is built, which g_options relies on during static
    // initialisation.
    DeriveAppPaths(GetCommandLineA());
}

Log::~Log() {}

void Log::DeriveAppPaths(const char* commandLine) {
    char line[kTextSize];
    g_strUtil.Copy(line, sizeof(line), commandLine);

    // Only the program's own path may hold the split: it ends at its closing quote. An
    // unquoted path may hold blanks, so there the whole line is searched.
    int programEnd = -1;
    // A quoted program path ends at its closing quote. An unquoted one, or one with no closing
    // quote, makes the whole line the program part.
    if (line[0] == '"') programEnd = g_strUtil.FindCharFrom(line, '"', 1);
    if (programEnd < 0) programEnd = g_strUtil.Length(line);
    char program[kTextSize];
    g_strUtil.Copy(program, sizeof(program), line, static_cast<uint32_t>(programEnd));
    int split = g_strUtil.FindChar(program, '\\', true);

    // With no backslash there is no folder, and the whole command line, arguments included,
    // becomes the exec text.
    if (split < 0) {
        m_appPath[0] = 0;
        g_strUtil.Copy(m_appExec, kTextSize, line);
    } else {
        // The folder keeps its trailing backslash, which Open's default name and JoinFilePath rely
        // on, since neither adds one.
        g_strUtil.Copy(m_appPath, kTextSize, line, static_cast<uint32_t>(split + 1));
        g_strUtil.Copy(m_appExec, kTextSize, line + split + 1);
    }
    // Quotes are removed only after the split, so positions found in line still match m_appPath
    // and m_appExec.
    RemoveChar(m_appPath, '"');
    RemoveChar(m_appExec, '"');

    // A program in a folder named bin logs into the folder above it.
    int length = g_strUtil.Length(m_appPath);
    if (length >= 5 && g_strUtil.Find(m_appPath, "\\bin\\", false, length - 5) >= 0) {
        char exec[kTextSize];
        g_strUtil.Copy(exec, sizeof(exec), m_appPath + length - 4);
        g_strUtil.Append(exec, sizeof(exec), m_appExec);
        g_strUtil.Copy(m_appExec, kTextSize, exec);
        m_appPath[length - 4] = 0;
    }
    g_strUtil.Trim(m_appExec);
    // The personal folder equals the application folder until SetPersonalPath changes it.
    g_strUtil.Copy(m_personalPath, kTextSize, m_appPath);
}

void Log::Open(int level, int advLevel, const char* fileName, bool forceReset, int sizeLimit) {
    try {
        char name[kTextSize];
        // Without a name, the log is _debug.log in the application folder, for example
        // C:\Prog\_debug.log.
        if (fileName != NULL && fileName[0] != 0) {
            g_strUtil.Copy(name, sizeof(name), fileName);
        } else {
            g_strUtil.Copy(name, sizeof(name), m_appPath);
            g_strUtil.Append(name, sizeof(name), "_debug.log");
        }
        g_strUtil.Copy(m_logFile, kTextSize, name);
        m_lastFile[0] = 0;
        // -1 means no position yet; SetLastPosition stores only positive lines.
        m_lastLine = -1;
        m_level = level;
        m_advLevel = advLevel;
        // A limit below 100000 is raised to 100000.
        m_sizeLimit = sizeLimit < kMinSizeLimit ? kMinSizeLimit : sizeLimit;

        if (level >= 0) {
            long size = FileSize(m_logFile);
            // A missing file, a forced reset or a file past the limit starts empty. Otherwise new
            // lines are appended to the old log.
            if (size < 0 || forceReset || size > m_sizeLimit) CreateEmptyFile(m_logFile);
        }

        // Room for the whole suffix, so that a long name never turns into the log's own name.
        char packed[kTextSize + 4];
        g_strUtil.Copy(packed, sizeof(packed), m_logFile);
        g_strUtil.Append(packed, sizeof(packed), ".pck");
        // A .pck file beside the log is removed on every Open, enabled or not.
        _unlink(packed);

        if (level < 0) {
            // A negative level deletes the log file and writes no header. Write then stays silent.
            _unlink(m_logFile);
            return;
        }
        WriteHeader();
    } catch (...) {
    }
}

void Log::WriteHeader() {
    char started[64];
    time_t now = time(NULL);
    // ctime's text ends in a newline, which the next lines strip, so the header line ends only
    // with the log's CR LF.
    g_strUtil.Copy(started, sizeof(started), ctime(&now));
    int startedLength = g_strUtil.Length(started);
    if (startedLength > 0 && started[startedLength - 1] == '\n') started[startedLength - 1] = 0;

// An empty format is the log's bare line end.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    Write(0, TRACE_UNIT, __LINE__, "");
    Write(0, TRACE_UNIT, __LINE__, "%s", kRule);
    Write(0, TRACE_UNIT, __LINE__, "--- cmd line   : %s", GetCommandLineA());
    Write(0, TRACE_UNIT, __LINE__, "--- pers path  : %s", m_personalPath);
    Write(0, TRACE_UNIT, __LINE__, "--- app path   : %s", m_appPath);
    Write(0, TRACE_UNIT, __LINE__, "--- app exec   : %s", m_appExec);
    Write(0, TRACE_UNIT, __LINE__, "--- app version: %s / %i", s_versionText, kAppBuild);
    Write(0, TRACE_UNIT, __LINE__, "--- log started: %s", started);
    Write(0, TRACE_UNIT, __LINE__, "--- log file   : %s", m_logFile);
    // _timezone is the offset of local time from UTC in seconds, printed here in whole hours with
    // the standard and daylight zone names.
    Write(0, TRACE_UNIT, __LINE__, "--- (%ld %s / %i %s)", static_cast<long>(_timezone / 3600),
          _tzname[0], _daylight, _tzname[1]);
    Write(0, TRACE_UNIT, __LINE__, "%s", kRule);
    Write(0, TRACE_UNIT, __LINE__, "");
#pragma GCC diagnostic pop
}

void Log::Write(int level, const char* file, int line, const char* format, ...) {
    try {
        // While the log is disabled, not even the last position is recorded.
        if (m_level < 0) return;
        // A message is written when its level is at most m_level, so level 0 always passes once
        // the log is open.
        if (level <= m_level && m_logFile[0] != 0) {
            char prefix[kLineSize];
            char timeText[16];
            // The prefix holds the tick count in milliseconds, the wall-clock time and the level.
            snprintf(prefix, sizeof(prefix), "%i : %s :  %i : ", static_cast<int>(GetTickCount()),
                     _strtime(timeText), level);
            va_list args;
            va_start(args, format);
            long size = WriteLine(prefix, format, args);
            va_end(args);
            // Only levels 2 and above restart a full log, so RestartFull's own level-1 notice
            // cannot trigger another restart.
            if (size > m_sizeLimit && level >= 2) RestartFull();
        }
        // Recorded even when the level filtered the message out, so Error can name the last place
        // that logged.
        SetLastPosition(file, line);
    } catch (...) {
    }
}

void Log::WriteAdv(int level, const char* file, const char* function, int line, const char* format,
                   ...) {
    try {
        // The advanced trace has its own level and never restarts the file, however large it
        // grows.
        if (m_advLevel < 0) return;
        if (level <= m_advLevel && m_logFile[0] != 0) {
            char prefix[kLineSize];
            char timeText[16];
            snprintf(prefix, sizeof(prefix),
                     "%i : %s :  %i : ADV (%s,%s,%i) : ", static_cast<int>(GetTickCount()),
                     _strtime(timeText), level, TextOrNull(file), TextOrNull(function), line);
            va_list args;
            va_start(args, format);
            WriteLine(prefix, format, args);
            va_end(args);
        }
        SetLastPosition(file, line);
    } catch (...) {
    }
}

long Log::WriteLine(const char* prefix, const char* format, va_list args) {
    char line[kLineSize];
    if (format == NULL || format[0] == 0) {
        // An empty or NULL format gives a bare line end, with the prefix dropped too.
        g_strUtil.Copy(line, sizeof(line), kLineEnd);
    } else {
        // The line end always keeps its place: an overlong message is cut before it.
        const int room = kLineSize - (sizeof(kLineEnd) - 1);
        g_strUtil.Copy(line, room, prefix);
        int length = g_strUtil.Length(line);
        vsnprintf(line + length, room - length, format, args);
        g_strUtil.Append(line, sizeof(line), kLineEnd);
    }
    // The program's text stays inside the program: the file holds UTF-8, as every reader expects.
    const std::string utf8 = Utf8FromProgramText(line);
    // Returns the file size after the append, or -1 when the file could not be opened.
    return AppendToFile(utf8.c_str(), static_cast<int>(utf8.size()));
}

long Log::AppendToFile(const char* text, int length) {
    // Binary mode with explicit CR LF: the same bytes on every platform.
    int fd = _open(m_logFile, _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return -1;
    _write(fd, text, static_cast<unsigned>(length));
    // The size is read after the append, so Write can compare it with the limit.
    long size = _lseek(fd, 0, SEEK_END);
    _close(fd);
    return size;
}

void Log::RestartFull() {
    // The current name and limit are passed back, and forceReset stays false. Because the file is
    // past the limit, Open still empties it and writes a new header.
    Open(m_level, m_advLevel, m_logFile, false, m_sizeLimit);
    Write(1, NULL, 0, "log file was reset because file limit of %i bytes was reached", m_sizeLimit);
}

void Log::SetLastPosition(const char* file, int line) {
    if (line <= 0) return;
    g_strUtil.Copy(m_lastFile, kTextSize, file);
    m_lastLine = line;
}

bool Log::Error(bool show, const char* file, int line, const char* format, ...) {
    try {
        char message[kLineSize];
        // An absent format gives an empty message rather than undefined text.
        message[0] = 0;
        if (format != NULL) {
            va_list args;
            va_start(args, format);
            vsnprintf(message, sizeof(message), format, args);
            va_end(args);
        }
        // Only the first error is kept, together with its show flag, for ShowError.
        if (m_errorCount == 0) {
            g_strUtil.Copy(m_firstError, kTextSize, message);
            m_firstErrorFlag = show;
        }
        Write(0, NULL, 0, "*** ERROR: %s", message);
        ++m_errorCount;
        Write(0, NULL, 0, "*** error in file : %s, line: %i", TextOrNull(file), line);
        Write(0, NULL, 0, "*** last log entry: %s, line: %i", m_lastFile, m_lastLine);
        Write(0, NULL, 0, "*** in application: %s, version: %s / %i", kAppName, s_versionText,
              kAppBuild);
        // Every box tells the error at hand, in full; the first error is kept for the exit report.
        MessageBoxA(GetFocus(), message, "Error!", MB_OK);
    } catch (...) {
    }
    // Always returns false, even after a swallowed exception.
    return false;
}

void Log::ShowError() {
    // Does nothing when the log is closed or no error has occurred.
    if (m_level < 0 || m_errorCount == 0) return;
    // The application line appears only when the first Error call passed show as true.
    if (m_firstErrorFlag)
        Write(0, NULL, 0, "SHOWERROR in: %s, version: %s / %i", kAppName, s_versionText, kAppBuild);
    Write(0, NULL, 0, "SHOWERROR: message: %s", m_firstError);
}

void Log::SetAppPath(const char* path) {
    g_strUtil.Copy(m_appPath, kTextSize, path);
    Write(1, NULL, 0, "set a new application path: %s", m_appPath);
}

void Log::SetPersonalPath(const char* path) {
    g_strUtil.Copy(m_personalPath, kTextSize, path);
    Write(1, NULL, 0, "set a new personal path: %s", m_personalPath);
}

// Returns m_appFilePath, which the next call overwrites.
const char* Log::MakeAppFilePath(const char* name) {
    return JoinFilePath(m_appFilePath, m_appPath, name);
}

const char* Log::MakePersonalFilePath(const char* name) {
    return JoinFilePath(m_personalFilePath, m_personalPath, name);
}

const char* Log::JoinFilePath(char* result, const char* folder, const char* name) {
    g_strUtil.Copy(result, kTextSize, folder);
    g_strUtil.Append(result, kTextSize, name);
    g_strUtil.ReplaceChar(result, '/', '\\');
    return result;
}

const char* Log::MakeLogUrl(const char* format) {
    m_logUrl[0] = 0;
    // A format that would read more than one argument, or a non-text one, gives an empty link.
    if (format == NULL || !ReadsAtMostOneText(format)) return m_logUrl;
    char text[kTextSize];
    // The log file name is the only argument the format receives.
    int length = snprintf(text, sizeof(text), format, m_logFile);
    if (length < 0 || length >= kTextSize) return m_logUrl;
    // A cut link would point elsewhere: a result that does not fit is refused whole.
    int blanks = 0;
    for (const char* p = text; *p != 0; ++p) blanks += *p == ' ';
    // Each blank becomes three characters, two more than before, and a result that would not fit
    // is refused whole.
    if (length + 2 * blanks >= kTextSize) return m_logUrl;
    char* out = m_logUrl;
    for (const char* p = text; *p != 0; ++p) {
        if (*p == ' ') {
            *out++ = '%';
            *out++ = '2';
            *out++ = '0';
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
    // The returned buffer is a member that the next call overwrites.
    return m_logUrl;
}
