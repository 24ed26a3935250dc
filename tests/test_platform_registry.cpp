// The registry functions over their text-file store: keys and values, Windows' return codes,
// the file format, damaged files, two processes at once, rights and the values Windows provides.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "platform/ext_registryStore.h"
#include "platform/win32.h"
#include "registry_sandbox.h"
#include "user_places.h"

namespace fs = std::filesystem;

namespace {

const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Each test gets its own RegistrySandbox, whose Root() folder holds the stores the tests read
// directly. TearDown checks that no key handle is left open, so every HKEY a test gets, from a
// helper or not, must be closed before the test ends.
class PlatformRegistry : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(0, RegistryTestOpenKeys()); }

    // The default name is the current user's store, so tests that read this file see what was
    // written below HKEY_CURRENT_USER.
    std::string StoreFile(const char* name = "current_user.reg") const {
        return sandbox_.StoreFile(name);
    }

    // Opens the key, creating it and any missing ancestors, with full rights. On failure the
    // EXPECT records it and the key stays nullptr, so later calls on it fail with their own codes.
    // The disposition pointer is passed through and may be null.
    static HKEY Create(HKEY root, const char* path, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, &key, disposition));
        return key;
    }
    // Stores text as REG_SZ with its terminating zero counted: "default" is 7 characters and is
    // stored as 8 bytes. c_str() guarantees that zero is present.
    static LONG SetText(HKEY key, const char* name, const std::string& text) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              DWORD(text.size() + 1));
    }
    // The value's bytes as stored, or "error N".
    static std::string Query(HKEY root, const char* path, const char* name, DWORD* type = nullptr) {
        // Opens a fresh key with KEY_READ for each query, so the path lookup and its case rules
        // are exercised each time. If the open fails, the function returns before there is a key
        // to close. After a successful open, the key is closed whatever the query returns, so
        // TearDown never sees a leftover handle.
        HKEY key;
        LONG result = RegOpenKeyExA(root, path, 0, KEY_READ, &key);
        if (result != ERROR_SUCCESS) return "error " + std::to_string(result);
        // Values longer than 1024 bytes come back as an ERROR_MORE_DATA code rather than data.
        char data[1024];
        DWORD size = sizeof data;
        result = RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(data), &size);
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        // Building the string from data and size keeps every byte, including the terminator and
        // any inner zeros, so a comparison with Sz() also checks the exact length.
        return result == ERROR_SUCCESS ? std::string(data, size)
                                       : "error " + std::to_string(result);
    }
    // The text followed by the single zero byte a REG_SZ carries, which is the form Query returns
    // for strings.
    static std::string Sz(const std::string& text) { return std::string(text) + '\0'; }

    RegistrySandbox sandbox_;
    // Declared after sandbox_, so it is bound after the sandbox is built; members are initialized
    // in declaration order.
    const fs::path& root_ = sandbox_.Root();
};

