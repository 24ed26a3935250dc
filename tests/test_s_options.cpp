#include "options/s_options.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "file_bytes.h"
#include "file_guards.h"
#include "platform/ext_heldFolder.h"
#include "temp_folder.h"
#include "user_places.h"

namespace {

using Lines = std::vector<std::string>;

// The lines of a saved file without their CR LF; every line must end with CR LF.
Lines SplitSaved(const std::string& bytes) {
    Lines lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF at byte " << start;
        if (end == std::string::npos) break;
        std::string line = bytes.substr(start, end - start);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
        lines.push_back(line);
        start = end + 2;
    }
    return lines;
}

// A fresh options object (the global one is never reset) and a folder for its files.
class OptionsTest : public ::testing::Test {
protected:
    std::unique_ptr<Options> m_options = std::make_unique<Options>();
    TempFolder m_folder;

    // Loads text as config.ini; returns Load's result.
    bool LoadText(const std::string& text) {
        std::string path = m_folder / "in.ini";
        WriteFileBytes(path, text);
        return m_options->Load(path.c_str());
    }

    std::string SaveBytes() {
        std::string path = m_folder / "out.ini";
        std::filesystem::remove(path);
        m_options->Save(path.c_str());
        return ReadFileBytes(path);
    }

    // The folder's names in order, each marked as a link (@), a folder (/) or a FIFO (|).
    std::string Listing() {
        namespace fs = std::filesystem;
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_folder.Path())) {
            const fs::file_status status = fs::symlink_status(entry.path());
            names.push_back(entry.path().filename().string() + (fs::is_symlink(status)     ? "@"
                                                                : fs::is_directory(status) ? "/"
                                                                : fs::is_fifo(status)      ? "|"
                                                                                           : ""));
        }
        std::sort(names.begin(), names.end());
        std::string listing;
        for (const std::string& name : names) listing += name + " ";
        return listing;
    }

    Lines SaveAfterLoad(const std::string& text) {
        LoadText(text);
        return SplitSaved(SaveBytes());
    }
};

// The default file with each "key=..." of changes in place of that key's line, and unknown
// lines after "[UNKNOWN]".
Lines Expected(const Lines& defaults, const Lines& changes, const Lines& unknown) {
    Lines lines = defaults;
    for (const std::string& change : changes) {
        std::string prefix = change.substr(0, change.find('=') + 1);
        bool found = false;
        for (std::string& line : lines) {
            if (line.compare(0, prefix.size(), prefix) == 0) {
                line = change;
                found = true;
                break;
            }
        }
        EXPECT_TRUE(found) << "no line for " << change;
    }
    lines.insert(lines.end(), unknown.begin(), unknown.end());
    return lines;
}

std::string Repeat(char ch, size_t count) {
    return std::string(count, ch);
}

}  // namespace

// ---- the model ----

TEST_F(OptionsTest, ConstructionGivesTheDefaults) {
    const Options& o = *m_options;
    EXPECT_FALSE(o.m_loaded);
    EXPECT_EQ(o.res_width, 1024);
    EXPECT_EQ(o.dx_vertexbuffer_size, 1024);
    EXPECT_EQ(o.color_playerName, -2);
    EXPECT_EQ(o.moralwarning_time, -50);
    EXPECT_EQ(o.max_filesize, 2000000);
    EXPECT_EQ(o.keypress_delay, 200);
    EXPECT_EQ(o.vertical_texel, 0.5f);
    EXPECT_EQ(o.horizontal_texel, 0.5f);
    EXPECT_STREQ(o.screenshot_format, "bmp");
    EXPECT_STREQ(o.debug_logfile, "_debug.log");
    EXPECT_STREQ(o.login, "");
    EXPECT_STREQ(o.personal_folder, g_log.GetAppPath());

    struct Binding {
        int index;
        uint16_t mod1, code1, mod2, code2;
    };
    const Binding bindings[] = {
        {0, 0, 17, 0, 200},  // key_sailup
        {16, 2, 20, 0, 0},   // key_prevtarget
        {59, 0, 0, 0, 0},    // key_console
        {66, 0, 257, 0, 0},  // key_fightdefend
    };
    for (const Binding& b : bindings) {
        const KeyEntry& entry = o.m_keys[b.index];
        EXPECT_EQ(entry.first.modifier, b.mod1) << g_keyNames[b.index];
        EXPECT_EQ(entry.first.code, b.code1) << g_keyNames[b.index];
        EXPECT_EQ(entry.second.modifier, b.mod2) << g_keyNames[b.index];
        EXPECT_EQ(entry.second.code, b.code2) << g_keyNames[b.index];
    }
    EXPECT_STREQ(g_keyNames[1], "key_sailDown");
    EXPECT_STREQ(g_keyNames[46], "key_quickbar0");
}

