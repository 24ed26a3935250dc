// The installer as a user meets it: the real program, with the demo client it carries, on a
// private X server, driven with xdotool (keyboard and mouse) in a sandbox of home, registry and
// program folder; its exit codes, its log and what it leaves on disk are checked.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop_entry_check.h"
#include "file_bytes.h"
#include "platform/ext_text.h"
#include "platform/win32.h"
#include "registry_sandbox.h"
#include "system/s_registry.h"
#include "temp_folder.h"
#include "private_display.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* const kTitle = "^RIVAreda Demo V1\\.240 - Installation$";
const int kExitFailed = 255;  // the toolkit's -1

// Window coordinates of what the tests press: the navigation buttons on the main panel, the
// rest on the notebook's pages, whose origin lies at (11, 93) of the window.
const int kPageX = 11, kPageY = 93;
struct Spot {
    int x, y;
};
const Spot kCancel = {10 + 55, 420 + 17};
const Spot kNext = {270 + 55, 420 + 17};
const Spot kTermsBox = {kPageX + 25 + 8, kPageY + 285 + 10};
const Spot kFolderField = {kPageX + 20 + 100, kPageY + 40 + 12};

// Runs a command line and returns what it wrote to standard output.
std::string Output(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 256> chunk;
    size_t got;
    while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), got);
    pclose(pipe);
    return out;
}

bool Succeeds(const std::string& command) {
    return std::system(command.c_str()) == 0;
}

