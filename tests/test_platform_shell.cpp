// COM shell links saved as freedesktop desktop entries: the entry's lines and quoting, the
// program/document choice, the product's icon, start-menu groups as sub-menus,
// desktop-file-validate's verdict and GLib's launch, failures and the COM life cycle.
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
#include <string>
#include <vector>

#include "desktop_entry_check.h"
#include "file_bytes.h"
#include "platform/ext_launcher.h"
#include "platform/native.h"
#include "platform/win32.h"
#include "registry_sandbox.h"

namespace fs = std::filesystem;

namespace {

class PlatformShell : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = sandbox_.Root() / "shell";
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
        SetProductIcon(nullptr);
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

    // Every Exec needs escapes: '$', '%', blanks and an umlaut in the folder.
    std::string EscapedGame() const {
        std::string escaped;  // '$' escaped in a quoted argument, '\' doubled again, '%' doubled
        for (char c : game_.string())
            escaped += c == '$'   ? std::string("\\\\$")
                       : c == '%' ? std::string("%%")
                                  : std::string(1, c);
        return escaped;
    }

    RegistrySandbox sandbox_;  // the store and home whose start menu the links may go to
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
    EXPECT_EQ(
        "[Desktop Entry]\n"
        "Type=Application\n"
        u8"Name=Spiel Mü\n"
        // GLib finds a program whose path holds '%' only through sh.
        "Exec=sh -c \"exec \\\\\"\\\\$0\\\\\" \\\\\"\\\\$@\\\\\"\" \"" +
            EscapedGame() +
            "/bin/game\" -debug \"two words\"\n"
            "Path=" +
            game +
            "/\n"
            "Icon=" +
            game +
            "/game.png\n"
            "Categories=Game;\n",
        Entry(u8"Spiel Mü.desktop"));
    EXPECT_EQ("status 0\n", Validate(u8"Spiel Mü.desktop"));
    const fs::perms perms = fs::status(root_ / "Desktop" / u8"Spiel Mü.desktop").permissions();
    EXPECT_NE(fs::perms::none, perms & fs::perms::owner_exec);
    EXPECT_FALSE(fs::exists(root_ / "Desktop" / u8"Spiel Mü.lnk"));
}