TEST(OptionsLanguage, GermanOnlyForTheFiveGermanRegions) {
    struct Case {
        const char* locale;
        const char* language;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", "german"},  {"de_CH", "german"},  {"de_AT", "german"},
        {"de_LU", "german"},        {"de_LI", "german"},  {"de", "english"},
        {"en_US.UTF-8", "english"}, {"it_IT", "english"},
    };
    const char* saved = std::getenv("LC_ALL");
    std::string restore = saved != nullptr ? saved : "";
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        EXPECT_STREQ(std::make_unique<Options>()->language, c.language) << c.locale;
    }
    if (saved != nullptr)
        setenv("LC_ALL", restore.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

TEST_F(OptionsTest, WindowAlphaFromTransparency) {
    struct Case {
        int32_t percent;
        uint8_t alpha;
    };
    // Out of range: the low eight bits of the exact result, without overflow.
    const Case cases[] = {{15, 217}, {0, 255}, {100, 0}, {200, 1}, {-100, 254}, {INT_MAX, 156}};
    for (const Case& c : cases) {
        m_options->window_transparency = c.percent;
        EXPECT_EQ(m_options->GetWindowAlpha(), c.alpha) << c.percent;
    }
}

TEST_F(OptionsTest, SetDefaultKeysClearsEveryField) {
    KeyEntry table[kKeyCount];
    memset(table, 0x5A, sizeof table);
    m_options->SetDefaultKeys(table);
    EXPECT_EQ(memcmp(table, m_options->m_keys, sizeof table), 0);
    EXPECT_EQ(table[0].first.extra, 0);
    EXPECT_EQ(table[59].second.code, 0);
}

// ---- the default file ----

TEST_F(OptionsTest, MissingFileThenSaveWritesTheDefaultFile) {
    EXPECT_FALSE(m_options->Load((m_folder / "missing.ini").c_str()));
    EXPECT_TRUE(m_options->m_loaded);
    // What the installer sets between its load and its save.
    g_strUtil.Copy(m_options->language, sizeof m_options->language, "english");
    g_strUtil.Copy(m_options->personal_folder, sizeof m_options->personal_folder,
                   "C:\\Games\\Client\\");

    std::string saved = SaveBytes();
    EXPECT_EQ(saved, ReadFileBytes(RIV_TEST_DATA "/options/default_config.ini"));
    EXPECT_EQ(SplitSaved(saved).size(), 184u);
    EXPECT_EQ(SaveBytes(), saved);  // a second save writes the same
}

TEST_F(OptionsTest, LoadResultAndLoadedFlag) {
    struct Case {
        const char* text;
        bool result;
    };
    const Case cases[] = {
        {"", false},
        {"# only\r\n#comments\r\n", false},
        {"\r\n", true},
        {"[VIDEO]", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadText(c.text), c.result) << c.text;
        EXPECT_TRUE(m_options->m_loaded) << c.text;
    }
}

// ---- saving: when nothing is written ----

TEST_F(OptionsTest, SaveBeforeAnyLoadWritesNothing) {
    std::string path = m_folder / "config.ini";
    EXPECT_FALSE(m_options->Save(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(path));

    WriteFileBytes(path, "res_width=1\r\n");
    EXPECT_FALSE(m_options->Save(path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), "res_width=1\r\n");
}

TEST_F(OptionsTest, SaveIntoMissingFolderWritesAndReportsNothing) {
    LoadText("res_width=800\n");
    int errors = g_log.GetErrorCount();
    std::string path = m_folder / "missing/config.ini";
    EXPECT_FALSE(m_options->Save(path.c_str()));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "missing"));
    EXPECT_EQ(g_log.GetErrorCount(), errors);
}

