// The installation engine on archives packed by the build tool's library from a small client
// made here, installed into temporary folders with the registry store, the home folder and the
// all-users shell folders inside a sandbox.
#include "main/u_setupRessource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/s_file.h"
#include "desktop_entry_check.h"
#include "file_bytes.h"
#include "main/u_setupFile.h"
#include "main/u_setupLanguage.h"
#include "platform/win32.h"
#include "registry_sandbox.h"
#include "system/s_crc32.h"
#include "system/s_registry.h"
#include "temp_folder.h"
#include "tester_manifest.h"
#include "tools/setupArchiveBuilder.h"

namespace {

namespace fs = std::filesystem;

const char kProductKey[] = "Software\\Tester";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tester";
const char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Bytes that look like data, not like text or a run of one byte.
std::string Noise(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>((seed >> 16) % 7 == 0 ? seed >> 8 : 'a' + (seed >> 20) % 6);
    }
    return bytes;
}

// bytes followed by four bytes that bring the CRC-32 of the whole to 0: the register is run
// backwards from the final value to the one the four bytes must meet.
std::string WithZeroCrc(const std::string& bytes) {
    uint32_t reg = 0xFFFFFFFFu;  // the register before the final complement, for a CRC-32 of 0
    for (int bit = 0; bit < 32; ++bit) reg = (reg & 0x80000000u) ? ((reg ^ 0xEDB88320u) << 1) | 1 : reg << 1;
    const uint32_t before = ~g_crc32.Compute(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<uint32_t>(bytes.size()), true);
    const uint32_t tail = before ^ reg;
    std::string result = bytes;
    for (int i = 0; i < 4; ++i) result += static_cast<char>(tail >> (8 * i));
    return result;
}

// The file holds exactly bytes (reported by size and first difference, not byte by byte).
void ExpectBytes(const std::string& bytes, const std::string& path) {
    const std::string read = ReadFileBytes(path);
    EXPECT_EQ(bytes.size(), read.size()) << path;
    const auto differ = std::mismatch(bytes.begin(), bytes.end(), read.begin(), read.end());
    EXPECT_TRUE(differ.first == bytes.end() && differ.second == read.end())
        << path << " differs at " << (differ.first - bytes.begin());
}

struct ClientFile {
    std::string name;  // in the archive: Windows-1252, '\\'
    std::string path;  // below the client and install folders: UTF-8, '/'
    std::string bytes;
    uint32_t accessTime, modifyTime;
    bool executable;
};

struct ProgressCall {
    uint64_t done, total;
    std::string line;
    bool operator==(const ProgressCall& o) const { return done == o.done && total == o.total && line == o.line; }
};

std::ostream& operator<<(std::ostream& out, const ProgressCall& call) {
    return out << "(" << call.done << ", " << call.total << ", \"" << call.line << "\")";
}

class ProgressRecorder : public SetupProgress {
public:
    void ShowProgress(uint64_t done, uint64_t total, const char* format, ...) override {
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        calls.push_back({done, total, line});
    }
    std::vector<ProgressCall> calls;
};

// What one installation was asked.
struct Choice {
    uint32_t allUsers;
    const char* group;
    bool desktopIcon;
};

class SetupInstallTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_setupLanguage == nullptr) g_setupLanguage = new SetupLanguage();
        g_setupLanguage->SetLanguage(0);
        m_previousBox = SetMessageBoxHandler([this](HWND, LPCSTR text, LPCSTR caption, UINT) {
            m_boxes.push_back(std::string(caption) + ": " + text);
            return IDOK;
        });
        g_setupProgress = &m_progress;
        m_commonDesktop = (m_registry.Root() / "common" / "Desktop").string();
        m_commonPrograms = (m_registry.Root() / "common" / "Programs").string();
        UseSandboxFolders(m_registry);

        const std::string script = "#!/bin/sh\necho ";
        m_files = {
            {"bin\\config.sh", "bin/config.sh", script + "config\n", 1000000000u, 1000000001u, true},
            {"bin\\run.sh", "bin/run.sh", script + "run\n", 1000000100u, 1200000000u, true},
            {"bin\\tool", "bin/tool", std::string("\x7F" "ELF\x02\x01\x01", 7) + Noise(5000, 1), 1100000000u,
             1100000000u, true},
            {"bin\\uninstall.sh", "bin/uninstall.sh", script + "uninstall\n", 1000000200u, 1000000300u, true},
            {"data\\empty.dat", "data/empty.dat", "", 1300000000u, 1300000001u, false},
            {"data\\maps\\gr\xFCntal.map", "data/maps/gr\xC3\xBCntal.map", Noise(70000, 2), 86400u, 4000000000u, false},
            {"data\\maps\\sea.map", "data/maps/sea.map", std::string(3000, '~') + Noise(300000, 3), 1500000000u,
             1400000000u, false},
            {"data\\notes.txt", "data/notes.txt", "#not a script\n", 1600000000u, 1600000000u, false},
            {"liesmich.txt", "liesmich.txt", "Lies mich.\r\n", 1600000000u, 1500000000u, false},
            {"readme.txt", "readme.txt", "Read me.\r\n", 1600000000u, 1500000000u, false},
        };
        m_folders = {"bin", "data", "data\\maps"};

        m_manifest = TesterManifest(m_client.Str(), {0, 0, 1, 1500, 7, 0, 0}, "Tester", {"Terms of use"},
                                    {"Nutzungsbedingungen"});
        m_folder = m_target.Str() + "/Tester/";
        fs::create_directories(m_folder);
    }

    void TearDown() override {
        m_archive.Release();
        g_setupProgress = nullptr;
        g_setupLanguage->SetLanguage(0);
        SetMessageBoxHandler(m_previousBox);
    }

    // The home folder of sandbox and empty all-users shell folders, which would be system
    // folders: here they lie in the fixture's sandbox.
    void UseSandboxFolders(const RegistrySandbox& sandbox) {
        m_home = (sandbox.Root() / "home").string();
        for (const std::string& folder : {m_commonDesktop, m_commonPrograms}) {
            fs::remove_all(folder);
            fs::create_directories(folder);
        }
        ASSERT_TRUE(g_registry.CreateKey(HKEY_LOCAL_MACHINE, kShellFolders));
        ASSERT_TRUE(g_registry.SetString(HKEY_LOCAL_MACHINE, kShellFolders, "Common Desktop", m_commonDesktop.c_str()));
        ASSERT_TRUE(
            g_registry.SetString(HKEY_LOCAL_MACHINE, kShellFolders, "Common Programs", m_commonPrograms.c_str()));
    }

    // Packs the client files and loads the archive from a heap block of exactly its size.
    void Load() {
        for (const ClientFile& file : m_files) {
            const std::string path = m_client / file.path;
            WriteFileBytes(path, file.bytes);
            const struct utimbuf times = {static_cast<time_t>(file.accessTime), static_cast<time_t>(file.modifyTime)};
            ASSERT_EQ(0, utime(path.c_str(), &times)) << path;
        }
        std::vector<uint8_t> archive;
        std::vector<std::string> inputs;
        std::string error;
        ASSERT_TRUE(BuildSetupArchive(m_manifest, 1, nullptr, &archive, &inputs, &error)) << error;
        if (m_patch) m_patch(&archive);
        m_bytes.reset(new uint8_t[archive.size()]);
        std::copy(archive.begin(), archive.end(), m_bytes.get());
        const uint32_t size = static_cast<uint32_t>(archive.size());
        ASSERT_TRUE(m_archive.InitFromMemory(m_bytes.get(), size, g_crc32.Compute(m_bytes.get(), size, true)));
    }

    bool Install(const Choice& choice) {
        return m_archive.Install(m_folder.c_str(), choice.allUsers, choice.group, choice.desktopIcon);
    }

    std::map<std::string, std::string> ReadOptions() {
        std::map<std::string, std::string> values;
        std::ifstream in(m_folder + "config.ini", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t equals = line.find('=');
            if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
        }
        return values;
    }

    std::string RegistryText(HKEY root, const char* key, const char* name) {
        char value[256];
        return g_registry.GetString(root, key, name, value, sizeof value) ? value : "(none)";
    }

    // The desktop entries of a folder, by file name.
    static std::vector<std::string> EntriesIn(const std::string& folder) {
        std::vector<std::string> names;
        if (!fs::is_directory(folder)) return names;
        for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every named entry exists in folder, passes desktop-file-validate and starts its target.
    void ExpectLinks(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& links) {
        std::vector<std::string> expected;
        for (const auto& link : links) expected.push_back(link.first + ".desktop");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(expected, EntriesIn(folder)) << folder;
        for (const auto& link : links) {
            const std::string path = folder + "/" + link.first + ".desktop";
            EXPECT_EQ("status 0\n", ValidateDesktopEntry(path)) << path;
            const std::string entry = ReadFileBytes(path);
            EXPECT_NE(std::string::npos, entry.find("Name=" + link.first + "\n")) << entry;
            EXPECT_NE(std::string::npos, entry.find(m_folder + link.second)) << entry;
        }
    }

    void ExpectBox(const std::string& text) {
        EXPECT_EQ(std::vector<std::string>{"Error!: " + text}, m_boxes);
        m_boxes.clear();
    }

    RegistrySandbox m_registry;
    TempFolder m_client;
    TempFolder m_target;
    std::string m_folder;  // the install folder, with its separator
    std::string m_home, m_commonDesktop, m_commonPrograms;
    std::vector<ClientFile> m_files;
    std::vector<std::string> m_folders;
    SetupManifest m_manifest;
    SetupRessource m_archive{};
    std::unique_ptr<uint8_t[]> m_bytes;
    std::function<void(std::vector<uint8_t>*)> m_patch;  // changes the archive Load makes
    ProgressRecorder m_progress;
    std::vector<std::string> m_boxes;
    MessageBoxHandler m_previousBox;
};