// Keys and values survive close and reopen, names match without regard to case, the two roots are
// separate, and a key with subkeys cannot be deleted.
TEST_F(PlatformRegistry, KeysAndValuesPersistAndMatchWithoutCase) {
    DWORD disposition = 0;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Vendor\\Product", &disposition);
    EXPECT_EQ(DWORD(REG_CREATED_NEW_KEY), disposition);
    EXPECT_EQ(ERROR_SUCCESS, SetText(key, "InstallDir", "/home/u/Games/Product/"));
    // Read back, this value is the four little-endian bytes 78 56 34 12, while the file spells it
    // dword:12345678.
    const DWORD number = 0x12345678;
    EXPECT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "Count", 0, REG_DWORD,
                                            reinterpret_cast<const BYTE*>(&number), 4));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    // Creating again opens the key and keeps its values.
    key = Create(HKEY_CURRENT_USER, "SOFTWARE\\vendor\\product\\", &disposition);
    // A differently cased path with a trailing backslash still names the key created above.
    EXPECT_EQ(DWORD(REG_OPENED_EXISTING_KEY), disposition);
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    DWORD type = 0;
    EXPECT_EQ(Sz("/home/u/Games/Product/"),
              Query(HKEY_CURRENT_USER, "software\\VENDOR\\Product", "INSTALLDIR", &type));
    EXPECT_EQ(DWORD(REG_SZ), type);
    EXPECT_EQ(std::string("\x78\x56\x34\x12", 4),
              Query(HKEY_CURRENT_USER, "Software\\Vendor\\Product", "count", &type));
    EXPECT_EQ(DWORD(REG_DWORD), type);
    // HKEY_LOCAL_MACHINE has its own store, so the open fails there with "error 2", which is
    // ERROR_FILE_NOT_FOUND.
    EXPECT_EQ("error 2", Query(HKEY_LOCAL_MACHINE, "Software\\Vendor\\Product", "Count"));

    // The keys keep the spelling they were created with; ancestors exist as keys of their own.
    const std::string file = ReadFileBytes(StoreFile());
    // Creating Software\Vendor\Product made Software as a section of its own.
    EXPECT_NE(std::string::npos, file.find("[Software]\n"));
    // A key's values follow its section line in the order they were set: the quoted name, then the
    // type prefix.
    EXPECT_NE(
        std::string::npos,
        file.find(
            "[Software\\Vendor\\Product]\n\"InstallDir\"=sz:\"/home/u/Games/Product/\"\n\"Count\"=dword:12345678\n"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Other"));
    // Vendor still has Product below it, so it is refused. The two deletions that follow must come
    // in this order.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Vendor"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Vendor\\Product"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Vendor"));
    // Asked with a null value name, Query fails at the open, because the key itself is gone.
    EXPECT_EQ("error 2", Query(HKEY_CURRENT_USER, "Software\\Vendor", nullptr));
}

TEST_F(PlatformRegistry, QueryFollowsTheWindowsSizeProtocol) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sizes");
    // The "" name sets the key's default value. The query below asks for it by nullptr, so nullptr
    // and "" name the same value.
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "", "default"));
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Empty", ""));

    char data[16];
    DWORD type = 0, size = 0;
    // Size only.
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size));
    // 7 characters plus the zero give 8 bytes.
    EXPECT_EQ(8u, size);
    EXPECT_EQ(DWORD(REG_SZ), type);
    // Too small: the size needed comes back.
    size = 7;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size));
    EXPECT_EQ(8u, size);
    // Exactly large enough.
    size = 8;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size));
    // The copy includes the terminator, so STREQ can read data as a C string.
    EXPECT_STREQ("default", data);
    // An empty REG_SZ is one zero byte.
    size = sizeof data;
    EXPECT_EQ(ERROR_SUCCESS,
              RegQueryValueExA(key, "empty", nullptr, &type, reinterpret_cast<BYTE*>(data), &size));
    // The value was set as "Empty" and is asked for as "empty". Its size is the lone terminator.
    EXPECT_EQ(1u, size);
    // A missing value is reported as not found even when only its size is asked for.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key, "Missing", nullptr, nullptr, nullptr, &size));
    // A data buffer without a size pointer is refused before the value is looked up.
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(data), nullptr));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(PlatformRegistry, BadCallsGetWindowsCodes) {
    HKEY parent = Create(HKEY_CURRENT_USER, "Software\\Codes");
    HKEY readOnly = nullptr, writeOnly = nullptr, closed = nullptr, gone = nullptr,
         opened = nullptr;
    // A null sub-key opens a second handle to parent itself, with read rights only. The "" below
    // does the same with set-value rights only.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(parent, nullptr, 0, KEY_READ, &readOnly));
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(parent, "", 0, KEY_SET_VALUE, &writeOnly));
    // The key stays open while it is deleted, so later calls through this handle report
    // ERROR_KEY_DELETED.
    gone = Create(HKEY_CURRENT_USER, "Software\\Codes\\Gone");
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(parent, "Gone"));
    // A handle that was valid and has been closed; the cases check that using it is detected.
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(parent, "", 0, KEY_READ, &closed));
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(closed));
    // A single name component of 256 characters, which must be refused as ERROR_BADKEY.
    const std::string longName(256, 'k');
    DWORD size = 4;
    const BYTE four[4] = {1, 2, 3, 4};

    struct Case {
        const char* what;
        LONG result;
        LONG expected;
    };
    // Every call runs in order while the array is initialized, and the loop checks the results
    // afterwards. Each call that is given &opened fails, so opened must still be nullptr
    // afterwards: a failed open or create must hand back no handle.
    const Case cases[] = {
        {"open missing", RegOpenKeyExA(parent, "Missing", 0, KEY_READ, &opened),
         ERROR_FILE_NOT_FOUND},
        {"open leading backslash",
         RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &opened), ERROR_BADKEY},
        {"create empty component",
         RegCreateKeyExA(parent, "a\\\\b", 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
         ERROR_BADKEY},
        {"create 256-character name",
         RegCreateKeyExA(parent, longName.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &opened,
                         nullptr),
         ERROR_BADKEY},
        {"create NULL sub-key",
         RegCreateKeyExA(parent, nullptr, 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
         ERROR_INVALID_PARAMETER},
        {"create NULL result",
         RegCreateKeyExA(parent, "x", 0, nullptr, 0, KEY_WRITE, nullptr, nullptr, nullptr),
         ERROR_INVALID_PARAMETER},
        {"create below read-only key",
         RegCreateKeyExA(readOnly, "x", 0, nullptr, 0, KEY_WRITE, nullptr, &opened, nullptr),
         ERROR_ACCESS_DENIED},
        {"set through read-only key", RegSetValueExA(readOnly, "v", 0, REG_BINARY, four, 4),
         ERROR_ACCESS_DENIED},
        {"query through write-only key",
         RegQueryValueExA(writeOnly, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED},
        {"delete value through read-only key", RegDeleteValueA(readOnly, "v"), ERROR_ACCESS_DENIED},
        {"delete missing value", RegDeleteValueA(writeOnly, "v"), ERROR_FILE_NOT_FOUND},
        {"set NULL data", RegSetValueExA(writeOnly, "v", 0, REG_BINARY, nullptr, 4),
         ERROR_INVALID_PARAMETER},
        {"set on a deleted key", SetText(gone, "v", "x"), ERROR_KEY_DELETED},
        {"query a deleted key", RegQueryValueExA(gone, "v", nullptr, nullptr, nullptr, &size),
         ERROR_KEY_DELETED},
        {"set on a closed handle", SetText(closed, "v", "x"), ERROR_INVALID_HANDLE},
        {"close a closed handle", RegCloseKey(closed), ERROR_INVALID_HANDLE},
        {"delete key NULL", RegDeleteKeyA(parent, nullptr), ERROR_INVALID_PARAMETER},
        {"delete the root key", RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED},
    };
    // c.what names the failing case in the message.
    for (const Case& c : cases) EXPECT_EQ(c.expected, c.result) << c.what;
    EXPECT_EQ(nullptr, opened);
    // Nothing of the failed creations reached the store.
    EXPECT_EQ("error 2", Query(parent, "x", nullptr));
    EXPECT_EQ("error 2", Query(parent, "a", nullptr));
    // closed is left out because it was closed before the cases ran.
    for (HKEY key : {parent, readOnly, writeOnly, gone}) EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

TEST_F(PlatformRegistry, AnyBytesSurviveTheStoreFile) {
    struct Case {
        std::string name;
        DWORD type;
        std::string data;
        const char* line;  // as written to the file
    };
    // Plain text is written as sz:"..." with backslashes kept as they are. Quote, percent, newline
    // and bytes of 0x80 and above become %XX. A REG_SZ that does not end in exactly one zero, or
    // that holds an inner zero, falls back to hex(1). A two-byte DWORD falls back to hex(4). The
    // type number in parentheses is decimal, as the 77 shows.
    const Case cases[] = {
        {"Plain", REG_SZ, Sz("C:\\Spiele\\x"), "\"Plain\"=sz:\"C:\\Spiele\\x\""},
        {"Quote \"%\" 1252", REG_SZ,
         Sz("M\xFC"
            "ller \"100%\"\n"),
         "\"Quote %22%25%22 1252\"=sz:\"M%FCller %22100%25%22%0A\""},
        {"NoTerminator", REG_SZ, "ab", "\"NoTerminator\"=hex(1):61,62"},
        {"InnerZero", REG_SZ, std::string("a\0b\0", 4), "\"InnerZero\"=hex(1):61,00,62,00"},
        {"ShortDword", REG_DWORD, "\x01\x02", "\"ShortDword\"=hex(4):01,02"},
        {"Binary", REG_BINARY, std::string("\x00\xFF", 2), "\"Binary\"=hex(3):00,ff"},
        {"Empty", 77, "", "\"Empty\"=hex(77):"},
    };
    // The key name also holds a high byte, a quote, a percent sign and a ]. In the section line
    // these become %80, %22 and %25, and the ] is doubled.
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Bytes \x80\"%]");
    for (const Case& c : cases)
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, c.name.c_str(), 0, c.type,
                                                reinterpret_cast<const BYTE*>(c.data.data()),
                                                DWORD(c.data.size())));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));

    const std::string file = ReadFileBytes(StoreFile());
    EXPECT_NE(std::string::npos, file.find("[Software\\Bytes %80%22%25]]\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(std::string::npos, file.find(std::string(c.line) + "\n"));
        DWORD type = 0;
        // The lookup uses other case than the path the key was created with.
        EXPECT_EQ(c.data,
                  Query(HKEY_CURRENT_USER, "software\\bytes \x80\"%]", c.name.c_str(), &type));
        EXPECT_EQ(c.type, type);
    }
    // Every byte of the file is a newline or printable ASCII, so the escapes must cover every
    // other byte.
    for (unsigned char c : file) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << int(c);
}