// Only a regular file is read or replaced, and the replacement leaves nothing beside it: a link,
// a folder or a FIFO in config.ini's place is neither followed, nor opened, nor replaced.
TEST_F(OptionsTest, OnlyARegularFileIsReadOrReplaced) {
    namespace fs = std::filesystem;
    const std::string path = m_folder / "config.ini";
    const std::string elsewhere = m_folder / "elsewhere";
    const struct {
        const char* what;
        std::function<void()> make;
        bool replaced;
        const char* listing;
    } cases[] = {
        {"a regular file", [&]() { WriteFileBytes(path, "res_width=2\r\n"); }, true,
         "config.ini elsewhere "},
        {"a link", [&]() { fs::create_symlink(elsewhere, path); }, false, "config.ini@ elsewhere "},
        {"a folder", [&]() { fs::create_directory(path); }, false, "config.ini/ elsewhere "},
        {"a FIFO", [&]() { ASSERT_EQ(0, mkfifo(path.c_str(), 0600)); }, false,
         "config.ini| elsewhere "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path);
        WriteFileBytes(elsewhere, "res_width=1\r\n");
        c.make();
        m_options->res_width = 7;
        EXPECT_EQ(c.replaced, m_options->Load(path.c_str()));
        EXPECT_EQ(c.replaced ? 2 : 7, m_options->res_width);
        EXPECT_EQ(c.replaced, m_options->Save(path.c_str()));
        EXPECT_EQ("res_width=1\r\n", ReadFileBytes(elsewhere));
        if (c.replaced) {
            EXPECT_EQ("[VIDEO]", SplitSaved(ReadFileBytes(path)).at(0));
        }
        EXPECT_EQ(c.listing, Listing());
    }
}

// Load in a held folder reads that folder's config.ini, whatever stands at the folder's path
// since it was opened; a link, a folder or a FIFO there is neither followed nor read.
TEST_F(OptionsTest, LoadInAHeldFolderReadsThatFolder) {
    namespace fs = std::filesystem;
    const std::string inst = m_folder / "inst", moved = m_folder / "moved";
    WriteFileBytes(inst + "/config.ini", "res_width=2\r\n");
    WriteFileBytes(m_folder / "other/config.ini", "res_width=3\r\n");
    HeldFolder held;
    ASSERT_TRUE(held.Open(inst.c_str()));
    fs::rename(inst, moved);
    fs::create_directory_symlink(m_folder / "other", inst);
    EXPECT_TRUE(m_options->Load(held, "CONFIG.INI"));
    EXPECT_EQ(2, m_options->res_width);
    const std::string config = moved + "/config.ini";
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a link", [&]() { fs::create_symlink(m_folder / "other/config.ini", config); }},
        {"a folder", [&]() { fs::create_directory(config); }},
        {"a FIFO", [&]() { ASSERT_EQ(0, mkfifo(config.c_str(), 0600)); }},
        {"nothing", [] {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(config);
        c.make();
        m_options->res_width = 7;
        EXPECT_FALSE(m_options->Load(held, "config.ini"));
        EXPECT_EQ(7, m_options->res_width);
        EXPECT_TRUE(m_options->m_loaded) << "Save writes the fields, and refuses such a place";
    }
}

// A replaced config.ini keeps its mode, and a read-only one is refused, as Windows refuses to
// replace it; a temporary a killed run left beside it is removed.
TEST_F(OptionsTest, ReplacementKeepsTheModeAndRefusesAReadOnlyFile) {
    const std::string path = m_folder / "config.ini";
    const struct {
        const char* what;
        mode_t mode;
        const char* planted;  // beside config.ini, or NULL
        bool replaced;
    } cases[] = {
        {"a group's file", 0640, nullptr, true},
        {"a file only others may not read", 0660, nullptr, true},
        {"a read-only file", 0444, nullptr, false},
        {"beside a killed run's temporary", 0644, ".config.ini.riv-temp-Ab12Cd", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(m_folder.Path());
        std::filesystem::create_directories(m_folder.Path());
        WriteFileBytes(path, "res_width=2\r\n");
        ASSERT_EQ(0, chmod(path.c_str(), c.mode));
        if (c.planted != nullptr) WriteFileBytes(m_folder / c.planted, "a killed run's");
        const mode_t mask = umask(022);
        EXPECT_TRUE(m_options->Load(path.c_str()));
        m_options->res_width = 3;
        EXPECT_EQ(c.replaced, m_options->Save(path.c_str()));
        umask(mask);
        EXPECT_NE(std::string::npos,
                  ReadFileBytes(path).find(c.replaced ? "res_width=3\r\n" : "res_width=2\r\n"));
        struct stat info;
        ASSERT_EQ(0, stat(path.c_str(), &info));
        EXPECT_EQ(c.mode, info.st_mode & 07777u);
        EXPECT_EQ("config.ini ", Listing());
    }
}

// Root's save keeps another user's or another group's config.ini theirs.
TEST_F(OptionsTest, ReplacementKeepsAnotherUsersOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: gives files to another user";
    const std::string path = m_folder / "config.ini";
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {{kNobody, kNobody, 0600}, {0, kNobody, 0640}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group));
        WriteFileBytes(path, "res_width=2\r\n");
        ASSERT_EQ(0, chown(path.c_str(), c.owner, c.group));
        ASSERT_EQ(0, chmod(path.c_str(), c.mode));
        EXPECT_TRUE(m_options->Load(path.c_str()));
        EXPECT_TRUE(m_options->Save(path.c_str()));
        struct stat info;
        ASSERT_EQ(0, stat(path.c_str(), &info));
        EXPECT_EQ(c.mode, info.st_mode & 07777u);
        EXPECT_EQ(c.owner, info.st_uid);
        EXPECT_EQ(c.group, info.st_gid);
        EXPECT_EQ("config.ini ", Listing());
    }
}

