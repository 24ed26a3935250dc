// Registry: values and keys with their access and last-error codes over a temporary store, and
// shortcuts made through COM (saved as desktop entries, checked by desktop-file-validate).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "desktop_entry_check.h"
#include "file_bytes.h"
#include "registry_sandbox.h"
#include "system/s_registry.h"

namespace fs = std::filesystem;

namespace {

// Key created again in every test's SetUp, so each test starts from an existing, empty key.
const char kKey[] = "Software\\Product";

// The sandbox member is built before SetUp runs, so CreateKey always reaches the temporary store.
// TearDown checks that all keys, shell link objects and COM initialisations a test caused were
// released.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(g_registry.CreateKey(HKEY_CURRENT_USER, kKey)); }
    void TearDown() override {
        EXPECT_EQ(0, RegistryTestOpenKeys());
        EXPECT_EQ(0, ShellLinkTestLiveObjects());
        EXPECT_EQ(0, ComTestInitCount());
    }

    // A value's stored bytes read around the utility, or "missing".
    static std::string Stored(const char* subKey, const char* name, DWORD* type = nullptr) {
        // Reads straight through the Win32 calls rather than g_registry, so stored bytes are
        // checked around the code under test.
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, subKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "missing";
        char data[512];
        // For REG_SZ the returned size includes the stored terminator, which is why expected
        // strings below carry a trailing zero byte.
        DWORD size = sizeof data;
        const LONG result =
            RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
        RegCloseKey(key);
        return result == ERROR_SUCCESS ? std::string(data, size) : "missing";
    }
    // Absolute path under the sandbox root; a trailing '/' in relative is kept.
    std::string Folder(const std::string& relative) const {
        return (sandbox_.Root() / relative).string();
    }

    RegistrySandbox sandbox_;
};

TEST_F(RegistryTest, StringsAndNumbersRoundTrip) {
    ASSERT_TRUE(
        g_registry.SetString(HKEY_CURRENT_USER, kKey, "InstallDir", "/home/u/Games/Product/"));
    ASSERT_TRUE(g_registry.SetString(HKEY_CURRENT_USER, kKey, "", "default"));
    ASSERT_TRUE(g_registry.SetString(HKEY_CURRENT_USER, kKey, "Empty", ""));
    ASSERT_TRUE(g_registry.SetString(HKEY_CURRENT_USER, kKey, "Null", nullptr));
    // The DWORD is stored lowest byte first, so 0xDEADBEEF reads back as EF BE AD DE.
    ASSERT_TRUE(g_registry.SetDword(HKEY_CURRENT_USER, kKey, "Count", 0xDEADBEEF));

    DWORD type = 0;
    // 22 characters plus the terminator give 23 bytes. An empty text and a null text both store a
    // single zero byte.
    EXPECT_EQ(std::string("/home/u/Games/Product/\0", 23), Stored(kKey, "InstallDir", &type));
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_EQ(std::string(1, '\0'), Stored(kKey, "Empty"));  // one zero byte
    EXPECT_EQ(std::string(1, '\0'), Stored(kKey, "Null"));
    EXPECT_EQ(std::string("\xEF\xBE\xAD\xDE", 4), Stored(kKey, "Count", &type));
    EXPECT_EQ(DWORD(REG_DWORD), type);

    char buffer[256];
    // Value names match without case ("installdir", "COUNT"), and both "" and nullptr name the
    // key's default value.
    EXPECT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, kKey, "installdir", buffer, sizeof buffer));
    EXPECT_STREQ("/home/u/Games/Product/", buffer);
    EXPECT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, kKey, "", buffer, sizeof buffer));
    EXPECT_STREQ("default", buffer);
    EXPECT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, kKey, nullptr, buffer, sizeof buffer));
    EXPECT_STREQ("default", buffer);
    uint32_t number = 0;
    EXPECT_TRUE(g_registry.GetDword(HKEY_CURRENT_USER, kKey, "COUNT", &number));
    EXPECT_EQ(0xDEADBEEFu, number);

    // Creating the key again keeps its values.
    EXPECT_TRUE(g_registry.CreateKey(HKEY_CURRENT_USER, kKey));
    EXPECT_TRUE(g_registry.GetDword(HKEY_CURRENT_USER, kKey, "Count", &number));
    EXPECT_EQ(0xDEADBEEFu, number);
}