TEST_F(PlatformRegistry, DamagedStoreIsReadAsEmptyAndNeverOverwritten) {
    // Each file would hold the key Vendor if it were read.
    const std::string good = "RIV-REGISTRY 1\n[Vendor]\n@=sz:\"ok\"\n";
    // One damage each: an empty file, another version header, no header, a lone % without two hex
    // digits, an unclosed quote, a dword of three digits, a bad hex digit, a trailing comma, a
    // type that is no number, no type prefix, an empty path component, a leading backslash, a raw
    // high byte in a name, and a line of no known form.
    const std::string damaged[] = {
        "",
        "RIV-REGISTRY 2\n[Vendor]\n",
        "[Vendor]\n",
        good + "\"v\"=sz:\"50%\"\n",
        good + "\"v\"=sz:\"open\n",
        good + "\"v\"=dword:123\n",
        good + "\"v\"=hex(3):0g\n",
        good + "\"v\"=hex(3):01,\n",
        good + "\"v\"=hex(x):01\n",
        good + "\"v\"=text\n",
        good + "[Vendor\\\\Sub]\n",
        good + "[\\Vendor]\n",
        good + "\"M\xFCller\"=sz:\"\"\n",
        good + "garbage\n",
    };
    // Each pass replaces the store with the damaged text. Reading then finds no Vendor, both
    // writes fail with ERROR_REGISTRY_CORRUPT, and the file is afterwards byte for byte what was
    // written.
    for (const std::string& content : damaged) {
        SCOPED_TRACE(content);
        std::ofstream(StoreFile(), std::ios::binary) << content;
        HKEY key = nullptr;
        // A damaged store is read as empty, so the open reports the key as missing rather than the
        // store as corrupt.
        EXPECT_EQ(ERROR_FILE_NOT_FOUND,
                  RegOpenKeyExA(HKEY_CURRENT_USER, "Vendor", 0, KEY_READ, &key));
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT,
                  RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_WRITE,
                                  nullptr, &key, nullptr));
        // A value set directly on the root key also goes through the damaged store.
        EXPECT_EQ(ERROR_REGISTRY_CORRUPT, SetText(HKEY_CURRENT_USER, "v", "x"));
        // A failed write never replaces the damaged file with the empty state it read.
        EXPECT_EQ(content, ReadFileBytes(StoreFile()));
    }
    // The other root is a file of its own and goes on working.
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Fine");
    EXPECT_EQ(ERROR_SUCCESS, SetText(key, "v", "x"));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    // Comments, blank lines and CR LF line ends are no damage.
    std::ofstream(StoreFile(), std::ios::binary) << "RIV-REGISTRY 1\r\n; note\r\n\r\n"
                                                 << good.substr(15);
    // The text written just above is the good file with its first 15 bytes ("RIV-REGISTRY 1" and
    // its newline) cut off, put behind a header, a comment and a blank line that end in CR LF. The
    // default value must still read back.
    EXPECT_EQ(Sz("ok"), Query(HKEY_CURRENT_USER, "Vendor", ""));
}

// A FIFO in the store's place, or a link in its lock's, planted by whoever may write the store's
// folder: the store is refused at once (a child ends a hang), and nothing is made where the link
// points.
TEST_F(PlatformRegistry, PlantedFifoOrLockLinkIsRefusedWithoutWaiting) {
    // Where the planted lock link points; it must not exist after either case.
    const std::string target = root_ / "target";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a FIFO as the store", [&] { ASSERT_EQ(0, mkfifo(StoreFile().c_str(), 0600)); }},
        {"a link as the lock", [&] { fs::create_symlink(target, StoreFile() + ".lock"); }},
    };
    // Each case starts from an empty store folder, so one case's plant never reaches the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root_ / "store");
        fs::create_directories(root_ / "store");
        c.plant();
        // The write runs in a child, so opening a FIFO that blocks hangs only the child. alarm(20)
        // then ends it with SIGALRM, which shows as not WIFEXITED. Exit 0 means the write was
        // refused, and 1 means it went through.
        const pid_t child = fork();
        if (child == 0) {
            alarm(20);
            _exit(SetText(HKEY_CURRENT_USER, "v", "x") != ERROR_SUCCESS ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "hung or wrote: " << status;
        // symlink_status looks at the path itself without following anything there.
        EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
    }
}