// An ACL that lets a second user in and keeps the group to reading, and an extended attribute,
// stay on the replaced file: the second user keeps access, the group gains nothing.
TEST_F(OptionsTest, ReplacementKeepsTheAclAndExtendedAttributes) {
    const std::string path = m_folder / "config.ini";
    WriteFileBytes(path, "res_width=2\r\n");
    const char* acl = "u::rw-,u:65534:rw-,g::r--,m::rw-,o::---";
    if (!SetAcl(path, acl) || !SetAttribute(path, "user.note", "keep"))
        GTEST_SKIP() << "the file system of " << m_folder.Str()
                     << " keeps no ACLs or user attributes: " << std::strerror(errno);
    EXPECT_TRUE(m_options->Load(path.c_str()));
    m_options->res_width = 3;
    EXPECT_TRUE(m_options->Save(path.c_str()));
    EXPECT_NE(std::string::npos, ReadFileBytes(path).find("res_width=3\r\n"));
    EXPECT_EQ(acl, AclText(path));
    EXPECT_EQ("keep", Attribute(path, "user.note"));
    EXPECT_EQ("config.ini ", Listing());
}

// A user's own config.ini in a group the user is not in (an administrator's chown that left the
// group) is saved all the same: in the user's group, which gets none of the old group's rights,
// and the log says so.
TEST_F(OptionsTest, OwnFileInAForeignGroupIsSavedInTheUsersGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: plants a file in a group its owner is not in";
    const std::string folder = NobodysFolder(m_folder.Path());
    const std::string path = folder + "/config.ini";
    const std::string log = folder + "/save.log";
    WriteFileBytes(path, "res_width=2\r\n");
    ASSERT_EQ(0, chown(path.c_str(), kNobody, 0));
    ASSERT_EQ(0, chmod(path.c_str(), 0664));
    EXPECT_TRUE(m_options->Load(path.c_str()));
    m_options->res_width = 3;
    EXPECT_EQ(0, AsNobody([&]() {
                  g_log.Open(1, -1, log.c_str(), true, 0);
                  return m_options->Save(path.c_str()) ? 0 : 1;
              }))
        << "1: not saved";
    EXPECT_NE(std::string::npos, ReadFileBytes(path).find("res_width=3\r\n"));
    struct stat info;
    ASSERT_EQ(0, stat(path.c_str(), &info));
    EXPECT_EQ(kNobody, info.st_uid);
    EXPECT_EQ(kNobody, info.st_gid);
    EXPECT_EQ(0604u, info.st_mode & 07777u);
    EXPECT_NE(std::string::npos,
              ReadFileBytes(log).find(" 1 : config file " + path +
                                      " keeps the user's group without group rights"));
}

