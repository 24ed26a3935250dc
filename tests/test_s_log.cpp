/*
 * Tests the Log class by opening it on a file in a temporary folder, writing through Write,
 * WriteAdv and Error, and reading the file's bytes back. SplitLines splits the file at CR LF, and
 * Message strips each line's prefix and checks its level, so most checks compare messages only.
 * The LogTest fixture puts RecordBox in place of the message-box handler for each test and
 * restores the previous handler afterwards, so every error box becomes an entry in g_boxes. Path
 * derivation, URL building, the exception translator and the TRACE_BEGIN/TRACE_END macros are
 * checked through plain Log objects and the global g_log.
 */
#include "common/s_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "platform/win32.h"
#include "temp_folder.h"

// The unit name the trace macros write; the hardware fault test expects "tests/test_s_log" in its
// CALL FUNCTION and error lines.
#define TRACE_UNIT "tests/test_s_log"

namespace {

namespace fs = std::filesystem;

// The header block opens and closes with this rule of 78 dashes.
const std::string kRule(78, '-');

// Lines split at CR LF; a line feed without its carriage return fails the test.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Each pass finds the next LF after start and takes the text up to the CR before it. Example:
    // "a\r\nb\r\n" gives lf 2, line "a", start 3, then lf 5, line "b", start 6.
    for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', start)) {
        // The lf > 0 test keeps text[lf - 1] inside the string when the text begins with a line
        // feed.
        EXPECT_TRUE(lf > 0 && text[lf - 1] == '\r') << "bare line feed at " << lf;
        lines.push_back(text.substr(start, lf - 1 - start));
        start = lf + 1;
    }
    // After the loop, start lies one past the last LF, so it equals the size only when the text
    // ends with a line end; an empty text gives no lines and passes.
    EXPECT_EQ(text.size(), start) << "text does not end with a line end";
    return lines;
}

// The message of a prefixed line of the given level; fails on a malformed prefix.
std::string Message(const std::string& line, int level) {
    // A possibly negative number, a clock time, " :  " with two blanks, the level captured in
    // group 1, then " : ". The regex is static, so it is built once for all calls.
    static const std::regex prefix("^-?[0-9]+ : [0-9]{2}:[0-9]{2}:[0-9]{2} :  (-?[0-9]+) : ");
    std::smatch match;
    EXPECT_TRUE(std::regex_search(line, match, prefix)) << line;
    // Stops before reading group 1 of a failed match; the empty result then makes the caller's
    // comparison fail as well.
    if (match.empty()) return "";
    EXPECT_EQ(std::to_string(level), match[1].str()) << line;
    // The suffix is everything after the prefix: the message text alone.
    return match.suffix();
}

// The arguments of one message-box call.
struct Box {
    HWND owner;
    std::string text, caption;
    UINT style;
};
// RecordBox is a plain function with no state of its own, so the boxes it sees are kept here;
// SetUp empties the list for each test.
std::vector<Box> g_boxes;

// Records the box and answers IDOK as if OK had been pressed, so no box ever waits for a user.
int RecordBox(HWND owner, const char* text, const char* caption, UINT style) {
    g_boxes.push_back({owner, text, caption, style});
    return IDOK;
}

// A fresh log object writing into its own temporary folder; message boxes are recorded.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_boxes.clear();
        // SetMessageBoxHandler returns the handler it replaces; TearDown puts it back.
        m_previousBox = SetMessageBoxHandler(RecordBox);
    }
    void TearDown() override { SetMessageBoxHandler(m_previousBox); }

    // Messages of the lines appended after the given file offset, all of the given level.
    std::vector<std::string> MessagesFrom(size_t offset, int level) {
        std::vector<std::string> messages;
        // The whole file is read and its first offset bytes are dropped, so offset should be a
        // FileSize taken before the writes, which falls on a line start.
        for (const std::string& line : SplitLines(ReadFileBytes(m_path).substr(offset)))
            messages.push_back(Message(line, level));
        return messages;
    }

    // Gives 0 while the file does not exist, so a start offset can be taken before the log has
    // created its file.
    size_t FileSize() { return fs::exists(m_path) ? fs::file_size(m_path) : 0; }

    void WriteFile(const std::string& path, size_t size) {
        // The filler is all 'x', which the keep-or-empty checks compare against.
        WriteFileBytes(path, std::string(size, 'x'));
    }

    // m_dir is declared before m_path, which is built from it. m_log comes last, so it is
    // destroyed first, before the folder goes.
    TempFolder m_dir;
    const std::string m_path = m_dir / "test.log";
    MessageBoxHandler m_previousBox;
    Log m_log;
};

