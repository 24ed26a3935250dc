// COM shell links saved as freedesktop desktop entries: the entry's lines and quoting, the
// program/document choice, desktop-file-validate's verdict, failures and the COM life cycle.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "desktop_entry_check.h"
#include "file_bytes.h"
#include "platform/win32.h"

namespace fs = std::filesystem;

namespace {

class PlatformShell : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("riv_shell_" + std::to_string(random()));
        // A folder name with the characters Exec must quote, and an umlaut (Windows-1252 0xFC).
        game_ = root_ / u8"Spiel $1 100% Mü";
        fs::create_directories(game_ / "bin");
        fs::create_directories(root_ / "Desktop");
        std::ofstream(game_ / "bin/game") << "#!/bin/sh\n";
        fs::permissions(game_ / "bin/game",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        std::ofstream(game_ / "readme.txt") << "read me\n";
        ASSERT_EQ(S_OK, OleInitialize(nullptr));
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IShellLinkA, reinterpret_cast<void**>(&link_)));
        ASSERT_EQ(S_OK, link_->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file_)));
    }
    void TearDown() override {
        if (file_) file_->Release();
        if (link_) link_->Release();
        OleUninitialize();
        EXPECT_EQ(0, ShellLinkTestLiveObjects());
        EXPECT_EQ(0, ComTestInitCount());
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // The Windows form of a path below the test folder: Windows-1252, backslashes.
    std::string Win(const std::string& relative) const {
        std::string path = root_.string() + "/" + relative;
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    std::string Game(const std::string& relative) const {
        return Win("Spiel $1 100% M\xFC\\" + relative);
    }
    static std::u16string Wide(const std::string& win1252) {
        std::u16string wide;
        for (unsigned char c : win1252) wide += char16_t(c);  // Latin-1 range only in these tests
        return wide;
    }
    HRESULT Save(const std::string& linkName) {
        return file_->Save(Wide(Win("Desktop\\" + linkName)).c_str(), TRUE);
    }
    std::string Entry(const std::string& name) const {
        return ReadFileBytes(root_ / "Desktop" / name);
    }
    // The desktop folder's names, sorted, each followed by a blank.
    std::string DesktopNames() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(root_ / "Desktop"))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& name : names) out += name + " ";
        return out;
    }
    std::string Validate(const std::string& name) const {
        return ValidateDesktopEntry((root_ / "Desktop" / name).string());
    }

    fs::path root_, game_;
    IShellLinkA* link_ = nullptr;
    IPersistFile* file_ = nullptr;
};

TEST_F(PlatformShell, ProgramBecomesAnApplicationEntry) {
    ASSERT_EQ(S_OK, link_->SetPath(Game("bin\\game").c_str()));
    EXPECT_EQ(S_OK, link_->SetWorkingDirectory(Game("").c_str()));
    EXPECT_EQ(S_OK, link_->SetShowCmd(1));
    EXPECT_EQ(S_OK, link_->SetIconLocation(Game("game.png").c_str(), 0));
    EXPECT_EQ(S_OK, link_->SetArguments("-debug \"two words\""));
    ASSERT_EQ(S_OK, Save("Spiel M\xFC.lnk"));

    const std::string game = game_.string();
    std::string
        escaped;  // the folder inside a quoted Exec argument: '$' escaped, '%' doubled, '\' doubled again
    for (char c : game)
        escaped += c == '$'   ? std::string("\\\\$")
                   : c == '%' ? std::string("%%")
                              : std::string(1, c);
    EXPECT_EQ(
        "[Desktop Entry]\n"
        "Type=Application\n"
        u8"Name=Spiel Mü\n"
        "Exec=\"" +
            escaped +
            "/bin/game\" -debug \"two words\"\n"
            "Path=" +
            game +
            "/\n"
            "Icon=" +
            game + "/game.png\n",
        Entry(u8"Spiel Mü.desktop"));
    EXPECT_EQ("status 0\n", Validate(u8"Spiel Mü.desktop"));
    const fs::perms perms = fs::status(root_ / "Desktop" / u8"Spiel Mü.desktop").permissions();
    EXPECT_NE(fs::perms::none, perms & fs::perms::owner_exec);
    EXPECT_FALSE(fs::exists(root_ / "Desktop" / u8"Spiel Mü.lnk"));
}