TEST_F(SetupInstallTest, FilesArriveWithTheirBytesTimesAndModes) {
    Load();
    const mode_t mask = umask(0022);  // the modes below are 0755 and 0644 less this umask
    const bool installed = Install({0, "", false});
    umask(mask);
    ASSERT_TRUE(installed);
    EXPECT_TRUE(m_archive.IsInstalled());
    EXPECT_TRUE(m_boxes.empty());

    for (const char* folder : {"bin", "data", "data/maps"}) EXPECT_TRUE(fs::is_directory(m_folder + folder));
    for (const ClientFile& file : m_files) {
        SCOPED_TRACE(file.path);
        const std::string path = m_folder + file.path;
        struct stat info;  // before the bytes are read, which moves the access time
        ASSERT_EQ(0, stat(path.c_str(), &info));
        EXPECT_EQ(file.accessTime, static_cast<uint32_t>(info.st_atime));
        EXPECT_EQ(file.modifyTime, static_cast<uint32_t>(info.st_mtime));
        EXPECT_EQ(file.executable ? 0755u : 0644u, info.st_mode & 07777u);
        ExpectBytes(file.bytes, path);
    }
    // The umlaut arrives as UTF-8, and nothing else lies beside the files.
    EXPECT_EQ((std::vector<std::string>{"gr\xC3\xBCntal.map", "sea.map"}), EntriesIn(m_folder + "data/maps"));
    EXPECT_EQ((std::vector<std::string>{"bin", "config.ini", "data", "liesmich.txt", "readme.txt"}),
              EntriesIn(m_folder));
}