TEST_F(LogTest, HeaderBlockAndLineFormat) {
    // Level 1, advanced level -1, a forced fresh file and limit 0.
    m_log.Open(1, -1, m_path.c_str(), true, 0);
    m_log.Write(1, "unit/a", 5, "hello %d", 42);
    // Level 2 is above the open level 1, so this line must not appear.
    m_log.Write(2, "unit/a", 6, "above the level");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    // Level 0 is within level 1; the empty format gives a line end with no prefix.
    m_log.Write(0, "unit/a", 7, "");  // an empty format: a bare line end
#pragma GCC diagnostic pop

    std::vector<std::string> lines = SplitLines(ReadFileBytes(m_path));
    // Twelve header lines (a blank line, the rule, eight "---" lines, the rule, a blank line), the
    // hello line, and the bare line end from the empty format.
    ASSERT_EQ(14u, lines.size());
    EXPECT_EQ("", lines[0]);
    EXPECT_EQ(kRule, Message(lines[1], 0));
    EXPECT_EQ(std::string("--- cmd line   : ") + GetCommandLineA(), Message(lines[2], 0));
    EXPECT_EQ(std::string("--- pers path  : ") + m_log.GetPersonalPath(), Message(lines[3], 0));
    EXPECT_EQ(std::string("--- app path   : ") + m_log.GetAppPath(), Message(lines[4], 0));
    EXPECT_EQ(std::string("--- app exec   : ") + m_log.GetAppExec(), Message(lines[5], 0));
    EXPECT_EQ("--- app version: 1.69 / -1", Message(lines[6], 0));
    // The start time in the layout of C's asctime: weekday, month, day padded with a blank, time,
    // year.
    EXPECT_TRUE(std::regex_match(
        Message(lines[7], 0), std::regex("--- log started: [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] "
                                         "[0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}")))
        << lines[7];
    EXPECT_EQ("--- log file   : " + m_path, Message(lines[8], 0));
    EXPECT_TRUE(
        std::regex_match(Message(lines[9], 0), std::regex(R"(--- \(-?[0-9]+ \S* / [0-9]+ \S*\))")))
        << lines[9];
    EXPECT_EQ(kRule, Message(lines[10], 0));
    EXPECT_EQ("", lines[11]);
    EXPECT_EQ("hello 42", Message(lines[12], 1));
    EXPECT_EQ("", lines[13]);
    EXPECT_STREQ("unit/a", m_log.GetLastFile());
    EXPECT_EQ(7, m_log.GetLastLine());
}