// An old entry is replaced, and the temporary a killed run left beside it removed; a name of
// another form is a user's and stays.
TEST_F(PlatformShell, DocumentBecomesALinkEntryAndReplacesAnOldOne) {
    std::ofstream(root_ / "Desktop/Readme.desktop") << "old";
    std::ofstream(root_ / "Desktop/.Readme.desktop.riv-temp-Ab12Cd") << "a killed run's";
    std::ofstream(root_ / "Desktop/Readme.desktop.tmp-Ab12Cd") << "a user's";
    ASSERT_EQ(S_OK, link_->SetPath(Game("README.TXT").c_str()));  // found without regard to case
    EXPECT_EQ(S_OK, link_->SetWorkingDirectory(Game("").c_str()));
    ASSERT_EQ(S_OK, Save("Readme.LNK"));
    EXPECT_EQ(
        "[Desktop Entry]\n"
        "Type=Link\n"
        "Name=Readme\n"
        "URL=file://" +
            root_.string() + "/Spiel%20%241%20100%25%20M%C3%BC/readme.txt\n",
        Entry("Readme.desktop"));
    EXPECT_EQ("status 0\n", Validate("Readme.desktop"));
    EXPECT_EQ("Readme.desktop Readme.desktop.tmp-Ab12Cd ", DesktopNames());
}

// A save killed while it writes (here at a file size limit) leaves no visible file on the
// desktop, and the next save removes its hidden temporary.
TEST_F(PlatformShell, KilledSaveLeavesNothingVisibleAndTheNextSaveCleansUp) {
    ASSERT_EQ(S_OK, link_->SetPath(Game("readme.txt").c_str()));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        const struct rlimit size = {16, 16}, noCore = {0, 0};
        if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(10);
        Save("Readme.lnk");
        _exit(11);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const std::string left = DesktopNames();
    EXPECT_EQ(0u, left.find(".Readme.desktop.riv-temp-")) << left;
    EXPECT_EQ(std::string(".Readme.desktop.riv-temp-XXXXXX ").size(), left.size()) << left;

    ASSERT_EQ(S_OK, Save("Readme.lnk"));
    EXPECT_EQ("Readme.desktop ", DesktopNames());
}

// A link or a FIFO in the entry's place is not replaced, followed or waited for.
TEST_F(PlatformShell, EntryInPlaceOfALinkOrFifoIsRefused) {
    std::ofstream(root_ / "elsewhere") << "kept";
    fs::create_symlink(root_ / "elsewhere", root_ / "Desktop/Linked.desktop");
    ASSERT_EQ(0, mkfifo((root_ / "Desktop/Piped.desktop").c_str(), 0600));
    ASSERT_EQ(S_OK, link_->SetPath(Game("readme.txt").c_str()));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), Save("Linked.lnk"));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), Save("Piped.lnk"));
    EXPECT_EQ("kept", ReadFileBytes(root_ / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(root_ / "Desktop/Linked.desktop"));
    EXPECT_EQ(2,
              std::distance(fs::directory_iterator(root_ / "Desktop"), fs::directory_iterator()));
}