// Where the new file cannot take the old one's owner (a user replacing root's file in a folder
// the user may write), the old file stays.
TEST_F(OptionsTest, ReplacementThatCannotKeepTheOwnerKeepsTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: acts as a second user";
    const std::string path = m_folder / "config.ini";
    WriteFileBytes(path, "res_width=2\r\n");
    ASSERT_EQ(0, chmod(m_folder.Str().c_str(), 0777));
    EXPECT_TRUE(m_options->Load(path.c_str()));
    EXPECT_EQ(0, AsNobody([&]() { return m_options->Save(path.c_str()) ? 1 : 0; }))
        << "1: saved under another owner";
    EXPECT_EQ("res_width=2\r\n", ReadFileBytes(path));
    EXPECT_EQ("config.ini ", Listing());
}

// A save killed while it writes (here at a file size limit) leaves the old file whole and its
// temporary hidden beside it; the next save removes that.
TEST_F(OptionsTest, KilledSaveLeavesAHiddenTemporaryTheNextSaveRemoves) {
    const std::string path = m_folder / "config.ini";
    const std::string old = "res_width=2\r\n";
    WriteFileBytes(path, old);
    EXPECT_TRUE(m_options->Load(path.c_str()));
    const pid_t child = fork();
    ASSERT_NE(-1, child);
    if (child == 0) {
        const struct rlimit size = {512, 512}, noCore = {0, 0};
        if (setrlimit(RLIMIT_CORE, &noCore) != 0 || setrlimit(RLIMIT_FSIZE, &size) != 0) _exit(10);
        m_options->Save(path.c_str());
        _exit(11);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    EXPECT_EQ(old, ReadFileBytes(path));
    const std::string left = Listing();
    EXPECT_EQ(0u, left.find(".config.ini.riv-temp-")) << left;
    EXPECT_EQ(std::string(".config.ini.riv-temp-XXXXXX config.ini ").size(), left.size()) << left;

    EXPECT_TRUE(m_options->Save(path.c_str()));
    EXPECT_EQ("config.ini ", Listing());
}

TEST_F(OptionsTest, OverlongPathIsCutTo255Characters) {
    std::string cut = m_folder.Str() + "/";
    cut += Repeat('a', 255 - cut.size());
    std::string path = cut + "tail.ini";

    WriteFileBytes(cut, "res_width=321\n");
    EXPECT_TRUE(m_options->Load(path.c_str()));
    EXPECT_EQ(m_options->res_width, 321);
    std::filesystem::remove(cut);
    m_options->Save(path.c_str());
    EXPECT_TRUE(std::filesystem::exists(cut));
    EXPECT_FALSE(std::filesystem::exists(path));
}

// ---- reading and writing values ----

// Each text is loaded into a fresh object and saved; the file must be the default file with
// exactly the listed lines changed and the listed unknown lines kept.
TEST_F(OptionsTest, LoadedValuesAsSaved) {
    const Lines defaults = SaveAfterLoad("");
    struct Case {
        std::string text;
        Lines changes;
        Lines unknown;
    };
    const Case cases[] = {
        // numbers
        {"Res_Width=800", {"res_width=800"}, {}},
        {"res_width=800x600", {"res_width=800"}, {}},
        {"res_width=abc", {"res_width=0"}, {}},
        {"res_width=  -7", {"res_width=-7"}, {}},
        {"res_width=99999999999", {"res_width=2147483647"}, {}},
        {"res_width=-99999999999", {"res_width=-2147483648"}, {}},
        {"keypress_delay=70000", {"keypress_delay=4464"}, {}},
        {"keypress_repeat=-1", {"keypress_repeat=65535"}, {}},
        {"dx_vertexbuffer_size=0", {"dx_vertexbuffer_size=1"}, {}},
        {"dx_vertexbuffer_size=-5", {"dx_vertexbuffer_size=1"}, {}},
        {"COLOR_PLAYERNAME=4\ndebug_logleveladv=3",
         {"color_playerName=4", "debug_loglevelAdv=3"},
         {}},
        // texts are taken as they stand
        {"login=a = b # c ", {"login=a = b # c "}, {}},
        {"screenshot_format=", {}, {}},
        // lines, comments and sections
        {"res_width=1\r\nres_height=2\rres_depth=3\n\nres_freq=4",
         {"res_width=1", "res_height=2", "res_depth=3", "res_freq=4"},
         {}},
        {"[AUDIO]\nres_width=5\n[VIDEO]\nmusic_volume=6", {"res_width=5", "music_volume=6"}, {}},
        {"res_width=1\nres_width=2", {"res_width=2"}, {}},
        {"#res_width=1", {}, {}},
        {" #res_width=1", {}, {" #res_width=1"}},
        {"res_width", {}, {}},
        // unknown keys
        {"res_width = 800", {}, {"res_width = 800"}},
        {"foo=a=b", {}, {"foo=a=b"}},
        {"=x", {}, {"=x"}},
        {"foo=", {}, {}},
        {"foo=1\nbar=2\nfoo=1", {}, {"foo=1", "bar=2", "foo=1"}},
        // key bindings
        {"key_sailup=1;30", {"key_sailup=1;30;0;200"}, {}},
        {"key_sailup=5", {"key_sailup=5;0;0;200"}, {}},
        {"key_sailup=0;17;0;", {"key_sailup=0;17;0;200"}, {}},
        {"key_sailup=0;17;;9", {"key_sailup=0;17;0;9"}, {}},
        {"key_sailup=3;4;5;6;7", {"key_sailup=3;4;5;6"}, {}},
        {"key_sailup=;;;", {"key_sailup=0;0;0;200"}, {}},
        {"KEY_SAILDOWN=0;1;2;3", {"key_sailDown=0;1;2;3"}, {}},
        {"key_console=1;70000;-1;9", {"key_console=1;4464;65535;9"}, {}},
    };
    for (const Case& c : cases) {
        m_options = std::make_unique<Options>();
        EXPECT_EQ(SaveAfterLoad(c.text), Expected(defaults, c.changes, c.unknown)) << c.text;
    }
}

// Over-long and damaged input: values and kept lines are cut to their limits, nothing spills
// into a neighbouring field (the rest of the file stays the default), every line keeps CR LF.
TEST_F(OptionsTest, BadInputStaysWithinLimits) {
    const Lines defaults = SaveAfterLoad("");
    const std::string key252 = Repeat('k', 252);
    static const char kWithNul[] =
        "res_width=12\0"
        "34\nres_height=5";
    struct Case {
        std::string text;
        Lines changes;
        Lines unknown;
    };
    const Case cases[] = {
        {"res_width=" + Repeat('9', 300), {"res_width=2147483647"}, {}},
        {"screenshot_format=" + Repeat('s', 300), {"screenshot_format=" + Repeat('s', 127)}, {}},
        {"login=" + Repeat('l', 300), {"login=" + Repeat('l', 39)}, {}},
        {"personal_folder=" + Repeat('p', 300), {"personal_folder=" + Repeat('p', 255)}, {}},
        // an unknown line keeps 254 characters and its LF
        {"foo=" + Repeat('v', 300), {}, {"foo=" + Repeat('v', 250)}},
        {key252 + "=vw", {}, {key252 + "=v"}},
        {key252 + "k=v", {}, {}},
        {Repeat('k', 600) + "=v", {}, {}},
        // the text after a binding's first ';' and its pieces keep 39 characters
        {"key_sailup=1;" + Repeat('2', 50), {"key_sailup=1;65535;0;200"}, {}},
        {"key_sailup=1;2;3;" + Repeat('4', 50), {"key_sailup=1;2;3;65535"}, {}},
        {"key_sailup=1;2;" + Repeat(' ', 40) + ";9", {"key_sailup=1;2;0;200"}, {}},
        {"key_sailup=" + Repeat(';', 1000), {"key_sailup=0;0;0;0"}, {}},
        {"key_sailup=" + Repeat('7', 200) + ";1;2;3", {"key_sailup=65535;1;2;3"}, {}},
        // the string list cuts lines at 1024 characters
        {Repeat('x', 5000), {}, {}},
        {Repeat('a', 3000) + "=1", {}, {}},
        {std::string(kWithNul, sizeof kWithNul - 1), {"res_width=12", "res_height=5"}, {}},
        // no UTF-8: read as Windows-1252, written in UTF-8
        {"foo=\x01\x7f\xff\xe4", {}, {"foo=\x01\x7f\xc3\xbf\xc3\xa4"}},
    };
    for (const Case& c : cases) {
        m_options = std::make_unique<Options>();
        EXPECT_EQ(SaveAfterLoad(c.text), Expected(defaults, c.changes, c.unknown))
            << c.text.substr(0, 60);
    }
}

// config.ini holds UTF-8, which is read back into the program's text (Windows-1252, other
// characters as escapes); an older file in Windows-1252, which is no UTF-8, reads as before.
TEST_F(OptionsTest, TextsAreUtf8InTheFileAndProgramTextInside) {
    const std::string zhe = "\x81\xB0\xB4\xB1\xB6";  // Ж in the program's text
    std::string zheUtf8x52, zheX51;
    for (int i = 0; i < 52; ++i) zheUtf8x52 += "\xD0\x96";
    for (int i = 0; i < 51; ++i) zheX51 += zhe;
    const struct {
        std::string file;
        std::string folder;  // personal_folder once loaded
        std::string saved;   // its line as saved
    } cases[] = {
        {"personal_folder=/home/\xD0\x96/", "/home/" + zhe + "/",
         "personal_folder=/home/\xD0\x96/"},
        {"personal_folder=/M\xC3\xBCller/\xF0\x9F\x8E\xAE",
         "/M\xFCller/\x8D\xB0\xB1\xBF\xB3\xBA\xBE",
         "personal_folder=/M\xC3\xBCller/\xF0\x9F\x8E\xAE"},
        {"personal_folder=C:\\M\xFCller", "C:\\M\xFCller", "personal_folder=C:\\M\xC3\xBCller"},
        // one line that is no UTF-8 makes the whole file an older one
        {"login=\xC3\xBC\npersonal_folder=\xC3\xBC\xFC", "\xC3\xBC\xFC",
         "personal_folder=\xC3\x83\xC2\xBC\xC3\xBC"},
        // 51 Cyrillic letters fill the 255 bytes the field keeps; the 52nd is left off whole
        {"personal_folder=" + zheUtf8x52, zheX51, ""},
        {"personal_folder=a" + zheUtf8x52, "a" + zheX51.substr(0, 50 * zhe.size()), ""},
    };
    for (const auto& c : cases) {
        m_options = std::make_unique<Options>();
        ASSERT_TRUE(LoadText(c.file)) << c.file;
        EXPECT_EQ(c.folder, m_options->personal_folder) << c.file;
        const Lines saved = SplitSaved(SaveBytes());
        if (!c.saved.empty()) {
            EXPECT_NE(saved.end(), std::find(saved.begin(), saved.end(), c.saved)) << c.file;
        }
    }
    // An unknown line keeps as many bytes of UTF-8 as before, cut after a whole character.
    for (const std::string& zhes : {zheUtf8x52 + zheUtf8x52 + zheUtf8x52, zheUtf8x52}) {
        m_options = std::make_unique<Options>();
        LoadText("foo=a" + zhes);
        const Lines saved = SplitSaved(SaveBytes());
        const size_t kept = std::min<size_t>(zhes.size(), 248);  // "foo=a" and 124 of 2 bytes
        EXPECT_EQ("foo=a" + zhes.substr(0, kept), saved.back());
    }
    // A field set by the program is written as the characters it holds.
    m_options = std::make_unique<Options>();
    LoadText("");
    g_strUtil.Copy(m_options->personal_folder, sizeof m_options->personal_folder,
                   ("/home/" + zhe + "/").c_str());
    const std::string bytes = SaveBytes();
    EXPECT_NE(std::string::npos, bytes.find("personal_folder=/home/\xD0\x96/\r\n"));
    EXPECT_EQ(std::string::npos, bytes.find('\x81'));
}

TEST_F(OptionsTest, ParseEntryTakesNullAsEmpty) {
    LoadText("");
    m_options->ParseEntry("res_width", nullptr);
    m_options->ParseEntry(nullptr, "1");
    m_options->ParseEntry("", "2");
    EXPECT_EQ(m_options->res_width, 0);
    ASSERT_EQ(m_options->m_unknownCount, 2);
    EXPECT_STREQ(m_options->m_unknownLines[0], "=1\n");
    EXPECT_STREQ(m_options->m_unknownLines[1], "=2\n");
}

TEST_F(OptionsTest, FloatsWithTwoDecimals) {
    LoadText("vertical_texel=0.5\nhorizontal_texel=-1.006\n");
    std::string saved = SaveBytes();
    EXPECT_NE(saved.find("\r\nvertical_texel=0.50\r\nhorizontal_texel=-1.01\r\n"),
              std::string::npos);
    LoadText("vertical_texel=1e300\nhorizontal_texel=abc\n");
    EXPECT_TRUE(std::isinf(m_options->vertical_texel));
    EXPECT_EQ(m_options->horizontal_texel, 0.0f);
}

// A personal folder of up to 255 characters is written whole and reads back the same.
TEST_F(OptionsTest, LongestPersonalFolderSurvivesARoundTrip) {
    for (size_t length : {238u, 239u, 255u}) {
        LoadText("");
        std::string folder = "C:\\" + Repeat('f', length - 3);
        g_strUtil.Copy(m_options->personal_folder, sizeof m_options->personal_folder,
                       folder.c_str());
        std::string path = m_folder / "long.ini";
        m_options->Save(path.c_str());
        memset(m_options->personal_folder, 0, sizeof m_options->personal_folder);
        m_options->Load(path.c_str());
        EXPECT_EQ(std::string(m_options->personal_folder), folder) << length;
    }
}

// ---- unknown lines and presence marks ----

TEST_F(OptionsTest, KeepsTheFirst99UnknownLinesInOrder) {
    std::string text;
    Lines kept;
    for (int i = 0; i < 150; ++i) {
        std::string line = "unknown" + std::to_string(i) + "=" + std::to_string(i);
        text += line + "\r\n";
        if (i < 99) kept.push_back(line);
        if (i == 120) text += "res_width=640\r\n";
    }
    Lines saved = SaveAfterLoad(text);
    EXPECT_EQ(m_options->m_unknownCount, 99);
    EXPECT_EQ(m_options->res_width, 640);
    auto header = std::find(saved.begin(), saved.end(), "[UNKNOWN]");
    ASSERT_NE(header, saved.end());
    EXPECT_EQ(Lines(header + 1, saved.end()), kept);

    LoadText("other=1\n");  // each load starts afresh
    saved = SplitSaved(SaveBytes());
    EXPECT_EQ(saved.back(), "other=1");
    EXPECT_EQ(saved[saved.size() - 2], "[UNKNOWN]");
}

TEST_F(OptionsTest, MarkedDebugKeysAreWrittenOnlyWhenTheLastLoadHadThem) {
    // In reverse order and mixed case: written in their own order at the end of [DEBUG].
    Lines saved = SaveAfterLoad(
        "SHOW_KINAME_ONLIST=1\nhorizontal_texel=0.25\nvertical_texel=0.75\nsnd_unpacked=0\n"
        "gfx_unpacked=0\ntest_pass=secret\ntest_user=bob\nreserved=7\n");
    const Lines debugTail = {"enable_testupdate=0",
                             "reserved=7",
                             "test_user=bob",
                             "test_pass=secret",
                             "gfx_unpacked=0",
                             "snd_unpacked=0",
                             "vertical_texel=0.75",
                             "horizontal_texel=0.25",
                             "show_kiname_onlist=1",
                             "",
                             "[UNKNOWN]"};
    ASSERT_GE(saved.size(), debugTail.size());
    EXPECT_EQ(Lines(saved.end() - debugTail.size(), saved.end()), debugTail);

    // The next load without them clears the marks; values set directly stay unwritten.
    m_options->reserved = 9;
    saved = SaveAfterLoad("test_user=alice\n");
    EXPECT_STREQ(m_options->test_pass, "secret");
    const Lines onlyUser = {"enable_testupdate=0", "test_user=alice", "", "[UNKNOWN]"};
    EXPECT_EQ(Lines(saved.end() - onlyUser.size(), saved.end()), onlyUser);
}

// ---- round trip ----

// A hand-edited file (comments, blank lines, mixed case, sections out of place, unknown keys,
// CR, LF and CR LF line ends) is rewritten in the fixed layout, and that file reads back to
// the same file.
TEST_F(OptionsTest, RewritesAnEditedFileAndReadsItBackTheSame) {
    const std::string expected = ReadFileBytes(RIV_TEST_DATA "/options/sample_config_saved.ini");
    EXPECT_TRUE(m_options->Load(RIV_TEST_DATA "/options/sample_config.ini"));
    std::string first = SaveBytes();
    EXPECT_EQ(first, expected);

    std::string path = m_folder / "first.ini";
    WriteFileBytes(path, first);
    m_options = std::make_unique<Options>();
    EXPECT_TRUE(m_options->Load(path.c_str()));
    EXPECT_EQ(SaveBytes(), expected);
}