// A document opens through GIO, else xdg-open. An old entry is replaced, and the temporary a
// killed run left beside it removed; a name of another form is a user's and stays.
TEST_F(PlatformShell, DocumentOpensThroughGioOrXdgOpenAndReplacesAnOldOne) {
    std::ofstream(root_ / "Desktop/Readme.desktop") << "old";
    std::ofstream(root_ / "Desktop/.Readme.desktop.riv-temp-Ab12Cd") << "a killed run's";
    std::ofstream(root_ / "Desktop/Readme.desktop.tmp-Ab12Cd") << "a user's";
    ASSERT_EQ(S_OK, link_->SetPath(Game("README.TXT").c_str()));  // found without regard to case
    EXPECT_EQ(S_OK, link_->SetWorkingDirectory(Game("").c_str()));
    ASSERT_EQ(S_OK, Save("Readme.LNK"));
    EXPECT_EQ(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Readme\n"
        "Exec=sh -c \"gio open \\\\\"\\\\$0\\\\\" || exec xdg-open \\\\\"\\\\$0\\\\\"\" \"" +
            EscapedGame() + "/readme.txt\"\nPath=" + game_.string() +
            "/\n"
            "Categories=Game;\n",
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
    EXPECT_TRUE(fs::is_empty(root_ / "Desktop"));  // no entry, no temporary file left
}

// Each launcher opens through GLib as a desktop opens it, from a folder of any name the wizard
// takes: a program starts in its folder with its arguments, a document goes to GIO's default
// program, or to xdg-open where GIO fails.
TEST_F(PlatformShell, GlibOpensEveryLauncherInAFolderOfAnyName) {
    const fs::path gioOpens = root_ / "gio", gioFails = root_ / "no gio", record = root_ / "record";
    auto script = [&](const fs::path& path, const std::string& body) {
        WriteFileBytes(path, "#!/bin/sh\n" + body + "\n");
        fs::permissions(path, fs::perms::owner_all);
    };
    // A stand-in's record: its own name, its working folder, its arguments, a line each.
    auto recording = [&](const std::string& who) {
        return "printf '%s\\n' " + who + " \"$PWD\" \"$@\" > " + ShellQuoted(record.string());
    };
    script(gioOpens / "gio", recording("gio"));
    script(gioOpens / "xdg-open", "exit 3");
    script(gioFails / "gio", "exit 2");
    script(gioFails / "xdg-open", recording("xdg-open"));
    auto launch = [&](const std::string& name, const std::string& target,
                      const std::string& arguments, const std::string& folder,
                      const fs::path& standIns) {
        fs::remove(record);
        EXPECT_EQ(S_OK, link_->SetPath(target.c_str()));
        EXPECT_EQ(S_OK, link_->SetArguments(arguments.c_str()));
        EXPECT_EQ(S_OK, link_->SetWorkingDirectory(folder.c_str()));
        EXPECT_EQ(S_OK, Save(name + ".lnk"));
        EXPECT_EQ("status 0\n", Validate(name + ".desktop"));
        EXPECT_EQ("status 0\n",
                  LaunchThroughGlib((root_ / "Desktop" / (name + ".desktop")).string(),
                                    standIns.string()));
        // GLib starts it and returns: its record appears once it has run.
        for (int wait = 0; wait < 400 && ReadFileBytes(record).empty(); ++wait) usleep(50000);
        return ReadFileBytes(record);
    };
    const char* const folders[] = {
        "50%",   "a=b",        "50%=off",     "say \"hi\"", "it's",   "back`tick`",
        "$HOME", "semi;colon", "two  blanks", u8"Grüße",    u8"Игры",
    };
    int index = 0;
    for (const char* name : folders) {
        SCOPED_TRACE(name);
        const fs::path folder = root_ / name;
        script(folder / "bin/game", recording("game"));
        WriteFileBytes((folder / "readme.txt").string(), "read me\n");
        std::string windows;  // the program's text, as the wizard hands it over
        ASSERT_TRUE(Native::ToWin1252Escaped(folder.string(), &windows));
        const std::string id = std::to_string(index++);
        EXPECT_EQ("game\n" + folder.string() + "\n-debug\ntwo words\n100%\nC:\\x\n$HOME\n",
                  launch("program" + id, windows + "\\bin\\game",
                         "-debug \"two words\" 100% C:\\x $HOME", windows, gioOpens));
        EXPECT_EQ("gio\n" + folder.string() + "\nopen\n" + (folder / "readme.txt").string() + "\n",
                  launch("document" + id, windows + "\\readme.txt", "", windows, gioOpens));
    }
    EXPECT_EQ("xdg-open\n" + game_.string() + "\n" + (game_ / "readme.txt").string() + "\n",
              launch("fallback", Game("readme.txt"), "", Game(""), gioFails));
}

// A link without an icon of its own shows the product's icon once one is set.
TEST_F(PlatformShell, LinkWithoutIconShowsTheProductIcon) {
    ASSERT_EQ(S_OK, link_->SetPath(Game("bin\\game").c_str()));
    ASSERT_EQ(S_OK, Save("Plain.lnk"));
    EXPECT_EQ(std::string::npos, Entry("Plain.desktop").find("Icon="));
    SetProductIcon("product");  // a name in the icon theme
    ASSERT_EQ(S_OK, Save("Product.lnk"));
    EXPECT_NE(std::string::npos, Entry("Product.desktop").find("\nIcon=product\n"));
    EXPECT_EQ("status 0\n", Validate("Product.desktop"));
    ASSERT_EQ(S_OK, link_->SetIconLocation(Game("own.png").c_str(), 0));
    ASSERT_EQ(S_OK, Save("Own.lnk"));
    EXPECT_NE(std::string::npos,
              Entry("Own.desktop").find("\nIcon=" + (game_ / "own.png").string() + "\n"));
}

// A folder of links below the start menu's programs folder is a sub-menu: its .directory file and
// a menu file that lists every launcher in it, names escaped for XML, nested as the group is, the
// files and the sub-menu's own name with the product's prefix. Its links carry no category, which
// would list them again; links beside the group's folder do, and make no menu file.
TEST_F(PlatformShell, GroupOfLinksBecomesASubMenu) {
    const fs::path home = sandbox_.Root() / "home";
    const std::string group = "Games\\R&D <1>";
    const fs::path menus = home / ".config/menus/applications-merged";
    const fs::path directories = home / ".local/share/desktop-directories";
    std::string directoryFile, menuFile;
    ASSERT_TRUE(MenuGroupFiles((home.string() + "/.local/share/applications/" + group).c_str(),
                               &directoryFile, &menuFile));
    EXPECT_EQ((directories / "rivareda-Games-R&D <1>.directory").string(), directoryFile);
    EXPECT_EQ((menus / "rivareda-Games-R&D <1>.menu").string(), menuFile);
    EXPECT_FALSE(MenuGroupFiles(root_.string().c_str(), &directoryFile, &menuFile));
    EXPECT_FALSE(MenuGroupFiles((home.string() + "/.local/share/applications").c_str(),
                                &directoryFile, &menuFile));

    const std::string links = home.string() + "/.local/share/applications/";
    fs::create_directories(links + "Games/R&D <1>");
    auto save = [&](const std::string& link) {
        std::u16string wide;
        for (unsigned char c : link) wide += char16_t(c);
        return file_->Save(wide.c_str(), TRUE);
    };
    ASSERT_EQ(S_OK, link_->SetPath(Game("bin\\game").c_str()));
    ASSERT_EQ(S_OK, save(links + "Beside.lnk"));
    EXPECT_FALSE(fs::exists(menus));
    ASSERT_EQ(S_OK, save(links + group + "\\Game.lnk"));
    ASSERT_EQ(S_OK, link_->SetPath(Game("readme.txt").c_str()));
    ASSERT_EQ(S_OK, save(links + group + "\\Read me.lnk"));

    EXPECT_EQ("[Desktop Entry]\nType=Directory\nName=R&D <1>\n", ReadFileBytes(directoryFile));
    EXPECT_EQ("status 0\n", ValidateDesktopEntry(directoryFile));
    EXPECT_EQ(
        "<!DOCTYPE Menu PUBLIC \"-//freedesktop//DTD Menu 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/menu-spec/menu-1.0.dtd\">\n"
        "<Menu>\n"
        "  <Name>Applications</Name>\n"
        "  <Menu>\n"
        "    <Name>Games</Name>\n"
        "    <Menu>\n"
        "      <Name>rivareda-Games-R&amp;D &lt;1&gt;</Name>\n"
        "      <Directory>rivareda-Games-R&amp;D &lt;1&gt;.directory</Directory>\n"
        "      <Include>\n"
        "        <Filename>Games-R&amp;D &lt;1&gt;-Game.desktop</Filename>\n"
        "        <Filename>Games-R&amp;D &lt;1&gt;-Read me.desktop</Filename>\n"
        "      </Include>\n"
        "    </Menu>\n"
        "  </Menu>\n"
        "</Menu>\n",
        ReadFileBytes(menuFile));
    EXPECT_NE(std::string::npos,
              ReadFileBytes(links + "Beside.desktop").find("\nCategories=Game;\n"));
    for (const char* name : {"Game.desktop", "Read me.desktop"}) {
        const std::string entry = ReadFileBytes(links + "Games/R&D <1>/" + name);
        EXPECT_EQ(std::string::npos, entry.find("Categories")) << entry;
    }
}

// A menu file's place taken by a link is refused as a launcher's is, and nothing is followed.
TEST_F(PlatformShell, MenuFileInPlaceOfALinkIsRefused) {
    const std::string home = (sandbox_.Root() / "home").string();
    const std::string menus = home + "/.config/menus/applications-merged";
    fs::create_directories(menus);
    fs::create_directories(home + "/.local/share/applications/Group");
    std::ofstream(root_ / "elsewhere") << "kept";
    fs::create_symlink(root_ / "elsewhere", menus + "/rivareda-Group.menu");
    std::u16string wide;
    for (char c : home + "/.local/share/applications/Group/Game.lnk") wide += char16_t(c);
    ASSERT_EQ(S_OK, link_->SetPath(Game("bin\\game").c_str()));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), file_->Save(wide.c_str(), TRUE));
    EXPECT_EQ("kept", ReadFileBytes(root_ / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(menus + "/rivareda-Group.menu"));
}

// The menu files' folders are made walking to them: a link on root's way is refused, nothing made
// where it leads; a user's own links on the way (a linked ~/.config/menus) are followed.
TEST_F(PlatformShell, MenuFilesFoldersAreMadeThroughNoLinkOnRootsWay) {
    const std::string home = (sandbox_.Root() / "home").string();
    fs::create_directories(home + "/.config");
    fs::create_directories(home + "/.local/share/applications/Group");
    fs::create_directories(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", home + "/.config/menus");
    std::u16string wide;
    for (char c : home + "/.local/share/applications/Group/Game.lnk") wide += char16_t(c);
    ASSERT_EQ(S_OK, link_->SetPath(Game("bin\\game").c_str()));
    const HRESULT saved = file_->Save(wide.c_str(), TRUE);
    if (geteuid() == 0) {
        EXPECT_TRUE(FAILED(saved));
        EXPECT_TRUE(fs::is_empty(root_ / "elsewhere")) << "nothing made where the link leads";
    } else {
        EXPECT_EQ(S_OK, saved);
        EXPECT_TRUE(
            fs::is_regular_file(root_ / "elsewhere/applications-merged/rivareda-Group.menu"));
    }
    EXPECT_TRUE(fs::is_symlink(home + "/.config/menus"));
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