// A file whose CRC-32 is 0 is a file like any other.
TEST_F(SetupInstallTest, FileWhoseCrcIsZeroInstalls) {
    const std::string bytes = WithZeroCrc(Noise(1000, 4));
    ASSERT_EQ(0u, g_crc32.Compute(reinterpret_cast<const uint8_t*>(bytes.data()), 1004, true));
    m_files = {{"zero.bin", "zero.bin", bytes, 1000000000u, 1000000000u, false}};
    Load();
    ASSERT_TRUE(Install({0, "", false}));
    ExpectBytes(bytes, m_folder + "zero.bin");
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SetupInstallTest, ProgressFollowsTheStepsWithTheGaugeTotals) {
    for (uint32_t language = 0; language < 2; ++language) {
        SCOPED_TRACE(language);
        g_setupLanguage->SetLanguage(language);
        Load();
        m_progress.calls.clear();
        ASSERT_TRUE(Install({0, "Tester", true}));
        const char* const folderLine = language == 0 ? "Create folder: '" : "Erstelle Verzeichnis: '";
        const char* const fileLine = language == 0 ? "Create file: '" : "Erstelle Datei: '";
        const char* const lastLine =
            language == 0 ? "Create registry entries and symbols." : "Erstelle Registry-Eintr\xE4ge und Symbole.";

        uint64_t total = 0;
        for (const ClientFile& file : m_files) total += file.bytes.size();
        std::vector<ProgressCall> expected;
        // The archive's names separate with '\\'; the lines show '/'.
        const auto shown = [](std::string name) {
            std::replace(name.begin(), name.end(), '\\', '/');
            return name;
        };
        for (const std::string& folder : m_folders) expected.push_back({0, total, folderLine + shown(folder) + "'"});
        uint64_t done = 0;
        for (const ClientFile& file : m_files) {  // in the archive's order: by name
            expected.push_back({done, total, fileLine + shown(file.name) + "'"});
            done += file.bytes.size();
        }
        expected.push_back({total, total, lastLine});
        EXPECT_EQ(expected, m_progress.calls);
    }
}

