// Processes: CreateProcessA with real child processes (the helper program), their exit codes,
// kernel handles, Sleep, and ShellExecuteA through a stand-in xdg-open or GIO's default
// application.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "process_testing.h"

namespace {

// Tests a Win32-style process layer on Linux by starting a helper program and checking what it
// records and how it exits. Start wraps CreateProcessA and captures the last error. Finish waits
// for the child and closes its handles, and RunRecord chains the two and then reads the file
// written by the helper's record command. The ShellExecuteTest and GioOpenTest fixtures set PATH
// and XDG variables through ScopedVariable members for each test, and plant scripts that report
// what they were asked to open. Scripts write a .part file and rename it, so the test never reads
// a half-written result.
struct Started {
    BOOL ok;
    DWORD error;
    PROCESS_INFORMATION info;
};

// The last error is cleared first, so result.error reflects only this call. An empty command line
// becomes NULL; otherwise the by-value copy supplies the writable buffer that CreateProcessA's
// LPSTR parameter needs.
Started Start(const char* application, std::string commandLine, LPCSTR folder = NULL,
              DWORD flags = 0) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    Started result = {};
    SetLastError(ERROR_SUCCESS);
    result.ok = CreateProcessA(application, commandLine.empty() ? NULL : &commandLine[0], NULL,
                               NULL, FALSE, flags, NULL, folder, &startup, &result.info);
    result.error = GetLastError();
    return result;
}

// Waits for the child's end and closes its handles; returns its exit code.
DWORD Finish(const PROCESS_INFORMATION& info) {
    // Polls every 5 ms for at most 20 seconds, so a hung child cannot stall the test; a child
    // still running at the deadline returns STILL_ACTIVE, which fails the caller's expectation.
    // The handles are closed whatever the outcome.
    DWORD code = STILL_ACTIVE;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (GetExitCodeProcess(info.hProcess, &code) && code == STILL_ACTIVE &&
           std::chrono::steady_clock::now() < end)
        Sleep(5);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    return code;
}

// What the helper's record command wrote: folder, probe variable, session, then the words.
std::vector<std::string> RunRecord(const TempFolder& folder, const std::string& words,
                                   LPCSTR currentFolder = NULL) {
    // Removes any earlier record, so a child that fails to write cannot pass with lines left over
    // from the previous case.
    const std::string file = folder / "record";
    std::filesystem::remove(file);
    Started child =
        Start(HelperPath().c_str(), "helper record " + file + " " + words, currentFolder);
    // A single sentinel line yields no words from Words, so every expectation in the callers fails
    // visibly.
    if (!child.ok) return {"not started"};
    EXPECT_EQ(0u, Finish(child.info));
    return ReadLines(file);
}

// Drops the three header lines. A five-line record gives its last two lines, and a record shorter
// than three lines gives an empty vector.
std::vector<std::string> Words(const std::vector<std::string>& record) {
    return std::vector<std::string>(record.begin() + std::min<size_t>(3, record.size()),
                                    record.end());
}

TEST(PlatformProcess, CommandLineIsSplitByTheWindowsRules) {
    struct Case {
        const char* commandLine;  // after the program and "record <file>"
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"a b", {"a", "b"}},
        {"  spaced\t out  ", {"spaced", "out"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"a\\\\b\\c", {"a\\\\b\\c"}},        // backslashes before no quote stay
        {"\\\"a", {"\"a"}},                  // \" is a quote
        {"\\\\\"a b\"", {"\\a b"}},          // \\" is a backslash, then quoting
        {"\\\\\\\"a", {"\\\"a"}},            // \\\" is a backslash and a quote
        {"\"a\"\"b\"", {"a\"b"}},            // "" inside quotes is a quote
        {"\"\"", {""}},                      // an empty argument
        {"\xE4\xD6", {"\xC3\xA4\xC3\x96"}},  // Windows-1252 reaches the program as UTF-8
    };
    // One folder serves every case, because RunRecord removes the record before each run.
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(c.words, Words(RunRecord(folder, c.commandLine)));
    }
}