// Why a store cannot be read and replaced, with the path at fault, as asked before a long task
// that ends by changing it; the asking makes nothing.
TEST_F(PlatformRegistry, WhatBlocksTheStoreIsNamedWithItsPlace) {
    // store is the folder that RIV_REGISTRY_DIR names in every case. file is where the planted
    // lock link points.
    const std::string store = (root_ / "store").string(), file = root_ / "file";
    const struct {
        const char* what;
        std::function<void()> prepare;
        RegistryStoreBlock block;
        std::string at;
        // Most cases block nothing on the replacement side, so the free value is the default.
        ReplacementBlock replacement = kReplacementFree;
        std::optional<bool> root;  // set: only where the tests run as root, or only where not
    } cases[] = {
        {"a store folder still to be made", [&] { fs::remove_all(store); }, kRegistryStoreUsable,
         "", kReplacementFree, std::nullopt},
        {"a file on the store folder's way below the home",
         [&] {
             sandbox_.Unsetenv("RIV_REGISTRY_DIR");
             WriteFileBytes(root_ / "home/.config/rivareda", "x");
         },
         kRegistryStoreNoFolder, root_ / "home/.config/rivareda", kReplacementFree, std::nullopt},
        {"a link as the lock", [&] { fs::create_symlink(file, StoreFile() + ".lock"); },
         kRegistryStoreNotReplaceable, StoreFile() + ".lock", kReplacementNotRegular, std::nullopt},
        {"no home folder",
         [&] {
             sandbox_.Unsetenv("RIV_REGISTRY_DIR");
             sandbox_.Setenv("HOME", (root_ / "missing").string());
         },
         kRegistryStoreNoPlace, "", kReplacementFree, std::nullopt},
        {"a store folder the user may not write",
         [&] { fs::permissions(store, fs::perms::owner_read | fs::perms::owner_exec); },
         kRegistryStoreNotWritable, store, kReplacementFree, false},  // modes root passes
        {"another account's folder on root's way below its home",
         [&] {
             sandbox_.Unsetenv("RIV_REGISTRY_DIR");
             fs::create_directories(root_ / "home/.config");
             ASSERT_EQ(0, chown((root_ / "home/.config").c_str(), kNobody, kNobody));
         },
         kRegistryStoreNoPlace, root_ / "home/.config", kReplacementFree, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A case with root set runs only when the effective uid agrees with it.
        if (c.root && *c.root != (geteuid() == 0)) continue;
        // The environment and store folder are reset on each pass because the prepare steps change
        // them.
        sandbox_.Setenv("RIV_REGISTRY_DIR", store);
        sandbox_.Setenv("HOME", (root_ / "home").string());
        fs::remove_all(root_ / "store");
        fs::create_directories(root_ / "store");
        c.prepare();
        ReplacementBlock replacement;
        std::string at;
        // Besides the returned block, the call fills replacement and at, which the case also
        // checks.
        EXPECT_EQ(c.block, WhatBlocksRegistryStore(HKEY_CURRENT_USER, &replacement, &at));
        EXPECT_EQ(c.at, at);
        EXPECT_EQ(c.replacement, replacement);
        EXPECT_FALSE(fs::exists(StoreFile())) << "nothing made";
        std::error_code missing;
        // Write rights are put back after the read-only case. The error_code keeps a folder
        // removed by the first case from throwing.
        fs::permissions(store, fs::perms::owner_all, fs::perm_options::add, missing);
        fs::remove(file);
        fs::remove_all(root_ / "home/.config");
    }
}

// A user-dirs.dirs that is no regular file of the user's is passed over, never waited on or
// followed: the desktop is the home's Desktop.
TEST_F(PlatformRegistry, UserDirsThatIsNoFileIsPassedOverWithoutWaiting) {
    const std::string home = (root_ / "home").string(), dirs = home + "/.config/user-dirs.dirs";
    // A link in user-dirs.dirs' place points at this file; following it would give the desktop
    // $HOME/Schreibtisch.
    WriteFileBytes(root_ / "named", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(0, mkfifo(dirs.c_str(), 0600)); }},
        {"a link", [&] { fs::create_symlink(root_ / "named", dirs); }},
        {"a folder", [&] { fs::create_directory(dirs); }},
    };
    // .config is rebuilt for each case, so each plant is the only thing at user-dirs.dirs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home + "/.config");
        fs::create_directories(home + "/.config");
        c.plant();
        // As with the planted store, opening a FIFO could block: SIGALRM ends a hung child. Exit 0
        // comes only when the desktop is the home's Desktop.
        const pid_t child = fork();
        if (child == 0) {
            alarm(20);
            _exit(Query(HKEY_CURRENT_USER, kShellFolders, "Desktop") == Sz(home + "/Desktop") ? 0
                                                                                              : 1);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "hung or followed: " << status;
    }
}