template <class Done>
bool Await(Done done, int seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class InstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PrivateDisplay::Start(1024, 768)) GTEST_SKIP() << "no Xvfb";
        // The server ends when its last client leaves: this process stays one.
        static Display* const keepServer = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, keepServer);
        // The program lies in a folder of its own: its debug log is written beside it.
        fs::copy_file(RIV_SETUP_PROGRAM, Program());
        m_sandbox.Setenv("LANG", "en_US.UTF-8");
        m_sandbox.Unsetenv("LC_ALL");
        m_sandbox.Unsetenv("LC_MESSAGES");
        // The toolkit's libraries keep some memory until the end; the sanitizer build says so.
        m_sandbox.Setenv("LSAN_OPTIONS",
                         "suppressions=" RIV_TEST_DATA "/lsan_toolkit.supp:print_suppressions=0");
    }

    void TearDown() override {
        for (pid_t pid : m_started) {
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    std::string Program() const { return m_folder / "rivareda_setup"; }

    pid_t Start(const std::string& program, std::vector<std::string> args = {},
                const std::string& errors = "") {
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = -1;
        EXPECT_EQ(0, posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ));
        posix_spawn_file_actions_destroy(&actions);
        m_started.push_back(pid);
        return pid;
    }

    // The program's exit code; -1000 when it is still running after the time allowed.
    int Finish(pid_t pid, int seconds = 30) {
        int status = 0;
        if (!Await([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds)) return -1000;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1001;
    }

    // The first visible window whose title matches; empty when none shows up in time.
    std::string AwaitWindow(const std::string& title) {
        std::string id;
        Await([&] {
            const std::string found =
                Output("xdotool search --onlyvisible --name '" + title + "' 2>/dev/null");
            id = found.substr(0, found.find('\n'));
            return !id.empty();
        });
        return id;
    }

    void Click(const std::string& window, Spot spot) {
        ASSERT_TRUE(Succeeds("xdotool windowfocus --sync " + window + " mousemove --window " +
                             window + " " + std::to_string(spot.x) + " " + std::to_string(spot.y) +
                             " click 1"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    void Keys(const std::string& window, const std::string& keys) {
        ASSERT_TRUE(Succeeds("xdotool windowfocus --sync " + window + " key --delay 20 " + keys));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // text is UTF-8, which xdotool reads only in a UTF-8 locale.
    void Type(const std::string& window, const std::string& text) {
        ASSERT_TRUE(Succeeds("LC_ALL=C.UTF-8 xdotool windowfocus --sync " + window +
                             " type --delay 10 '" + text + "'"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }

    // Puts each character of utf8 beyond ASCII on a spare key of its own before the program
    // starts, so that xdotool types it without remapping a key under the running program, which
    // can miss that change and lose the character.
    void MapKeysFor(const std::string& utf8) {
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(nullptr, display);
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(display, &low, &high);
        KeySym* map = XGetKeyboardMapping(display, KeyCode(low), high - low + 1, &perCode);
        int code = high;
        for (size_t i = 0; i < utf8.size();) {
            const unsigned char lead = utf8[i];
            const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
            unsigned codePoint = extra == 0 ? lead : lead & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k) codePoint = codePoint << 6 | (utf8[i + k] & 0x3F);
            i += extra + 1;
            if (extra == 0) continue;
            KeySym keysym = 0x1000000 | codePoint;  // the keysym of a Unicode character
            while (code >= low && map[(code - low) * perCode] != NoSymbol) --code;
            ASSERT_GE(code, low) << "no spare key left";
            map[(code - low) * perCode] = keysym;
            XChangeKeyboardMapping(display, code, 1, &keysym, 1);
        }
        XFree(map);
        XSync(display, False);
        XCloseDisplay(display);
    }

    // From the welcome page: accepts the terms and types folder over the installation folder on
    // the options page.
    void ChooseFolder(const std::string& window, const std::string& folder) {
        Click(window, kNext);
        Click(window, kTermsBox);
        Click(window, kNext);
        Click(window, kFolderField);
        Keys(window, "ctrl+a BackSpace");
        Type(window, folder);
    }

    // Holds the installer where it opens one of names (files within its folder, ':' between
    // them) to write: the library preloaded into the programs started from here marks the file
    // held and waits for its release. The sanitizer runtime accepts coming after it.
    void Hold(const std::string& names) {
        m_sandbox.Setenv("LD_PRELOAD", RIV_HOLD_PRELOAD);
        m_sandbox.Setenv("RIV_TEST_HOLD", names);
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        m_sandbox.Setenv("ASAN_OPTIONS",
                         std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0");
    }
    // Whether the installer waits at path; Release lets it go on there.
    bool Held(const std::string& path) {
        return Await([&] { return fs::exists(path + ".held"); });
    }
    void Release(const std::string& path) { WriteFileBytes(path + ".go", ""); }

    // Puts a handler for the information file first on the PATH, which only notes in the
    // returned folder's "opened" what it was asked to open.
    std::string StubOpener() {
        const std::string tools = m_folder / "tools";
        fs::create_directories(tools);
        {
            std::ofstream(tools + "/xdg-open")
                << "#!/bin/sh\nprintf '%s' \"$1\" > \"" + tools + "/opened\"\n";
        }
        fs::permissions(tools + "/xdg-open", fs::perms::owner_all);
        m_sandbox.Setenv("PATH", tools + ":" + std::getenv("PATH"));
        return tools;
    }

    // From the options page on: starts the installation and, once its registry values are
    // written, presses the finish page's button.
    void InstallAndPressFinish(const std::string& window) {
        Click(window, kNext);  // "Start!"
        EXPECT_TRUE(Await([&] {
            char folder[256];
            return g_registry.GetString(HKEY_CURRENT_USER, "Software\\RIVAreda", "InstallDir",
                                        folder, sizeof(folder));
        })) << "the installation wrote its registry values";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Click(window, kNext);  // opens the information file, starts the updater, closes
    }
    // The same, then the program's exit code.
    int InstallAndFinish(pid_t installer, const std::string& window) {
        InstallAndPressFinish(window);
        return Finish(installer);
    }

    TempFolder m_folder;
    RegistrySandbox m_sandbox;
    std::vector<pid_t> m_started;
};

TEST_F(InstallerTest, EscapeClosesTheWizard) {
    const pid_t installer = Start(Program());
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    Keys(window, "Escape");
    EXPECT_EQ(0, Finish(installer));
}

TEST_F(InstallerTest, EscapeThatAnswersABoxLeavesTheWizardOpen) {
    const std::string file = m_folder / "file";
    { std::ofstream(file) << "in the way"; }
    const pid_t installer = Start(Program());
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    ChooseFolder(window, file + "/inst");
    Click(window, kNext);  // the folder cannot be made below a file: an error box
    const std::string box = AwaitWindow("^Error!$");
    ASSERT_FALSE(box.empty());
    Keys(box, "Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(0, waitpid(installer, nullptr, WNOHANG))
        << "the release of that Escape closes nothing";
    EXPECT_FALSE(
        Output("xdotool search --onlyvisible --name '" + std::string(kTitle) + "'").empty());
    Keys(window, "Escape");
    EXPECT_EQ(0, Finish(installer));
}

TEST_F(InstallerTest, QuestionsTakeOnlyYesOrNo) {
    const pid_t installer = Start(Program());
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    WriteFileBytes(m_folder / "full/old.txt", "x");
    ChooseFolder(window, m_folder / "full");  // a folder that holds something: a question
    Click(window, kNext);
    ASSERT_FALSE(AwaitWindow("^Error:$").empty());
    Keys(AwaitWindow("^Error:$"), "Escape");
    const std::string again = AwaitWindow("^Error:$");
    ASSERT_FALSE(again.empty()) << "Escape is no answer: the question is asked again";
    Keys(again, "alt+y");  // Yes: stay on the options page
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Output("xdotool search --onlyvisible --name '^Error'").empty()) << "no further box";
    Keys(window, "Escape");
    EXPECT_EQ(0, Finish(installer));
}

// A close while a file is being written stops the installation before its next step, without a
// box, and the wizard ends as a Cancel does elsewhere. Workers write files ahead of the
// installation's turn: the file held, which its turn reaches only after the close, and any after
// it are taken back, never left half-written; a file reached before the close stays whole.
TEST_F(InstallerTest, CloseDuringTheInstallationStopsIt) {
    const fs::path client = fs::path(RIV_SETUP_MANIFEST_PATH).parent_path() / "client";
    const std::string home = m_sandbox.Root() / "home";
    const struct {
        const char* close;
        const char* held;    // the archive's first file, or its last (config.ini comes next)
        bool othersMayStay;  // the other client files: none, or those before the last, whole
    } cases[] = {{"Cancel", "bin/config.exe", false}, {"Escape", "readme_english.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.close);
        Hold(c.held);
        const std::string target = m_folder / c.close;
        const std::string held = target + "/" + c.held;
        const pid_t installer = Start(Program(), {"-debug"});
        const std::string window = AwaitWindow(kTitle);
        ASSERT_FALSE(window.empty());
        ChooseFolder(window, target);
        Click(window, kNext);
        ASSERT_TRUE(Held(held));
        if (std::string(c.close) == "Cancel")
            Click(window, kCancel);
        else
            Keys(window, "Escape");
        Release(held);
        EXPECT_EQ(0, Finish(installer)) << "closed as by a Cancel, no box in the way";

        EXPECT_FALSE(fs::exists(held)) << "the file held was not taken back";
        for (const auto& entry : fs::recursive_directory_iterator(client)) {
            const fs::path path = fs::relative(entry.path(), client);
            const fs::path installed = fs::path(target) / path;
            if (!entry.is_regular_file() || path == c.held || !fs::exists(installed)) continue;
            EXPECT_TRUE(c.othersMayStay) << path << " was not taken back";
            EXPECT_EQ(ReadFileBytes(entry.path()), ReadFileBytes(installed)) << path;
        }
        EXPECT_FALSE(fs::exists(target + "/config.ini"));
        EXPECT_FALSE(fs::exists(home + "/Desktop/RIVAreda.desktop"));
        EXPECT_FALSE(fs::exists(home + "/.local/share/applications/RIVAreda"));
        char value[256];
        EXPECT_FALSE(g_registry.GetString(HKEY_CURRENT_USER, "Software\\RIVAreda", "InstallDir",
                                          value, sizeof(value)));
        EXPECT_FALSE(g_registry.GetString(
            HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RIVAreda",
            "UninstallString", value, sizeof(value)));
        EXPECT_NE(std::string::npos,
                  ReadFileBytes(m_folder / "_debug.log").find("installation cancelled"));
    }
}

// Escape and a click on Next reach the program together: the close goes first, the click
// asks nothing.
TEST_F(InstallerTest, NextQueuedBehindEscapeAsksNothing) {
    const pid_t installer = Start(Program());
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    ChooseFolder(window, "/proc/riv_nothing/here");  // Next would ask about the free space
    kill(installer, SIGSTOP);
    Keys(window, "Escape");
    Click(window, kNext);
    kill(installer, SIGCONT);
    int status = 0;
    const bool ended = Await([&] { return waitpid(installer, &status, WNOHANG) == installer; }, 5);
    if (!ended) {
        const std::string question =
            Output("xdotool search --onlyvisible --name '^Error:$' 2>/dev/null");
        ADD_FAILURE() << "a question came up: " << question;
        if (!question.empty()) Keys(question.substr(0, question.find('\n')), "alt+n");
        EXPECT_EQ(0, Finish(installer));
        return;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(InstallerTest, DebugSwitchWritesTheLogBesideTheProgram) {
    const std::string log = m_folder / "_debug.log";
    for (const char* option : {"-debug", "/debug"}) {
        SCOPED_TRACE(option);
        fs::remove(log);
        const pid_t installer = Start(Program(), {option});
        const std::string window = AwaitWindow(kTitle);
        ASSERT_FALSE(window.empty());
        Keys(window, "Escape");
        EXPECT_EQ(0, Finish(installer));
        const std::string text = ReadFileBytes(log);
        EXPECT_NE(std::string::npos, text.find("--- app version: 1.69 / -1")) << text;
        EXPECT_NE(std::string::npos, text.find("initializing main frame")) << text;
        EXPECT_NE(std::string::npos, text.find("memory summary of")) << "the exit hook ran";
    }
    // Without the switch the log stays off, and an old one is removed.
    const pid_t installer = Start(Program());
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    EXPECT_FALSE(fs::exists(log));
    Keys(window, "Escape");
    EXPECT_EQ(0, Finish(installer));
}

TEST_F(InstallerTest, UnknownSwitchShowsTheUsageAndFails) {
    const std::string errors = m_folder / "errors.txt";
    const pid_t installer = Start(Program(), {"-bogus"}, errors);
    EXPECT_EQ(kExitFailed, Finish(installer));
    const std::string text = ReadFileBytes(errors);
    EXPECT_NE(std::string::npos, text.find("Unknown option 'bogus'")) << text;
    EXPECT_NE(std::string::npos, text.find("create a logfile and log all actions/errors")) << text;
}

// From a terminal without a graphical session: the usage still shows, and a start says in the
// system's language what it lacks, before it makes anything.
TEST(InstallerWithoutDisplay, ShowsTheUsageAndSaysWhatItNeeds) {
    RegistrySandbox sandbox;
    sandbox.Unsetenv("DISPLAY");
    sandbox.Unsetenv("WAYLAND_DISPLAY");
    sandbox.Unsetenv("LC_ALL");
    sandbox.Unsetenv("LC_MESSAGES");
    struct Case {
        const char* args;
        const char* lang;
        int exitCode;
        const char* says;
    } const cases[] = {
        {"--help", "en_US.UTF-8", 0, "-debug    \tcreate a logfile and log all actions/errors"},
        {"-h", "de_DE.UTF-8", 0, "-h, --help\tshow this help message"},
        {"", "en_US.UTF-8", 1,
         "The installer needs a graphical desktop, but none could be opened (DISPLAY or "
         "WAYLAND_DISPLAY).\n"},
        {"-debug", "de_DE.UTF-8", 1,
         "Das Installationsprogramm ben\xC3\xB6tigt eine grafische Oberfl\xC3\xA4"
         "che, aber keine lie\xC3\x9F sich \xC3\xB6"
         "ffnen (DISPLAY oder WAYLAND_DISPLAY).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        sandbox.Setenv("LANG", c.lang);
        const std::string said = Output(std::string("'" RIV_SETUP_PROGRAM "' ") + c.args +
                                        " 2>&1 >/dev/null; echo \"exit $?\"");
        EXPECT_NE(std::string::npos, said.find(c.says)) << said;
        EXPECT_NE(std::string::npos, said.find("exit " + std::to_string(c.exitCode))) << said;
        EXPECT_EQ(std::string::npos, said.find("GTK")) << said;
    }
    EXPECT_FALSE(fs::exists(sandbox.Root() / "home/.cache/rivareda")) << "no lock folder";
}

TEST_F(InstallerTest, SecondCopyIsRefusedWhileTheFirstRuns) {
    const pid_t first = Start(Program());
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    const pid_t second = Start(Program());
    const std::string box = AwaitWindow("^Error!$");
    ASSERT_FALSE(box.empty()) << "the box \"RIVAreda is already running!\"";
    Keys(box, "Return");
    EXPECT_EQ(kExitFailed, Finish(second));
    EXPECT_EQ(0, waitpid(first, nullptr, WNOHANG)) << "the first copy runs on";
    Keys(window, "Escape");
    EXPECT_EQ(0, Finish(first));
}

// The lock goes to the program's own folder in the user's cache; where something else stands
// there, the start ends with a box instead of silently.
TEST_F(InstallerTest, UnusableLockFolderEndsTheStartWithABox) {
    const fs::path home = m_sandbox.Root() / "home";
    fs::create_directories(home / ".cache/rivareda");
    fs::create_directory_symlink(m_folder.Path(), home / ".cache/rivareda/locks");
    const pid_t installer = Start(Program());
    const std::string box = AwaitWindow("^Error!$");
    ASSERT_FALSE(box.empty())
        << "the box \"RIVAreda cannot start: its run mutex ... cannot be created ...\"";
    EXPECT_TRUE(Output("xdotool search --onlyvisible --name 'Installation$'").empty())
        << "no wizard";
    Keys(box, "Return");
    EXPECT_EQ(kExitFailed, Finish(installer));
    EXPECT_FALSE(fs::exists(m_folder / "RUNSETUP.MUTEX")) << "the link was not followed";

    // Made anew by the program, the folder serves.
    fs::remove(home / ".cache/rivareda/locks");
    const pid_t again = Start(Program());
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(fs::is_regular_file(home / ".cache/rivareda/locks/RUNSETUP.MUTEX"));
    Keys(window, "Escape");
    EXPECT_EQ(0, Finish(again));
}

TEST_F(InstallerTest, DamagedArchiveIsRefusedBeforeTheWizard) {
    // The same program, one byte of the archive inside it changed (its last).
    std::string program = ReadFileBytes(Program());
    const std::string archive = ReadFileBytes(RIV_SETUP_ARCHIVE_FILE);
    ASSERT_FALSE(archive.empty());
    const size_t at = program.find(archive);
    ASSERT_NE(std::string::npos, at);
    program[at + archive.size() - 1] ^= 0x5A;
    { std::ofstream(Program(), std::ios::binary | std::ios::trunc) << program; }
    m_sandbox.Setenv("LANG", "de_DE.UTF-8");  // the start-up speaks English all the same
    const pid_t installer = Start(Program(), {"-debug"});
    const std::string box = AwaitWindow("^Error!$");
    ASSERT_FALSE(box.empty());
    EXPECT_TRUE(Output("xdotool search --onlyvisible --name 'Installation$'").empty())
        << "no wizard";
    Keys(box, "Return");
    EXPECT_EQ(kExitFailed, Finish(installer));
    EXPECT_NE(std::string::npos,
              ReadFileBytes(m_folder / "_debug.log").find("The setup file is corrupted (-1)!"));
}

TEST_F(InstallerTest, GermanInstallationWithKeyboardAndMouse) {
    m_sandbox.Setenv("LANG", "de_DE.UTF-8");
    const std::string tools = StubOpener();
    const std::string target = m_folder / "Spiele/RIVAreda";

    const pid_t installer = Start(Program());
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    ChooseFolder(window, target);
    EXPECT_EQ(0, InstallAndFinish(installer, window));  // "Start!", then "Fertig!"

    // Every file of the demo client, byte for byte, with its modification time.
    const fs::path client = fs::path(RIV_SETUP_MANIFEST_PATH).parent_path() / "client";
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(client)) {
        if (!entry.is_regular_file()) continue;
        const fs::path installed = fs::path(target) / fs::relative(entry.path(), client);
        SCOPED_TRACE(installed.string());
        ASSERT_TRUE(fs::exists(installed));
        EXPECT_EQ(ReadFileBytes(entry.path()), ReadFileBytes(installed));
        struct stat source, copy;
        ASSERT_EQ(0, stat(entry.path().c_str(), &source));
        ASSERT_EQ(0, stat(installed.c_str(), &copy));
        EXPECT_EQ(source.st_mtime, copy.st_mtime);
        ++files;
    }
    EXPECT_GT(files, 5);
    const std::string config = ReadFileBytes(target + "/config.ini");
    EXPECT_NE(std::string::npos, config.find("language=german")) << config;
    EXPECT_NE(std::string::npos, config.find(target + "/")) << "personal folder with its separator";

    // The German links, each a valid Desktop Entry.
    const std::string home = m_sandbox.Root() / "home";
    const std::vector<std::string> links = {
        home + "/Desktop/RIVAreda.desktop",
        home + "/.local/share/applications/RIVAreda/RIVAreda.desktop",
        home + "/.local/share/applications/RIVAreda/RIVAreda Einstellungen.desktop",
        home + "/.local/share/applications/RIVAreda/RIVAreda Informationen.desktop",
        home + "/.local/share/applications/RIVAreda/RIVAreda Deinstallation.desktop",
    };
    for (const std::string& link : links) {
        ASSERT_TRUE(fs::exists(link)) << link;
        EXPECT_TRUE(Succeeds("desktop-file-validate '" + link + "'")) << link;
    }

    char value[256];
    ASSERT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, "Software\\RIVAreda", "InstallDir", value,
                                     sizeof(value)));
    EXPECT_EQ(target + "/", value);
    ASSERT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, "Software\\RIVAreda", "StartMenuGroup",
                                     value, sizeof(value)));
    EXPECT_STREQ("RIVAreda", value);
    const char* uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RIVAreda";
    ASSERT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, uninstall, "UninstallString", value,
                                     sizeof(value)));
    EXPECT_EQ(target + "/bin/uninstall.exe", value);

    ASSERT_TRUE(Await([&] { return fs::exists(tools + "/opened"); }, 10))
        << "the information file was opened";
    EXPECT_NE(std::string::npos, ReadFileBytes(tools + "/opened").find("readme_deutsch.txt"));
}

// On a German system a question's buttons are the toolkit's German ones: Alt+J answers "Ja".
// config.ini's numbers keep their '.' all the same.
TEST_F(InstallerTest, GermanSystemAsksWithJaAndNein) {
    if (std::setlocale(LC_MESSAGES, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the locale de_DE.UTF-8 is missing (scripts/install-deps.sh makes it)";
    std::setlocale(LC_MESSAGES, "C");
    m_sandbox.Setenv("LANG", "de_DE.UTF-8");
    const std::string target = m_folder / "Spiele";
    WriteFileBytes(target + "/config.ini", "[DEBUG]\nvertical_texel=0.25\n");
    const pid_t installer = Start(Program());
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    ChooseFolder(window, target);
    Click(window, kNext);
    const std::string question = AwaitWindow("^Fehler:$");  // the folder is not empty
    ASSERT_FALSE(question.empty());
    Keys(question, "alt+j");  // "Ja": choose another folder
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Output("xdotool search --onlyvisible --name '^Fehler:$'").empty())
        << "Alt+J found its button";
    Click(window, kNext);
    const std::string again = AwaitWindow("^Fehler:$");
    ASSERT_FALSE(again.empty());
    Keys(again, "alt+n");  // "Nein": install there
    ASSERT_TRUE(Await([&] {
        return ReadFileBytes(target + "/config.ini").find("[VIDEO]") != std::string::npos;
    })) << "config.ini written";
    EXPECT_NE(std::string::npos,
              ReadFileBytes(target + "/config.ini").find("\nvertical_texel=0.25\r\n"));
    Keys(window, "Escape");
    EXPECT_EQ(0, Finish(installer)) << "closed as by a Cancel, no box in the way";
}

// On a Russian system the home, the desktop, the folder the user types and the installer's own
// folder are Cyrillic: the client installs there, gets its desktop and menu launchers and its
// registry values, and stores the folder as it is; the debug log lands beside the installer.
// Without xdg-open and with no application for the information file, the finish page says so,
// in a box and in the log, rather than doing nothing.
TEST_F(InstallerTest, InformationFileThatNothingOpensIsReported) {
    const std::string target = m_folder / "RIVAreda";
    const std::string none = m_folder / "none";  // the system's folders, with no application
    fs::create_directories(none);
    for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) m_sandbox.Setenv(name, none);
    m_sandbox.Setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + none + "/bus");
    m_sandbox.Setenv("GIO_USE_VFS", "local");
    const std::string path = std::getenv("PATH");
    setenv("PATH", none.c_str(), 1);  // for the installer only: the test runs xdotool
    const pid_t installer = Start(Program(), {"-debug"});
    setenv("PATH", path.c_str(), 1);
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    ChooseFolder(window, target);
    InstallAndPressFinish(window);
    const std::string box = AwaitWindow("^Error!$");
    ASSERT_FALSE(box.empty()) << "the box naming the information file";
    Keys(box, "Return");
    EXPECT_EQ(0, Finish(installer));
    const std::string log = ReadFileBytes(m_folder / "_debug.log");
    EXPECT_NE(std::string::npos,
              log.find("No program could open '" + target +
                       "/readme_english.txt': install "
                       "xdg-utils, or choose a default application for this kind of file."))
        << log;
}

// On a file system of its own (a tmpfs the helper mounts where only the installer sees it): too
// little space is asked about before Start, and a file system that fills during the
// installation, or one where nothing can be made any more, is named as the cause.
TEST_F(InstallerTest, FullFileSystemIsNamedAsTheCause) {
    const std::string disk = m_folder / "disk";
    fs::create_directories(disk);
    const auto startOnDisk = [&](const std::string& options, std::vector<std::string> args) {
        args.insert(args.begin(), {"small-disk", disk, options});
        return Start(RIV_PROCESS_HELPER, args);
    };
    if (Finish(startOnDisk("size=8k", {"/bin/true"})) == 77)
        GTEST_SKIP() << "no mount namespace can be made here";
    const std::string log = m_folder / "_debug.log";
    const std::string diskFull = "No space is left on the file system of '" + disk;
    struct Case {
        const char* what;
        const char* options;
        const char* box;      // the title of the box that Start brings
        const char* answer;   // its answer
        const char* failure;  // the title of the box after it, if any
        std::string logged;
    } const cases[] = {
        {"8 KiB for a client of about 9 KB: asked, and No installs all the same", "size=8k",
         "^Error:$", "alt+n", "^Error!$", diskFull + "/RIVAreda/'."},
        {"the files' bytes fit in 16 KiB, the clusters they take do not: asked", "size=16k",
         "^Error:$", "alt+y", nullptr, ""},
        {"no file can be made at all: refused before Start", "nr_inodes=1", "^Error!$", "Return",
         nullptr, diskFull + "'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log);
        const pid_t installer = startOnDisk(c.options, {Program(), "-debug"});
        const std::string window = AwaitWindow(kTitle);
        ASSERT_FALSE(window.empty());
        ChooseFolder(window, disk + "/RIVAreda");
        Click(window, kNext);  // "Start!"
        const std::string box = AwaitWindow(c.box);
        ASSERT_FALSE(box.empty());
        Keys(box, c.answer);
        if (c.failure != nullptr) {
            const std::string failed = AwaitWindow(c.failure);
            ASSERT_FALSE(failed.empty()) << "the installation's failure";
            Keys(failed, "Return");
            Click(window, kNext);  // "Ok"
        } else {
            Keys(window, "Escape");
        }
        EXPECT_EQ(0, Finish(installer));
        const std::string text = ReadFileBytes(log);
        EXPECT_NE(std::string::npos, text.find(c.logged)) << text;
        EXPECT_EQ(std::string::npos, text.find("You may not write")) << text;
    }
}

TEST_F(InstallerTest, CyrillicFoldersInstallLinkAndRegister) {
    const std::string home =
        m_sandbox.Root() /
        u8"\u041F\u043E\u043B\u044C\u0437\u043E\u0432\u0430\u0442\u0435\u043B\u044C";
    const std::string desktop =
        u8"\u0420\u0430\u0431\u043E\u0447\u0438\u0439 \u0441\u0442\u043E\u043B";
    fs::create_directories(home + "/.config");
    WriteFileBytes(home + "/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/" + desktop + "\"\n");
    m_sandbox.Setenv("HOME", home);
    StubOpener();
    const std::string target = m_folder / u8"\u0418\u0433\u0440\u044B/RIVAreda";
    MapKeysFor(target);
    const std::string downloads = m_folder / u8"\u0417\u0430\u0433\u0440\u0443\u0437\u043A\u0438";
    fs::create_directories(downloads);
    fs::copy_file(Program(), downloads + "/rivareda_setup");

    const pid_t installer = Start(downloads + "/rivareda_setup", {"/debug"});
    const std::string window = AwaitWindow(kTitle);
    ASSERT_FALSE(window.empty());
    ChooseFolder(window, target);
    EXPECT_EQ(0, InstallAndFinish(installer, window));

    EXPECT_TRUE(fs::is_regular_file(target + "/readme_english.txt"));
    EXPECT_NE(std::string::npos,
              ReadFileBytes(downloads + "/_debug.log").find("initializing main frame"));
    const std::string link = home + "/" + desktop + "/RIVAreda.desktop";
    EXPECT_EQ("status 0\n", ValidateDesktopEntry(link));
    EXPECT_NE(std::string::npos, ReadFileBytes(link).find(target + "/"))
        << "starts the client there";
    EXPECT_TRUE(fs::exists(home + "/.local/share/applications/RIVAreda/RIVAreda.desktop"));

    char value[256] = "";
    ASSERT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, "Software\\RIVAreda", "InstallDir", value,
                                     sizeof(value)));
    EXPECT_EQ(target + "/", Utf8FromProgramText(value));
    EXPECT_NE(std::string::npos,
              ReadFileBytes(target + "/config.ini").find("personal_folder=" + target + "/\r\n"))
        << "in UTF-8, as on disk";
}

}  // namespace
