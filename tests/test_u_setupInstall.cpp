// The installation engine on archives packed by the build tool's library from a small client
// made here, installed into temporary folders with the registry store, the home folder and the
// all-users shell folders inside a sandbox.
#include "main/u_setupRessource.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/s_file.h"
#include "desktop_entry_check.h"
#include "file_bytes.h"
#include "log_capture.h"
#include "main/u_setupFile.h"
#include "main/u_setupLanguage.h"
#include "platform/win32.h"
#include "registry_sandbox.h"
#include "system/s_crc32.h"
#include "system/s_registry.h"
#include "temp_folder.h"
#include "tester_manifest.h"
#include "tools/setupArchiveBuilder.h"
#include "user_places.h"

namespace {

namespace fs = std::filesystem;

const char kProductKey[] = "Software\\Tester";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tester";
const char kShellFolders[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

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
    for (int bit = 0; bit < 32; ++bit)
        reg = (reg & 0x80000000u) ? ((reg ^ 0xEDB88320u) << 1) | 1 : reg << 1;
    const uint32_t before = ~g_crc32.Compute(reinterpret_cast<const uint8_t*>(bytes.data()),
                                             static_cast<uint32_t>(bytes.size()), true);
    const uint32_t tail = before ^ reg;
    std::string result = bytes;
    for (int i = 0; i < 4; ++i) result += static_cast<char>(tail >> (8 * i));
    return result;
}

// The first whole string text (its terminator included) in archive, or end().
std::vector<uint8_t>::iterator FindString(std::vector<uint8_t>* archive, const std::string& text) {
    const std::string whole(text.c_str(), text.size() + 1);
    return std::search(archive->begin(), archive->end(), whole.begin(), whole.end());
}

// Replaces the first whole string from in archive by to; the layout stays consistent, since
// nothing in the archive holds an offset.
void ReplaceString(std::vector<uint8_t>* archive, const std::string& from, const std::string& to) {
    const auto at = FindString(archive, from);
    ASSERT_NE(archive->end(), at) << from;
    archive->insert(archive->erase(at, at + static_cast<std::ptrdiff_t>(from.size())), to.begin(),
                    to.end());
}

// The first byte of the word of the file entry called name, or NULL when there is none.
uint8_t* EntryWord(std::vector<uint8_t>* archive, const std::string& name,
                   SetupFile::EntryWord word) {
    const auto at = FindString(archive, name);
    return at == archive->end() ? nullptr : &at[name.size() + 1 + 4 * word];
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
    bool operator==(const ProgressCall& o) const {
        return done == o.done && total == o.total && line == o.line;
    }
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
    // The user cancels at the question numbered cancelAt (from 1 on) and stays so; atAsk, when
    // set, runs at each question first: the step boundaries where a test changes the disk.
    bool CancelRequested() override {
        if (atAsk) atAsk(asked + 1);
        return ++asked >= cancelAt;
    }
    // Asked while the installation waits, however often that is: no question of its own.
    bool CancelRequestedWhileWaiting() override { return asked >= cancelAt; }
    std::vector<ProgressCall> calls;
    size_t asked = 0;
    size_t cancelAt = SIZE_MAX;
    std::function<void(size_t question)> atAsk;
};

// What one installation was asked.
struct Choice {
    uint32_t allUsers;
    const char* group;
    bool desktopIcon;
};

class SetupInstallTest : public ::testing::Test {
protected:
    static const uint32_t kWorkers = 4;

    void SetUp() override {
        if (g_setupLanguage == nullptr) g_setupLanguage = new SetupLanguage();
        g_setupLanguage->SetLanguage(0);
        m_previousBox = SetMessageBoxHandler([this](HWND, LPCSTR text, LPCSTR caption, UINT) {
            m_boxes.push_back(std::string(caption) + ": " + text);
            return IDOK;
        });
        g_setupProgress = &m_progress;
        // Several decoding threads, however many cores the machine running the tests has.
        SetupRessource::SetInstallWorkers(kWorkers);
        m_commonDesktop = (m_registry.Root() / "common" / "Desktop").string();
        m_commonPrograms = (m_registry.Root() / "common" / "Programs").string();
        UseSandboxFolders(m_registry);

        const std::string script = "#!/bin/sh\necho ";
        m_files = {
            {"bin\\config.sh", "bin/config.sh", script + "config\n", 1000000000u, 1000000001u,
             true},
            {"bin\\run.sh", "bin/run.sh", script + "run\n", 1000000100u, 1200000000u, true},
            {"bin\\tool", "bin/tool",
             std::string("\x7F"
                         "ELF\x02\x01\x01",
                         7) +
                 Noise(5000, 1),
             1100000000u, 1100000000u, true},
            {"bin\\uninstall.sh", "bin/uninstall.sh", script + "uninstall\n", 1000000200u,
             1000000300u, true},
            {"data\\empty.dat", "data/empty.dat", "", 1300000000u, 1300000001u, false},
            {"data\\maps\\gr\xFCntal.map", "data/maps/gr\xC3\xBCntal.map", Noise(70000, 2), 86400u,
             4000000000u, false},
            {"data\\maps\\sea.map", "data/maps/sea.map", std::string(3000, '~') + Noise(300000, 3),
             1500000000u, 1400000000u, false},
            {"data\\notes.txt", "data/notes.txt", "#not a script\n", 1600000000u, 1600000000u,
             false},
            {"liesmich.txt", "liesmich.txt", "Lies mich.\r\n", 1600000000u, 1500000000u, false},
            {"readme.txt", "readme.txt", "Read me.\r\n", 1600000000u, 1500000000u, false},
        };
        m_folders = {"bin", "data", "data\\maps"};

        m_manifest = TesterManifest(m_client.Str(), {0, 0, 1, 1500, 7, 0, 0}, "Tester",
                                    {"Terms of use"}, {"Nutzungsbedingungen"});
        m_folder = m_target.Str() + "/Tester/";
        fs::create_directories(m_folder);
    }

    void TearDown() override {
        SetupRessource::SetInstallWorkers(0);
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
        ASSERT_TRUE(g_registry.SetString(HKEY_LOCAL_MACHINE, kShellFolders, "Common Desktop",
                                         m_commonDesktop.c_str()));
        ASSERT_TRUE(g_registry.SetString(HKEY_LOCAL_MACHINE, kShellFolders, "Common Programs",
                                         m_commonPrograms.c_str()));
    }

    // Packs the client files and loads the archive from a heap block of exactly its size.
    void Load() { ASSERT_TRUE(TryLoad()); }

    // Load's steps; false (after the reader's error box) when the reader refuses the archive.
    bool TryLoad() {
        for (const ClientFile& file : m_files) {
            const std::string path = m_client / file.path;
            WriteFileBytes(path, file.bytes);
            const struct utimbuf times = {static_cast<time_t>(file.accessTime),
                                          static_cast<time_t>(file.modifyTime)};
            EXPECT_EQ(0, utime(path.c_str(), &times)) << path;
        }
        std::vector<uint8_t> archive;
        std::vector<std::string> inputs;
        std::string error;
        EXPECT_TRUE(BuildSetupArchive(m_manifest, 1, nullptr, &archive, &inputs, &error)) << error;
        if (m_patch) m_patch(&archive);
        m_bytes.reset(new uint8_t[archive.size()]);
        std::copy(archive.begin(), archive.end(), m_bytes.get());
        const uint32_t size = static_cast<uint32_t>(archive.size());
        return m_archive.InitFromMemory(m_bytes.get(), size,
                                        g_crc32.Compute(m_bytes.get(), size, true));
    }

    bool Install(const Choice& choice) {
        return m_archive.Install(m_folder.c_str(), choice.allUsers, choice.group,
                                 choice.desktopIcon);
    }

