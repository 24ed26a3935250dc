// The runtime's file calls: path conversion (Windows-1252, both separators, letter case),
// buffered and unbuffered files, folders, status, times and folder search.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "platform/crt.h"
#include "platform/win32.h"
// A standard header after the runtime header: its names must reach it unchanged.
#include <list>

namespace fs = std::filesystem;

namespace {

// Fixture giving each test its own new folder under the system temp directory. Tests hand the
// runtime calls Windows-form paths built by Win, and check the results through std::filesystem
// with the names as Linux sees them.
class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // The random number in the name keeps tests that run at the same time, and leftovers from
        // earlier runs, out of each other's folders.
        root_ = fs::temp_directory_path() / ("riv_platform_" + std::to_string(random()));
        fs::create_directory(root_);
    }
    void TearDown() override {
        std::error_code ignored;
        // Owner rights are put back on the test folder before remove_all, so that its entries can
        // still be deleted. Both calls take an error_code, so a failure here never throws out of
        // TearDown.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // The Windows form of a path below the test folder: backslashes throughout.
    std::string Win(const std::string& relative) const {
        // Every '/' becomes a backslash, in root_ as well as in relative, so Win("a/b") and
        // Win("a\\b") give the same string. The separator test builds its mixed paths without Win
        // to keep them as written.
        std::string path = root_.string() + "\\" + relative;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    // A file made without the layer; name and content as Linux sees them.
    void MakeFile(const std::string& relative, const std::string& content = "") const {
        WriteFileBytes(root_ / relative, content);
    }
    std::string Bytes(const std::string& relative) const { return ReadFileBytes(root_ / relative); }
    // All names of a search, or the errno of a failed _findfirst as "errno N".
    std::vector<std::string> Find(const std::string& spec) const {
        _finddata_t data;
        const intptr_t handle = _findfirst(Win(spec).c_str(), &data);
        // errno is read at once, before anything else can change it. The failure comes back as a
        // one-element list, so a pattern's expected names can simply be {"errno 2"}.
        if (handle == -1) return {"errno " + std::to_string(errno)};
        std::vector<std::string> names;
        // _findfirst has already filled data with the first match, so it is stored before the
        // first _findnext.
        do names.push_back(data.name);
        while (_findnext(handle, &data) == 0);
        // The loop stops on the first nonzero _findnext. ENOENT at that point tells the end of the
        // listing from a failure partway through.
        EXPECT_EQ(ENOENT, errno);
        EXPECT_EQ(0, _findclose(handle));
        return names;
    }

    // Absolute path of this test's folder: made in SetUp, removed with everything in it in
    // TearDown.
    fs::path root_;
};

// For each case, a folder and a file inside it are made by their Windows-1252 names. The Linux
// names must then be the UTF-8 spellings, and a search must give back the Windows-1252 spelling.
TEST_F(PlatformFiles, NamesGoOutAsUtf8AndComeBackAsWin1252) {
    struct Case {
        const char* win1252;
        const char* utf8;
    };
    const Case cases[] = {
        {"M\xFCller", u8"Müller"},
        {"Gr\xFC\xDF"
         "e \xC4\xD6\xDC",
         u8"Grüße ÄÖÜ"},
        {"\x80"
         "100 \x9A\x9F",
         u8"€100 šŸ"},
        {"x\x81y", "x\xC2\x81y"},  // undefined in Windows-1252: kept as the control character
        // Other characters as escapes.
        {"\x81\xB0\xB4\xB1\xB6 \x81\xB6\xB5\xBE\xB5", u8"\u0416 \u65E5"},
        {"\x8D\xB0\xB1\xBF\xB3\xBA\xBE", u8"\U0001F3AE"},
        {"\x81\xB0\xB0\xB8\xB1\xB0\xB4\xB0\xB0", u8"\u0081\u00B0\u00B4\u00B0\u00B0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        // The folder comes first because the file, named after it plus ".txt", is made inside it.
        // Everything after depends on it, so a failure stops the test.
        ASSERT_EQ(0, _mkdir(Win(c.win1252).c_str()));
        const std::string file = std::string(c.win1252) + "\\" + c.win1252 + ".txt";
        FILE* out = _fsopen(Win(file).c_str(), "wb", _SH_DENYNO);
        ASSERT_NE(nullptr, out);
        fclose(out);
        // The UTF-8 spelling must hold for both components, the folder and the file alike.
        EXPECT_TRUE(fs::is_regular_file(root_ / c.utf8 / (std::string(c.utf8) + ".txt")));
        EXPECT_EQ(std::vector<std::string>{std::string(c.win1252) + ".txt"},
                  Find(std::string(c.win1252) + "\\*.txt"));
    }
}

// A name in any script comes as escapes, while its entry can hold it; bytes that are no UTF-8
// have no text at all.
TEST_F(PlatformFiles, NamesWithoutWin1252FormComeAsEscapes) {
    // zhe is the form a search returns for that one letter. fitsEscaped repeats it 51 times to
    // match the name made from 51 such letters.
    const std::string zhe = "\x81\xB0\xB4\xB1\xB6";  // U+0416
    std::string fits, tooLong;
    for (int i = 0; i < 51; ++i) fits += u8"\u0416";
    MakeFile(fits + ".txt");  // 259 bytes as escapes: the longest an entry holds
    // One letter longer than the name that fits, so its escaped form cannot fit an entry and the
    // search leaves it out of the expected list.
    MakeFile(fits + u8"\u0416.txt");
    MakeFile(u8"\u0416.txt");
    MakeFile(u8"\u65E5.txt");
    // These bytes are not valid UTF-8, so the name has no text and is missing from the search.
    MakeFile("bad\xFF.txt");
    MakeFile(u8"\u00D6konomie.txt");
    std::string fitsEscaped;
    for (int i = 0; i < 51; ++i) fitsEscaped += zhe;
    EXPECT_EQ((std::vector<std::string>{zhe + ".txt", fitsEscaped + ".txt",
                                        "\x81\xB6\xB5\xBE\xB5.txt", "\xD6konomie.txt"}),
              Find("*.txt"));
    // Case matching steps over the rest and takes an escape as it stands.
    for (const std::string& name : {std::string("\xF6KONOMIE.TXT"), zhe + ".TXT"}) {
        // Each name differs in letter case from the file that was made: one in its Windows-1252
        // letters, the other in the ASCII after the escape. Opening must find both.
        FILE* in = _fsopen(Win(name).c_str(), "rb", _SH_DENYNO);
        EXPECT_NE(nullptr, in) << name;
        if (in) fclose(in);
    }
}

// Every component of the path is matched without regard to case, with either separator. A miss at
// the last step or at an earlier one fails both calls.
TEST_F(PlatformFiles, PathsAreFoundWithoutRegardToCase) {
    fs::create_directories(root_ / "Games" / "Bin");
    fs::create_directories(root_ / u8"Ärger");
    MakeFile("Games/Bin/Updater.exe", "u");
    MakeFile(u8"Ärger/Datei", "d");
    struct Case {
        const char* path;
        bool found;
    };
    const Case cases[] = {
        {"Games\\Bin\\Updater.exe", true},  {"games\\bin\\updater.exe", true},
        {"GAMES/BIN/UPDATER.EXE", true},    {"gAmEs/Bin\\uPdAtEr.ExE", true},
        {"\xE4RGER\\datei", true},          {"games\\bin\\missing.exe", false},
        {"other\\bin\\updater.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FILE* in = _fsopen(Win(c.path).c_str(), "rb", _SH_DENYNO);
        EXPECT_EQ(c.found, in != nullptr);
        if (in) fclose(in);
        struct _stat st;
        // _stat must agree with _fsopen on each case: 0 where the file was found, -1 where it was
        // not.
        EXPECT_EQ(c.found ? 0 : -1, _stat(Win(c.path).c_str(), &st));
    }
    // What is created keeps the spelling it was given, inside the folders that exist.
    FILE* out = _fsopen(Win("GAMES\\BIN\\New.TXT").c_str(), "wb", _SH_DENYNO);
    ASSERT_NE(nullptr, out);
    fclose(out);
    // "GAMES\\BIN" reaches the existing Games/Bin case-blind, while the new last component keeps
    // the exact spelling "New.TXT".
    EXPECT_TRUE(fs::exists(root_ / "Games" / "Bin" / "New.TXT"));
    ASSERT_EQ(0, _mkdir(Win("games\\NewDir").c_str()));
    // _mkdir resolves "games" to the existing Games folder and makes NewDir inside it, spelled as
    // given.
    EXPECT_TRUE(fs::is_directory(root_ / "Games" / "NewDir"));
    // Of several spellings, the first in byte order is taken.
    MakeFile("dup", "lower");
    // Linux keeps "dup" and "DUP" as two files, and "Dup" matches both.
    MakeFile("DUP", "upper");
    FILE* dup = _fsopen(Win("Dup").c_str(), "rb", _SH_DENYNO);
    ASSERT_NE(nullptr, dup);
    // 'D' (0x44) sorts before 'd' (0x64), so "DUP" is taken, and its first byte is the 'u' of
    // "upper".
    EXPECT_EQ('u', fgetc(dup));
    fclose(dup);
}

TEST_F(PlatformFiles, BothSeparatorsWork) {
    fs::create_directories(root_ / "a" / "b");
    MakeFile("a/b/f.txt", "x");
    // base comes straight from root_ rather than from Win, so each form below reaches the runtime
    // exactly as written.
    const std::string base = root_.string();
    for (const std::string& path :
         {base + "/a/b/f.txt", base + "\\a\\b\\f.txt", base + "\\a/b\\f.txt",
          base + "\\\\a\\\\b\\f.txt", base + "\\a\\.\\b\\..\\b\\f.txt"}) {
        SCOPED_TRACE(path);
        FILE* in = _fsopen(path.c_str(), "rb", _SH_DENYNO);
        EXPECT_NE(nullptr, in);
        if (in) fclose(in);
    }
}

TEST_F(PlatformFiles, MkdirGivesWindowsErrorNumbers) {
    fs::create_directory(root_ / "old");
    MakeFile("file.txt");
    struct Case {
        const char* path;
        int result;
        int error;
    };
    // Cases run in order. "new" is made first, so "new\\sub\\" can make sub inside it despite the
    // trailing separator. "OLD" matches the existing "old" case-blind and gives EEXIST.
    const Case cases[] = {
        {"new", 0, 0},
        {"new\\sub\\", 0, 0},
        {"old", -1, EEXIST},
        {"OLD", -1, EEXIST},
        {"file.txt", -1, EEXIST},
        {"missing\\sub", -1, ENOENT},
        {"file.txt\\sub", -1, ENOENT},  // a file on the way reads as a missing folder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // errno is cleared first, so a success, which expects 0, cannot pass or fail on a value
        // left by an earlier case.
        errno = 0;
        EXPECT_EQ(c.result, _mkdir(Win(c.path).c_str()));
        EXPECT_EQ(c.error, errno);
    }
    EXPECT_TRUE(fs::is_directory(root_ / "new" / "sub"));
    // A null path fails with EINVAL.
    EXPECT_EQ(-1, _mkdir(nullptr));
    EXPECT_EQ(EINVAL, errno);
}

TEST_F(PlatformFiles, FindListsDotsFirstThenSortedNamesWithAttributes) {
    MakeFile("x.txt", "abc");
    MakeFile("R.txt");
    // Removing owner write must show up in the search as _A_RDONLY.
    fs::permissions(root_ / "R.txt", fs::perms::owner_write, fs::perm_options::remove);
    fs::create_directory(root_ / "sub");
    // A leading dot must show up as _A_HIDDEN.
    MakeFile(".hidden");
    MakeFile("noext");
    struct Expected {
        const char* name;
        unsigned attrib;
    };
    // "." and ".." come first. The rest are ordered without regard to case: "noext" comes before
    // "R.txt", although 'R' is below 'n' in byte order.
    const Expected expected[] = {
        {".", _A_SUBDIR},
        {"..", _A_SUBDIR},
        {".hidden", _A_ARCH | _A_HIDDEN},
        {"noext", _A_ARCH},
        {"R.txt", _A_ARCH | _A_RDONLY},
        {"sub", _A_SUBDIR},
        {"x.txt", _A_ARCH},
    };
    _finddata_t data;
    const intptr_t handle = _findfirst(Win("*.*").c_str(), &data);
    ASSERT_NE(-1, handle);
    for (const Expected& e : expected) {
        EXPECT_STREQ(e.name, data.name);
        EXPECT_EQ(e.attrib, data.attrib) << e.name;
        if (std::string(e.name) == "x.txt") {
            EXPECT_EQ(3u, data.size);
        }
        // The return value is not checked here. The check after the loop shows that the list ends
        // after exactly these seven entries.
        _findnext(handle, &data);
    }
    EXPECT_EQ(-1, _findnext(handle, &data));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(0, _findclose(handle));
    // A handle that is already closed fails to close again, and _findnext on it fails too.
    EXPECT_EQ(-1, _findclose(handle));
    EXPECT_EQ(-1, _findnext(handle, &data));
    EXPECT_EQ(-1, _findclose(-1));  // the file utility closes a failed search too

    struct Pattern {
        const char* spec;
        std::vector<std::string> names;
    };
    // "X.TXT" matches case-blind and "?" stands for exactly one character. "noext.*" matches a
    // name that has no dot. "errno 2" (ENOENT on Linux) covers no match, a missing folder, a file
    // used as a folder, and an empty pattern.
    const Pattern patterns[] = {
        {"*.txt", {"R.txt", "x.txt"}},
        {"X.TXT", {"x.txt"}},
        {"?.t?t", {"R.txt", "x.txt"}},
        {"noext.*", {"noext"}},
        {"s*", {"sub"}},
        {"*b*", {"sub"}},
        {"*.doc", {"errno 2"}},
        {"missing\\*.*", {"errno 2"}},
        {"x.txt\\*.*", {"errno 2"}},
        {"", {"errno 2"}},  // a folder without a pattern
    };
    for (const Pattern& p : patterns) EXPECT_EQ(p.names, Find(p.spec)) << p.spec;
    EXPECT_EQ(-1, _findfirst(nullptr, &data));
    EXPECT_EQ(EINVAL, errno);
}

TEST_F(PlatformFiles, UtimeAndStatRoundTrip) {
    MakeFile("t.bin", "12345");
    // _utimbuf is access time, then modification time. The two values differ, so a swap would show
    // in the checks.
    _utimbuf times = {1000000000, 1234567890};
    // The upper-case name shows that _utime finds its file case-blind.
    ASSERT_EQ(0, _utime(Win("T.BIN").c_str(), &times));
    struct _stat st;
    ASSERT_EQ(0, _stat(Win("t.bin").c_str(), &st));
    EXPECT_EQ(1000000000, st.st_atime);
    EXPECT_EQ(1234567890, st.st_mtime);
    EXPECT_EQ(5, st.st_size);
    EXPECT_EQ(_S_IFREG, st.st_mode & _S_IFMT);
    EXPECT_NE(0, st.st_mode & _S_IWRITE);

    // A null _utimbuf sets the times to now, so the new mtime must be no earlier than before.
    const time_t before = time(nullptr);
    ASSERT_EQ(0, _utime(Win("t.bin").c_str(), nullptr));
    ASSERT_EQ(0, _stat(Win("t.bin").c_str(), &st));
    EXPECT_GE(st.st_mtime, before);

    // root_ is passed in its Linux form, with forward slashes, and must be accepted as well.
    ASSERT_EQ(0, _stat(root_.string().c_str(), &st));
    EXPECT_EQ(_S_IFDIR, st.st_mode & _S_IFMT);
    EXPECT_EQ(-1, _stat(Win("missing").c_str(), &st));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(-1, _utime(Win("missing").c_str(), &times));
    EXPECT_EQ(ENOENT, errno);
}

TEST_F(PlatformFiles, UnbufferedFilesInTextAndBinaryMode) {
    // The options writer's call: write only, create, truncate, text (0x4301), read and write.
    int fd = _open(Win("config.ini").c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT,
                   _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    // _write returns the 8 bytes it was given, but _tell reports 10, the position on disk after
    // each \n became \r\n.
    EXPECT_EQ(8, _write(fd, "[A]\nk=1\n", 8));
    EXPECT_EQ(10, _tell(fd));
    EXPECT_EQ(0, _close(fd));
    EXPECT_EQ("[A]\r\nk=1\r\n", Bytes("config.ini"));

    // The log's calls: append in text mode, then measure the size at the end.
    fd = _open(Win("CONFIG.INI").c_str(), _O_RDWR | _O_APPEND | _O_CREAT, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(2, _write(fd, "x\n", 2));
    // 10 bytes plus "x\r\n" gives 13. So an open with neither _O_TEXT nor _O_BINARY also writes in
    // text mode, and append starts at the old end.
    EXPECT_EQ(13, _lseek(fd, 0, SEEK_END));
    EXPECT_EQ(0, _close(fd));
    // Written anew, it loses what it held.
    fd = _open(Win("config.ini").c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IWRITE);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(3, _write(fd, "[B]", 3));
    EXPECT_EQ(0, _close(fd));
    // _O_TRUNC dropped the earlier 13 bytes, and _O_BINARY wrote the three bytes unchanged.
    EXPECT_EQ("[B]", Bytes("config.ini"));

    fd = _open(Win("data.bin").c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    ASSERT_GE(fd, 0);
    // In binary mode "a\nb" stays 3 bytes, so seek positions match the data one to one.
    EXPECT_EQ(3, _write(fd, "a\nb", 3));
    EXPECT_EQ(1, _lseek(fd, 1, SEEK_SET));
    EXPECT_EQ(1, _tell(fd));
    EXPECT_EQ(3, _lseek(fd, 0, SEEK_END));
    EXPECT_EQ(0, _close(fd));
    EXPECT_EQ("a\nb", Bytes("data.bin"));

    // _S_IREAD alone makes the file without owner write, yet this first open, which creates the
    // file, still succeeds for writing.
    fd = _open(Win("readonly.txt").c_str(), _O_WRONLY | _O_CREAT, _S_IREAD);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, _close(fd));
    EXPECT_EQ(fs::perms::none,
              fs::status(root_ / "readonly.txt").permissions() & fs::perms::owner_write);

    struct Case {
        const char* path;
        int flags;
        int error;
    };
    const Case failures[] = {
        {"missing.txt", _O_RDONLY, ENOENT},
        {"", _O_RDONLY, EACCES},  // the test folder itself
        {"missing\\new.txt", _O_WRONLY | _O_CREAT, ENOENT},
        {"data.bin", _O_WRONLY | _O_CREAT | _O_EXCL, EEXIST},
        {"data.bin", 3, EINVAL},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(-1, _open(Win(c.path).c_str(), c.flags, _S_IREAD | _S_IWRITE));
        EXPECT_EQ(c.error, errno);
    }
    EXPECT_EQ(-1, _write(-1, "x", 1));
    EXPECT_EQ(EBADF, errno);
    // _lseek on a bad descriptor returns -1. Its errno is not checked here.
    EXPECT_EQ(-1L, _lseek(-1, 0, SEEK_SET));
    EXPECT_EQ(-1, _close(-1));
    EXPECT_EQ(EBADF, errno);
}

TEST_F(PlatformFiles, BufferedFilesInTextAndBinaryMode) {
    FILE* f = _fsopen(Win("b.bin").c_str(), "wb", _SH_DENYNO);
    ASSERT_NE(nullptr, f);
    fputs("a\nb", f);
    fclose(f);
    // "ab" appends to the three bytes already written and translates nothing.
    f = _fsopen(Win("b.bin").c_str(), "ab", _SH_DENYNO);
    ASSERT_NE(nullptr, f);
    fputs("c", f);
    fclose(f);
    EXPECT_EQ("a\nbc", Bytes("b.bin"));

    f = _fsopen(Win("t.txt").c_str(), "w", _SH_DENYNO);
    ASSERT_NE(nullptr, f);
    fputs("l1\nl2\n", f);
    // ftell reports 8 for the 6 characters written, counting the \r added before each \n.
    EXPECT_EQ(8, ftell(f));  // the bytes on disk, CRs included
    fclose(f);
    EXPECT_EQ("l1\r\nl2\r\n", Bytes("t.txt"));

    // Text reading drops the CR of each CR LF, also where a read ends between the two.
    MakeFile("r.txt", "a\rb\r\n\r\r\nc\r");
    for (const char* mode : {"r", "rt"}) {
        f = _fsopen(Win("r.txt").c_str(), mode, _SH_DENYNO);
        ASSERT_NE(nullptr, f);
        std::string text;
        for (int c; (c = fgetc(f)) != EOF;) text += char(c);
        // "a\rb\r\n\r\r\nc\r" reads as "a\rb\n\r\nc\r". A lone \r stays, \r\n becomes \n, only the
        // second \r of "\r\r\n" goes, and a final \r with nothing after it stays.
        EXPECT_EQ("a\rb\n\r\nc\r", text) << mode;
        fclose(f);
    }
    f = _fsopen(Win("r.txt").c_str(), "rb", _SH_DENYNO);
    ASSERT_NE(nullptr, f);
    char raw[32] = {};
    // Binary mode reads all 10 bytes with no translation.
    EXPECT_EQ(10u, fread(raw, 1, sizeof(raw), f));
    fclose(f);

    struct Case {
        const char* path;
        const char* mode;
        int error;
    };
    const Case failures[] = {
        {"", "rb", EACCES},  // a folder
        {"missing.bin", "rb", ENOENT},
        {"missing\\new.bin", "wb", ENOENT},
        {"b.bin", "", EINVAL},
        {"b.bin", "x", EINVAL},
        {"b.bin", "rw", EINVAL},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(std::string(c.path) + " " + c.mode);
        EXPECT_EQ(nullptr, _fsopen(Win(c.path).c_str(), c.mode, _SH_DENYNO));
        EXPECT_EQ(c.error, errno);
    }
    // Linux has no share modes: a flag that asks for one is refused rather than ignored.
    EXPECT_EQ(nullptr, _fsopen(Win("b.bin").c_str(), "rb", 0x10));
    EXPECT_EQ(EINVAL, errno);
}

TEST_F(PlatformFiles, RemoveDeletesFilesOnly) {
    MakeFile("Gone.txt");
    fs::create_directory(root_ / "dir");
    // _unlink matches the name case-blind and removes the file as Linux spells it, "Gone.txt".
    EXPECT_EQ(0, _unlink(Win("gone.TXT").c_str()));
    EXPECT_FALSE(fs::exists(root_ / "Gone.txt"));
    EXPECT_EQ(-1, _unlink(Win("gone.txt").c_str()));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(-1, _unlink(Win("dir").c_str()));
    // A folder is refused with EACCES and left in place.
    EXPECT_EQ(EACCES, errno);
    EXPECT_TRUE(fs::is_directory(root_ / "dir"));
}

// std::remove, list::remove and both fs::remove overloads are called as plain standard code. A
// runtime name of the same spelling acting as a macro or a clashing overload would break the build
// or change these results.
TEST_F(PlatformFiles, StandardNamesBesideTheRuntimeNamesStillWork) {
    std::vector<int> values{1, 2, 1, 3};
    values.erase(std::remove(values.begin(), values.end(), 1), values.end());
    EXPECT_EQ((std::vector<int>{2, 3}), values);
    std::list<int> list{1, 2, 1, 3};
    list.remove(1);
    EXPECT_EQ((std::list<int>{2, 3}), list);
    MakeFile("a");
    MakeFile("b");
    EXPECT_TRUE(fs::remove(root_ / "a"));
    std::error_code error;
    EXPECT_TRUE(fs::remove(root_ / "b", error));
    EXPECT_FALSE(fs::exists(root_ / "a") || fs::exists(root_ / "b"));
}

}  // namespace

// Opening only ever reaches regular files, in every mode: a final link is never followed, a FIFO
// never waited for, a device never opened (EACCES); a link to nowhere makes nothing where it
// leads. Times are set on the name itself.
TEST_F(PlatformFiles, NoOpenFollowsALinkOrOpensASpecialFile) {
    MakeFile("target", "kept");
    fs::create_symlink(root_ / "target", root_ / "link");
    // This link differs from "other.txt" only in letter case, which the test relies on near its
    // end.
    fs::create_symlink(root_ / "target", root_ / "OTHER.TXT");
    // The link points at "made", which no case may create.
    fs::create_symlink(root_ / "made", root_ / "dangling");
    fs::create_symlink("/dev/null", root_ / "device");
    ASSERT_EQ(0, mkfifo((root_ / "fifo").c_str(), 0600));
    const int kOpen = _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY;
    // Each case opens either with _fsopen in the given mode or, when mode is null, with _open and
    // the given flags. An existing link, even a dangling one, counts as a taken name under _O_EXCL
    // and gives EEXIST. Every other refusal here gives EACCES or ENOENT.
    const struct {
        const char* name;
        const char* mode;  // NULL: _open with flags
        int flags;
        int error;
    } cases[] = {
        {"link", "wb", 0, EACCES},
        {"link", "ab", 0, EACCES},
        {"link", "r+b", 0, EACCES},
        {"link", "rb", 0, EACCES},
        {"link", "r", 0, EACCES},
        {"link", nullptr, kOpen, EACCES},
        {"link", nullptr, _O_RDONLY, EACCES},
        {"link", nullptr, kOpen | _O_EXCL, EEXIST},
        {"dangling", "wb", 0, EACCES},
        {"dangling", "rb", 0, EACCES},
        {"dangling", nullptr, kOpen | _O_EXCL, EEXIST},
        {"fifo", "rb", 0, EACCES},
        {"fifo", "wb", 0, EACCES},
        {"fifo", nullptr, kOpen, EACCES},
        {"device", "rb", 0, EACCES},
        {"device", "wb", 0, EACCES},
        {"", "rb", 0, EACCES},  // the folder itself
        {"missing", "rb", 0, ENOENT},
        {"missing/x", "wb", 0, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.mode ? c.mode : std::to_string(c.flags)));
        // Cleared so that each case's errno comes only from its own call.
        errno = 0;
        if (c.mode) {
            FILE* file = _fsopen(Win(c.name).c_str(), c.mode, _SH_DENYNO);
            EXPECT_EQ(nullptr, file);
            if (file) fclose(file);
        } else {
            const int fd = _open(Win(c.name).c_str(), c.flags, _S_IWRITE);
            EXPECT_EQ(-1, fd);
            if (fd >= 0) _close(fd);
        }
        EXPECT_EQ(c.error, errno);
        // After every case the target still holds "kept" and "made" does not exist, so no open
        // wrote, truncated or created anything through a link.
        EXPECT_EQ("kept", Bytes("target"));
        EXPECT_FALSE(fs::exists(root_ / "made"));
    }
    // The file a link leads to opens by its own name.
    FILE* target = _fsopen(Win("target").c_str(), "rb", _SH_DENYNO);
    ASSERT_NE(nullptr, target);
    fclose(target);
    // A link in another spelling is not the name asked for: a new file is made beside it.
    FILE* file = _fsopen(Win("other.txt").c_str(), "wb", _SH_DENYNO);
    ASSERT_NE(nullptr, file);
    fclose(file);
    // symlink_status looks at the name itself, so a regular file here means a new file was made
    // beside OTHER.TXT, not the link followed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root_ / "other.txt")));
    EXPECT_EQ("kept", Bytes("target"));

    struct _stat before, after;
    ASSERT_EQ(0, _stat(Win("target").c_str(), &before));
    struct _utimbuf times = {1000000000, 1000000000};
    // The result is ignored. The check below only requires that the target's mtime stays the same.
    _utime(Win("link").c_str(), &times);
    ASSERT_EQ(0, _stat(Win("target").c_str(), &after));
    EXPECT_EQ(before.st_mtime, after.st_mtime);
}

TEST_F(PlatformFiles, CreatedFilesAndFoldersAreNotWorldWritable) {
    // With the process mask at 0, the modes seen are exactly what the runtime asks for. The old
    // mask is restored before any ASSERT can end the test early.
    const mode_t mask = umask(0);
    FILE* file = _fsopen(Win("made.txt").c_str(), "wb", _SH_DENYNO);
    const int fd =
        _open(Win("made.bin").c_str(), _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    const int made = _mkdir(Win("folder").c_str());
    umask(mask);
    ASSERT_NE(nullptr, file);
    fclose(file);
    ASSERT_NE(-1, fd);
    // _commit flushes the descriptor's data and returns 0 on success.
    EXPECT_EQ(0, _commit(fd));
    _close(fd);
    ASSERT_EQ(0, made);
    // Although _S_IREAD | _S_IWRITE was asked for and the mask was 0, group and others get read
    // only: 0644 for files, 0755 for the folder.
    EXPECT_EQ(fs::perms(0644), fs::status(root_ / "made.txt").permissions());
    EXPECT_EQ(fs::perms(0644), fs::status(root_ / "made.bin").permissions());
    EXPECT_EQ(fs::perms(0755), fs::status(root_ / "folder").permissions());
}

TEST_F(PlatformFiles, AttributesOfTheNameItselfAndRenamesThatReplace) {
    MakeFile("file", "new");
    MakeFile("old", "old");
    fs::create_directory(root_ / "folder");
    fs::create_symlink(root_ / "folder", root_ / "link");
    ASSERT_EQ(0, mkfifo((root_ / "fifo").c_str(), 0600));
    // Attributes come from the name itself. A link to a folder reports only the reparse point, not
    // the folder, and a FIFO reports system.
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(Win("file").c_str()));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_DIRECTORY), GetFileAttributesA(Win("folder").c_str()));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_REPARSE_POINT), GetFileAttributesA(Win("link").c_str()));
    EXPECT_EQ(DWORD(FILE_ATTRIBUTE_SYSTEM), GetFileAttributesA(Win("fifo").c_str()));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Win("missing").c_str()));
    // A missing name gives ERROR_FILE_NOT_FOUND through GetLastError rather than errno.
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());

    // Without MOVEFILE_REPLACE_EXISTING, an existing target gives ERROR_ALREADY_EXISTS.
    EXPECT_FALSE(MoveFileExA(Win("file").c_str(), Win("old").c_str(), 0));
    EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), GetLastError());
    // A read-only file is not replaced, as on Windows (root included).
    fs::permissions(root_ / "old", fs::perms(0444));
    EXPECT_FALSE(MoveFileExA(Win("file").c_str(), Win("old").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    // The refused replace left the read-only target's bytes as they were.
    EXPECT_EQ("old", Bytes("old"));
    // With write rights back, the same replace succeeds and the source name is gone.
    fs::permissions(root_ / "old", fs::perms(0644));
    EXPECT_TRUE(MoveFileExA(Win("file").c_str(), Win("old").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("new", Bytes("old"));
    EXPECT_FALSE(fs::exists(root_ / "file"));
    // A link in the new name's place is replaced itself; the folder it led to stays empty.
    EXPECT_TRUE(MoveFileExA(Win("old").c_str(), Win("link").c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ("new", Bytes("link"));
    // The moved file took the link's name, and nothing was written into the folder the link
    // pointed to.
    EXPECT_TRUE(fs::is_empty(root_ / "folder"));
}