TEST_F(LogTest, OverlongMessagesAreCutBeforeTheLineEnd) {
    // Level 2 and advanced level 2, so both the level-1 Write and WriteAdv calls are written.
    m_log.Open(2, 2, m_path.c_str(), true, 0);
    size_t start = FileSize();
    const std::string big(3000, 'm');
    m_log.Write(1, "unit/a", 1, "%s", big.c_str());
    m_log.WriteAdv(1, "unit/a", big.c_str(), 2, "%s", big.c_str());
    m_log.Write(1, "unit/a", 3, "next");

    std::vector<std::string> lines = SplitLines(ReadFileBytes(m_path).substr(start));
    ASSERT_EQ(3u, lines.size());
    // Without its CR LF the cut line is kLineSize - 3 characters long, and the message still holds
    // only 'm's: the cut falls inside the text and the line end survives.
    EXPECT_EQ(Log::kLineSize - 3, static_cast<int>(lines[0].size()));
    EXPECT_EQ(std::string::npos, Message(lines[0], 1).find_first_not_of('m'));
    EXPECT_EQ(Log::kLineSize - 3, static_cast<int>(lines[1].size()));
    // The function name here is the 3000-character string too, so the advanced prefix starts
    // normally and the cut falls inside that name.
    EXPECT_NE(std::string::npos, lines[1].find(" :  1 : ADV (unit/a,mmm"));
    // The next line is whole and on its own, so nothing of the cut text spilled into it.
    EXPECT_EQ("next", Message(lines[2], 1));

    // The error text is cut for the first-error memory, the box shows the message in full.
    m_log.Error(false, "unit/a", 4, "%s", big.c_str());
    // The remembered first error holds kTextSize - 1 characters of the 3000.
    EXPECT_EQ(Log::kTextSize - 1, static_cast<int>(std::strlen(m_log.GetFirstError())));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(static_cast<size_t>(Log::kLineSize - 1), g_boxes[0].text.size());
}

// The log is read by people and tools: it holds UTF-8, never the program's own escapes.
TEST_F(LogTest, LinesAreWrittenInUtf8) {
    m_log.Open(1, 1, m_path.c_str(), true, 0);
    // Each case pairs a path in the program's own encoding with the UTF-8 the log must hold.
    const struct {
        const char* program;
        const char* utf8;
    } cases[] = {
        {"/home/u/\x81\xB0\xB4\xB1\xB8\x81\xB0\xB4\xB3\xB3", "/home/u/\u0418\u0433"},  // Иг
        {"M\xFCller \x80", "M\u00FCller \u20AC"},
        {"\x8D\xB0\xB1\xBF\xB3\xBA\xBE", "\U0001F3AE"},
        {"plain", "plain"},
    };
    // Each case is logged twice: quoted inside a Write message, and as the whole message of a
    // WriteAdv line.
    for (const auto& c : cases) {
        const size_t start = FileSize();
        m_log.Write(1, "unit/a", 1, "folder '%s'", c.program);
        m_log.WriteAdv(1, "unit/a", "F", 2, "%s", c.program);
        const std::vector<std::string> lines = SplitLines(ReadFileBytes(m_path).substr(start));
        ASSERT_EQ(2u, lines.size()) << c.utf8;
        EXPECT_EQ(std::string("folder '") + c.utf8 + "'", Message(lines[0], 1));
        // The UTF-8 text must end the advanced line; its position is found from the end, so the
        // ADV prefix need not be spelled out.
        EXPECT_EQ(lines[1].size() - std::strlen(c.utf8), lines[1].rfind(c.utf8)) << lines[1];
    }
}

TEST_F(LogTest, AdvancedLinesHaveTheirOwnLevelAndPrefix) {
    // Main level 0 with advanced level 2: advanced lines follow their own level, not the main one.
    m_log.Open(0, 2, m_path.c_str(), true, 0);
    size_t start = FileSize();
    m_log.WriteAdv(2, "unit/adv", "Func", 7, "adv %d", 1);
    m_log.WriteAdv(3, "unit/adv", "Func", 8, "above the advanced level");
    // An advanced line carries its own level in the prefix and names file, function and line
    // before its text.
    EXPECT_EQ(std::vector<std::string>{"ADV (unit/adv,Func,7) : adv 1"}, MessagesFrom(start, 2));
    // The level-3 call wrote nothing, yet it still set the last line to 8. With the advanced log
    // off, as below, the last line stays unchanged.
    EXPECT_EQ(8, m_log.GetLastLine());

    // Not forced, so the file is kept; only the advanced level changes, to off.
    m_log.Open(0, -1, m_path.c_str(), false, 0);
    start = FileSize();
    int lastLine = m_log.GetLastLine();
    m_log.WriteAdv(0, "unit/adv", "Func", 9, "advanced log off");
    EXPECT_EQ(start, FileSize());
    EXPECT_EQ(lastLine, m_log.GetLastLine());
}