TEST(PlatformProcess, ChildGetsEnvironmentFolderAndOwnSession) {
    TempFolder folder;
    // Start passes a NULL environment, so the child must inherit this variable from the test
    // process.
    ScopedVariable probe("RIV_HELPER_PROBE", "probe value");
    const std::string here = std::filesystem::current_path().string();

    // With no words the record holds exactly the three header lines, and a NULL folder means the
    // child keeps the parent's current folder.
    std::vector<std::string> record = RunRecord(folder, "");
    ASSERT_EQ(3u, record.size());
    EXPECT_EQ(here, record[0]);
    EXPECT_EQ("probe value", record[1]);
    EXPECT_EQ("own session", record[2]);

    // A Windows spelling of the folder: backslashes.
    std::string windowsFolder = folder.Str();
    // The child reports its working folder resolved, so the expectation uses the canonical form of
    // the folder rather than its spelling.
    std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
    record = RunRecord(folder, "", windowsFolder.c_str());
    ASSERT_EQ(3u, record.size());
    EXPECT_EQ(std::filesystem::canonical(folder.Path()).string(), record[0]);
}

TEST(PlatformProcess, ProgramComesFromApplicationNameOrFirstWord) {
    TempFolder folder;
    const std::string file = folder / "record";
    std::string windowsPath = HelperPath();
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');

    struct Case {
        const char* name;
        std::string application;  // "" for NULL
        std::string commandLine;
        const char* path;  // PATH while starting
    };
    // Serves as the whole PATH for the bare-name case, so that lookup can succeed only through the
    // helper's own folder; c.path points into this string, which outlives the cases.
    const std::string helperFolder = std::filesystem::path(HelperPath()).parent_path().string();
    const Case cases[] = {
        {"application name in Windows form", windowsPath, "x record " + file, NULL},
        {"application name, no command line", HelperPath(), "", NULL},
        {"quoted first word", "", "\"" + HelperPath() + "\" record " + file, NULL},
        {"bare first word found on PATH", "", "riv_process_helper record " + file,
         helperFolder.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        // Cases without a PATH of their own rerun with the inherited value.
        ScopedVariable path("PATH", c.path != NULL ? c.path : std::getenv("PATH"));
        Started child = Start(c.application.empty() ? NULL : c.application.c_str(), c.commandLine);
        ASSERT_TRUE(child.ok) << child.error;
        // Without arguments the helper does nothing and ends with 2.
        EXPECT_EQ(c.commandLine.empty() ? 2u : 0u, Finish(child.info));
        // The record file appears only when a command line naming record and the file was passed.
        EXPECT_EQ(!c.commandLine.empty(), std::filesystem::exists(file));
    }
}

TEST(PlatformProcess, ExitCodeIsStillActiveUntilTheEnd) {
    TempFolder folder;
    const std::string go = folder / "go";
    // The child waits until the go file exists, so the exit code read before Touch must still be
    // STILL_ACTIVE.
    Started child = Start(HelperPath().c_str(), "helper await " + go);
    ASSERT_TRUE(child.ok);
    EXPECT_NE(0u, child.info.dwProcessId);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    EXPECT_EQ(DWORD(STILL_ACTIVE), code);
    Touch(go);
    EXPECT_EQ(0u, Finish(child.info));

    // 0, 7 and 255 span the exit statuses a Linux process can return, and each must come back
    // unchanged.
    for (DWORD expected : {0u, 7u, 255u}) {
        Started exiting = Start(HelperPath().c_str(), "helper exit " + std::to_string(expected));
        ASSERT_TRUE(exiting.ok);
        EXPECT_EQ(expected, Finish(exiting.info));
    }
}

TEST(PlatformProcess, KilledChildReportsTheSignal) {
    TempFolder folder;
    // The never file is never created, so the child runs until it is killed; the code follows the
    // shell convention 128 + signal, so SIGKILL (9) gives 137.
    HelperProcess child("await " + (folder / "never"));
    ASSERT_TRUE(child.Started());
    child.Kill();
    DWORD code;
    ASSERT_TRUE(child.WaitExit(&code));
    EXPECT_EQ(128u + SIGKILL, code);
}

TEST(PlatformProcess, ClosingTheHandlesLeavesTheChildRunning) {
    TempFolder folder;
    // The child creates the done file after it sees go. Waiting for done proves it went on running
    // after both handles were closed.
    Started child =
        Start(HelperPath().c_str(), "helper await " + (folder / "go") + " " + (folder / "done"));
    ASSERT_TRUE(child.ok);
    EXPECT_TRUE(CloseHandle(child.info.hThread));
    EXPECT_TRUE(CloseHandle(child.info.hProcess));
    Touch(folder / "go");
    EXPECT_TRUE(WaitForFile(folder / "done"));
}

TEST(PlatformProcess, BadStartsFailWithTheirErrors) {
    TempFolder folder;
    std::ofstream(folder / "text") << "plain text";
    std::ofstream(folder / "garbage") << "no program";
    // Unlike text, garbage gets execute permission, so it fails for its format rather than for
    // access.
    std::filesystem::permissions(folder / "garbage", std::filesystem::perms::owner_all);
    const std::string helper = HelperPath();

    struct Case {
        const char* name;
        std::string application;
        DWORD flags;
        DWORD error;
    };
    const Case cases[] = {
        {"missing program", folder / "missing", 0, ERROR_FILE_NOT_FOUND},
        {"not executable", folder / "text", 0, ERROR_ACCESS_DENIED},
        {"a folder", folder.Str(), 0, ERROR_ACCESS_DENIED},
        {"no program format", folder / "garbage", 0, ERROR_BAD_EXE_FORMAT},
        {"flag not offered (CREATE_SUSPENDED)", helper, 0x4, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty command line makes Start pass NULL, so only the application name selects the
        // program.
        Started child = Start(c.application.c_str(), "", NULL, c.flags);
        EXPECT_FALSE(child.ok);
        EXPECT_EQ(c.error, child.error);
    }

    STARTUPINFOA startup = {};
    PROCESS_INFORMATION info = {};
    // The literal's own terminator follows the written \0, giving the double-NUL block an
    // environment needs; the layer refuses any non-NULL environment.
    char environment[] = "A=1\0";
    EXPECT_FALSE(
        CreateProcessA(helper.c_str(), NULL, NULL, NULL, FALSE, 0, NULL, NULL, NULL, &info));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_FALSE(
        CreateProcessA(helper.c_str(), NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, NULL));
    // With neither an application name nor a command line, there is no program to start.
    EXPECT_FALSE(CreateProcessA(NULL, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &info));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_FALSE(CreateProcessA(helper.c_str(), NULL, NULL, NULL, FALSE, 0, environment, NULL,
                                &startup, &info));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST(PlatformProcess, HandlesAreCheckedAndClosedOnce) {
    Started child = Start(HelperPath().c_str(), "helper exit 0");
    ASSERT_TRUE(child.ok);
    DWORD code;
    // The thread handle is valid but is the wrong kind, so the call fails with
    // ERROR_INVALID_HANDLE. A NULL out pointer instead fails with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(GetExitCodeProcess(child.info.hThread, &code));  // a thread is no process
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    EXPECT_FALSE(GetExitCodeProcess(child.info.hProcess, NULL));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(0u, Finish(child.info));

    // Finish already closed both handles, so a second close must fail just as NULL and
    // INVALID_HANDLE_VALUE do. Clearing the error first proves each failure sets it.
    const HANDLE bad[] = {child.info.hProcess, child.info.hThread, NULL, INVALID_HANDLE_VALUE};
    for (HANDLE handle : bad) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(CloseHandle(handle));
        EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
    }
    EXPECT_FALSE(GetExitCodeProcess(child.info.hProcess, &code));
}

TEST(PlatformProcess, SleepLastsAtLeastItsTime) {
    const auto start = std::chrono::steady_clock::now();
    Sleep(30);
    // Only a lower bound is checked, since scheduling may make Sleep last longer.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// PATH leads to a stand-in xdg-open that writes its argument and whether it leads a session.
class ShellExecuteTest : public ::testing::Test {
protected:
    // m_bin is declared before m_path, so it exists when m_path is initialised. /usr/bin and /bin
    // follow it, so the script's sh, cut and mv still resolve.
    ShellExecuteTest() : m_path("PATH", (m_bin.Str() + ":/usr/bin:/bin").c_str()) {
        std::ofstream script(m_bin / "xdg-open");
        // The script compares field 6 of /proc/$$/stat, the session id, with its own pid to print
        // own or shared. It then renames the .part file so WaitForFile only ever sees a complete
        // result.
        script
            << "#!/bin/sh\n"
            << "session=$(cut -d' ' -f6 /proc/$$/stat)\n"
            << "printf '%s\\n%s\\n' \"$1\" \"$([ \"$session\" = $$ ] && echo own || echo shared)\""
            << " > '" << m_bin / "opened.part"
            << "'\n"
            << "mv '" << m_bin / "opened.part"
            << "' '" << m_bin / "opened"
            << "'\n";
        script.close();
        // Without the execute bit, the PATH lookup would not run the script.
        chmod((m_bin / "xdg-open").c_str(), 0755);
    }

    std::string Opened() const { return m_bin / "opened"; }

    TempFolder m_bin;
    TempFolder m_files;
    ScopedVariable m_path;
};

TEST_F(ShellExecuteTest, OpensPathsAndUrlsDetached) {
    std::ofstream(m_files / "Readme.txt") << "read me";
    // The file exists as Readme.txt, but it is requested as README.TXT with backslashes; the
    // expected argument is the real spelling, so the lookup must match case-insensitively.
    std::string windowsSpelling = m_files / "README.TXT";  // another case, Windows separators
    std::replace(windowsSpelling.begin(), windowsSpelling.end(), '/', '\\');

    struct Case {
        const char* verb;
        std::string file;
        std::string opened;
    };
    const Case cases[] = {
        {"open", windowsSpelling, m_files / "Readme.txt"},
        {NULL, "http://example.org/a b?c=\xE4", "http://example.org/a b?c=\xC3\xA4"},
        {"OPEN", "mailto:someone@example.org", "mailto:someone@example.org"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove(Opened());
        HINSTANCE result = ShellExecuteA(NULL, c.verb, c.file.c_str(), NULL, NULL, 0);
        // Values above 32 signal success under the ShellExecute convention.
        EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32);
        ASSERT_TRUE(WaitForFile(Opened()));
        // "own" shows the opener was started in a session of its own, detached from the test.
        EXPECT_EQ((std::vector<std::string>{c.opened, "own"}), ReadLines(Opened()));
    }
}

TEST_F(ShellExecuteTest, RefusesWhatItCannotOpen) {
    struct Case {
        const char* name;
        const char* verb;
        std::string file;
        INT_PTR result;
    };
    // Each failure is both returned and stored as the last error, which the loop checks.
    const Case cases[] = {
        {"missing file", "open", m_files / "missing.txt", ERROR_FILE_NOT_FOUND},
        {"no file", "open", "", ERROR_FILE_NOT_FOUND},
        {"another verb", "print", m_files.Str(), SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, reinterpret_cast<INT_PTR>(
                                ShellExecuteA(NULL, c.verb, c.file.c_str(), NULL, NULL, 0)));
        EXPECT_EQ(DWORD(c.result), GetLastError());
    }
    // With the script gone and PATH holding only m_bin, no opener can be found; the inner
    // ScopedVariable overrides m_path for the rest of the test.
    std::filesystem::remove(m_bin / "xdg-open");
    ScopedVariable path("PATH", m_bin.Str().c_str());
    EXPECT_EQ(SE_ERR_NOASSOC, reinterpret_cast<INT_PTR>(ShellExecuteA(
                                  NULL, "open", m_files.Str().c_str(), NULL, NULL, 0)));
    // The pause lets any stray opener run before the test checks that nothing wrote the result
    // file.
    Sleep(100);
    EXPECT_FALSE(std::filesystem::exists(Opened()));
}

// Without xdg-open on PATH, GIO's default application opens what the helper is given: a viewer of
// the test's own, the default for text files and one URL scheme in XDG folders of the test's
// own, which writes the URI it was given. No system application or session bus takes part.
class GioOpenTest : public ::testing::Test {
protected:
    GioOpenTest() {
        std::filesystem::create_directories(m_root / "bin");
        std::filesystem::create_directories(m_root / "data/applications");
        std::filesystem::create_directories(m_root / "config");
        std::filesystem::create_directories(m_root / "system");
        // The viewer calls /bin/mv by its full path because PATH holds only the empty bin folder.
        std::ofstream(m_root / "viewer")
            << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << Opened() << ".part'\n/bin/mv '" << Opened()
            << ".part' '" << Opened() << "'\n";
        chmod((m_root / "viewer").c_str(), 0755);
        // %u hands the viewer one argument. MimeType claims both plain text and the riv-test
        // scheme, and mimeapps.list below makes the viewer the default for each.
        std::ofstream(m_root / "data/applications/riv-viewer.desktop")
            << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << m_root / "viewer"
            << " %u\nMimeType=text/plain;x-scheme-handler/riv-test;\n";
        std::ofstream(m_root / "config/mimeapps.list")
            << "[Default Applications]\ntext/plain=riv-viewer.desktop\n"
            << "x-scheme-handler/riv-test=riv-viewer.desktop\n";
    }

    std::string Opened() const { return m_root / "opened"; }

    // The helper's exit code for "open <file>".
    int Open(const std::string& file) {
        // Runs the helper through the shell with single-quoted arguments. A status that shows no
        // normal exit, such as death by a signal, becomes -1.
        const int status = std::system(("'" + HelperPath() + "' open '" + file + "'").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempFolder m_root;
    TempFolder m_files;
    // m_root is declared before these members, so their paths can be built from it. The empty bin
    // folder means the helper finds no xdg-open, and the bus address points at a socket that does
    // not exist.
    ScopedVariable m_path{"PATH", (m_root / "bin").c_str()};
    ScopedVariable m_dataHome{"XDG_DATA_HOME", (m_root / "data").c_str()};
    ScopedVariable m_configHome{"XDG_CONFIG_HOME", (m_root / "config").c_str()};
    ScopedVariable m_dataDirs{"XDG_DATA_DIRS", (m_root / "system").c_str()};
    ScopedVariable m_configDirs{"XDG_CONFIG_DIRS", (m_root / "system").c_str()};
    ScopedVariable m_bus{"DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (m_root / "no-bus")).c_str()};
    ScopedVariable m_vfs{"GIO_USE_VFS", "local"};
};

TEST_F(GioOpenTest, OpensWithTheDefaultApplicationWithoutXdgOpen) {
    std::ofstream(m_files / "Readme.txt") << "read me";
    std::string windowsSpelling = m_files / "README.TXT";
    std::replace(windowsSpelling.begin(), windowsSpelling.end(), '/', '\\');
    struct Case {
        std::string file;
        std::string opened;
    };
    // The file is found despite its different case and separators, and the viewer receives its
    // real spelling; the scheme URI passes through unchanged.
    const Case cases[] = {
        {windowsSpelling, m_files / "Readme.txt"},
        {"riv-test:page?a=1", "riv-test:page?a=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove(Opened());
        EXPECT_EQ(0, Open(c.file));
        ASSERT_TRUE(WaitForFile(Opened()));
        EXPECT_EQ(std::vector<std::string>{c.opened}, ReadLines(Opened()));
    }
}

TEST_F(GioOpenTest, ReportsWhatNoApplicationOpens) {
    // The length argument keeps the leading NUL byte, which a plain literal would treat as the end
    // of the string; the bytes stop the file passing as plain text.
    std::ofstream(m_files / "data.bin", std::ios::binary) << std::string("\0\1\2\3", 4);
    struct Case {
        const char* name;
        std::string file;
        int exitCode;
    };
    // The helper exits with 100 plus the ShellExecute error, so a missing file gives 100 + 2 =
    // 102.
    const Case cases[] = {
        {"a type without an application", m_files / "data.bin", 100 + SE_ERR_NOASSOC},
        {"a scheme without an application", "riv-none:page", 100 + SE_ERR_NOASSOC},
        {"a missing file", m_files / "missing.txt", 100 + ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.exitCode, Open(c.file));
    }
    // The pause lets any late launch happen before the test checks that the viewer never ran.
    Sleep(100);
    EXPECT_FALSE(std::filesystem::exists(Opened()));
}

}  // namespace