// Root's places below its home pass root's rule at every step, user-dirs.dirs included: another
// account that planted its .config, or its user-dirs.dirs, where root's HOME or configuration
// folder lets it (a sticky folder open to all) steers neither root's desktop nor its store.
TEST_F(PlatformRegistry, RootsPlacesBelowItsHomeAreNoOtherAccounts) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's, the plants another's";
    // open is a folder anyone may write, with the sticky bit set; home is root's HOME; own is the
    // home the account table gives uid 0.
    const fs::path open = root_ / "open", home = root_ / "home", own = root_ / "own";
    fs::create_directories(open);
    ASSERT_EQ(0, chmod(open.c_str(), 01777));
    // Lets the other account reach open through root_.
    ASSERT_EQ(0, chmod(root_.c_str(), 0755));
    // The planted user-dirs.dirs names this folder as the desktop. It must stay empty, so root
    // neither takes it nor makes anything in it.
    fs::create_directories(root_ / "roots");  // a folder of root's a planted file names
    fs::create_directories(own);
    // Case one expects its desktop and store in own, the home given here for uid 0.
    const AccountHomes accounts({{0, own.string()}});
    // Without RIV_REGISTRY_DIR, the store follows the configuration folder, so the plants could
    // steer it.
    sandbox_.Unsetenv("RIV_REGISTRY_DIR");
    const std::string named = "XDG_DESKTOP_DIR=\"" + (root_ / "roots").string() + "\"\n";
    // user-dirs.dirs and its folder .config, made as nobody in folder.
    const auto plant = [&](const fs::path& folder) {
        return AsNobody([&] {
            if (mkdir((folder / ".config").c_str(), 0755) != 0) return 1;
            WriteFileBytes(folder / ".config/user-dirs.dirs", named);
            return 0;
        });
    };
    const struct {
        const char* what;
        std::function<void()> setUp;
        fs::path desktop;
        fs::path store;  // "": no store may be kept
    } cases[] = {
        {"HOME a sticky folder open to all",
         [&] {
             ASSERT_EQ(0, plant(open));
             sandbox_.Setenv("HOME", open.string());
         },
         own / "Desktop", own / ".config/rivareda/registry/current_user.reg"},
        {"the configuration folder made by nobody in a sticky folder",
         [&] {
             fs::create_directory(open / "cfg");
             ASSERT_EQ(0, chown((open / "cfg").c_str(), kNobody, kNobody));
             ASSERT_EQ(0, plant(open / "cfg"));
             sandbox_.Setenv("XDG_CONFIG_HOME", (open / "cfg/.config").string());
         },
         home / "Desktop", home / ".config/rivareda/registry/current_user.reg"},
        {"the home's .config nobody's",
         [&] {
             fs::create_directories(home);
             ASSERT_EQ(0, chown(home.c_str(), kNobody, kNobody));
             ASSERT_EQ(0, plant(home));
             ASSERT_EQ(0, chown(home.c_str(), 0, 0));
         },
         home / "Desktop", ""},
        {"user-dirs.dirs nobody's",
         [&] {
             fs::create_directories(home / ".config");
             WriteFileBytes(home / ".config/user-dirs.dirs", named);
             ASSERT_EQ(0, chown((home / ".config/user-dirs.dirs").c_str(), kNobody, kNobody));
         },
         home / "Desktop", home / ".config/rivareda/registry/current_user.reg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes what earlier cases made. HOME and XDG_CONFIG_HOME are reset before each setUp.
        for (const fs::path& made : {open / ".config", open / "cfg", home, own / ".config"})
            fs::remove_all(made);
        fs::create_directories(home);
        sandbox_.Setenv("HOME", home.string());
        sandbox_.Unsetenv("XDG_CONFIG_HOME");
        c.setUp();
        // Snapshot of the open folder, compared after the calls: root must neither change nor add
        // anything there.
        const auto before = RecordTree(open.string());
        EXPECT_EQ(Sz(c.desktop.string()), Query(HKEY_CURRENT_USER, kShellFolders, "Desktop"));
        // A case with no store path expects the write to be denied; otherwise the store must
        // appear at its path.
        EXPECT_EQ(c.store.empty() ? ERROR_ACCESS_DENIED : ERROR_SUCCESS,
                  SetText(HKEY_CURRENT_USER, "v", "x"));
        if (!c.store.empty()) {
            EXPECT_TRUE(fs::is_regular_file(c.store));
        }
        EXPECT_EQ(before, RecordTree(open.string())) << "root changed what nobody planted";
        EXPECT_TRUE(fs::is_empty(root_ / "roots"));
    }
}

// Root keeps no store in a folder another account owns, whatever RIV_REGISTRY_DIR says.
TEST_F(PlatformRegistry, RootKeepsNoStoreInAnotherAccountsFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's";
    const std::string theirs = NobodysFolder(root_);
    // Even with RIV_REGISTRY_DIR naming that folder, the write fails and the folder stays empty.
    sandbox_.Setenv("RIV_REGISTRY_DIR", theirs);
    EXPECT_NE(ERROR_SUCCESS, SetText(HKEY_CURRENT_USER, "v", "x"));
    EXPECT_TRUE(fs::is_empty(theirs));
}

// The store's folder swapped for a link after it was reached, while a helper is held where it
// opens the lock: root's lock and store stay in the folder it reached, none is made where the
// link points.
TEST_F(PlatformRegistry, StoreFolderSwappedBeforeTheLockLeadsRootNowhereElse) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a user's own links on the way are followed";
    const fs::path store = root_ / "store", moved = root_ / "moved", outside = root_ / "outside";
    fs::create_directories(outside);
    const std::string lock = StoreFile() + ".lock";
    // The helper is started with this preload and the lock's name. As the checks below rely on, it
    // makes lock.held when it reaches the lock and waits until lock.go exists.
    sandbox_.Setenv("LD_PRELOAD", RIV_HOLD_PRELOAD);
    sandbox_.Setenv("RIV_TEST_HOLD", "current_user.reg.lock");
    // Keeps any ASAN_OPTIONS already set and turns off the sanitizer's check that its runtime
    // loads first, which a library in LD_PRELOAD would trip.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    sandbox_.Setenv("ASAN_OPTIONS",
                    std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0");
    const pid_t child = fork();
    // A pending alarm survives execl, so a helper stuck for 60 seconds dies. _exit(127) runs only
    // if execl fails.
    if (child == 0) {
        alarm(60);
        execl(RIV_PROCESS_HELPER, RIV_PROCESS_HELPER, "set-value", "v", "x", (char*)nullptr);
        _exit(127);
    }
    // Polls up to 2000 times, 10 ms apart, which is about 20 seconds, for the helper to reach the
    // lock.
    for (int waited = 0; waited < 2000 && !fs::exists(lock + ".held"); ++waited) usleep(10000);
    ASSERT_TRUE(fs::exists(lock + ".held")) << "the helper never reached the lock";
    // After the helper has reached the folder, the real folder is moved away and replaced by a
    // link to outside.
    fs::rename(store, moved);
    fs::create_directory_symlink(outside, store);
    WriteFileBytes(lock + ".go", "");  // through the link: the helper looks for it there
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(fs::exists(outside / "current_user.reg.lock")) << "root made its lock there";
    EXPECT_FALSE(fs::exists(outside / "current_user.reg")) << "root wrote its store there";
    // The store ends up in the moved folder, the one the helper had reached.
    EXPECT_TRUE(fs::is_regular_file(moved / "current_user.reg"));
}

