// System: folders and the browser command from a sandboxed registry, product versions of the
// PE fixtures, real child processes started with and without waiting, and the setup window on
// a private X server of 1024 x 738 pixels.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common/s_log.h"
#include "log_capture.h"
#include "options/s_options.h"
#include "platform/win32.h"
#include "private_display.h"
#include "process_testing.h"
#include "registry_sandbox.h"
#include "system/s_registry.h"
#include "system/s_system.h"

namespace {

// Registry keys holding the values System reads: the program files folder, the user's shell
// folders and the open command for http links.
const char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kBrowserKey[] = "Software\\Classes\\http\\shell\\open\\command";

// ASSERT inside a void helper returns only from the helper, so the calling test carries on after a
// failed store.
void Store(HKEY root, const char* key, const char* name, const std::string& value) {
    ASSERT_TRUE(g_registry.CreateKey(root, key));
    ASSERT_TRUE(g_registry.SetString(root, key, name, value.c_str()));
}

TEST(SystemFolders, ProgramFilesDirJoinsTheAppendText) {
    RegistrySandbox sandbox;
    Store(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", "C:\\Program Files");
    char* plain = g_system.GetProgramFilesDir(NULL);
    ASSERT_NE(nullptr, plain);
    EXPECT_STREQ("C:\\Program Files", plain);
    char* joined = g_system.GetProgramFilesDir("\\Rivareda");
    EXPECT_EQ(plain, joined);  // one buffer: the second result replaces the first
    EXPECT_STREQ("C:\\Program Files\\Rivareda", joined);

    // A 2000-character append is cut so the result fills the buffer, kBufferSize - 1 characters
    // plus the NUL, with the registry text still at the start.
    const std::string longAppend(2000, 'x');
    const std::string cut = g_system.GetProgramFilesDir(longAppend.c_str());
    EXPECT_EQ(size_t(System::kBufferSize - 1), cut.size());
    EXPECT_EQ(0u, cut.find("C:\\Program Files"));

    // A value that does not fit the buffer cannot be read.
    Store(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", std::string(1100, 'p'));
    EXPECT_EQ(nullptr, g_system.GetProgramFilesDir("\\Rivareda"));
}

TEST(SystemFolders, TempFolderIsBelowTheLocalSettings) {
    RegistrySandbox sandbox;
    // Without a stored value the platform answers with the user's cache folder.
    const std::string cache = (sandbox.Root() / "home" / ".cache").string();
    EXPECT_EQ(cache + "\\Temp\\", g_system.GetTempFolder(NULL));
    Store(HKEY_CURRENT_USER, kShellFolders, "Local Settings", "C:\\Users\\u\\Local");
    // Once Local Settings is stored, it is used in place of the cache folder.
    EXPECT_STREQ("C:\\Users\\u\\Local\\Temp\\setup.tmp", g_system.GetTempFolder("setup.tmp"));
}

TEST(SystemBrowser, CommandIsSplitIntoProgramAndParameters) {
    struct Case {
        const char* stored;  // NULL: the value Windows provides
        const char* url;
        const char* program;
        const char* parameters;
    };
    // Unquoted, the first blank splits the program from the parameters; after a closing quote, the
    // rest keeps its leading blank. Only the first %1 becomes the URL, and without a %1 the URL is
    // appended after a blank. An unclosed quote is dropped before the split, and a null URL turns
    // %1 into nothing.
    const Case cases[] = {
        {"\"C:\\Program Files\\Browser\\browser.exe\" -nohome", "a",
         "C:\\Program Files\\Browser\\browser.exe", " -nohome a"},
        {"browser -nohome", "http://x/", "browser", "-nohome http://x/"},
        {"browser.exe -new %1 -tab %1", "u", "browser.exe", "-new u -tab %1"},
        {"browser.exe", "u", "browser.exe", "u"},
        {"\"C:\\a b\\x.exe\"", "u", "C:\\a b\\x.exe", "u"},
        {"\"unterminated path %1", "u", "unterminated", "path u"},
        {"browser \"%1\"", NULL, "browser", "\"\""},
        {NULL, "http://example.org/", "xdg-open", "\"http://example.org/\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored != NULL ? c.stored : "(provided)");
        RegistrySandbox sandbox;
        if (c.stored != NULL) Store(HKEY_LOCAL_MACHINE, kBrowserKey, "", c.stored);
        // Prefilled so the test shows that both buffers get overwritten.
        char program[System::kTextSize] = "caller's program";
        char parameters[System::kTextSize] = "caller's parameters";
        g_system.GetBrowserCommand(program, parameters, c.url);
        EXPECT_STREQ(c.program, program);
        EXPECT_STREQ(c.parameters, parameters);
    }
}

TEST(SystemBrowser, UnreadableCommandKeepsTheCallersText) {
    RegistrySandbox sandbox;
    Store(HKEY_LOCAL_MACHINE, kBrowserKey, "", std::string(300, 'b'));  // longer than 255
    // When the stored command cannot be read, the caller's program text is split at its first
    // blank as a stored command would be.
    char program[System::kTextSize] = "mybrowser --private";
    char parameters[System::kTextSize] = "ignored";
    g_system.GetBrowserCommand(program, parameters, "u");
    EXPECT_STREQ("mybrowser", program);
    EXPECT_STREQ("--private u", parameters);

    // An empty program has nothing to split, so the parameters keep their text and get the URL
    // appended after a blank.
    char empty[System::kTextSize] = "";
    char kept[System::kTextSize] = "-x";
    g_system.GetBrowserCommand(empty, kept, "u");  // an empty program leaves them whole
    EXPECT_STREQ("", empty);
    EXPECT_STREQ("-x u", kept);
}

TEST(SystemBrowser, LongUrlsAreCutAtTheBuffer) {
    RegistrySandbox sandbox;
    const std::string url(400, 'u');
    // A 400-character URL fills the parameters to kTextSize - 1 characters, both when %1 sits
    // mid-command and when the URL is appended.
    for (const char* stored : {"browser %1 -end", "browser -x"}) {
        SCOPED_TRACE(stored);
        Store(HKEY_LOCAL_MACHINE, kBrowserKey, "", stored);
        char program[System::kTextSize];
        // Sixteen bytes larger than kTextSize and filled with '#', so any write beyond kTextSize
        // would change the checked byte.
        char parameters[System::kTextSize + 16];
        std::memset(parameters, '#', sizeof(parameters));
        g_system.GetBrowserCommand(program, parameters, url.c_str());
        EXPECT_EQ(size_t(System::kTextSize - 1), std::strlen(parameters));
        EXPECT_EQ('#', parameters[System::kTextSize]);  // nothing written past 256 bytes
    }
}

TEST(SystemVersion, ProductVersionOfPrograms) {
    struct Case {
        std::string path;
        uint32_t high;
        uint32_t low;
    };
    const std::string data = RIV_TEST_DATA;
    // Each word packs two 16-bit parts, as the comment's 1.69.7.1690 shows. A file that is not a
    // program, a missing file and an empty path all leave the caller's 1 and 2 as they were.
    const Case cases[] = {
        {data + "/version_pe32.exe", 0x00010045, 0x0007069A},  // 1.69.7.1690
        {data + "/version_pe64.exe", 0x00010045, 0x0007069A},
        {data + "/make_version_pe.py", 1, 2},  // no program: untouched
        {data + "/missing.exe", 1, 2},
        {"", 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Preset so that an untouched result can be told from a written one.
        uint32_t high = 1, low = 2;
        g_system.GetProductVersion(c.path.c_str(), &high, &low);
        EXPECT_EQ(c.high, high);
        EXPECT_EQ(c.low, low);
    }
}

// The log at level 1 into a temporary file for one test; off again afterwards.
class LoggedTest : public ::testing::Test {
protected:
    TempFolder m_folder;
    LogCapture m_log;
};

using SystemExecute = LoggedTest;

TEST_F(SystemExecute, WithoutWaitingReturnsWhileTheProgramRuns) {
    const std::string go = m_folder / "go";
    const std::string done = m_folder / "done";
    char parameters[512];
    std::snprintf(parameters, sizeof(parameters), "await %s %s", go.c_str(), done.c_str());
    // The program waits for a file that only appears after Execute has returned.
    ASSERT_TRUE(g_system.Execute(HelperPath().c_str(), parameters, false));
    // done cannot exist yet, because the helper writes it only after go appears.
    EXPECT_FALSE(std::filesystem::exists(done));
    Touch(go);
    EXPECT_TRUE(WaitForFile(done));
    // Execute logs the file and the parameters it starts.
    EXPECT_NE(std::string::npos, m_log.Text().find("execute file: '" + HelperPath() +
                                                   "' with params: '" + parameters + "'"));
}

TEST_F(SystemExecute, WithWaitingReturnsAfterTheProgramEnded) {
    const std::string go = m_folder / "go";
    const std::string done = m_folder / "done";
    char parameters[512];
    std::snprintf(parameters, sizeof(parameters), "await %s %s", go.c_str(), done.c_str());
    std::atomic<bool> released(false);
    // Another thread touches go after 300 ms, because the main thread is held inside Execute until
    // the helper ends.
    std::thread releaser([&] {
        Sleep(300);
        released = true;
        Touch(go);
    });
    EXPECT_TRUE(g_system.Execute(HelperPath().c_str(), parameters, true));
    // released being true shows Execute did not return before the releaser ran.
    EXPECT_TRUE(released);
    EXPECT_TRUE(std::filesystem::exists(done));  // written before the program ended
    releaser.join();
}

TEST_F(SystemExecute, ParametersReachTheProgramAsItsArguments) {
    const std::string record = m_folder / "record";
    // The quoted pair must arrive as one argument with its quotes removed.
    std::string parameters = "record " + record + " first \"second word\"";
    ASSERT_TRUE(g_system.Execute(HelperPath().c_str(), &parameters[0], true));
    const std::vector<std::string> lines = ReadLines(record);
    // The helper writes five lines, and the two parameters after the record path are the last two.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ("first", lines[3]);
    EXPECT_EQ("second word", lines[4]);

    // Without parameters the program gets none (and the helper ends with 2 then).
    EXPECT_TRUE(g_system.Execute(HelperPath().c_str(), NULL, true));
    // A null parameter pointer is logged as (null).
    EXPECT_NE(std::string::npos, m_log.Text().find("with params: '(null)'"));
}

TEST_F(SystemExecute, WhatCannotStartFails) {
    char parameters[] = "exit 0";
    struct Case {
        const char* what;
        const char* file;
        bool logged;
    };
    const std::string missing = m_folder / "missing";
    // A null or empty file fails before anything is logged. A missing program or a quote in the
    // name reaches the logged attempt and only then fails.
    const Case cases[] = {
        {"NULL file", NULL, false},
        {"empty file", "", false},
        {"missing program", missing.c_str(), true},
        {"quote in the file name", "a\"b", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t logSize = m_log.Text().size();
        EXPECT_FALSE(g_system.Execute(c.file, parameters, false));
        EXPECT_EQ(c.logged, m_log.Text().size() > logSize);
    }
    // No attempt is logged for an empty file name in any case.
    EXPECT_EQ(std::string::npos, m_log.Text().find("execute file: ''"));
    // 3000 characters of parameters make Execute fail.
    std::string tooLong = "record " + std::string(3000, 'x');
    EXPECT_FALSE(g_system.Execute(HelperPath().c_str(), &tooLong[0], false));
}

// A window procedure that handles nothing; the tests need it only to register a class.
LRESULT CALLBACK Procedure(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

class SystemWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // Skips the window tests when no private display of 1024 x 738 pixels can be started.
        if (!PrivateDisplay::Start(1024, 738)) GTEST_SKIP() << "no Xvfb to show windows on";
    }
    void TearDown() override {
        // Restores the global options that a test body may change, so later tests see their
        // earlier values.
        g_options.topmost_window = m_topmost;
        g_options.skr_mouse = m_mouse;
    }

    // Saved while the fixture is built, before any test body changes them.
    int32_t m_topmost = g_options.topmost_window;
    int32_t m_mouse = g_options.skr_mouse;
};

// Each test registers the class for an instance of its own.
HINSTANCE Instance(int n) {
    // Gives each test its own instance, since registering the class twice for one instance fails.
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x2000 + n));
}

TEST_F(SystemWindow, SetupWindowIsCentredOnTheWorkArea) {
    ASSERT_TRUE(g_system.RegisterWindowClass(Instance(1), Procedure));
    EXPECT_FALSE(g_system.RegisterWindowClass(Instance(1), Procedure));  // registered already
    HWND window = g_system.CreateSetupWindow(Instance(1));
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(LONG(WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              GetWindowLongA(window, GWL_STYLE));
    EXPECT_EQ(LONG(WS_EX_APPWINDOW), GetWindowLongA(window, GWL_EXSTYLE));
    // Waits until the X server reports the window as mapped, then takes its position and size from
    // there.
    XWindowState state = AwaitWindow("RIVAreda", [](const XWindowState& s) { return s.mapped; });
    ASSERT_TRUE(state.mapped);
    EXPECT_EQ(352, state.x);  // (1024 - 320) / 2
    EXPECT_EQ(249, state.y);  // (738 - 240) / 2
    EXPECT_EQ(320, state.width);
    EXPECT_EQ(240, state.height);

    EXPECT_EQ(nullptr, g_system.CreateSetupWindow(Instance(2)));  // no class for it
}

TEST_F(SystemWindow, SetTopmostFollowsTheOption) {
    g_options.skr_mouse = 1;  // no class cursor
    ASSERT_TRUE(g_system.RegisterWindowClass(Instance(3), Procedure));
    HWND window = g_system.CreateSetupWindow(Instance(3));
    ASSERT_NE(nullptr, window);
    // Bits passed in are kept next to WS_EX_APPWINDOW; only WS_EX_TOPMOST follows the option.
    const LONG extra = 0x80;
    // Setting 1 then 0 shows the topmost bit is removed again, not only added.
    for (int32_t topmost : {1, 0}) {
        SCOPED_TRACE(topmost);
        g_options.topmost_window = topmost;
        g_system.SetTopmost(window, extra);
        EXPECT_EQ(LONG(WS_EX_APPWINDOW | extra | (topmost ? WS_EX_TOPMOST : 0)),
                  GetWindowLongA(window, GWL_EXSTYLE));
    }
}

}  // namespace