TEST_F(LogTest, OnlyLinesOfLevelTwoAndUpResetAnOversizedFile) {
    // 100000 is the limit used when 0 is given, as OpenKeepsOrEmptiesAnExistingFile shows.
    const char* kNote = "log file was reset because file limit of 100000 bytes was reached";
    struct Case {
        int level;
        bool reset;
    } cases[] = {{0, false}, {1, false}, {2, true}, {9, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        // A forced open each round, so the file starts as a fresh header; then 100001 bytes are
        // appended behind the log's back, pushing it past the limit.
        m_log.Open(9, -1, m_path.c_str(), true, 0);
        std::ofstream(m_path, std::ios::binary | std::ios::app) << std::string(100001, 'x');
        m_log.Write(c.level, "unit/a", 1, "trigger");

        std::string text = ReadFileBytes(m_path);
        if (c.reset) {
            // After a reset neither the padding nor the triggering line itself is left.
            EXPECT_EQ(std::string::npos, text.find("xxx"));
            EXPECT_EQ(std::string::npos, text.find("trigger"));
            std::vector<std::string> lines = SplitLines(text);
            // The 12 header lines, then the note at level 1.
            ASSERT_EQ(13u, lines.size());
            EXPECT_EQ("", lines[0]);
            EXPECT_EQ(kNote, Message(lines[12], 1));
        } else {
            EXPECT_GT(text.size(), 100000u);
            // Without a reset the trigger line sits at the very end with its own level in the
            // prefix.
            const std::string last = " :  " + std::to_string(c.level) + " : trigger\r\n";
            EXPECT_EQ(last, text.substr(text.size() - last.size()));
        }
    }
}

TEST_F(LogTest, OpenKeepsOrEmptiesAnExistingFile) {
    struct Case {
        size_t size;
        int limit;
        bool force;
        bool kept;
    } cases[] = {
        {50000, 0, false, true},  // a limit below 100000 counts as 100000
        {100000, 100000, false, true}, {100001, 0, false, false},
        {150000, 200000, false, true}, {10, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        WriteFile(m_path, c.size);
        m_log.Open(0, -1, m_path.c_str(), c.force, c.limit);
        std::string text = ReadFileBytes(m_path);
        // A kept file keeps its old bytes in front with the header appended after them; an emptied
        // file has the header at offset 0.
        size_t headerAt = c.kept ? c.size : 0;
        EXPECT_EQ(c.kept ? std::string(c.size, 'x') : "", text.substr(0, headerAt));
        // What follows is exactly the 12-line header block.
        EXPECT_EQ(12u, SplitLines(text.substr(headerAt)).size());
    }
}

TEST_F(LogTest, OpenDeletesThePackedSiblingAndANegativeLevelTheLogToo) {
    const std::string packed = m_path + ".pck";
    WriteFile(packed, 10);
    // Level 0 deletes the ".pck" file next to the log and creates the log.
    m_log.Open(0, -1, m_path.c_str(), false, 0);
    EXPECT_FALSE(fs::exists(packed));
    EXPECT_TRUE(fs::exists(m_path));

    WriteFile(packed, 10);
    // A negative level deletes the ".pck" file and the log itself, and later writes create
    // nothing.
    m_log.Open(-1, -1, m_path.c_str(), false, 0);
    EXPECT_FALSE(fs::exists(packed));
    EXPECT_FALSE(fs::exists(m_path));
    m_log.Write(0, "unit/a", 1, "log is off");
    EXPECT_FALSE(fs::exists(m_path));
}

// A link planted where the log goes is neither emptied nor written through; the log's own file
// gets 0644 whatever the umask.
TEST_F(LogTest, PlantedLinkIsNeverWrittenAndTheFileIsNotWorldWritable) {
    const std::string target = m_dir / "precious";
    const std::string precious = "root's own bytes\n";
    WriteFileBytes(target, precious);
    // The link bears the default log name, which the log takes in the application folder when Open
    // gets no path.
    fs::create_symlink(target, m_dir / "_debug.log");
    std::string folder = m_dir.Str();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    // A quoted backslash command line, so the application path becomes the temporary folder in
    // backslash form.
    m_log.DeriveAppPaths(("\"" + folder + "\\setup.exe\" debug").c_str());
    // Forced, which would empty a file in that place; the linked file must stay byte for byte.
    m_log.Open(3, -1, NULL, true, 0);
    m_log.Write(1, "unit/a", 1, "a line");
    EXPECT_EQ(precious, ReadFileBytes(target));

    fs::remove(m_dir / "_debug.log");
    // With umask 0, the mode seen afterwards is what the log asked for itself; the old mask is
    // restored at once.
    const mode_t mask = umask(0);
    m_log.Open(3, -1, NULL, true, 0);
    umask(mask);
    struct stat info;
    ASSERT_EQ(0, stat((m_dir / "_debug.log").c_str(), &info));
    // Only the permission bits are compared.
    EXPECT_EQ(0644u, info.st_mode & 07777u);
}

TEST_F(LogTest, DefaultLogFileLiesInTheApplicationFolder) {
    std::string folder = m_dir.Str();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    // The program sits in a Bin folder, which DeriveAppPaths splits off, so the application folder
    // is the temporary folder itself.
    m_log.DeriveAppPaths(("\"" + folder + "\\Bin\\setup.exe\" debug").c_str());
    m_log.Open(0, -1, NULL, false, 0);
    // The log path is reported in backslash form, yet the file is found at its slash form.
    EXPECT_EQ(folder + "\\_debug.log", m_log.GetLogFile());
    EXPECT_TRUE(fs::exists(m_dir / "_debug.log"));
}

TEST(LogPaths, DerivedFromTheCommandLine) {
    const std::string longName(300, 'n');
    struct Case {
        std::string commandLine, appPath, appExec;
    } cases[] = {
        {"\"C:\\Games\\setup.exe\"", "C:\\Games\\", "setup.exe"},
        {"\"C:\\Games\\Bin\\setup.exe\" debug", "C:\\Games\\", "Bin\\setup.exe debug"},
        {"\"C:\\BIN\\x.exe\"", "C:\\", "BIN\\x.exe"},
        {"\"\\bin\\x.exe\"", "\\", "bin\\x.exe"},
        {"\"C:\\cabin\\x.exe\"", "C:\\cabin\\", "x.exe"},
        {"\"C:\\bin2\\x.exe\"", "C:\\bin2\\", "x.exe"},
        {"\"C:\\Games\\setup.exe\"   ", "C:\\Games\\", "setup.exe"},
        {"setup.exe debug", "", "setup.exe debug"},
        {"", "", ""},
        // An unquoted program path may hold blanks: its last backslash splits.
        {"C:\\Program Files\\x\\setup.exe", "C:\\Program Files\\x\\", "setup.exe"},
        // A backslash in the arguments does not move the split out of the program's path.
        {"\"C:\\Games\\setup.exe\" -dir C:\\foo\\", "C:\\Games\\", "setup.exe -dir C:\\foo\\"},
        {"\"C:\\Games\\bin\\setup.exe\" \"C:\\a b\\c\"", "C:\\Games\\",
         "bin\\setup.exe C:\\a b\\c"},
        // Only the first 255 characters count: here the closing quote is cut off.
        {"\"C:\\" + longName + "\\x.exe\"", "C:\\", longName.substr(0, 251)},
    };
    Log log;
    // The program path may be quoted or not. A last folder named Bin in any case is moved into
    // appExec, but cabin and bin2 are not. Quotes and trailing blanks are dropped, and a line
    // without a backslash gives an empty application path. In the long case 255 characters are the
    // opening quote, "C:\" and 251 n's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        log.DeriveAppPaths(c.commandLine.c_str());
        EXPECT_EQ(c.appPath, log.GetAppPath());
        EXPECT_EQ(c.appExec, log.GetAppExec());
        // After DeriveAppPaths the personal path equals the application path.
        EXPECT_EQ(c.appPath, log.GetPersonalPath());
    }
}

TEST(LogPaths, FilePathsJoinFolderAndNameWithBackslashes) {
    const std::string longName(300, 'n');
    Log log;
    log.SetAppPath("C:\\Games\\");
    // The personal path is given with mixed slashes; the joined paths use backslashes throughout.
    log.SetPersonalPath("D:/Users/me\\");
    struct Case {
        const char* name;
        std::string appFile, personalFile;
    } cases[] = {
        {"config.ini", "C:\\Games\\config.ini", "D:\\Users\\me\\config.ini"},
        {"data/sub/x.bin", "C:\\Games\\data\\sub\\x.bin", "D:\\Users\\me\\data\\sub\\x.bin"},
        {"", "C:\\Games\\", "D:\\Users\\me\\"},
        {NULL, "C:\\Games\\", "D:\\Users\\me\\"},
        {longName.c_str(), ("C:\\Games\\" + longName).substr(0, 255),
         ("D:\\Users\\me\\" + longName).substr(0, 255)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != NULL ? c.name : "NULL");
        // NULL and "" give the folder alone, and each result is cut to 255 characters.
        EXPECT_EQ(c.appFile, log.MakeAppFilePath(c.name));
        EXPECT_EQ(c.personalFile, log.MakePersonalFilePath(c.name));
    }
}

TEST_F(LogTest, LogUrlEscapesBlanksAndRefusesBadFormatsAndOverlongResults) {
    const std::string name = m_dir / "my debug log.txt";
    // The expected file name with each blank written as %20.
    std::string escaped = std::regex_replace(name, std::regex(" "), "%20");
    const std::string longName = m_dir / std::string(90, ' ');
    struct Case {
        const char* logFile;
        const char* format;
        std::string url;
    } cases[] = {
        {name.c_str(), "file://%s", "file://" + escaped},
        {name.c_str(), "<a href=\"%s\">log</a>", "<a%20href=\"" + escaped + "\">log</a>"},
        {name.c_str(), "100%% of %s", "100%%20of%20" + escaped},
        {name.c_str(), "no conversion", "no%20conversion"},
        {name.c_str(), "%%s", "%s"},
        {name.c_str(), "[%-.9s]", "[" + name.substr(0, 9) + "]"},
        {name.c_str(), "[%+ #0.3s]", "[" + name.substr(0, 3) + "]"},
        {name.c_str(), "[%4.2s]", "[%20%20" + name.substr(0, 2) + "]"},
        {name.c_str(), "%d", ""},
        {name.c_str(), "%s and %s", ""},
        {name.c_str(), "%*s", ""},
        {name.c_str(), "%.*s", ""},
        {name.c_str(), "%ls", ""},
        {name.c_str(), "%1$s", ""},
        {name.c_str(), "%-", ""},
        {name.c_str(), "trailing %", ""},
        {name.c_str(), NULL, ""},
        {longName.c_str(), "%s", ""},  // 90 blanks become 270 characters
        {name.c_str(), "%300s", ""},
    };
    // Every blank of the result is escaped, even those from the format, so "100%% of %s" gives
    // "100%" then "%20of%20". Width padding also yields %20s. Only one plain %s, with flags or a
    // precision, is accepted; any other conversion, count or fault gives "".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format != NULL ? c.format : "NULL");
        // A negative level leaves no log file, yet the name given is the one MakeLogUrl builds
        // from.
        m_log.Open(-1, -1, c.logFile, false, 0);
        EXPECT_EQ(c.url, m_log.MakeLogUrl(c.format));
    }
}