// The links and the registry values go where the user's choice and the archive send them.
TEST_F(SetupInstallTest, LinksAndRegistryValuesFollowTheChoices) {
    const std::vector<std::pair<std::string, std::string>> english = {
        {"Tester", "bin/run.sh"},
        {"Tester Configuration", "bin/config.sh"},
        {"Tester Information", "readme.txt"},
        {"Tester Uninstall", "bin/uninstall.sh"}};
    const std::vector<std::pair<std::string, std::string>> german = {
        {"Tester", "bin/run.sh"},
        {"Tester Einstellungen", "bin/config.sh"},
        {"Tester Informationen", "liesmich.txt"},
        {"Tester Deinstallation", "bin/uninstall.sh"}};
    const struct {
        const char* what;
        uint32_t language;
        Choice choice;
        uint32_t writeRegistry;
    } cases[] = {
        {"current user", 0, {0, "Tester", true}, 1},
        {"current user, German, a group of two levels", 1, {0, "Games/Tester", true}, 1},
        {"all users", 0, {1, "Tester", true}, 1},
        {"no group, no desktop icon", 0, {0, "", false}, 1},
        {"registry not asked for", 0, {1, "Tester", false}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistrySandbox registry;  // a fresh store and home for each case
        UseSandboxFolders(registry);
        g_setupLanguage->SetLanguage(c.language);
        m_manifest.words[SetupFile::kWriteRegistry] = c.writeRegistry;
        Load();
        ASSERT_TRUE(Install(c.choice));
        EXPECT_TRUE(m_boxes.empty());

        const bool all = c.choice.allUsers != 0;
        const std::string desktop = all ? m_commonDesktop : m_home + "/Desktop";
        const std::string programs = all ? m_commonPrograms : m_home + "/.local/share/applications";
        if (c.choice.desktopIcon)
            ExpectLinks(desktop, {{"Tester", "bin/run.sh"}});
        else
            EXPECT_TRUE(EntriesIn(desktop).empty());
        const std::string group = c.choice.group;
        if (group.empty())
            EXPECT_TRUE(EntriesIn(programs).empty());
        else
            ExpectLinks(programs + "/" + group, c.language == 0 ? english : german);
        EXPECT_TRUE(EntriesIn(all ? m_home + "/Desktop" : m_commonDesktop).empty());

        const HKEY used = all ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const HKEY other = all ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        if (c.writeRegistry != 0) {
            EXPECT_EQ(m_folder, RegistryText(used, kProductKey, "InstallDir"));
            EXPECT_EQ(group, RegistryText(used, kProductKey, "StartMenuGroup"));
            EXPECT_EQ("Tester", RegistryText(used, kUninstallKey, "DisplayName"));
            EXPECT_EQ(m_folder + "bin/uninstall.sh", RegistryText(used, kUninstallKey, "UninstallString"));
        } else {
            EXPECT_EQ("(none)", RegistryText(used, kProductKey, "InstallDir"));
            EXPECT_EQ("(none)", RegistryText(used, kUninstallKey, "DisplayName"));
        }
        EXPECT_EQ("(none)", RegistryText(other, kProductKey, "InstallDir"));
        EXPECT_EQ("(none)", RegistryText(other, kUninstallKey, "UninstallString"));
        m_archive.Release();
    }
}

// config.ini keeps what it held but the language, the personal folder and, for beta and test
// clients, the test-update and debug-level keys.
TEST_F(SetupInstallTest, OptionsFileKeepsItsKeysAndTakesTheArchiveFlags) {
    const struct {
        uint32_t language, beta, test;
        const char* language_, *testUpdate, *logLevel;
    } cases[] = {
        {0, 0, 0, "english", "7", "5"},
        {1, 0, 0, "german", "7", "5"},
        {0, 1, 0, "english", "1", "3"},
        {1, 0, 1, "german", "23", "3"},
        {0, 1, 1, "english", "23", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.beta) + "/" + std::to_string(c.test));
        WriteFileBytes(m_folder + "config.ini",
                   "[MISC]\r\nlanguage=english\r\nlogin=captain\r\npersonal_folder=/old/\r\n"
                   "[VIDEO]\r\nres_width=1234\r\n[DEBUG]\r\nenable_testupdate=7\r\ndebug_loglevel=5\r\n"
                   "my_own_key=kept\r\n");
        g_setupLanguage->SetLanguage(c.language);
        m_manifest.words[SetupFile::kBeta] = c.beta;
        m_manifest.words[SetupFile::kTest] = c.test;
        Load();
        ASSERT_TRUE(Install({0, "", false}));
        std::map<std::string, std::string> options = ReadOptions();
        EXPECT_EQ(c.language_, options["language"]);
        EXPECT_EQ(m_folder, options["personal_folder"]);
        EXPECT_EQ(c.testUpdate, options["enable_testupdate"]);
        EXPECT_EQ(c.logLevel, options["debug_loglevel"]);
        EXPECT_EQ("captain", options["login"]);
        EXPECT_EQ("1234", options["res_width"]);
        EXPECT_EQ("kept", options["my_own_key"]);
        m_archive.Release();
    }
}

// Without folders and files the rest of the installation still happens.
TEST_F(SetupInstallTest, EmptyArchiveStillWritesOptionsLinksAndValues) {
    m_files.clear();
    Load();
    ASSERT_TRUE(Install({0, "Tester", true}));
    EXPECT_TRUE(m_archive.IsInstalled());
    EXPECT_EQ("english", ReadOptions()["language"]);
    EXPECT_EQ((std::vector<std::string>{"Tester.desktop"}), EntriesIn(m_home + "/Desktop"));
    EXPECT_EQ(4u, EntriesIn(m_home + "/.local/share/applications/Tester").size());
    EXPECT_EQ(m_folder, RegistryText(HKEY_CURRENT_USER, kProductKey, "InstallDir"));
    EXPECT_EQ((std::vector<ProgressCall>{{0, 0, "Create registry entries and symbols."}}), m_progress.calls);
}