    std::map<std::string, std::string> ReadOptions() {
        std::map<std::string, std::string> values;
        std::ifstream in(m_folder + "config.ini", std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                values[line.substr(0, equals)] = line.substr(equals + 1);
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
        for (const auto& item : fs::directory_iterator(folder))
            names.push_back(item.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The product's icon in the icon theme of the current user or of all users.
    std::string IconFile(bool allUsers) const {
        const std::string theme = "/icons/hicolor/128x128/apps/rivareda.png";
        return allUsers ? TestAllUsersPlace("share") + theme : m_home + "/.local/share" + theme;
    }

    // Every named entry exists in folder, passes desktop-file-validate, starts its target and
    // shows the product's icon, installed into the icon theme of the links' scope; a group's
    // links carry no category, a link outside a group the games'.
    void ExpectLinks(const std::string& folder, bool allUsers, bool inGroup,
                     const std::vector<std::pair<std::string, std::string>>& links) {
        EXPECT_EQ("\x89PNG", ReadFileBytes(IconFile(allUsers)).substr(0, 4));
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
            EXPECT_NE(std::string::npos, entry.find("\nIcon=rivareda\n")) << entry;
            EXPECT_EQ(inGroup ? std::string::npos : entry.find("\nCategories=Game;\n"),
                      entry.find("\nCategories"))
                << entry;
        }
    }

    // group (in programs, of the named links) is a sub-menu: its .directory file in directories
    // passes desktop-file-validate, and its menu file in menus holds every link by its id; both
    // files carry the product's prefix.
    void ExpectMenu(const std::string& directories, const std::string& menus,
                    const std::string& group,
                    const std::vector<std::pair<std::string, std::string>>& links) {
        std::string id = group;
        std::replace(id.begin(), id.end(), '/', '-');
        const std::string file = "rivareda-" + id;
        const std::string directory = directories + "/" + file + ".directory";
        EXPECT_EQ("status 0\n", ValidateDesktopEntry(directory));
        EXPECT_NE(std::string::npos,
                  ReadFileBytes(directory).find("Name=" + group.substr(group.rfind('/') + 1)));
        const std::string menu = ReadFileBytes(menus + "/" + file + ".menu");
        EXPECT_NE(std::string::npos, menu.find("<Directory>" + file + ".directory</Directory>"));
        for (const auto& link : links)
            EXPECT_NE(std::string::npos,
                      menu.find("<Filename>" + id + "-" + link.first + ".desktop</Filename>"))
                << menu;
    }

    void ExpectBox(const std::string& text) {
        EXPECT_EQ(std::vector<std::string>{"Error!: " + text}, m_boxes);
        m_boxes.clear();
    }

    // Into a fresh install folder spoilt by damage: the installation fails with the error box
    // box ($ stands for the install folder), the files up to last (none when NULL), in
    // archive order, are installed whole, and none after the one that follows it exists.
    void ExpectFailure(const std::function<void()>& damage, const Choice& choice,
                       const std::string& box, const char* last) {
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_patch = nullptr;
        damage();
        Load();
        EXPECT_FALSE(Install(choice));
        EXPECT_FALSE(m_archive.IsInstalled());
        std::string text = box;
        const size_t at = text.find('$');
        if (at != std::string::npos) text.replace(at, 1, m_folder);
        ExpectBox(text);
        // The file after last is the one that failed, if any; what a worker did for the
        // files after it must not show.
        enum { kWhole, kFailing, kAbsent } expected = last != nullptr ? kWhole : kAbsent;
        for (const ClientFile& file : m_files) {
            if (expected == kWhole) ExpectBytes(file.bytes, m_folder + file.path);
            if (expected == kAbsent) {
                EXPECT_FALSE(fs::exists(m_folder + file.path)) << file.path;
            }
            expected = expected == kWhole && file.path != last ? kWhole
                       : expected == kWhole                    ? kFailing
                                                               : kAbsent;
        }
        m_archive.Release();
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

    for (const char* folder : {"bin", "data", "data/maps"})
        EXPECT_TRUE(fs::is_directory(m_folder + folder));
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
    EXPECT_EQ((std::vector<std::string>{"gr\xC3\xBCntal.map", "sea.map"}),
              EntriesIn(m_folder + "data/maps"));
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
        const char* const folderLine =
            language == 0 ? "Create folder: '" : "Erstelle Verzeichnis: '";
        const char* const fileLine = language == 0 ? "Create file: '" : "Erstelle Datei: '";
        const char* const lastLine = language == 0 ? "Create registry entries and symbols."
                                                   : "Erstelle Registry-Eintr\xE4ge und Symbole.";

        uint64_t total = 0;
        for (const ClientFile& file : m_files) total += file.bytes.size();
        std::vector<ProgressCall> expected;
        // The archive's names separate with '\\'; the lines show '/'.
        const auto shown = [](std::string name) {
            std::replace(name.begin(), name.end(), '\\', '/');
            return name;
        };
        for (const std::string& folder : m_folders)
            expected.push_back({0, total, folderLine + shown(folder) + "'"});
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
        fs::remove(IconFile(true));
        g_setupLanguage->SetLanguage(c.language);
        m_manifest.words[SetupFile::kWriteRegistry] = c.writeRegistry;
        Load();
        ASSERT_TRUE(Install(c.choice));
        EXPECT_TRUE(m_boxes.empty());

        const bool all = c.choice.allUsers != 0;
        const std::string desktop = all ? m_commonDesktop : m_home + "/Desktop";
        const std::string programs = all ? m_commonPrograms : m_home + "/.local/share/applications";
        const std::string group = c.choice.group;
        // For all users the group's link to the desktop link's program is its one menu entry.
        if (c.choice.desktopIcon && (!all || group.empty()))
            ExpectLinks(desktop, all, false, {{"Tester", "bin/run.sh"}});
        else
            EXPECT_TRUE(EntriesIn(desktop).empty());
        const std::string directories = all ? TestAllUsersPlace("share/desktop-directories")
                                            : m_home + "/.local/share/desktop-directories";
        const std::string menus = all ? TestAllUsersPlace("xdg/menus/applications-merged")
                                      : m_home + "/.config/menus/applications-merged";
        if (group.empty()) {
            EXPECT_TRUE(EntriesIn(programs).empty());
            EXPECT_TRUE(EntriesIn(menus).empty());
        } else {
            ExpectLinks(programs + "/" + group, all, true, c.language == 0 ? english : german);
            ExpectMenu(directories, menus, group, c.language == 0 ? english : german);
        }
        EXPECT_TRUE(EntriesIn(all ? m_home + "/Desktop" : m_commonDesktop).empty());
        // The client's folder holds the client and its options only.
        EXPECT_EQ(
            (std::vector<std::string>{"bin", "config.ini", "data", "liesmich.txt", "readme.txt"}),
            EntriesIn(m_folder));
        EXPECT_EQ(c.choice.desktopIcon || !group.empty(), fs::exists(IconFile(all)));
        EXPECT_FALSE(fs::exists(IconFile(!all)));

        const HKEY used = all ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const HKEY other = all ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        if (c.writeRegistry != 0) {
            EXPECT_EQ(m_folder, RegistryText(used, kProductKey, "InstallDir"));
            EXPECT_EQ(group, RegistryText(used, kProductKey, "StartMenuGroup"));
            EXPECT_EQ("Tester", RegistryText(used, kUninstallKey, "DisplayName"));
            EXPECT_EQ(m_folder + "bin/uninstall.sh",
                      RegistryText(used, kUninstallKey, "UninstallString"));
        } else {
            EXPECT_EQ("(none)", RegistryText(used, kProductKey, "InstallDir"));
            EXPECT_EQ("(none)", RegistryText(used, kUninstallKey, "DisplayName"));
        }
        EXPECT_EQ("(none)", RegistryText(other, kProductKey, "InstallDir"));
        EXPECT_EQ("(none)", RegistryText(other, kUninstallKey, "UninstallString"));
        m_archive.Release();
    }
}

// The sandbox's entries of the applications menu of layout (tests/menu_entries.py), for the
// current user's places and the tests' folders of all users: "<sub-menus>: <desktop file below
// its applications folder>", sorted. *status := the script's last line ("status 0").
std::vector<std::string> MenuEntries(const std::string& layout, const std::string& home,
                                     std::string* status) {
    std::istringstream output(
        MenuThroughGnome(layout, TestAllUsersPlace("xdg"), TestAllUsersPlace("share")));
    std::vector<std::string> listed;
    std::string line;
    while (std::getline(output, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) *status = line;
        for (const std::string& applications :
             {home + "/.local/share/applications/", TestAllUsersApplications() + "/"})
            if (tab != std::string::npos &&
                line.compare(tab + 1, applications.size(), applications) == 0)
                listed.push_back(line.substr(0, tab) + ": " +
                                 line.substr(tab + 1 + applications.size()));
    }
    std::sort(listed.begin(), listed.end());
    return listed;
}

// Each launcher is listed once in the menus of GNOME, Xfce and LXDE (their layouts, read by
// GNOME's menu library): a group's in its own sub-menu only, the desktop launcher of all users
// (who share no desktop) in Games, unless a link of the group starts its program already. A group
// named as a menu of the system's changes nothing of that menu. A folder holding '%' and '='
// hides no launcher.
TEST_F(SetupInstallTest, MenusListEachLauncherOnce) {
    const struct {
        const char* file;
        const char* games;  // the Games menu as listed
        bool inlinesGames;  // shows a sub-menu of a few entries in Games inline
    } layouts[] = {{"gnome-applications.menu", "Games[Game.directory]", true},
                   {"xfce-applications.menu", "Games[xfce-games.directory]", false},
                   {"lxde-applications.menu", "Games[lxde-game.directory]", false}};
    enum GroupMenu { kNone, kOwn, kNamedGames, kBelowGames };
    const struct {
        const char* what;
        Choice choice;
        const char* desktopTarget;
        bool inGames;  // the desktop launcher, listed in Games
        GroupMenu group;
    } cases[] = {
        {"current user", {0, "Tester", true}, "bin/run.sh", false, kOwn},
        {"all users, the group starting the desktop's program",
         {1, "Tester", true},
         "bin/run.sh",
         false,
         kOwn},
        {"all users, another program on the desktop", {1, "Tester", true}, "bin/tool", true, kOwn},
        {"all users without a group", {1, "", true}, "bin/run.sh", true, kNone},
        {"all users, a group named Games", {1, "Games", true}, "bin/tool", true, kNamedGames},
        {"current user, a group below Games",
         {0, "Games/Tester", false},
         "bin/run.sh",
         false,
         kBelowGames},
    };
    m_folder = m_target.Str() + "/50%=off/";
    fs::create_directories(m_folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistrySandbox registry;
        UseSandboxFolders(registry);
        fs::remove_all(TestAllUsersPlace("share"));
        fs::remove_all(TestAllUsersPlace("xdg"));
        for (const char* folder : {"Common Desktop", "Common Programs"})
            g_registry.SetString(HKEY_LOCAL_MACHINE, kShellFolders, folder,
                                 TestAllUsersApplications().c_str());
        m_manifest.general[SetupFile::kDesktopTarget - 1] = c.desktopTarget;
        Load();
        ASSERT_TRUE(Install(c.choice));
        m_archive.Release();
        for (const auto& layout : layouts) {
            SCOPED_TRACE(layout.file);
            const std::string games = layout.games;
            std::vector<std::string> expected;
            if (c.inGames) expected.push_back(games + ": Tester.desktop");
            const std::pair<std::string, std::string> groups[] = {
                {"", ""},
                {"Tester[rivareda-Tester.directory]", "Tester/"},
                {"Games[rivareda-Games.directory]", "Games/"},
                {layout.inlinesGames ? games : games + "/Tester[rivareda-Games-Tester.directory]",
                 "Games/Tester/"}};
            if (c.group != kNone)
                for (const char* name :
                     {"Tester", "Tester Configuration", "Tester Information", "Tester Uninstall"})
                    expected.push_back(groups[c.group].first + ": " + groups[c.group].second +
                                       name + ".desktop");
            std::sort(expected.begin(), expected.end());
            std::string status;
            EXPECT_EQ(expected, MenuEntries(layout.file, m_home, &status));
            EXPECT_EQ("status 0", status);
        }
    }
}

// The commands of the README's removal for a scope: the indented block after its line "label".
std::string ReadmeRemoval(const std::string& label) {
    const std::string readme = ReadFileBytes(RIV_TEST_DATA "/../../README.md");
    const size_t section = readme.find("\n## Removing an installation\n");
    size_t at = readme.find("\n" + label + "\n\n", section);
    if (section == std::string::npos || at == std::string::npos) return "";
    at += label.size() + 3;
    std::string commands;
    while (readme.compare(at, 4, "    ") == 0) {
        const size_t end = readme.find('\n', at);
        commands += readme.substr(at + 4, end - at - 4) + "\n";
        at = end + 1;
    }
    return commands;
}

// Every path below each of roots, sorted.
std::vector<std::string> PathsBelow(const std::vector<std::string>& roots) {
    std::vector<std::string> paths;
    for (const std::string& root : roots)
        for (const auto& item : fs::recursive_directory_iterator(root))
            paths.push_back(item.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The README's removal, run as written there for each scope after an installation with every
// launcher, the registry entries and the run lock, leaves nothing: its first three lines name
// this installation's folder, group and desktop launcher, and for all users the system's folders
// are the tests' own.
TEST_F(SetupInstallTest, ReadmeRemovalLeavesNothing) {
    const std::string share = TestAllUsersPlace("share"), xdg = TestAllUsersPlace("xdg");
    // A program the group does not start: for all users too, the desktop launcher is written.
    m_manifest.general[SetupFile::kDesktopTarget - 1] = "bin/tool";
    const struct {
        const char* label;
        uint32_t allUsers;
    } cases[] = {{"For the current user:", 0}, {"For all users:", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string commands = ReadmeRemoval(c.label);
        ASSERT_NE("", commands);
        RegistrySandbox registry;  // its store is made by the installation
        fs::remove(registry.Root() / "store");
        m_home = (registry.Root() / "home").string();
        for (const std::string& place : {share, xdg}) {
            fs::remove_all(place);
            fs::create_directories(place);
        }
        fs::remove_all(m_target / "opt");
        fs::create_directories(m_target / "opt");
        const std::vector<std::string> roots = {registry.Root().string(), share, xdg,
                                                m_target.Str()};
        const std::vector<std::string> before = PathsBelow(roots);

        m_folder = (c.allUsers ? m_target / "opt" : m_home + "/Games") + "/Tester/";
        fs::create_directories(m_folder);
        HANDLE lock = CreateMutexA(nullptr, FALSE, "RUNSETUP.MUTEX");  // the installer's run lock
        ASSERT_NE(nullptr, lock);
        Load();
        ASSERT_TRUE(Install({c.allUsers, "Games/Tester", true}));
        m_archive.Release();
        CloseHandle(lock);
        ASSERT_TRUE(fs::exists(m_home + "/.cache/rivareda/locks"));

        std::istringstream lines(commands);
        std::string line, script;
        while (std::getline(lines, line)) {
            if (line.rfind("folder=", 0) == 0) line = "folder=" + ShellQuoted(m_folder);
            if (line.rfind("group=", 0) == 0) line = "group=Games/Tester";
            if (line.rfind("link=", 0) == 0) line = "link=Tester";
            for (const auto& place :
                 {std::make_pair("/usr/local/share", share), std::make_pair("/etc/xdg", xdg)})
                for (size_t at; (at = line.find(place.first)) != std::string::npos;)
                    line.replace(at, std::strlen(place.first), place.second);
            script += line + "\n";
        }
        EXPECT_EQ("status 0\n", RunForOutput("bash -c " + ShellQuoted(script))) << script;
        EXPECT_EQ(before, PathsBelow(roots));
    }
}

// config.ini keeps what it held but the language, the personal folder and, for beta and test
// clients, the test-update and debug-level keys.
TEST_F(SetupInstallTest, OptionsFileKeepsItsKeysAndTakesTheArchiveFlags) {
    const struct {
        uint32_t language, beta, test;
        const char *language_, *testUpdate, *logLevel;
    } cases[] = {
        {0, 0, 0, "english", "7", "5"},  {1, 0, 0, "german", "7", "5"},
        {0, 1, 0, "english", "1", "3"},  {1, 0, 1, "german", "23", "3"},
        {0, 1, 1, "english", "23", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.beta) + "/" + std::to_string(c.test));
        WriteFileBytes(
            m_folder + "config.ini",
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

// What an installation for every user makes serves every user whatever root's umask, as package
// managers install; for the current user the umask narrows it.
TEST_F(SetupInstallTest, InstallationForEveryUserIsUsableByEveryUser) {
    m_manifest.general[SetupFile::kDesktopTarget - 1] = "bin/tool";  // one the group does not start
    const struct {
        mode_t umask;
        uint32_t allUsers;
        mode_t folder, program, file;
    } cases[] = {
        {077, 1, 0755, 0755, 0644},
        {027, 1, 0755, 0755, 0644},
        {077, 0, 0700, 0700, 0600},
        {027, 0, 0750, 0750, 0640},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.umask) + (c.allUsers ? " all users" : " current user"));
        RegistrySandbox registry;
        UseSandboxFolders(registry);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        Load();
        const mode_t mask = umask(c.umask);
        const bool installed = Install({c.allUsers, "Tester", true});
        umask(mask);
        ASSERT_TRUE(installed);
        const std::string desktop = c.allUsers ? m_commonDesktop : m_home + "/Desktop";
        const std::string group =
            (c.allUsers ? m_commonPrograms : m_home + "/.local/share/applications") + "/Tester";
        const std::pair<std::string, mode_t> modes[] = {
            {m_folder + "bin", c.folder},
            {m_folder + "data/maps", c.folder},
            {m_folder + "bin/run.sh", c.program},
            {m_folder + "readme.txt", c.file},
            {m_folder + "config.ini", c.file},
            {desktop + "/Tester.desktop", c.program},
            {group, c.folder},
            {group + "/Tester Information.desktop", c.program},
            {IconFile(c.allUsers != 0), c.file},
        };
        for (const auto& expected : modes) {
            struct stat info;
            ASSERT_EQ(0, stat(expected.first.c_str(), &info)) << expected.first;
            EXPECT_EQ(expected.second, info.st_mode & 07777u) << expected.first;
        }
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
    EXPECT_EQ((std::vector<ProgressCall>{{0, 0, "Create registry entries and symbols."}}),
              m_progress.calls);
}

// The check before Start reads where the installation would write and makes nothing there: the
// shell folders appear only when the installation writes its links into them.
TEST_F(SetupInstallTest, CheckBeforeStartMakesNoShellFolder) {
    Load();
    const std::string desktop = m_home + "/Desktop",
                      programs = m_home + "/.local/share/applications";
    ASSERT_FALSE(fs::exists(desktop));
    ASSERT_FALSE(fs::exists(programs));
    InstallRefusal refusal;
    EXPECT_TRUE(m_archive.CheckInstallation(m_folder.c_str(), 0, "Tester", true, &refusal));
    EXPECT_FALSE(fs::exists(desktop));
    EXPECT_FALSE(fs::exists(programs));
    ASSERT_TRUE(Install({0, "Tester", true}));
    EXPECT_TRUE(fs::is_regular_file(desktop + "/Tester.desktop"));
    EXPECT_TRUE(fs::is_regular_file(programs + "/Tester/Tester.desktop"));
}

// A cancel stops the installation before its next step, without a box: what was written stays,
// and nothing after it is written.
TEST_F(SetupInstallTest, CancelStopsBeforeTheNextStep) {
    // What each step leaves behind, in the installation's order.
    std::vector<std::pair<std::string, std::function<bool()>>> steps;
    const auto installed = [this](const std::string& path) {
        return [this, path] { return fs::exists(m_folder + path); };
    };
    const auto inHome = [this](const std::string& path) {
        return [this, path] { return fs::exists(m_home + path); };
    };
    for (const char* folder : {"bin", "data", "data/maps"})
        steps.push_back({folder, installed(folder)});
    for (const ClientFile& file : m_files) steps.push_back({file.path, installed(file.path)});
    steps.push_back({"config.ini", installed("config.ini")});
    steps.push_back({"desktop link", inHome("/Desktop/Tester.desktop")});
    steps.push_back({"group links", inHome("/.local/share/applications/Tester")});
    steps.push_back({"registry values", [this] {
                         return RegistryText(HKEY_CURRENT_USER, kProductKey, "InstallDir") !=
                                "(none)";
                     }});
    ASSERT_EQ(17u, steps.size());
    LogCapture log;
    Load();
    int cancelled = 0;
    for (size_t done = 0; done < steps.size(); ++done) {
        SCOPED_TRACE("cancelled before " + steps[done].first);
        RegistrySandbox registry;  // a fresh store and home for each case
        UseSandboxFolders(registry);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_progress.asked = 0;
        m_progress.cancelAt = done + 1;
        EXPECT_FALSE(Install({0, "Tester", true}));
        EXPECT_FALSE(m_archive.IsInstalled());
        EXPECT_TRUE(m_boxes.empty());
        for (size_t i = 0; i < steps.size(); ++i)
            EXPECT_EQ(i < done, steps[i].second()) << steps[i].first;
        EXPECT_EQ(++cancelled, log.Count("installation cancelled"));
    }
}

// Each failing step shows its message with the folder, file or link at fault and ends the
// installation; what was installed before stays.
TEST_F(SetupInstallTest, FailuresShowTheirMessageAndKeepWhatWasDone) {
    const std::string sea = "data/maps/sea.map";
    const std::string links = m_home + "/.local/share/applications/Tester/";
    const struct {
        const char* what;
        std::function<void()> damage;
        Choice choice;
        std::string box;               // after "Error!: "; $ stands for the install folder
        const char* last;              // the last file installed, or NULL when none is expected
        const char* absent = nullptr;  // a file the failure leaves unwritten
    } cases[] = {
        {"a folder in a file's place",
         [&]() { fs::create_directories(m_folder + sea); },
         {0, "", false},
         "Could not create file: '$data/maps/sea.map'!",
         "data/maps/gr\xC3\xBCntal.map"},
        {"a file's folder is a file",
         [&]() {
             // "data\\notes.txt", after "bin\\run.sh" in the archive, renamed into a name as long
             m_patch = [](std::vector<uint8_t>* archive) {
                 ReplaceString(archive, "data\\notes.txt", "bin\\run.sh\\x.t");
             };
         },
         {0, "", false},
         "Could not create file: '$bin/run.sh/x.t'!",
         "data/maps/sea.map"},
        {"a stream that ends inside a match",
         [&]() {
             // sea.map's stream: a literal, then 60-byte matches; two bytes end inside the first match.
             m_patch = [](std::vector<uint8_t>* archive) {
                 uint8_t* size =
                     EntryWord(archive, "data\\maps\\sea.map", SetupFile::kUnpackedSize);
                 ASSERT_NE(nullptr, size);
                 const uint8_t two[4] = {2, 0, 0, 0};
                 std::copy(two, two + 4, size);
             };
         },
         {0, "", false},
         "Could not create file: '$data/maps/sea.map'!",
         "data/maps/gr\xC3\xBCntal.map",
         "data/maps/sea.map"},
        {"a stored CRC-32 that the bytes on disk do not have",
         [&]() {
             m_patch = [](std::vector<uint8_t>* archive) {
                 uint8_t* crc = EntryWord(archive, "data\\maps\\sea.map", SetupFile::kUnpackedCrc);
                 ASSERT_NE(nullptr, crc);
                 crc[0] ^= 0x01;
             };
         },
         {0, "", false},
         "Could not create file: '$data/maps/sea.map'!",
         "data/maps/gr\xC3\xBCntal.map",
         "data/maps/sea.map"},
        {"the last file's stored CRC-32 differs",
         [&]() {
             // The header names readme.txt too, as a link's target: the entry is the last.
             m_patch = [](std::vector<uint8_t>* archive) {
                 const std::string name("readme.txt", 11);
                 const auto at =
                     std::find_end(archive->begin(), archive->end(), name.begin(), name.end());
                 ASSERT_NE(archive->end(), at);
                 at[name.size() + 4 * SetupFile::kUnpackedCrc + 3] ^= 0x80;
             };
         },
         {0, "", false},
         "Could not create file: '$readme.txt'!",
         "liesmich.txt",
         "config.ini"},
        {"install folder missing",
         [&]() { fs::remove_all(m_folder); },
         {0, "", false},
         "Could not create folder: '$'!",
         nullptr},
        {"desktop folder is a file",
         [&]() {
             WriteFileBytes(m_home + "/file", "x");
             g_registry.CreateKey(HKEY_CURRENT_USER, kShellFolders);
             g_registry.SetString(HKEY_CURRENT_USER, kShellFolders, "Desktop",
                                  (m_home + "/file").c_str());
         },
         {0, "", true},
         "Could not create link: '" + m_home + "/file/Tester.desktop'!",
         "readme.txt"},
        {"group folder under a file",
         [&]() { WriteFileBytes(m_commonPrograms + "/Games", "x"); },
         {1, "Games/Tester", false},
         "Could not create folder: '" + m_commonPrograms + "/Games/Tester'!",
         "readme.txt"},
        {"a folder in a group link's place",
         [&]() { fs::create_directories(links + "Tester Configuration.desktop/inside"); },
         {0, "Tester", false},
         "Could not create link: '" + links + "Tester Configuration.desktop'!",
         "readme.txt"},
        {"a folder in the group's menu file's place",
         [&]() {
             const std::string menu =
                 m_home + "/.config/menus/applications-merged/rivareda-Tester.menu";
             fs::remove(menu);  // an earlier case's
             fs::create_directories(menu + "/x");
         },
         {0, "Tester", false},
         "Could not create link: '" + links + "Tester.desktop'!",
         "readme.txt"},
        {"a folder in the icon's place",
         [&]() {
             fs::remove(IconFile(false));  // an earlier case's
             fs::create_directories(IconFile(false) + "/x");
         },
         {0, "", true},
         "Could not create file: '" + IconFile(false) + "'!",
         "readme.txt"},
        {"a read-only config.ini, refused before anything is written",
         [&]() {
             WriteFileBytes(m_folder + "config.ini", "res_width=800\r\n");
             chmod((m_folder + "config.ini").c_str(), 0444);
         },
         {0, "", false},
         "Could not create file: '$config.ini'!",
         nullptr,
         "bin"},
        {"damaged registry store",
         [&]() { WriteFileBytes(m_registry.StoreFile(), "not a registry\n"); },
         {0, "", false},
         "Could not update registry information!",
         "readme.txt"},
        {"no install folder (the last case)",
         [&]() { m_folder.clear(); },
         {0, "", false},
         "Could not create folder: ''!",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectFailure(c.damage, c.choice, c.box, c.last);
        if (c.absent != nullptr) {
            EXPECT_FALSE(fs::exists(m_folder + c.absent));
        }
    }
    // The group's first link was saved before the one that failed.
    EXPECT_EQ((std::vector<std::string>{"Tester Configuration.desktop", "Tester.desktop"}),
              EntriesIn(links));
}

// A write the file's mode forbids; root's writes no mode forbids, so for root this case cannot
// be made (the case of a file's folder that is a file fails the same way for every user).
TEST_F(SetupInstallTest, ReadOnlyFileFailsWithItsPath) {
    if (geteuid() == 0) GTEST_SKIP() << "no file mode stops the administrator's writes";
    const std::string sea = m_folder + "data/maps/sea.map";
    ExpectFailure(
        [&]() {
            WriteFileBytes(sea, "old");
            chmod(sea.c_str(), 0444);
        },
        {0, "", false}, "Could not create file: '$data/maps/sea.map'!",
        "data/maps/gr\xC3\xBCntal.map");
    EXPECT_EQ("old", ReadFileBytes(sea));
}

// At each step boundary (the question before a folder, a file or config.ini), the install folder
// or a folder made in it is renamed away and a link to another folder put in its place, as a user
// who owns the folder may do while root installs: nothing is ever made where the link points. Files
// go on into the folder that was opened, which no longer stands at its path: the installation
// fails before the links and the product key name it. A swapped sub-folder fails its next file.
TEST_F(SetupInstallTest, FoldersSwappedForLinksNeverLeadItElsewhere) {
    const std::string outside = m_target / "outside", moved = m_target / "moved";
    const size_t sea = 4 + 6;  // the questions before each folder come first, then each file
    const size_t options = 4 + m_files.size();
    const struct {
        const char* what;
        size_t question;      // the swap comes before it
        std::string swapped;  // below the install folder; "" for the install folder itself
        std::string box;      // after "Error!: "; $ stands for the install folder
        std::string written;  // below what was swapped, once it was moved away
    } cases[] = {
        {"the install folder before its first folder", 1, "", "Could not create file: '$'!",
         "config.ini"},
        {"the install folder before a file", sea, "", "Could not create file: '$'!",
         "data/maps/sea.map"},
        {"the install folder before config.ini", options, "", "Could not create file: '$'!",
         "config.ini"},
        {"a folder right after it was made", sea, "data/maps",
         "Could not create file: '$data/maps/sea.map'!", "gr\xC3\xBCntal.map"},
    };
    Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folderName = fs::path(m_folder).parent_path();  // may be a link
        for (const std::string& folder : {folderName, outside, moved}) fs::remove_all(folder);
        fs::create_directories(m_folder);
        fs::create_directories(outside);
        std::string swapped = m_folder + c.swapped;
        if (swapped.back() == '/') swapped.pop_back();  // a link's own name
        m_progress.asked = 0;
        m_progress.atAsk = [&](size_t question) {
            if (question != c.question) return;
            fs::rename(swapped, moved);
            fs::create_directory_symlink(outside, swapped);
        };
        EXPECT_FALSE(Install({0, "", false}));
        m_progress.atAsk = nullptr;
        std::string box = "Error!: " + c.box;
        box.replace(box.find('$'), 1, m_folder);
        EXPECT_EQ(std::vector<std::string>{box}, m_boxes);
        m_boxes.clear();
        EXPECT_TRUE(fs::is_empty(outside)) << "something was made where the link points";
        EXPECT_TRUE(fs::is_regular_file(moved + "/" + c.written));
        EXPECT_EQ("(none)", RegistryText(HKEY_CURRENT_USER, kProductKey, "InstallDir"));
    }
}

// The launchers' folders are made as they are written, walking from the root: a folder on root's
// way swapped for a link just before them fails the step, and nothing is made where it leads.
TEST_F(SetupInstallTest, LauncherFoldersSwappedForLinksNeverLeadRootElsewhere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a user's own links on the way are followed";
    const std::string outside = m_target / "outside", moved = m_target / "moved";
    const struct {
        const char* what;
        size_t question;      // the swap comes before it: the desktop link's, the group's
        std::string swapped;  // below the home
    } cases[] = {{"the home before the desktop link", 15, ""},
                 {"the data folder before the group", 16, "/.local/share"}};
    Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegistrySandbox registry;
        UseSandboxFolders(registry);
        for (const std::string& folder : {outside, moved}) fs::remove_all(folder);
        fs::create_directories(outside);
        fs::create_directories(m_home + c.swapped);
        m_progress.asked = 0;
        m_progress.atAsk = [&](size_t question) {
            if (question != c.question) return;
            fs::rename(m_home + c.swapped, moved);
            fs::create_directory_symlink(outside, m_home + c.swapped);
        };
        EXPECT_FALSE(Install({0, "Tester", true}));
        m_progress.atAsk = nullptr;
        EXPECT_EQ(1u, m_boxes.size());
        m_boxes.clear();
        EXPECT_TRUE(fs::is_empty(outside)) << "something was made where the link points";
        fs::remove(m_home + c.swapped);
    }
}

// Root installs only where no other account can swap a folder on the way: every existing folder
// root's and writable by no one else (a sticky one may be), none a link, outside every other
// account's home. The check before Start refuses anything else with the folder named.
TEST_F(SetupInstallTest, RootInstallsOnlyWhereNoOtherAccountCanSwapAFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's";
    const fs::path top = m_target.Path();
    const auto folder = [&](const std::string& name, fs::perms mode, uid_t owner) {
        fs::create_directories(top / name);
        fs::permissions(top / name, mode);
        EXPECT_EQ(0, chown((top / name).c_str(), owner, 0));
    };
    folder("open", fs::perms::all, 0);
    folder("sticky", fs::perms::all | fs::perms::sticky_bit, 0);
    folder("theirs", fs::perms::owner_all, kNobody);
    folder("home", fs::perms::owner_all, 0);
    fs::create_directory_symlink(top / "sticky", top / "link");
    const AccountHomes homes({{kNobody + 1, (top / "home").string()}});
    const struct {
        const char* where;
        bool refused;
    } cases[] = {{"sticky/Tester/", false}, {"open/Tester/", true}, {"theirs/Tester/", true},
                 {"link/Tester/", true},    {"home/Tester/", true}, {"home/", true},
                 {"sticky/a/b/c/", false}};
    Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const std::string path = (top / c.where).string();
        InstallRefusal refusal;
        EXPECT_EQ(!c.refused, m_archive.CheckInstallation(path.c_str(), 0, "", false, &refusal));
        if (c.refused) {
            EXPECT_EQ(kMsgWhyNotRootsPlace, refusal.cause.value_or(kMsgBack));
            EXPECT_EQ(path, refusal.path);
        }
    }
}

// Root's rule comes before any probe of a folder's rights: a folder it refuses gets nothing, not
// even a file made and removed again, whatever a link on the way leads to. The link stands in for
// one that another account put in place of a missing folder after the folder was typed.
TEST_F(SetupInstallTest, RootsRefusalProbesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's";
    const fs::path top = m_target.Path();
    for (const char* name : {"sticky", "theirs", "rootOnly"}) fs::create_directory(top / name);
    fs::permissions(top / "sticky", fs::perms::all | fs::perms::sticky_bit);
    fs::permissions(top / "rootOnly", fs::perms::owner_all);
    ASSERT_EQ(0, chown((top / "theirs").c_str(), kNobody, kNobody));
    fs::create_directory_symlink(top / "rootOnly", top / "sticky/games");
    ASSERT_EQ(0, lchown((top / "sticky/games").c_str(), kNobody, kNobody));
    const AccountHomes homes({{kNobody, (top / "theirs").string()}});
    const struct {
        const char* where;
        const char* untouched;  // the folder a probe would have gone into
    } cases[] = {{"theirs/Tester/", "theirs"}, {"sticky/games/Tester/", "rootOnly"}};
    Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // An old time: a file made and removed there would leave the present one.
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, (top / c.untouched).c_str(), old, 0));
        const auto before = RecordTree((top / c.untouched).string());
        const std::string path = (top / c.where).string();
        InstallRefusal refusal;
        EXPECT_FALSE(m_archive.CheckInstallation(path.c_str(), 0, "", false, &refusal));
        EXPECT_EQ(kMsgWhyNotRootsPlace, refusal.cause.value_or(kMsgBack));
        EXPECT_EQ(before, RecordTree((top / c.untouched).string()));
    }
}

// A folder that another account makes on root's way after the check before Start (in a sticky
// folder open to all, before the installation makes it) gets nothing of root's: the installation
// refuses it before its first file, and names no folder in the registry.
TEST_F(SetupInstallTest, RootInstallsNothingIntoAFolderAnotherAccountMadeAfterTheCheck) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's, the folder another's";
    const fs::path open = m_target.Path() / "open";
    fs::create_directory(open);
    ASSERT_EQ(0, chmod(open.c_str(), 01777));
    m_folder = (open / "Tester").string() + "/";
    Load();
    InstallRefusal refusal;
    ASSERT_TRUE(m_archive.CheckInstallation(m_folder.c_str(), 0, "", false, &refusal));
    ASSERT_EQ(0, AsNobody([&] { return mkdir((open / "Tester").c_str(), 0777); }));
    EXPECT_FALSE(Install({0, "", false}));
    EXPECT_EQ(1u, m_boxes.size());
    m_boxes.clear();
    EXPECT_TRUE(fs::is_empty(open / "Tester")) << "root wrote into another account's folder";
    EXPECT_EQ("(none)", RegistryText(HKEY_CURRENT_USER, kProductKey, "InstallDir"));
}

// Over an earlier installation the check finds every client name holding a file it may replace,
// and a link that differs from a name in letter case only is another name: it passes, and the
// installation writes every file and leaves the link.
TEST_F(SetupInstallTest, AnEarlierInstallationPassesTheCheckAndIsReplaced) {
    for (const ClientFile& file : m_files) WriteFileBytes(m_folder + file.path, "earlier");
    fs::create_symlink(m_target / "elsewhere", m_folder + "README.TXT");
    Load();
    InstallRefusal refusal;
    EXPECT_TRUE(m_archive.CheckInstallation(m_folder.c_str(), 0, "", false, &refusal))
        << refusal.path;
    ASSERT_TRUE(Install({0, "", false}));
    for (const ClientFile& file : m_files) ExpectBytes(file.bytes, m_folder + file.path);
    EXPECT_TRUE(fs::is_symlink(m_folder + "README.TXT"));
}

// A damaged or hostile archive whose CRC-32 matches may name a file above the install folder, or
// one the file system cannot hold or shows unseen: the reader refuses it, so nothing is
// installed anywhere, not even the files before it.
TEST_F(SetupInstallTest, BadNameIsRefusedBeforeAnythingIsWritten) {
    m_folder =
        m_target.Str() + "/a/b/c/Tester/";  // three levels up still lies in the test's folder
    const std::string badNames[] = {
        "..\\..\\..\\escaped.t",                  // above the install folder
        "data\\" + std::string(249, 'n') + ".t",  // 256 characters
        "data\\" + std::string(128, '\xFC'),      // 256 bytes on disk
        "data\\n\x9Dtes.txt",                     // an invisible control character on disk
    };
    for (const std::string& bad : badNames) {
        SCOPED_TRACE(bad);
        fs::remove_all(m_target.Path() / "a");
        fs::create_directories(m_folder);
        m_patch = [&](std::vector<uint8_t>* archive) {
            ReplaceString(archive, "data\\notes.txt", bad);  // after most files
        };
        if (TryLoad())
            Install({0, "Tester", true});  // as the wizard would, after a load that passed
        ExpectBox("The setup file is corrupted (-2)!");
        std::vector<std::string> written;
        for (const auto& item : fs::recursive_directory_iterator(m_target.Path()))
            written.push_back(item.path().lexically_relative(m_target.Path()).generic_string());
        std::sort(written.begin(), written.end());
        EXPECT_EQ((std::vector<std::string>{"Tester", "a", "a/b", "a/b/c", "a/b/c/Tester"}),
                  written);
        EXPECT_TRUE(EntriesIn(m_home + "/Desktop").empty());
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
    ExpectBox("Could not create file: '" +
              (m_folder + "data/maps/gr\xFC"
                          "ntal.map")
                  .substr(0, 255) +
              "'!");
    EXPECT_EQ(4u, EntriesIn(m_folder + "bin").size());
    EXPECT_EQ((std::vector<std::string>{"empty.dat", "maps"}), EntriesIn(m_folder + "data"));
    EXPECT_TRUE(EntriesIn(m_folder + "data/maps").empty());
}

}  // namespace

namespace {

// ---- places that are not the installer's to write: links, special files, failing writes ----

// The installation run in a child process, so that a hang ends in a timeout rather than a stuck
// suite and a write limit stays the child's. sizeLimit > 0 makes every write past that many bytes
// of a file fail with EFBIG. *boxes := the boxes the child showed. false when the child did not
// end by itself within the timeout.
class GuardedInstallTest : public SetupInstallTest {
protected:
    bool InstallInChild(const Choice& choice, rlim_t sizeLimit, bool* installed,
                        std::string* boxes) {
        const std::string boxFile = m_target / "boxes";
        const pid_t child = fork();
        if (child == 0) {
            alarm(60);
            if (sizeLimit > 0) {
                signal(SIGXFSZ, SIG_IGN);
                const struct rlimit limit = {sizeLimit, sizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            const bool done = Install(choice);
            std::string text;
            for (const std::string& box : m_boxes) text += box + "\n";
            const int fd = open(boxFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const bool kept =
                fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
            _exit(!kept ? 3 : done ? 0 : 1);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) > 1)
            return false;
        *installed = WEXITSTATUS(status) == 0;
        *boxes = ReadFileBytes(boxFile);
        return true;
    }

    // Runs plant as an ordinary user (nobody when the tests run as root), who may write the
    // install folder meanwhile, as a second user of a shared folder would. The folder is closed
    // to others again before the installation: root's rule refuses one that another account may
    // still write to, before any file; what was planted stays.
    void PlantAsOrdinaryUser(const std::function<void()>& plant) {
        ASSERT_EQ(0, chmod(m_folder.c_str(), 0777));
        ASSERT_EQ(0, AsOrdinaryUser([&] {
                      plant();
                      return 0;
                  }))
            << "planting failed";
        ASSERT_EQ(0, chmod(m_folder.c_str(), 0755));
    }

    // Names in a folder, with what each is.
    static std::string Listing(const std::string& folder) {
        std::string out;
        for (const std::string& name : EntriesIn(folder)) {
            struct stat info;
            lstat((folder + "/" + name).c_str(), &info);
            out += name + (S_ISLNK(info.st_mode)    ? "@ "
                           : S_ISFIFO(info.st_mode) ? "| "
                           : S_ISDIR(info.st_mode)  ? "/ "
                                                    : " ");
        }
        return out;
    }
};

// A full disk (here: a write limit) while config.ini is written: the user's file stays whole,
// nothing is left beside it, and the installation stops before the product key.
TEST_F(GuardedInstallTest, FailedOptionsWriteKeepsTheOldFileAndStops) {
    m_files = {{"readme.txt", "readme.txt", "Read me.\r\n", 1600000000u, 1500000000u, false}};
    std::string old;
    for (int i = 0; i < 40; ++i)
        old += "user_key_" + std::to_string(i) + "=a value the user set long ago\r\n";
    WriteFileBytes(m_folder + "config.ini", old);
    Load();
    bool installed = true;
    std::string boxes;
    ASSERT_TRUE(InstallInChild({0, "", false}, 4096, &installed, &boxes));
    EXPECT_FALSE(installed);
    EXPECT_EQ("Error!: Could not create file: '" + m_folder + "config.ini'!\n", boxes);
    EXPECT_EQ(old, ReadFileBytes(m_folder + "config.ini"));
    EXPECT_EQ("config.ini readme.txt ", Listing(m_folder));
    EXPECT_EQ("(none)", RegistryText(HKEY_CURRENT_USER, kProductKey, "InstallDir"));
}

// A full disk (here: a write limit) in the midst of the files: the one that does not fit is
// reported and not left half-written, the ones before it are whole, and nothing after it is
// left, whatever the workers had written ahead.
TEST_F(GuardedInstallTest, FullDiskStopsAtTheFileThatDoesNotFit) {
    Load();
    bool installed = true;
    std::string boxes;
    ASSERT_TRUE(InstallInChild({0, "", false}, 100000, &installed, &boxes));  // sea.map: 303000
    EXPECT_FALSE(installed);
    EXPECT_EQ("Error!: Could not create file: '" + m_folder + "data/maps/sea.map'!\n", boxes);
    bool before = true;
    for (const ClientFile& file : m_files) {
        SCOPED_TRACE(file.path);
        if (file.path == "data/maps/sea.map") {
            before = false;
            EXPECT_FALSE(fs::exists(m_folder + file.path)) << "a half-written file stayed";
        } else if (before) {
            ExpectBytes(file.bytes, m_folder + file.path);
        } else {
            EXPECT_FALSE(fs::exists(m_folder + file.path));
        }
    }
    EXPECT_FALSE(fs::exists(m_folder + "config.ini"));
}

// An installation over an earlier one, killed in the midst of a file (here by the signal of a
// write past the file size limit, wherever the other workers are then): every file is whole, the
// earlier one or the new one, and a file linked to an earlier one from elsewhere keeps its bytes.
TEST_F(GuardedInstallTest, AKilledReinstallationLeavesEveryFileWhole) {
    Load();
    const std::string earlier(2000, 'e'), linked = m_target / "linked";
    for (const ClientFile& file : m_files) {
        fs::create_directories(fs::path(m_folder + file.path).parent_path());
        WriteFileBytes(m_folder + file.path, earlier);
    }
    fs::create_hard_link(m_folder + "bin/run.sh", linked);
    const pid_t child = fork();
    if (child == 0) {
        const struct rlimit limit = {100000, 100000};  // sea.map: 303000 bytes
        setrlimit(RLIMIT_FSIZE, &limit);
        Install({0, "", false});
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "status " << status;
    for (const ClientFile& file : m_files) {
        SCOPED_TRACE(file.path);
        const std::string bytes = ReadFileBytes(m_folder + file.path);
        EXPECT_TRUE(bytes == earlier || bytes == file.bytes) << bytes.size() << " bytes";
    }
    EXPECT_EQ(earlier, ReadFileBytes(m_folder + "data/maps/sea.map"));
    EXPECT_EQ(earlier, ReadFileBytes(linked));
    // The next installation takes away what the killed one left beside the files.
    ASSERT_TRUE(Install({0, "", false}));
    EXPECT_EQ("gr\xC3\xBCntal.map sea.map ", Listing(m_folder + "data/maps"));
}

// Into a folder another user could write (for root: nobody): that user's links and FIFOs never
// lead the installer outside the folder, never make it wait, and end it with the message of the step.
TEST_F(GuardedInstallTest, PlantedLinksAndFifosAreRefused) {
    const std::string outside = m_target / "outside";
    const std::string secret = outside + "/secret";
    const std::string secretBytes = "root only\nkey=secret value\n";
    const struct {
        const char* what;
        std::function<void()> plant;
        bool installed;
        std::string box;      // after "Error!: "; $ stands for the install folder
        std::string listing;  // of the install folder afterwards
    } cases[] = {
        {"a folder that links outside",
         [&]() { symlink(outside.c_str(), (m_folder + "bin").c_str()); }, false,
         "Could not create folder: '$bin'!", "bin@ "},
        {"a file that links to a root-only file",
         [&]() { symlink(secret.c_str(), (m_folder + "readme.txt").c_str()); }, false,
         "Could not create file: '$readme.txt'!", "bin/ data/ liesmich.txt readme.txt@ "},
        {"a FIFO in a file's place", [&]() { mkfifo((m_folder + "readme.txt").c_str(), 0666); },
         false, "Could not create file: '$readme.txt'!", "bin/ data/ liesmich.txt readme.txt| "},
        {"config.ini that links to a root-only file, refused before anything is written",
         [&]() { symlink(secret.c_str(), (m_folder + "config.ini").c_str()); }, false,
         "Could not create file: '$config.ini'!", "config.ini@ "},
        {"a link that differs from config.ini in letter case only",
         [&]() { symlink(secret.c_str(), (m_folder + "CONFIG.INI").c_str()); }, true, "",
         "CONFIG.INI@ bin/ config.ini data/ liesmich.txt readme.txt "},
        {"config.ini as a FIFO", [&]() { mkfifo((m_folder + "config.ini").c_str(), 0666); }, false,
         "Could not create file: '$config.ini'!", "config.ini| "},
    };
    Load();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        fs::remove_all(outside);
        fs::create_directories(outside);
        WriteFileBytes(secret, secretBytes);
        ASSERT_EQ(0, chmod(secret.c_str(), 0600));
        struct stat before;
        ASSERT_EQ(0, stat(secret.c_str(), &before));
        PlantAsOrdinaryUser(c.plant);

        bool installed = !c.installed;
        std::string boxes;
        ASSERT_TRUE(InstallInChild({0, "", false}, 0, &installed, &boxes))
            << "the installation hung";
        EXPECT_EQ(c.installed, installed);
        std::string box = c.box.empty() ? "" : "Error!: " + c.box + "\n";
        const size_t at = box.find('$');
        if (at != std::string::npos) box.replace(at, 1, m_folder);
        EXPECT_EQ(box, boxes);
        EXPECT_EQ(c.listing, Listing(m_folder));

        // Nothing outside the folder changed: no new name, the secret's bytes, mode and times.
        EXPECT_EQ("secret ", Listing(outside));
        struct stat after;
        ASSERT_EQ(0, stat(secret.c_str(), &after));
        EXPECT_EQ(secretBytes, ReadFileBytes(secret));
        EXPECT_EQ(0600u, after.st_mode & 07777u);
        EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
        EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
        if (fs::is_regular_file(fs::symlink_status(m_folder + "config.ini"))) {
            EXPECT_EQ(std::string::npos,
                      ReadFileBytes(m_folder + "config.ini").find("secret value"));
        }
    }
}

// A user installing over another user's config.ini, in a folder both may write, could not keep
// that user's ownership: refused before the first client file, not after the last.
TEST_F(GuardedInstallTest, AnotherUsersConfigIsRefusedBeforeAnythingIsWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: acts as a second user";
    const std::string old = "res_width=800\r\n";
    WriteFileBytes(m_folder + "config.ini", old);
    ASSERT_EQ(0, chmod((m_folder + "config.ini").c_str(), 0666));
    ASSERT_EQ(0, chmod(m_folder.c_str(), 0777));
    Load();
    const std::vector<std::string> box = {"Error!: Could not create file: '" + m_folder +
                                          "config.ini'!"};
    EXPECT_EQ(0, AsNobody([&]() {
                  return Install({0, "", false}) ? 1 : m_boxes != box ? 2 : 0;
              }))
        << "1: installed, 2: another box";
    EXPECT_EQ("config.ini ", Listing(m_folder));
    EXPECT_EQ(old, ReadFileBytes(m_folder + "config.ini"));
}

// Over an earlier installation, a failure in the midst of the files leaves every file it did not
// reach as it was: only names nothing holds are written ahead of their turn.
TEST_F(SetupInstallTest, FilesOfAnEarlierInstallationStayUntilTheirTurn) {
    m_patch = [](std::vector<uint8_t>* archive) {  // sea.map's stream ends inside a match
        uint8_t* size = EntryWord(archive, "data\\maps\\sea.map", SetupFile::kUnpackedSize);
        ASSERT_NE(nullptr, size);
        const uint8_t two[4] = {2, 0, 0, 0};
        std::copy(two, two + 4, size);
    };
    Load();
    for (const ClientFile& file : m_files) WriteFileBytes(m_folder + file.path, "earlier");
    EXPECT_FALSE(Install({0, "", false}));
    ExpectBox("Could not create file: '" + m_folder + "data/maps/sea.map'!");
    bool reached = true;
    for (const ClientFile& file : m_files) {
        SCOPED_TRACE(file.path);
        if (file.path == "data/maps/sea.map") reached = false;
        if (reached) {
            ExpectBytes(file.bytes, m_folder + file.path);
        } else {
            EXPECT_EQ("earlier", ReadFileBytes(m_folder + file.path));
        }
    }
}

// Files larger than the workers may hold at once, among many small ones: each is decoded in
// pieces into its file on any worker, and every file arrives whole, in archive order, with the
// progress of one thread.
TEST_F(SetupInstallTest, LargeFilesAmongManySmallOnes) {
    const uint32_t large = kWorkers * SetupRessource::kHeldBytesPerWorker + 100000;
    const uint32_t justLarger = SetupRessource::kHeldBytesPerWorker + 1;
    m_files.clear();
    for (uint32_t i = 0; i < 60; ++i) {
        // The large files' names sort into the middle of the small ones.
        const std::string name = (i < 30 ? "a" : "z") + std::to_string(100 + i) + ".dat";
        m_files.push_back(
            {name, name, Noise(1000 + 997 * i, i), 1000000000u + i, 1000000000u, false});
    }
    const std::vector<ClientFile> larges = {
        {"m_large.pak", "m_large.pak", Noise(large, 99), 1200000000u, 1200000000u, false},
        {"m_prose.pak", "m_prose.pak", std::string(justLarger, ' '), 1200000001u, 1200000000u,
         false},
        {"m_tool", "m_tool", "#!/bin/sh\n" + Noise(justLarger, 98), 1200000002u, 1200000000u, true},
        {"m_zlarge.pak", "m_zlarge.pak", Noise(justLarger + 4097, 97), 1200000003u, 1200000000u,
         false},
    };
    m_files.insert(m_files.begin() + 30, larges.begin(), larges.end());
    m_folders.clear();
    Load();
    ASSERT_TRUE(Install({0, "", false}));
    std::vector<std::string> lines;
    uint64_t done = 0;
    for (const ProgressCall& call : m_progress.calls) {
        EXPECT_LE(done, call.done);
        done = call.done;
        lines.push_back(call.line);
    }
    std::vector<std::string> expected;
    for (const ClientFile& file : m_files) {
        expected.push_back("Create file: '" + file.name + "'");
        ExpectBytes(file.bytes, m_folder + file.path);
    }
    expected.push_back("Create registry entries and symbols.");
    EXPECT_EQ(expected, lines);
    struct stat info;
    ASSERT_EQ(0, stat((m_folder + "m_tool").c_str(), &info));
    EXPECT_EQ(0755u, info.st_mode & 07777u);
}

// A large file's stream that fails after pieces of it were written: a file made new is removed,
// one of an earlier installation stays as it was, and nothing after it is written.
TEST_F(SetupInstallTest, ALargeStreamThatFailsLeavesNoHalfFile) {
    const uint32_t noise = SetupRessource::kHeldBytesPerWorker + 5000;
    m_files = {
        {"a.dat", "a.dat", Noise(3000, 1), 1000000000u, 1000000000u, false},
        {"b.pak", "b.pak", Noise(noise, 2) + std::string(100, ' '), 1000000000u, 1000000000u,
         false},
        {"c.dat", "c.dat", Noise(3000, 3), 1000000000u, 1000000000u, false},
    };
    m_folders.clear();
    m_patch = [noise](std::vector<uint8_t>* archive) {  // ends inside the spaces' first match
        uint8_t* size = EntryWord(archive, "b.pak", SetupFile::kUnpackedSize);
        ASSERT_NE(nullptr, size);
        const uint32_t cut = noise + 30;
        for (int i = 0; i < 4; ++i) size[i] = static_cast<uint8_t>(cut >> (8 * i));
    };
    Load();
    for (const bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "over an earlier installation" : "into an empty folder");
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        if (earlier)
            for (const ClientFile& file : m_files) WriteFileBytes(m_folder + file.path, "earlier");
        m_boxes.clear();
        EXPECT_FALSE(Install({0, "", false}));
        ExpectBox("Could not create file: '" + m_folder + "b.pak'!");
        ExpectBytes(m_files[0].bytes, m_folder + "a.dat");
        for (const char* name : {"b.pak", "c.dat"}) {
            if (earlier) {
                EXPECT_EQ("earlier", ReadFileBytes(m_folder + name)) << name;
            } else {
                EXPECT_FALSE(fs::exists(m_folder + name)) << name;
            }
        }
    }
}

// Unset, the installation's workers are as many as the CPUs its thread may run on (taskset, a
// container's cpuset), never more than its whole mask gives (where a CPU quota holds it lower).
TEST(InstallWorkersTest, FollowTheAffinityMask) {
    SetupRessource::SetInstallWorkers(0);
    cpu_set_t allowed;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
    const uint32_t whole = SetupRessource::GetInstallWorkers();
    for (size_t count = 1; count <= std::min<size_t>(cpus.size(), 3); ++count) {
        SCOPED_TRACE(count);
        uint32_t workers = 0;
        std::thread([&] {  // the mask of this thread alone
            cpu_set_t mask;
            CPU_ZERO(&mask);
            for (size_t i = 0; i < count; ++i) CPU_SET(cpus[i], &mask);
            if (sched_setaffinity(0, sizeof mask, &mask) == 0)
                workers = SetupRessource::GetInstallWorkers();
        })
            .join();
        EXPECT_EQ(std::min<uint32_t>(count, whole), workers);
    }
}

// The modes of what the installation creates do not open up under a permissive umask.
TEST_F(SetupInstallTest, CreatedModesIgnoreAPermissiveUmask) {
    Load();
    const mode_t mask = umask(0);
    const bool installed = Install({0, "", false});
    umask(mask);
    ASSERT_TRUE(installed);
    const struct {
        const char* path;
        unsigned mode;
    } cases[] = {{"bin", 0755},
                 {"data", 0755},
                 {"data/maps", 0755},
                 {"config.ini", 0644},
                 {"readme.txt", 0644}};
    for (const auto& c : cases) {
        struct stat info;
        ASSERT_EQ(0, stat((m_folder + c.path).c_str(), &info)) << c.path;
        EXPECT_EQ(c.mode, info.st_mode & 07777u) << c.path;
    }
}

}  // namespace