TEST_F(PlatformRegistry, TwoProcessesWritingAtOnceKeepEveryValue) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Shared");
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    // 150 values per process, 300 in all.
    const int kValues = 150;
    // Each process opens its own handle. SetText is called before the && so that every value is
    // still written after a failure; ok only records whether any write failed.
    auto writeValues = [&](const char* prefix) {
        HKEY shared;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_WRITE, &shared) !=
            ERROR_SUCCESS)
            return false;
        bool ok = true;
        for (int i = 0; i < kValues; ++i)
            ok = SetText(shared, (prefix + std::to_string(i)).c_str(), prefix) == ERROR_SUCCESS &&
                 ok;
        return RegCloseKey(shared) == ERROR_SUCCESS && ok;
    };
    // Child and parent write to the same store at the same time. Afterwards every one of the 300
    // values must be present, so no write drops another's.
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) _exit(writeValues("child") ? 0 : 1);
    const bool parentOk = writeValues("parent");
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(parentOk);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (const char* prefix : {"child", "parent"})
        for (int i = 0; i < kValues; ++i)
            EXPECT_EQ(Sz(prefix), Query(HKEY_CURRENT_USER, "Software\\Shared",
                                        (prefix + std::to_string(i)).c_str()));
}

// The files in the store folder that look like temporary store files: hidden, the store's name,
// ".riv-temp-" and six characters.
std::vector<std::string> Temporaries(const fs::path& folder) {
    // Lists the entries in folder whose names have the temporary form. The test below relies on
    // the list catching the other root's temporaries as well.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) {
        const std::string name = item.path().filename().string();
        const size_t marker = name.rfind(".riv-temp-");
        // ".riv-temp-" is 10 characters, plus 6 makes 16. For ".current_user.reg.riv-temp-Ab12Cd",
        // the marker is at 17 and the name is 33 long, so 33 - 17 = 16. The check does not look at
        // which characters the six are.
        if (name[0] == '.' && marker != std::string::npos && name.size() - marker == 16)
            names.push_back(name);
    }
    // Sorted so the comparison with the expected list does not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

// Writers killed while they write their temporary file, by the kernel at the file size limit or
// by SIGKILL while stopped there, leave it behind; the next writer, killed or not, removes those
// of its root under the lock, and the store keeps its last whole state.
TEST_F(PlatformRegistry, NextWriterRemovesTheTemporaryFilesOfKilledWriters) {
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Product");
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "Kept", "before"));
    // 100000 bytes, far above the 4096-byte file size limit, so writing the temporary file always
    // goes past the limit.
    const std::string large(100000, 'x');
    const fs::path store = root_ / "store";
    // Four killed writers, two of each kind. Each writer after the first removes the temporary
    // left by the one before, even though it is killed itself, so exactly one is left each time.
    for (const int signal : {SIGXFSZ, SIGKILL, SIGXFSZ, SIGKILL}) {
        const pid_t child = fork();
        ASSERT_NE(-1, child);
        if (child == 0) {
            // Files are limited to 4096 bytes. The core limit is 0 because SIGXFSZ's default
            // action also dumps core.
            const struct rlimit size = {4096, 4096}, noCore = {0, 0};
            if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_FSIZE, &size) != 0)
                _exit(10);
            if (signal == SIGKILL)
                std::signal(SIGXFSZ, [](int) { raise(SIGSTOP); });  // wait there to be killed
            SetText(key, "Large", large);
            // Reached only if the write never passed the limit; the signal check below then fails.
            _exit(11);
        }
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, WUNTRACED));
        if (signal == SIGKILL) {
            ASSERT_TRUE(WIFSTOPPED(status)) << status;
            ASSERT_EQ(0, kill(child, SIGKILL));
            ASSERT_EQ(child, waitpid(child, &status, 0));
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(1u, Temporaries(store).size());  // the last killed writer's alone
    }
    // Not the current user's temporaries: the other root's, names of another form, and the
    // copies users and administrators keep beside the store.
    const std::vector<std::string> others = {".local_machine.reg.riv-temp-Ab12Cd",
                                             ".current_user.reg.riv-temp-Ab12C-",
                                             "current_user.reg.backup",
                                             "current_user.reg.ORIG01",
                                             "current_user.reg.2024v1",
                                             "local_machine.reg.Ab12Cd"};
    for (const std::string& name : others) std::ofstream((store / name).string()) << "not ours";

    // A write that succeeds removes only the last killed writer's temporary, leaving the two
    // planted hidden names.
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "After", "x"));
    EXPECT_EQ((std::vector<std::string>{".current_user.reg.riv-temp-Ab12C-",
                                        ".local_machine.reg.riv-temp-Ab12Cd"}),
              Temporaries(store));
    for (const std::string& name : others) EXPECT_EQ("not ours", ReadFileBytes(store / name));
    // The value from before the killed writers is intact, and none of their Large writes was
    // committed.
    EXPECT_EQ(Sz("before"), Query(HKEY_CURRENT_USER, "Software\\Product", "Kept"));
    EXPECT_EQ("error 2", Query(HKEY_CURRENT_USER, "Software\\Product", "Large"));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
}

// The machine's store folders serve every user whatever the umask; the user's stay private.
TEST_F(PlatformRegistry, StoreFoldersHaveTheirRootsModesWhateverTheUmask) {
    const struct {
        HKEY root;
        const char* folder;
        mode_t umask, mode;
    } cases[] = {{HKEY_LOCAL_MACHINE, "machine", 077, 0755}, {HKEY_CURRENT_USER, "user", 0, 0700}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        // The store is two levels below root_, so the create makes both folders, and both are
        // checked.
        sandbox_.Setenv("RIV_REGISTRY_DIR", (root_ / c.folder / "registry").string());
        // umask returns the previous mask, which is restored right after the create.
        const mode_t mask = umask(c.umask);
        HKEY key = Create(c.root, "Software\\Product");
        umask(mask);
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        for (const fs::path& folder : {root_ / c.folder, root_ / c.folder / "registry"})
            EXPECT_EQ(fs::perms(c.mode), fs::status(folder).permissions()) << folder;
    }
}

