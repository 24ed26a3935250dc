// The setup archive build tool, run as the build runs it: what it writes for good input, and
// how it refuses bad input (a message, exit code 1, no archive).
#include "tools/setupArchiveBuilder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "system/s_crc32.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Wraps text in single quotes for the POSIX shell, and turns each quote into '\'' (close, escaped
// quote, reopen). For example, a'b becomes 'a'\''b', so paths with spaces or quotes reach the tool
// unchanged.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string Repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// A manifest with its terms files and a small client folder in a temporary folder. Public, so
// that the refusal table's lambdas can spoil it.
class SetupArchiveTool : public ::testing::Test {
public:
    void SetUp() override {
        m_lines = {
            {"client", "client"},
            {"title", "Tool Test V2.001"},
            {"beta", "0"},
            {"test", "0"},
            {"write_registry", "1"},
            {"version", "2001"},
            {"build", "0x10"},
            {"update", "0"},
            {"reserved", "0"},
            {"install_folder", "\\ToolTest"},
            {"product_name", "ToolTest"},
            {"start_menu_group", "ToolTest"},
            {"desktop_link", "ToolTest.lnk"},
            {"desktop_target", "bin/updater.exe"},
            {"english_terms", "terms_english.txt"},
            {"german_terms", "terms_deutsch.txt"},
        };
        // Adds links and targets 0 to 3 for each language, 16 lines in all.
        for (const char* language : {"english", "german"}) {
            for (int k = 0; k < 4; ++k) {
                m_lines.push_back({std::string(language) + "_link_" + std::to_string(k),
                                   "Link " + std::to_string(k) + ".lnk"});
                m_lines.push_back(
                    {std::string(language) + "_target_" + std::to_string(k), "bin/updater.exe"});
            }
        }
        WriteFileBytes(m_folder.Path() / "terms_english.txt", "Terms\n\nAccept.\n");
        WriteFileBytes(m_folder.Path() / "terms_deutsch.txt",
                       "Bedingungen f\xC3\xBCr alle\r\n\r\nAkzeptieren.\r\n");
        WriteFileBytes(Client() / "bin" / "updater.exe", "#!/bin/sh\necho updated\n");
        WriteFileBytes(Client() / "readme.txt", std::string(5000, 'r'));
        WriteFileBytes(Client() / "data" / "gr\xC3\xBCn.map", "green\n");
    }

    fs::path Client() const { return m_folder.Path() / "client"; }
    fs::path Archive() const { return m_folder.Path() / "out" / "setup.bin"; }
    fs::path Header() const { return m_folder.Path() / "out" / "u_setupFileCrc.h"; }
    fs::path Depfile() const { return m_folder.Path() / "out" / "setup.d"; }

    // Changes every line that has the key and adds nothing when the key is absent; Remove erases
    // only the first match.
    void Set(const std::string& key, const std::string& value) {
        for (auto& line : m_lines) {
            if (line.first == key) line.second = value;
        }
    }
    void Remove(const std::string& key) {
        for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
            if (it->first == key) {
                m_lines.erase(it);
                return;
            }
        }
    }

    // Writes the manifest and runs the tool on it: its exit code, and its output in *output.
    int Run(std::string* output) {
        // Each entry is written as "key = value" after a comment line, and m_extra is added last,
        // so a key or line placed there comes after all the regular ones.
        std::string text = "# tool test\n";
        for (const auto& line : m_lines) text += line.first + " = " + line.second + "\n";
        WriteFileBytes(m_folder.Path() / "manifest.txt", text + m_extra);
        return RunTool(m_folder.Path() / "manifest.txt", output);
    }

    // Runs the tool from RIV_MAKE_SETUP_ARCHIVE with the manifest, archive, header and depfile
    // paths, each quoted. The 2>&1 merges error messages into the captured output. The result is
    // -1 when the pipe cannot open or the tool does not exit normally; otherwise it is the tool's
    // exit code.
    int RunTool(const fs::path& manifest, std::string* output) {
        fs::create_directories(Archive().parent_path());
        const std::string command = std::string(RIV_MAKE_SETUP_ARCHIVE) + " " +
                                    Quoted(manifest.string()) + " " + Quoted(Archive().string()) +
                                    " " + Quoted(Header().string()) + " " +
                                    Quoted(Depfile().string()) + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return -1;
        char buffer[4096];
        size_t read;
        while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, read);
        const int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempFolder m_folder;
    std::vector<std::pair<std::string, std::string>> m_lines;
    std::string m_extra;  // raw lines after the manifest's keys
};