TEST_F(RegistryTest, FailuresLeaveTheirLastErrorCode) {
    ASSERT_TRUE(g_registry.SetString(HKEY_CURRENT_USER, kKey, "Text", "1234567"));
    ASSERT_TRUE(g_registry.SetString(HKEY_CURRENT_USER, kKey, "Short", "abc"));
    ASSERT_TRUE(g_registry.CreateKey(HKEY_CURRENT_USER, "Software\\Product\\Sub"));
    // Preset before each call so a case expecting 4711 can show that the last-error code was not
    // written.
    const DWORD untouched = 4711;
    char buffer[8];

    struct Case {
        const char* what;
        std::function<bool()> call;
        DWORD lastError;
    };
    const HKEY user = HKEY_CURRENT_USER;
    // DeleteKey of kKey is refused because "Sub" was created below it. A doubled backslash makes
    // an empty path part, giving ERROR_BADKEY. "1234567" needs 8 bytes with its terminator, so a
    // buffer of 7 gives ERROR_MORE_DATA.
    const Case cases[] = {
        {"SetString on a missing key",
         [&] { return g_registry.SetString(user, "Software\\Missing", "v", "x"); },
         ERROR_FILE_NOT_FOUND},
        {"SetDword on a missing key",
         [&] { return g_registry.SetDword(user, "Software\\Missing", "v", 1); },
         ERROR_FILE_NOT_FOUND},
        {"DeleteValue of a missing value",
         [&] { return g_registry.DeleteValue(user, kKey, "Missing"); }, ERROR_FILE_NOT_FOUND},
        {"DeleteKey of a missing key",
         [&] { return g_registry.DeleteKey(user, "Software\\Missing"); }, ERROR_FILE_NOT_FOUND},
        {"DeleteKey of a key with sub-keys", [&] { return g_registry.DeleteKey(user, kKey); },
         ERROR_ACCESS_DENIED},
        {"CreateKey with an empty component",
         [&] { return g_registry.CreateKey(user, "Software\\\\x"); }, ERROR_BADKEY},
        {"GetString of a missing key",
         [&] {
             return g_registry.GetString(user, "Software\\Missing", "v", buffer, sizeof buffer);
         },
         ERROR_FILE_NOT_FOUND},
        {"GetString of a value longer than the buffer",
         [&] { return g_registry.GetString(user, kKey, "Text", buffer, 7); }, ERROR_MORE_DATA},
        {"GetString into no buffer",
         [&] { return g_registry.GetString(user, kKey, "Text", nullptr, 8); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(untouched);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(c.lastError, GetLastError()) << c.what;
    }
    // GetDword gives 0 on failure; a REG_SZ, short or long, leaves the last-error code alone.
    const std::pair<const char*, DWORD> dwordCases[] = {
        {"Missing", ERROR_FILE_NOT_FOUND}, {"Short", untouched}, {"Text", untouched}};
    for (const auto& c : dwordCases) {
        SetLastError(untouched);
        uint32_t number = 99;
        // On every failure, the output is reset to 0 even though it starts at 99.
        EXPECT_FALSE(g_registry.GetDword(user, kKey, c.first, &number)) << c.first;
        EXPECT_EQ(0u, number) << c.first;
        EXPECT_EQ(c.second, GetLastError()) << c.first;
    }
    // The failed SetString and SetDword calls did not create "Software\\Missing".
    EXPECT_EQ("missing", Stored("Software\\Missing", nullptr));  // nothing was created
}

TEST_F(RegistryTest, ValuesWithoutTerminatorAreTerminatedWhenThereIsRoom) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_WRITE, &key));
    // "abc" is written with size 3, so the stored value has no terminator.
    ASSERT_EQ(ERROR_SUCCESS,
              RegSetValueExA(key, "Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3));
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    // Pre-filled with 'x' so the zero after "abc" can only come from GetString. A size of 3 leaves
    // no room for it and fails, while a size of 4 succeeds.
    char buffer[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(g_registry.GetString(HKEY_CURRENT_USER, kKey, "Raw", buffer, 3));
    EXPECT_EQ(DWORD(ERROR_MORE_DATA), GetLastError());
    EXPECT_TRUE(g_registry.GetString(HKEY_CURRENT_USER, kKey, "Raw", buffer, 4));
    EXPECT_STREQ("abc", buffer);
}

TEST_F(RegistryTest, DeletesValuesAndKeys) {
    ASSERT_TRUE(g_registry.SetString(HKEY_CURRENT_USER, kKey, "v", "x"));
    // "V" deletes "v" because value names match without case. The key then has no sub-keys, so
    // DeleteKey succeeds and opening it fails.
    EXPECT_TRUE(g_registry.DeleteValue(HKEY_CURRENT_USER, kKey, "V"));
    EXPECT_EQ("missing", Stored(kKey, "v"));
    EXPECT_TRUE(g_registry.DeleteKey(HKEY_CURRENT_USER, kKey));
    EXPECT_EQ("missing", Stored(kKey, nullptr));
}

// ---- shortcuts ----

class ShortcutTest : public RegistryTest {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        // Builds a folder with a space in its name holding an executable script and a plain
        // document, so both kinds of target can be linked.
        fs::create_directories(sandbox_.Root() / "Game Folder/bin");
        fs::create_directories(sandbox_.Root() / "Desktop");
        std::ofstream(sandbox_.Root() / "Game Folder/bin/game") << "#!/bin/sh\n";
        fs::permissions(sandbox_.Root() / "Game Folder/bin/game", fs::perms::owner_all);
        std::ofstream(sandbox_.Root() / "Game Folder/info.txt") << "info\n";
    }
    // The installer's call: no arguments, show command 1, no icon.
    bool Create(const std::string& link, const std::string& target) const {
        // Working folder passed with its trailing '/', which the Path lines below keep.
        return g_registry.CreateShortcut(link.c_str(), target.c_str(), nullptr,
                                         Folder("Game Folder/").c_str(), 1, nullptr, 0);
    }
};

TEST_F(ShortcutTest, ProgramAndDocumentLinksAreValidDesktopEntries) {
    // The target uses '/', the link path '\' as the installer builds them.
    std::string link = Folder("Desktop/Game.lnk");
    // The link is passed with backslashes; the entry is still written as Game.desktop in the same
    // folder, named after the link file.
    for (char& c : link)
        if (c == '/') c = '\\';
    ASSERT_TRUE(Create(link, Folder("Game Folder/bin/game")));
    // An executable target is run directly: Exec holds the quoted path, and Path holds the working
    // folder.
    EXPECT_EQ(
        "[Desktop Entry]\nType=Application\nName=Game\n"
        "Exec=\"" +
            Folder("Game Folder/bin/game") +
            "\"\n"
            "Path=" +
            Folder("Game Folder/") + "\nCategories=Game;\n",
        ReadFileBytes(Folder("Desktop/Game.desktop")));
    EXPECT_EQ("status 0\n", ValidateDesktopEntry(Folder("Desktop/Game.desktop")));

    ASSERT_TRUE(Create(Folder("Desktop/Info.lnk"), Folder("Game Folder/info.txt")));
    // A non-executable document is opened with gio open, falling back to xdg-open; the file path
    // reaches sh as $0, so the quoting inside Exec is doubled.
    EXPECT_EQ(
        "[Desktop Entry]\nType=Application\nName=Info\nExec=sh -c \"gio open "
        "\\\\\"\\\\$0\\\\\" || exec xdg-open \\\\\"\\\\$0\\\\\"\" \"" +
            Folder("Game Folder/info.txt") + "\"\nPath=" + Folder("Game Folder/") +
            "\nCategories=Game;\n",
        ReadFileBytes(Folder("Desktop/Info.desktop")));
    EXPECT_EQ("status 0\n", ValidateDesktopEntry(Folder("Desktop/Info.desktop")));

    // Arguments and an icon reach the entry as well.
    ASSERT_TRUE(g_registry.CreateShortcut(Folder("Desktop/Debug.lnk").c_str(),
                                          Folder("Game Folder/bin/game").c_str(), "-debug", nullptr,
                                          0, Folder("Game Folder/game.png").c_str(), 0));
    // With no working folder there is no Path line; arguments follow the quoted target and the
    // icon becomes an Icon line.
    EXPECT_EQ(
        "[Desktop Entry]\nType=Application\nName=Debug\n"
        "Exec=\"" +
            Folder("Game Folder/bin/game") +
            "\" -debug\n"
            "Icon=" +
            Folder("Game Folder/game.png") + "\nCategories=Game;\n",
        ReadFileBytes(Folder("Desktop/Debug.desktop")));
}

TEST_F(ShortcutTest, FailedShortcutsSaveNothingAndReleaseEverything) {
    // Makes the shell link's SetPath fail, so the call returns false; afterwards no shell link
    // object may stay alive and COM must be uninitialised again.
    ShellLinkTestFailSetPath(true);
    EXPECT_FALSE(Create(Folder("Desktop/Game.lnk"), Folder("Game Folder/bin/game")));
    ShellLinkTestFailSetPath(false);
    EXPECT_EQ(0, ShellLinkTestLiveObjects());
    EXPECT_EQ(0, ComTestInitCount());

    // A 256-character file name under the game folder; per the comment below, cutting it would
    // point at another file, so the call fails instead.
    const std::string longTarget = Folder("Game Folder/") + std::string(256, 'x');
    const std::string longLink = Folder("Desktop/") + std::string(1024, 'y') + ".lnk";
    EXPECT_FALSE(Create(Folder("Desktop/Long.lnk"), longTarget));  // would be cut to another file
    EXPECT_FALSE(Create(longLink, Folder("Game Folder/bin/game")));
    EXPECT_FALSE(Create(Folder("Missing/Game.lnk"), Folder("Game Folder/bin/game")));
    EXPECT_FALSE(g_registry.CreateShortcut(Folder("Desktop/Null.lnk").c_str(), nullptr, nullptr,
                                           nullptr, 1, nullptr, 0));
    EXPECT_FALSE(g_registry.CreateShortcut(nullptr, Folder("Game Folder/bin/game").c_str(), nullptr,
                                           nullptr, 1, nullptr, 0));
    // None of the failing calls left a file in the Desktop folder.
    EXPECT_TRUE(fs::is_empty(sandbox_.Root() / "Desktop"));

    // A caller that has COM already keeps it.
    ASSERT_EQ(S_OK, OleInitialize(nullptr));
    EXPECT_TRUE(Create(Folder("Desktop/Game.lnk"), Folder("Game Folder/bin/game")));
    EXPECT_EQ(1, ComTestInitCount());
    OleUninitialize();
}

}  // namespace