TEST_F(PlatformRegistry, MachineStoreIsReadableButNotWritableWithoutRights) {
    HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Product");
    ASSERT_EQ(ERROR_SUCCESS, SetText(key, "InstallDir", "/opt/Product/"));
    ASSERT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    const fs::path store = root_ / "store";
    // Lets group and others reach root_. The store folder is then made read and search only for
    // everyone.
    fs::permissions(root_, fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
    fs::permissions(store, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec);
    // Read, never written, by an ordinary user.
    const int answer = AsOrdinaryUser([this] {
        HKEY opened = nullptr;
        if (Query(HKEY_LOCAL_MACHINE, "Software\\Product", "InstallDir") != Sz("/opt/Product/"))
            return 11;
        // Opening an existing key for writing is refused as well, not only creating a new one.
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Product", 0, nullptr, 0, KEY_WRITE,
                            nullptr, &opened, nullptr) != ERROR_ACCESS_DENIED)
            return 12;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Product", 0, KEY_SET_VALUE, &opened) !=
            ERROR_ACCESS_DENIED)
            return 13;
        if (SetText(HKEY_LOCAL_MACHINE, "v", "x") != ERROR_ACCESS_DENIED) return 14;
        if (RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Product") != ERROR_ACCESS_DENIED)
            return 15;
        return 0;
    });
    EXPECT_EQ(0, answer) << "the first check that failed (-1: no ordinary user)";
}

TEST_F(PlatformRegistry, WindowsOwnValuesAreAnsweredUntilTheStoreHoldsThem) {
    const std::string home = (root_ / "home").string();
    fs::create_directories(root_ / "home/.config");
    // The line starting with # is skipped, and the desktop becomes $HOME/Schreibtisch.
    std::ofstream(root_ / "home/.config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\n"
        << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
    sandbox_.Setenv("XDG_DATA_HOME", root_.string() + "/data");
    // ProgramFilesDir depends on whether the tests run as root.
    const std::string programFiles = geteuid() == 0 ? "/opt" : home + "/Games";
    struct Case {
        HKEY root;
        const char* key;
        const char* name;
        std::string expected;
    };
    const Case cases[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
         programFiles},
        {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", "/"},
        {HKEY_CURRENT_USER, kShellFolders, "Desktop", home + "/Schreibtisch"},
        {HKEY_CURRENT_USER, kShellFolders, "Programs", root_.string() + "/data/applications"},
        {HKEY_CURRENT_USER, kShellFolders, "Local Settings", home + "/.cache"},
        {HKEY_LOCAL_MACHINE, kShellFolders, "Common Desktop", TestAllUsersApplications()},
        {HKEY_LOCAL_MACHINE, kShellFolders, "Common Programs", TestAllUsersApplications()},
        {HKEY_CLASSES_ROOT, "http\\shell\\open\\command", "", "xdg-open \"%1\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sz(c.expected), Query(c.root, c.key, c.name));
    }
    // Common Desktop is answered only under HKEY_LOCAL_MACHINE.
    EXPECT_EQ("error 2", Query(HKEY_CURRENT_USER, kShellFolders, "Common Desktop"));
    // Answering these built-in values makes no store file.
    EXPECT_FALSE(fs::exists(StoreFile()));
    // Asking makes nothing: a check that reads where it would write leaves no trace.
    for (const char* folder : {"home/Schreibtisch", "data/applications", "home/.cache"})
        EXPECT_FALSE(fs::exists(root_ / folder)) << folder;

    // A stored value wins; deleting it brings Windows' answer back. Windows' own keys and
    // values cannot be deleted.
    HKEY key = Create(HKEY_CURRENT_USER, kShellFolders);
    EXPECT_EQ(ERROR_SUCCESS, SetText(key, "Desktop", "/elsewhere"));
    EXPECT_EQ(Sz("/elsewhere"), Query(HKEY_CURRENT_USER, kShellFolders, "desktop"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "Desktop"));
    // Once the stored value is gone, only the built-in answer is left, and that cannot be deleted.
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(key, "Desktop"));
    EXPECT_EQ(Sz(home + "/Schreibtisch"), Query(HKEY_CURRENT_USER, kShellFolders, "Desktop"));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, kShellFolders));

    // A folder in another script answers with its escapes; one that is no UTF-8 answers nothing.
    sandbox_.Setenv("XDG_CACHE_HOME", root_.string() + "/\xE6\x97\xA5");
    // The answer comes back as the escaped bytes expected here, and asking does not make the
    // folder.
    EXPECT_EQ(Sz(root_.string() + "/\x81\xB6\xB5\xBE\xB5"),
              Query(HKEY_CURRENT_USER, kShellFolders, "Local Settings"));
    EXPECT_FALSE(fs::exists(root_ / "\xE6\x97\xA5"));
    // \xFF is not valid UTF-8, so no Local Settings is answered at all.
    sandbox_.Setenv("XDG_CACHE_HOME", root_.string() + "/\xFF");
    EXPECT_EQ("error 2", Query(HKEY_CURRENT_USER, kShellFolders, "Local Settings"));
}