// Good input: exit code 0, progress for every file, a header holding the archive's CRC, the title
// and the converted terms in the archive, a depfile naming the inputs, and no leftover temporary
// file.
TEST_F(SetupArchiveTool, WritesTheArchiveItsCrcAndItsInputs) {
    std::string output;
    ASSERT_EQ(0, Run(&output)) << output;

    // Progress: files and bytes done after each file, in name order.
    for (const char* line : {"[1/3 files, 23/5029 bytes] bin\\updater.exe\n",
                             "[2/3 files, 29/5029 bytes] data\\gr\xC3\xBCn.map\n",
                             "[3/3 files, 5029/5029 bytes] readme.txt\n"})
        EXPECT_NE(std::string::npos, output.find(line)) << output;

    const std::string archive = ReadFileBytes(Archive());
    char constant[32];
    // The header's constant must match the CRC computed here over the whole archive file,
    // formatted as eight upper-case hex digits.
    std::snprintf(constant, sizeof constant, "kSetupFileCrc = 0x%08Xu;",
                  g_crc32.Compute(archive.data(), static_cast<uint32_t>(archive.size()), true));
    EXPECT_NE(std::string::npos, ReadFileBytes(Header()).find(constant));
    // The archive starts with the title and its terminating NUL.
    EXPECT_EQ(0u, archive.find(std::string("Tool Test V2.001\0", 17)));
    // The German terms arrive as Windows-1252 lines without their CR.
    const char kGermanTerms[] = "\3\0\0\0Bedingungen f\xFCr alle\0\0Akzeptieren.";
    // sizeof includes the final NUL, so the match also requires one after "Akzeptieren.". The
    // empty middle line shows as "\0\0": the NUL that ends the first line, then the one that ends
    // the empty line.
    EXPECT_NE(std::string::npos, archive.find(std::string(kGermanTerms, sizeof kGermanTerms)));

    const std::string depfile = ReadFileBytes(Depfile());
    // The depfile starts with the archive as the target, followed by a colon, and lists the
    // manifest, the terms files and the client's files and folders.
    EXPECT_EQ(0u, depfile.find(Archive().string() + ":"));
    for (const fs::path& input :
         {m_folder.Path() / "manifest.txt", m_folder.Path() / "terms_deutsch.txt",
          Client() / "data", Client() / "readme.txt"})
        EXPECT_NE(std::string::npos, depfile.find(input.string())) << input;
    EXPECT_FALSE(fs::exists(Archive().string() + ".tmp"));
}