TEST_F(LogTest, ErrorsLogTheirBlockAndTheFirstIsRemembered) {
    m_log.Open(1, -1, m_path.c_str(), true, 0);
    // Level 9 is above the open level 1, so nothing is written, but unit/trace 77 becomes the last
    // log entry that the error block quotes.
    m_log.Write(9, "unit/trace", 77, "CALL FUNCTION at: %s, %i", "unit/trace", 77);
    size_t start = FileSize();
    // Error returns false, and its block is written at level 0.
    EXPECT_FALSE(m_log.Error(false, "unit/a", 12, "first %d", 1));
    std::vector<std::string> expected = {
        "*** ERROR: first 1",
        "*** error in file : unit/a, line: 12",
        "*** last log entry: unit/trace, line: 77",
        "*** in application: RIVAREDA, version: 1.69 / -1",
    };
    EXPECT_EQ(expected, MessagesFrom(start, 0));

    HWND__ window;
    // The provider reports the address of a local window, so the second box's owner can be
    // compared with it.
    FocusProvider previousFocus = SetFocusProvider([&window] { return &window; });
    EXPECT_FALSE(m_log.Error(true, "unit/b", 13, "second"));
    SetFocusProvider(previousFocus);
    EXPECT_STREQ("first 1", m_log.GetFirstError());
    EXPECT_FALSE(m_log.GetFirstErrorFlag());
    // Both errors are counted, while only the first is remembered.
    EXPECT_EQ(2, m_log.GetErrorCount());

    // Every error shows its own message in an "Error!" box with the OK button only, owned by
    // the focused window, if any.
    ASSERT_EQ(2u, g_boxes.size());
    EXPECT_EQ("first 1", g_boxes[0].text);
    EXPECT_EQ(nullptr, g_boxes[0].owner);
    EXPECT_EQ("second", g_boxes[1].text);
    EXPECT_EQ(&window, g_boxes[1].owner);
    for (const Box& box : g_boxes) {
        EXPECT_EQ("Error!", box.caption);
        EXPECT_EQ(static_cast<UINT>(MB_OK), box.style);
    }
}