// Run as root with another account's HOME and XDG variables (sudo -E), the user's store and shell
// folders are root's own, from the password database: nothing in the other home is made or
// changed, whether its account owns it or root does (as a chroot requires), a missing home is
// not made, and no desktop folder that a user-dirs.dirs there names is taken.
TEST_F(PlatformRegistry, AnotherAccountsHomeIsNeverWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: gives homes to other accounts";
    // Makes .local/share, ignoring errors, then .config, which must be new: the lambda returns 1
    // if it already exists or cannot be made. It then writes a user-dirs.dirs that names
    // $HOME/Schreibtisch.
    const auto plantDirs = [](const fs::path& home) {
        std::error_code error;
        fs::create_directories(home / ".local/share", error);
        if (!fs::create_directory(home / ".config", error)) return 1;
        std::ofstream(home / ".config/user-dirs.dirs")
            << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
        return 0;
    };
    const fs::path others = root_ / "others";
    fs::create_directory(others);
    const std::string nobodys = NobodysFolder(others, [&] { return plantDirs(others / "theirs"); });
    const std::string chrooted = (others / "chrooted").string();
    const std::string missing = (others / "missing").string();
    fs::create_directory(chrooted);  // root's, 0755
    ASSERT_EQ(0, plantDirs(chrooted));
    const std::string own = (root_ / "own").string();
    fs::create_directory(own);
    // The current uid is given own. The three other homes go to kNobody and two further uids; the
    // missing home must never be made.
    const AccountHomes accounts(
        {{geteuid(), own}, {kNobody, nobodys}, {4321, chrooted}, {4322, missing}});
    sandbox_.Unsetenv("RIV_REGISTRY_DIR");

    // For each foreign home, HOME and every XDG variable point into it, some with extra /./ or //
    // in the path.
    for (const std::string& theirs : {nobodys, chrooted, missing}) {
        SCOPED_TRACE(theirs);
        sandbox_.Setenv("HOME", theirs);
        sandbox_.Setenv("XDG_CONFIG_HOME", theirs + "/.config");
        sandbox_.Setenv("XDG_DATA_HOME", theirs + "/./.local/share");  // spelled otherwise
        sandbox_.Setenv("XDG_CACHE_HOME", theirs + "//.cache");        // missing: theirs decides
        // Snapshot of all the other homes, compared after the calls: nothing there may change.
        const auto before = RecordTree(others.string());

        HKEY key = Create(HKEY_CURRENT_USER, "Software\\RivaredaPlacesTest");
        EXPECT_EQ(ERROR_SUCCESS, SetText(key, "Kept", "x"));
        EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
        EXPECT_EQ(Sz("x"), Query(HKEY_CURRENT_USER, "Software\\RivaredaPlacesTest", "Kept"));
        // The store lands below own, from the account table, not below HOME.
        EXPECT_TRUE(fs::is_regular_file(own + "/.config/rivareda/registry/current_user.reg"));
        EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\RivaredaPlacesTest"));
        for (const char* name : {"Desktop", "Programs", "Local Settings"}) {
            SCOPED_TRACE(name);
            const std::string answer = Query(HKEY_CURRENT_USER, kShellFolders, name);
            // find returning 0 means the answer starts with own/.
            EXPECT_EQ(0u, answer.find(own + "/")) << answer;
        }
        EXPECT_EQ(before, RecordTree(others.string()));
    }

    // The user's own user-dirs.dirs naming a desktop in the other home is passed over too.
    const std::string home = (root_ / "home").string();
    sandbox_.Setenv("HOME", home);
    sandbox_.Unsetenv("XDG_CONFIG_HOME");
    fs::create_directories(home + "/.config");
    // The user's own user-dirs.dirs names a desktop inside a foreign home. The answer falls back
    // to the home's Desktop, and nothing in the other homes changes.
    for (const std::string& theirs : {nobodys, chrooted}) {
        SCOPED_TRACE(theirs);
        const auto before = RecordTree(others.string());
        std::ofstream(home + "/.config/user-dirs.dirs")
            << "XDG_DESKTOP_DIR=\"" << theirs << "/Schreibtisch\"\n";
        EXPECT_EQ(Sz(home + "/Desktop"), Query(HKEY_CURRENT_USER, kShellFolders, "Desktop"));
        EXPECT_EQ(before, RecordTree(others.string()));
    }
}

// A user other than root whose HOME is a shared folder it may write but does not own (a service
// account's home, root's and the account's group's) keeps its lock, store and shell folders
// there: the kernel decides what it may make, and the password database's missing home is
// never named instead.
TEST_F(PlatformRegistry, AHomeTheUserMayWriteServes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: gives a shared home to another user";
    const fs::path shared = root_ / "shared";
    fs::create_directory(shared);
    // Owned by root with group kNobody and mode 0775, so the group may write here but does not own
    // the folder.
    ASSERT_EQ(0, chown(shared.c_str(), 0, kNobody));
    fs::permissions(shared, fs::perms(0775));
    fs::permissions(root_, fs::perms::others_exec, fs::perm_options::add);
    // The account table gives kNobody a home that does not exist; it must never be made.
    const AccountHomes accounts({{kNobody, (root_ / "nonexistent").string()}});
    sandbox_.Unsetenv("RIV_REGISTRY_DIR");
    sandbox_.Setenv("HOME", shared.string());
    const int answer = AsNobody([&] {
        // With ERROR_SUCCESS as the last error, the mutex was newly created rather than found; its
        // lock file is expected below HOME's .cache.
        HANDLE mutex = CreateMutexA(nullptr, TRUE, "Shared.Mutex");
        if (mutex == nullptr || GetLastError() != ERROR_SUCCESS) return 1;
        if (!fs::is_regular_file(shared / ".cache/rivareda/locks/Shared.Mutex")) return 2;
        if (Query(HKEY_CURRENT_USER, kShellFolders, "Desktop") != Sz(shared.string() + "/Desktop"))
            return 3;
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return 4;
        RegCloseKey(key);
        return fs::is_regular_file(shared / ".config/rivareda/registry/current_user.reg") ? 0 : 5;
    });
    EXPECT_EQ(0, answer)
        << "1: no lock, 2: not in the home, 3: another desktop, 4: no store, 5: store elsewhere";
    EXPECT_FALSE(fs::exists(root_ / "nonexistent"));
}

TEST_F(PlatformRegistry, ClassesRootPrefersTheUsersClasses) {
    // A class that is not among the user's classes is written to the machine's Software\Classes,
    // as the query below reads.
    HKEY key = Create(HKEY_CLASSES_ROOT, "riv.machine");
    EXPECT_EQ(ERROR_SUCCESS, SetText(key, "", "machine"));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(Sz("machine"), Query(HKEY_LOCAL_MACHINE, "Software\\Classes\\riv.machine", ""));

    // The user's own class for http overrides the built-in xdg-open answer; a nullptr name asks
    // for the default value.
    key = Create(HKEY_CURRENT_USER, "Software\\Classes\\http\\shell\\open\\command");
    EXPECT_EQ(ERROR_SUCCESS, SetText(key, "", "browser \"%1\""));
    EXPECT_EQ(ERROR_SUCCESS, RegCloseKey(key));
    EXPECT_EQ(Sz("browser \"%1\""),
              Query(HKEY_CLASSES_ROOT, "http\\shell\\open\\command", nullptr));
}

}  // namespace