// Each failing step shows its message with the folder, file or link at fault and ends the
// installation; what was installed before stays.
TEST_F(SetupInstallTest, FailuresShowTheirMessageAndKeepWhatWasDone) {
    const std::string sea = "data/maps/sea.map";
    const struct {
        const char* what;
        bool modeOnly;  // the damage is a file mode
        std::function<void()> damage;
        Choice choice;
        std::string box;   // after "Error!: "; $ stands for the install folder
        const char* last;  // the last file installed, or NULL when none is expected
    } cases[] = {
        {"a folder in a file's place", false, [&]() { fs::create_directories(m_folder + sea); },
         {0, "", false}, "Could not create file: '$data/maps/sea.map'!", "data/maps/gr\xC3\xBCntal.map"},
        {"a stored CRC-32 that the bytes on disk do not have", false,
         [&]() {
             m_patch = [](std::vector<uint8_t>* archive) {
                 const std::string name("data\\maps\\sea.map", 18);  // with its terminator
                 auto at = std::search(archive->begin(), archive->end(), name.begin(), name.end());
                 ASSERT_NE(archive->end(), at);
                 at[name.size() + 4 * SetupFile::kUnpackedCrc] ^= 0x01;
             };
         },
         {0, "", false}, "Could not create file: '$data/maps/sea.map'!", "data/maps/gr\xC3\xBCntal.map"},
        {"a read-only file", true,
         [&]() {
             WriteFileBytes(m_folder + sea, "old");
             chmod((m_folder + sea).c_str(), 0444);
         },
         {0, "", false}, "Could not create file: '$data/maps/sea.map'!", "data/maps/gr\xC3\xBCntal.map"},
        {"install folder missing", false, [&]() { fs::remove_all(m_folder); },
         {0, "", false}, "Could not create folder: '$bin'!", nullptr},
        {"desktop folder is a file", false,
         [&]() {
             WriteFileBytes(m_home + "/file", "x");
             g_registry.CreateKey(HKEY_CURRENT_USER, kShellFolders);
             g_registry.SetString(HKEY_CURRENT_USER, kShellFolders, "Desktop", (m_home + "/file").c_str());
         },
         {0, "", true}, "Could not create link: '" + m_home + "/file/Tester.lnk'!", "readme.txt"},
        {"group folder under a file", false,
         [&]() {
             WriteFileBytes(m_commonPrograms + "/Games", "x");
         },
         {1, "Games/Tester", false}, "Could not create folder: '" + m_commonPrograms + "/Games/Tester'!",
         "readme.txt"},
        {"damaged registry store", false,
         [&]() { WriteFileBytes(m_registry.StoreFile(), "not a registry\n"); },
         {0, "", false}, "Could not update registry information!", "readme.txt"},
        {"no install folder (the last case)", false, [&]() { m_folder.clear(); }, {0, "", false},
         "Could not create folder: ''!", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.modeOnly && geteuid() == 0) continue;  // no file mode stops root
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_patch = nullptr;
        c.damage();
        Load();
        EXPECT_FALSE(Install(c.choice));
        EXPECT_FALSE(m_archive.IsInstalled());
        std::string box = c.box;
        const size_t at = box.find('$');
        if (at != std::string::npos) box.replace(at, 1, m_folder);
        ExpectBox(box);
        for (const ClientFile& file : m_files) {
            if (c.last == nullptr) break;
            ExpectBytes(file.bytes, m_folder + file.path);
            if (file.path == c.last) break;
        }
        m_archive.Release();
    }
}

// A path that would not fit in 255 characters is refused, never shortened into another file.
TEST_F(SetupInstallTest, PathTooLongIsRefusedWithItsStep) {
    // 237 characters: the names of up to 18 characters still fit, the 21 of the umlaut map not.
    const std::string base = m_target.Str() + "/";
    m_folder = base + std::string(236 - base.size(), 'd') + "/";
    ASSERT_EQ(237u, m_folder.size());
    fs::create_directories(m_folder);
    Load();
    EXPECT_FALSE(Install({0, "", false}));
    ExpectBox("Could not create file: '" + (m_folder + "data/maps/gr\xFC" "ntal.map").substr(0, 255) + "'!");
    EXPECT_EQ(4u, EntriesIn(m_folder + "bin").size());
    EXPECT_EQ((std::vector<std::string>{"empty.dat", "maps"}), EntriesIn(m_folder + "data"));
    EXPECT_TRUE(EntriesIn(m_folder + "data/maps").empty());
}

}  // namespace