TEST_F(PlatformShell, ArgumentsAreSplitAsWindowsDoesAndQuotedForExec) {
    struct Case {
        const char* arguments;
        const char* execTail;
    };
    const Case cases[] = {
        {"", ""},
        {"  -a   -b ", " -a -b"},
        {"\"two words\" x", " \"two words\" x"},
        {"100%", " 100%%"},
        {"a\\\"b", " \"a\\\\\"b\""},      // a"b
        {"\"a\"\"b\"", " \"a\\\\\"b\""},  // a"b as well: "" inside quotes is a quote
        {"C:\\dir\\file", " \"C:\\\\\\\\dir\\\\\\\\file\""},  // C:\dir\file
        {"\"\"", " \"\""},                                    // one empty argument
        {"$HOME x=1", " \"\\\\$HOME\" x=1"},
        {"it's", " \"it's\""},
    };
    ASSERT_EQ(S_OK, link_->SetPath(Game("bin\\game").c_str()));
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const std::string name = "args" + std::to_string(index++);
        ASSERT_EQ(S_OK, link_->SetArguments(c.arguments));
        ASSERT_EQ(S_OK, Save(name + ".lnk"));
        const std::string entry = Entry(name + ".desktop");
        const size_t exec = entry.find("/bin/game\"");
        ASSERT_NE(std::string::npos, exec);
        EXPECT_EQ(std::string(c.execTail) + "\n",
                  entry.substr(exec + 10, entry.find('\n', exec) - exec - 9));
        EXPECT_EQ("status 0\n", Validate(name + ".desktop"));
    }
}

TEST_F(PlatformShell, BadLinksAreRefused) {
    const std::string tooLong(MAX_PATH, 'x');
    EXPECT_EQ(E_INVALIDARG, link_->SetPath(nullptr));
    EXPECT_EQ(E_INVALIDARG, link_->SetPath(""));
    EXPECT_EQ(E_INVALIDARG, link_->SetPath(tooLong.c_str()));
    EXPECT_EQ(E_INVALIDARG, Save("NoTarget.lnk"));
    EXPECT_EQ(E_INVALIDARG, file_->Save(nullptr, TRUE));

    ASSERT_EQ(S_OK, link_->SetPath(Game("bin\\game").c_str()));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), Save("Missing\\Game.lnk"));
    EXPECT_EQ(E_INVALIDARG, Save(".lnk"));          // no name
    EXPECT_EQ(E_INVALIDARG, Save("Bell\x07.lnk"));  // a control character
    const char16_t unpaired[] = {u'/', 0xD800, u'x', 0};
    EXPECT_EQ(E_INVALIDARG, file_->Save(unpaired, TRUE));

    ShellLinkTestFailSetPath(true);
    EXPECT_EQ(E_FAIL, link_->SetPath(Game("readme.txt").c_str()));
    ShellLinkTestFailSetPath(false);
    // A program path holding '=' cannot stand in Exec.
    fs::create_directories(root_ / "a=b");
    fs::copy_file(game_ / "bin/game", root_ / "a=b/game");
    ASSERT_EQ(S_OK, link_->SetPath(Win("a=b\\game").c_str()));
    EXPECT_EQ(E_INVALIDARG, Save("Equals.lnk"));
    EXPECT_TRUE(fs::is_empty(root_ / "Desktop"));  // no entry, no temporary file left
}

TEST_F(PlatformShell, ComCountsInitialisationsAndReferences) {
    EXPECT_EQ(1, ComTestInitCount());
    EXPECT_EQ(S_FALSE, OleInitialize(nullptr));
    EXPECT_EQ(2, ComTestInitCount());
    OleUninitialize();
    EXPECT_EQ(E_INVALIDARG, OleInitialize(reinterpret_cast<void*>(1)));

    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    const GUID other = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(REGDB_E_CLASSNOTREG,
              CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_ShellLink, nullptr, 0x4, IID_IUnknown,
                                                    reinterpret_cast<void**>(&object)));
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(CLSID_ShellLink, link_, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)));
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, other,
                                              reinterpret_cast<void**>(&object)));
    EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IUnknown, nullptr));
    EXPECT_EQ(1, ShellLinkTestLiveObjects());

    // Both interfaces share one reference count; the object goes with the last release.
    IUnknown* unknown = nullptr;
    ASSERT_EQ(S_OK, file_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(4u, unknown->AddRef());
    EXPECT_EQ(3u, unknown->Release());
    EXPECT_EQ(2u, unknown->Release());
    EXPECT_EQ(E_NOINTERFACE, link_->QueryInterface(other, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(nullptr, unknown);

    OleUninitialize();
    EXPECT_EQ(CO_E_NOTINITIALIZED,
              CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&object)));
    EXPECT_EQ(S_OK, OleInitialize(nullptr));  // TearDown's uninitialise balances it
}

}  // namespace