TEST_F(LogTest, WithTheLogOffErrorsStillCountAndShowTheirBox) {
    // The log was never opened: nothing is written, and last file and line stay empty and 0.
    m_log.Write(0, "unit/a", 5, "not written");
    EXPECT_EQ(0, m_log.GetLastLine());
    EXPECT_STREQ("", m_log.GetLastFile());

    EXPECT_FALSE(m_log.Error(true, "unit/a", 6, "boom %s", "now"));
    EXPECT_EQ(1, m_log.GetErrorCount());
    EXPECT_STREQ("boom now", m_log.GetFirstError());
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("Error!", g_boxes[0].caption);
    EXPECT_EQ("boom now", g_boxes[0].text);
    // No file is created in the folder.
    EXPECT_TRUE(fs::is_empty(m_dir.Path()));
}

TEST_F(LogTest, ShowErrorWritesTheFirstErrorOfTheRun) {
    struct Error {
        bool show;
        const char* message;
    };
    struct Case {
        int level;
        std::vector<Error> errors;
        std::vector<std::string> lines;
    } cases[] = {
        {0,
         {{true, "Exception"}, {false, "later"}},
         {"SHOWERROR in: RIVAREDA, version: 1.69 / -1", "SHOWERROR: message: Exception"}},
        {0, {{false, "Cannot open x"}, {true, "Exception"}}, {"SHOWERROR: message: Cannot open x"}},
        {0, {}, {}},
        {-1, {{true, "Exception"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.size());
        Log log;
        // The errors happen while the log is still off, before Open, so only ShowError can put
        // them in the file.
        for (const Error& e : c.errors) log.Error(e.show, "unit/a", 1, "%s", e.message);
        log.Open(c.level, -1, m_path.c_str(), true, 0);
        size_t start = FileSize();
        // Only the first error of the run counts. When its flag was true, a SHOWERROR line naming
        // the application comes before the message. With no errors, or with the log off, nothing
        // is written.
        log.ShowError();
        EXPECT_EQ(c.lines, MessagesFrom(start, 0));
    }
}

TEST_F(LogTest, TranslatorNamesTheCodeAndThrowsOne) {
    struct Case {
        DWORD code;
        const char* nameLine;
    } cases[] = {
        {0xC0000005, "*** EXCEPTION_ACCESS_VIOLATION"},
        {0x80000002, "*** EXCEPTION_DATATYPE_MISALIGNMENT"},
        {0xC0000094, "*** EXCEPTION_INT_DIVIDE_BY_ZERO"},
        {0xC0000096, "*** EXCEPTION_PRIV_INSTRUCTION"},
        {0x12345678, "*** UNKNOWN EXCEPTION TYPE: 305419896"},
    };
    // The translator writes through the global g_log, so that log is opened on the test file.
    g_log.Open(0, -1, m_path.c_str(), true, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nameLine);
        EXCEPTION_RECORD record = {};
        record.ExceptionCode = c.code;
        record.ExceptionFlags = 1;
        // Flags 1 and two parameters, which the CODE line reports.
        record.NumberParameters = 2;
        EXCEPTION_POINTERS pointers = {};
        pointers.ExceptionRecord = &record;
        size_t start = FileSize();
        int thrown = 0;
        try {
            // The translator logs two lines and then throws the int 1.
            TranslateSystemException(c.code, &pointers);
        } catch (int value) {
            thrown = value;
        }
        EXPECT_EQ(1, thrown);
        char codeLine[96];
        // The code is printed as upper-case hexadecimal.
        std::snprintf(codeLine, sizeof(codeLine),
                      "*** CODE: 0x%X, FLAGS: 1, PARAMCNT: 2, App: RIVAREDA", c.code);
        EXPECT_EQ((std::vector<std::string>{c.nameLine, codeLine}), MessagesFrom(start, 0));
    }
    // A negative level switches g_log off and removes its file, so later tests start without it.
    g_log.Open(-1, -1, m_path.c_str(), false, 0);
}

// A real write through a null pointer inside a traced function.
__attribute__((noinline, no_sanitize("undefined"))) bool StoreThrough(int* volatile target) {
    // Writes the CALL FUNCTION line with TRACE_UNIT.
    TRACE_BEGIN
    *target = 1;
    return true;
    // false is what the function returns when its catch-all handles the fault.
    TRACE_END(false)
}

TEST_F(LogTest, HardwareFaultReachesTheCatchAllOfATracedFunction) {
    // The trace line is written at the level opened here.
    g_log.Open(9, -1, m_path.c_str(), true, 0);
    int errors = g_log.GetErrorCount();
    EXPECT_FALSE(StoreThrough(nullptr));
    EXPECT_EQ(errors + 1, g_log.GetErrorCount());
    // The text is read before Open(-1), which deletes the file.
    std::string text = ReadFileBytes(m_path);
    g_log.Open(-1, -1, m_path.c_str(), false, 0);

    // In order: the trace line, the translator's two lines, then an Error block whose message is
    // "Exception".
    EXPECT_NE(std::string::npos, text.find(" : CALL FUNCTION at: tests/test_s_log, "));
    EXPECT_NE(std::string::npos, text.find(" :  0 : *** EXCEPTION_ACCESS_VIOLATION\r\n"));
    EXPECT_TRUE(std::regex_search(
        text, std::regex(" :  0 : \\*\\*\\* CODE: 0xC0000005, FLAGS: [0-9]+, PARAMCNT: [0-9]+, "
                         "App: RIVAREDA\r\n")));
    EXPECT_NE(std::string::npos, text.find(" :  0 : *** ERROR: Exception\r\n"));
    EXPECT_NE(std::string::npos, text.find(" :  0 : *** error in file : tests/test_s_log, line: "));
    EXPECT_NE(std::string::npos, text.find(" :  0 : *** last log entry: tests/test_s_log, line: "));
    // The error block shows one box with the same message.
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("Exception", g_boxes[0].text);
}

}  // namespace