// Files of many sizes (empty, one byte, text, bytes that do not pack) in several folders, so that
// packing threads finish out of order.
void AddManyFiles(const fs::path& client) {
    std::string text;
    for (int i = 0; text.size() < 300000; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the client\n";
    uint32_t noise = 1;
    for (int i = 0; i < 40; ++i) {
        const size_t size = (i * 37) % 5 == 0 ? 0 : (i * 104729) % text.size();
        std::string bytes = text.substr(0, size);
        if (i % 3 == 0) {
            for (char& c : bytes) c = static_cast<char>((noise = noise * 1103515245 + 12345) >> 24);
        }
        WriteFileBytes(
            client / ("set" + std::to_string(i % 4)) / ("f" + std::to_string(i) + ".dat"), bytes);
    }
}

// Builds in-process with 1 worker and with 8. The 43 progress events are the 40 added files plus
// the 3 from SetUp, and both runs must report them in the same order and produce identical bytes.
// The tool's own archive must match too.
TEST_F(SetupArchiveTool, ParallelPackingWritesTheSerialArchiveAndProgress) {
    AddManyFiles(Client());
    SetupManifest manifest;
    std::string error;
    std::string output;
    // This run writes the manifest that ReadSetupManifest reads; the archive it writes is compared
    // last.
    ASSERT_EQ(0, Run(&output)) << output;  // writes the manifest
    ASSERT_TRUE(ReadSetupManifest((m_folder.Path() / "manifest.txt").string(), &manifest, &error))
        << error;

    std::vector<uint8_t> archives[2];
    std::vector<std::string> progress[2];
    const uint32_t workers[2] = {1, 8};
    for (int run = 0; run < 2; ++run) {
        std::vector<std::string> inputs;
        const auto record = [&progress, run](const PackProgress& p) {
            progress[run].push_back(std::to_string(p.filesDone) + "/" +
                                    std::to_string(p.bytesDone) + " " + p.name);
        };
        ASSERT_TRUE(
            BuildSetupArchive(manifest, workers[run], record, &archives[run], &inputs, &error))
            << error;
    }
    EXPECT_EQ(43u, progress[0].size());
    EXPECT_EQ(progress[0], progress[1]);
    EXPECT_TRUE(archives[0] == archives[1]) << "the parallel archive differs from the serial one";
    // And the tool, packing on every core, wrote the same.
    EXPECT_TRUE(std::string(archives[0].begin(), archives[0].end()) == ReadFileBytes(Archive()));
}

// Reading a file moves its access time, which the archive stores: packing must leave it.
TEST_F(SetupArchiveTool, TheSameFolderPacksToTheSameArchiveAgain) {
    AddManyFiles(Client());
    for (const auto& entry : fs::recursive_directory_iterator(Client())) {
        // Old enough that any plain read on a relatime mount moves it.
        const timespec times[2] = {{1000000000, 0}, {900000000, 0}};
        ASSERT_EQ(0, utimensat(AT_FDCWD, entry.path().c_str(), times, 0));
    }
    std::string output;
    ASSERT_EQ(0, Run(&output)) << output;
    const std::string first = ReadFileBytes(Archive());
    ASSERT_EQ(0, Run(&output)) << output;
    EXPECT_TRUE(first == ReadFileBytes(Archive())) << "a second build differs";
    struct stat status;
    ASSERT_EQ(0, stat((Client() / "readme.txt").c_str(), &status));
    // After two builds, readme.txt still has the access time set above, so packing did not move
    // it.
    EXPECT_EQ(1000000000, status.st_atime);
}

// Each refusal must exit with 1, print the tool's error prefix and the case's own message, and
// leave neither an archive nor a header behind.
TEST_F(SetupArchiveTool, RefusesBadInputWithAMessageAndWritesNothing) {
    const struct {
        const char* what;
        std::function<void(SetupArchiveTool*)> spoil;
        std::string message;
    } cases[] = {
        {"missing client folder", [](SetupArchiveTool* t) { fs::remove_all(t->Client()); },
         "client folder"},
        {"missing key", [](SetupArchiveTool* t) { t->Remove("build"); }, "key 'build' is missing"},
        {"unknown key", [](SetupArchiveTool* t) { t->m_extra = "colour = red\n"; },
         "unknown key 'colour'"},
        {"key given twice", [](SetupArchiveTool* t) { t->m_extra = "title = Again\n"; },
         "key 'title' given twice"},
        {"line without '='", [](SetupArchiveTool* t) { t->m_extra = "title\n"; },
         "expected \"key = value\""},
        {"bad number", [](SetupArchiveTool* t) { t->Set("version", "12x"); },
         "'12x' is no 32-bit number"},
        {"number above 32 bits", [](SetupArchiveTool* t) { t->Set("beta", "4294967296"); },
         "no 32-bit number"},
        {"missing terms file", [](SetupArchiveTool* t) { t->Set("german_terms", "none.txt"); },
         "none.txt"},
        {"text without Windows-1252 form",
         [](SetupArchiveTool* t) { t->Set("title", "\xE6\x97\xA5"); },
         "text has no Windows-1252 form"},
        {"terms line too long",
         [](SetupArchiveTool* t) {
             // A single line of 1024 characters, one over the 1023 allowed.
             WriteFileBytes(t->m_folder.Path() / "terms_english.txt", std::string(1024, 't'));
         },
         "terms_english.txt:1: text longer than 1023 characters"},
        {"file name without Windows-1252 form",
         [](SetupArchiveTool* t) { WriteFileBytes(t->Client() / "\xE6\x97\xA5.txt", "x"); },
         "no Windows-1252 form"},
        {"file name with a backslash",
         [](SetupArchiveTool* t) { WriteFileBytes(t->Client() / "a\\b.txt", "x"); },
         "holds a backslash"},
        {"name too long",
         [](SetupArchiveTool* t) {
             // The relative name is 200 + 1 + 54 = 255 characters, one over the 254 allowed.
             WriteFileBytes(t->Client() / std::string(200, 'd') / std::string(54, 'f'), "x");
         },
         "'" + std::string(200, 'd') + "/" + std::string(54, 'f') +
             "': the name is longer than 254 characters"},
        {"link name too long",
         [](SetupArchiveTool* t) { t->Set("english_link_1", std::string(255, 'l')); },
         "english_link_1 '" + std::string(255, 'l') + "': the name is longer than 254 characters"},
        {"link name too long on disk",  // 128 umlauts: 256 bytes of UTF-8
         [](SetupArchiveTool* t) { t->Set("desktop_link", Repeat("\xC3\xBC", 128)); },
         "desktop_link '" + Repeat("\xC3\xBC", 128) +
             "': the name is longer than 255 bytes in UTF-8 as a launcher file"},
        // 252 bytes as stored; written as "<name>.desktop", 256 bytes.
        {"link name too long as its launcher file",
         [](SetupArchiveTool* t) { t->Set("english_link_2", std::string(248, 'l') + ".lnk"); },
         "english_link_2 '" + std::string(248, 'l') +
             ".lnk': the name is longer than 255 bytes in UTF-8 as a launcher file"},
        {"desktop target climbing out",
         [](SetupArchiveTool* t) { t->Set("desktop_target", "../../../../usr/bin/xterm"); },
         "desktop_target '../../../../usr/bin/xterm': the name has a '.' or '..' component"},
        {"link target with a character Windows-1252 leaves undefined",
         [](SetupArchiveTool* t) { t->Set("german_target_1", "Info\xC2\x8D.txt"); },
         "german_target_1 'Info\xC2\x8D.txt': the name holds a control character"},
        {"link target with a control character",
         [](SetupArchiveTool* t) { t->Set("english_target_3", "un\tinstall.exe"); },
         "english_target_3 'un\tinstall.exe': the name holds a control character"},
        {"absolute link target",
         [](SetupArchiveTool* t) { t->Set("english_target_0", "/usr/bin/xterm"); },
         "english_target_0 '/usr/bin/xterm': the name is absolute"},
        {"file name with a character Windows-1252 leaves undefined",
         [](SetupArchiveTool* t) { WriteFileBytes(t->Client() / "data" / "n\xC2\x81.txt", "x"); },
         "'data/n\xC2\x81.txt': the name holds a control character"},
        {"link name with a character Windows-1252 leaves undefined",
         [](SetupArchiveTool* t) { t->Set("german_link_1", "Info\xC2\x9D.lnk"); },
         "german_link_1 'Info\xC2\x9D.lnk': the name holds a control character"},
        {"desktop link climbing out",
         [](SetupArchiveTool* t) { t->Set("desktop_link", "..\\..\\escaped.lnk"); },
         "manifest.txt:14: desktop_link '..\\..\\escaped.lnk': the name has a '.' or '..' component"},
        {"group link climbing out",
         [](SetupArchiveTool* t) { t->Set("german_link_2", "Info/../../escaped.lnk"); },
         "german_link_2 'Info/../../escaped.lnk': the name has a '.' or '..' component"},
        {"absolute group link",
         [](SetupArchiveTool* t) { t->Set("english_link_3", "/tmp/escaped.lnk"); },
         "english_link_3 '/tmp/escaped.lnk': the name is absolute"},
        {"group link on a drive",
         [](SetupArchiveTool* t) { t->Set("english_link_0", "C:escaped.lnk"); },
         "english_link_0 'C:escaped.lnk': the name starts with a drive letter"},
        {"empty link name", [](SetupArchiveTool* t) { t->Set("german_link_0", ""); },
         "german_link_0 '': the name is empty"},
        {"file name with a control character",
         [](SetupArchiveTool* t) { WriteFileBytes(t->Client() / "data" / "line\nbreak.txt", "x"); },
         "'data/line\nbreak.txt': the name holds a control character"},
        {"folder name with a control character",
         [](SetupArchiveTool* t) { WriteFileBytes(t->Client() / "tab\tfolder" / "file.txt", "x"); },
         "'tab\tfolder': the name holds a control character"},
        {"folder name that is a drive",
         [](SetupArchiveTool* t) { WriteFileBytes(t->Client() / "C:" / "escaped.txt", "x"); },
         "'C:': the name starts with a drive letter"},
        {"names equal but for case",
         [](SetupArchiveTool* t) { WriteFileBytes(t->Client() / "README.TXT", "x"); },
         "differ only in letter case"},
        {"symbolic link",
         [](SetupArchiveTool* t) { fs::create_symlink("readme.txt", t->Client() / "link.txt"); },
         "is neither a file nor a folder"},
        {"file of 2 GiB",
         [](SetupArchiveTool* t) {
             WriteFileBytes(t->Client() / "huge.bin", "");
             // 0x80000000 bytes is exactly 2 GiB, the smallest size the tool refuses.
             fs::resize_file(t->Client() / "huge.bin", 0x80000000ull);  // sparse: takes no space
         },
         "is 2 GiB or larger"},
        {"time before 1970",
         [](SetupArchiveTool* t) {
             const fs::path file = t->Client() / "readme.txt";
             // Moves the modification time back by 80 years of 365 days.
             fs::last_write_time(file,
                                 fs::last_write_time(file) - std::chrono::hours(24 * 365 * 80));
         },
         "before 1970 or after 2106"},
    };
    for (const auto& c : cases) {
        // Rebuilds the key list and rewrites the files that the previous iteration's cleanup
        // deleted, so each case spoils fresh input.
        SetUp();
        c.spoil(this);
        std::string output;
        EXPECT_EQ(1, Run(&output)) << c.what << ": " << output;
        EXPECT_NE(std::string::npos, output.find("make_setup_archive: error: "))
            << c.what << ": " << output;
        EXPECT_NE(std::string::npos, output.find(c.message)) << c.what << ": " << output;
        EXPECT_FALSE(fs::exists(Archive())) << c.what;
        EXPECT_FALSE(fs::exists(Header())) << c.what;
        // Deletes the whole folder, output included, so the next case's checks for the archive and
        // the header see only its own run.
        fs::remove_all(m_folder.Path());
        fs::create_directories(m_folder.Path());
        m_extra.clear();
    }
}

// Of two unreadable files the first in name order is named, as a serial build would, although
// the later one may be packed first.
TEST_F(SetupArchiveTool, RefusesWhatItCannotRead) {
    // A process running as root reads files despite their permission bits, so the refusal cannot
    // be produced.
    if (geteuid() == 0) GTEST_SKIP() << "the administrator reads every file";
    AddManyFiles(Client());
    // readme.txt sorts before set0, so it is the file the error must name, even when f36.dat is
    // reached first.
    fs::permissions(Client() / "readme.txt", fs::perms::none);
    fs::permissions(Client() / "set0" / "f36.dat", fs::perms::none);
    std::string output;
    EXPECT_EQ(1, Run(&output)) << output;
    EXPECT_NE(std::string::npos,
              output.find("cannot read '" + (Client() / "readme.txt").string() + "'"))
        << output;
    EXPECT_EQ(std::string::npos, output.find("f36.dat")) << output;
    EXPECT_FALSE(fs::exists(Archive()));
}

// A manifest path that does not exist must make the tool fail with exit code 1 and "cannot read",
// and write no archive.
TEST_F(SetupArchiveTool, RefusesAMissingManifest) {
    std::string output;
    EXPECT_EQ(1, RunTool(m_folder.Path() / "none.txt", &output)) << output;
    EXPECT_NE(std::string::npos, output.find("cannot read")) << output;
    EXPECT_FALSE(fs::exists(Archive()));
}

}  // namespace
