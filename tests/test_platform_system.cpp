// System queries, message boxes, the last-error code, runtime text and time, and the
// hardware-fault translator.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/crt.h"
#include "platform/win32.h"
#include "temp_folder.h"
#include "unlisted_entries.h"

namespace fs = std::filesystem;

namespace {

// Sets environment variables for one scope and puts the old values back.
class ScopedEnv {
public:
    // Set records each variable's earlier value and whether it was set at all, then changes it; a
    // null value unsets the variable. Setting one name twice stores two records.
    void Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? old : "", old != nullptr});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Restores in the reverse order of the Set calls. When a name was set more than once, its
    // earliest saved value is written last and wins.
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->present)
                setenv(it->name.c_str(), it->value.c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    // present tells an unset variable apart from one set to the empty string, because value holds
    // "" in both cases.
    struct Saved {
        std::string name, value;
        bool present;
    };
    std::vector<Saved> saved_;
};

// The expected text is the resolved target of /proc/self/exe, with slashes turned into backslashes
// and wrapped in double quotes. Each gtest argument after the program name follows after one
// space. For example, /tmp/t run with --x gives "\tmp\t" --x.
TEST(PlatformSystem, CommandLineIsQuotedWindowsPathThenArguments) {
    std::string expected = fs::read_symlink("/proc/self/exe").string();
    std::replace(expected.begin(), expected.end(), '/', '\\');
    expected = "\"" + expected + "\"";
    const std::vector<std::string> argv = ::testing::internal::GetArgvs();
    for (size_t i = 1; i < argv.size(); ++i) expected += " " + argv[i];
    EXPECT_EQ(expected, GetCommandLineA());
    EXPECT_EQ(GetCommandLineA(), GetCommandLineA());  // one text for the whole run
}

// Copies one call's arguments into strings, so the record stays valid after the pointers passed to
// MessageBoxA are gone.
struct Box {
    HWND owner;
    std::string text, caption;
    UINT type;
};

TEST(PlatformSystem, MessageBoxGoesThroughTheInstalledHandler) {
    std::vector<Box> boxes;
    std::vector<int> answers{IDYES, IDNO};
    // The handler answers from the front of answers in call order, so the first box gets IDYES and
    // the second IDNO. SetMessageBoxHandler returns the handler it replaces, which is empty here.
    MessageBoxHandler previous =
        SetMessageBoxHandler([&](HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
            boxes.push_back({owner, text, caption, type});
            const int answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        });
    EXPECT_FALSE(previous);
    const HWND window = reinterpret_cast<HWND>(0x1234);
    EXPECT_EQ(IDYES, MessageBoxA(window, "Question?", "Error:", MB_YESNO));
    // Null text and caption reach the handler as "" and "Error", as the checks below show.
    EXPECT_EQ(IDNO, MessageBoxA(nullptr, nullptr, nullptr, MB_OK));
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ(window, boxes[0].owner);
    EXPECT_EQ("Question?", boxes[0].text);
    EXPECT_EQ("Error:", boxes[0].caption);
    EXPECT_EQ(UINT(MB_YESNO), boxes[0].type);
    EXPECT_EQ(nullptr, boxes[1].owner);
    EXPECT_EQ("", boxes[1].text);
    EXPECT_EQ("Error", boxes[1].caption);  // Windows' caption for NULL
    // Putting back the previous, empty handler returns the lambda it replaces, which tests true.
    // It also leaves later tests without a handler.
    EXPECT_TRUE(SetMessageBoxHandler(previous));
}

TEST(PlatformSystem, MessageBoxWithoutHandlerWritesToStandardError) {
    struct Case {
        UINT type;
        int answer;
    };
    // Each type, with or without an icon flag, yields the answer in its row: IDOK where the box
    // offers OK, and IDNO for the yes/no kinds.
    const Case cases[] = {
        {MB_OK, IDOK},
        {MB_OKCANCEL | MB_ICONERROR, IDOK},
        {MB_YESNO, IDNO},
        {MB_YESNOCANCEL | MB_ICONQUESTION, IDNO},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        // The literal is split after \xDF because "e" is a hex digit: left joined, the escape
        // would swallow it. The output is "caption: text" and a newline, in UTF-8, whatever the
        // type.
        EXPECT_EQ(c.answer, MessageBoxA(nullptr,
                                        "Gr\xFC\xDF"
                                        "e",
                                        "Error!", c.type))
            << c.type;
        EXPECT_EQ(u8"Error!: Grüße\n", ::testing::internal::GetCapturedStderr());
    }
}

// GetFocus gives null until a provider is installed. SetFocusProvider reports whether a provider
// was already set: false the first time, true when nullptr clears it.
TEST(PlatformSystem, FocusComesFromTheProvider) {
    EXPECT_EQ(nullptr, GetFocus());
    const HWND window = reinterpret_cast<HWND>(0x42);
    EXPECT_FALSE(SetFocusProvider([window] { return window; }));
    EXPECT_EQ(window, GetFocus());
    EXPECT_TRUE(SetFocusProvider(nullptr));
    EXPECT_EQ(nullptr, GetFocus());
}

TEST(PlatformSystem, UserLanguageFromTheLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        LANGID id;
    };
    // Codeset and @modifier suffixes are ignored. A known language and territory give the full id,
    // and a known language with an unlisted territory keeps only the language part. A language
    // that is unknown, or longer than two letters, falls back to 0x0409, and so does a missing
    // locale.
    const Case cases[] = {
        {nullptr, nullptr, "de_DE.UTF-8", 0x0407},
        {nullptr, nullptr, "de_CH", 0x0807},
        {nullptr, nullptr, "de_AT.ISO-8859-1", 0x0C07},
        {nullptr, nullptr, "de_LU", 0x1007},
        {nullptr, nullptr, "de_LI.UTF-8", 0x1407},
        {nullptr, nullptr, "de", 0x0007},
        {nullptr, nullptr, "de_DE@euro", 0x0407},
        {nullptr, nullptr, "en_US.UTF-8", 0x0409},
        {nullptr, nullptr, "en_GB", 0x0809},
        {nullptr, nullptr, "it_IT", 0x0410},
        {nullptr, nullptr, "fr_FR.UTF-8", 0x040C},
        {nullptr, nullptr, "de_BE", 0x0007},  // a territory without an id: the language alone
        {nullptr, nullptr, "de_IT.UTF-8", 0x0007},
        {nullptr, nullptr, "en_AU", 0x0009},
        {nullptr, nullptr, "dexx_DE", 0x0409},
        {nullptr, nullptr, "pt_BR", 0x0409},
        {nullptr, nullptr, "C", 0x0409},
        {nullptr, nullptr, nullptr, 0x0409},
        {"fr_FR", "de_DE", "it_IT", 0x040C},  // LC_ALL first
        {nullptr, "de_DE", "it_IT", 0x0407},  // then LC_MESSAGES
        {"", "", "it_IT", 0x0410},            // empty counts as not set
    };
    for (const Case& c : cases) {
        // A fresh ScopedEnv per case restores all three variables before the next case sets them
        // again.
        ScopedEnv env;
        env.Set("LC_ALL", c.lcAll);
        env.Set("LC_MESSAGES", c.lcMessages);
        env.Set("LANG", c.lang);
        EXPECT_EQ(c.id, GetUserDefaultLangID()) << (c.lang ? c.lang : "(none)");
    }
}

TEST(PlatformSystem, VersionIsTheNtFamily) {
    // Pins the sizes that GetVersionExA accepts in dwOSVersionInfoSize, which decide whether the
    // extended fields are filled.
    static_assert(sizeof(OSVERSIONINFOA) == 148 && sizeof(OSVERSIONINFOEXA) == 156,
                  "Windows layout");
    OSVERSIONINFOEXA extended = {};
    extended.dwOSVersionInfoSize = sizeof(extended);
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&extended)));
    EXPECT_EQ(DWORD(VER_PLATFORM_WIN32_NT), extended.dwPlatformId);
    EXPECT_EQ(VER_NT_WORKSTATION, extended.wProductType);
    OSVERSIONINFOA plain = {};
    plain.dwOSVersionInfoSize = sizeof(plain);
    ASSERT_TRUE(GetVersionExA(&plain));
    EXPECT_EQ(6u, plain.dwMajorVersion);
    EXPECT_EQ(DWORD(VER_PLATFORM_WIN32_NT), plain.dwPlatformId);

    // 0 and 100 lie below the plain size, and 157 is one byte past the extended size. Each fails
    // with ERROR_INSUFFICIENT_BUFFER and leaves the structure unwritten.
    for (DWORD size : {0u, 100u, 157u}) {
        OSVERSIONINFOEXA bad = {};
        bad.dwOSVersionInfoSize = size;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(GetVersionExA(reinterpret_cast<LPOSVERSIONINFOA>(&bad)));
        EXPECT_EQ(DWORD(ERROR_INSUFFICIENT_BUFFER), GetLastError());
        EXPECT_EQ(0u, bad.dwPlatformId);
    }
    EXPECT_FALSE(GetVersionExA(nullptr));
}

TEST(PlatformSystem, DiskFreeSpaceOfTheNearestExistingFolder) {
    const fs::path temp = fs::temp_directory_path();
    const fs::space_info space = fs::space(temp);
    // For a path that does not exist, the answer is that of the nearest existing folder. Here that
    // is the temp folder two levels up, so both paths must match fs::space(temp).
    std::string missing = (temp / "riv_no_such_folder" / "deeper").string();
    std::replace(missing.begin(), missing.end(), '/', '\\');
    for (const std::string& folder : {temp.string(), missing}) {
        SCOPED_TRACE(folder);
        ULARGE_INTEGER available = {}, total = {}, free = {};
        ASSERT_TRUE(GetDiskFreeSpaceExA(folder.c_str(), &available, &total, &free));
        EXPECT_EQ(space.capacity, total.QuadPart);
        EXPECT_GE(free.QuadPart, available.QuadPart);
        EXPECT_GT(free.QuadPart, 0u);
        // The caller's bytes leave out those kept for root, unless the caller is root; other
        // programs may write meanwhile.
        const double callers = double(geteuid() == 0 ? space.free : space.available);
        // The tolerance is 0.5% plus 16 MiB. For example, 10 GiB available allows about 51 MiB +
        // 16 MiB.
        EXPECT_NEAR(callers, double(available.QuadPart), callers / 200 + (16 << 20));
        // In clusters: the fragment the file system counts its blocks in.
        DWORD sectors = 0, sectorBytes = 0, freeClusters = 0, clusters = 0;
        ASSERT_TRUE(
            GetDiskFreeSpaceA(folder.c_str(), &sectors, &sectorBytes, &freeClusters, &clusters));
        struct statvfs fs;
        // statvfs of temp serves both loop entries, because the missing path resolves to temp.
        ASSERT_EQ(0, statvfs(temp.c_str(), &fs));
        const double cluster = double(sectors) * sectorBytes;
        // Sectors per cluster times bytes per sector must equal f_frsize.
        EXPECT_EQ(fs.f_frsize, cluster);
        // Counts are capped at the DWORD maximum. For example, 64 TiB in 4 KiB clusters would be
        // 2^34 clusters, which is reported as 0xFFFFFFFF.
        EXPECT_EQ(std::min<double>(space.capacity / cluster, 0xFFFFFFFFu), clusters);
        EXPECT_NEAR(std::min(callers / cluster, double(0xFFFFFFFFu)), double(freeClusters),
                    callers / cluster / 200 + (16 << 20) / cluster);
    }
    ULARGE_INTEGER free = {};
    // Any output pointer may be null.
    EXPECT_TRUE(GetDiskFreeSpaceExA(temp.string().c_str(), nullptr, nullptr, &free));
    EXPECT_TRUE(GetDiskFreeSpaceExA(nullptr, nullptr, nullptr, &free));  // the current folder

    ULARGE_INTEGER untouched = {};
    untouched.QuadPart = 77;
    SetLastError(ERROR_SUCCESS);
    // On failure the outputs keep their values: 77 survives, and the empty path sets
    // ERROR_PATH_NOT_FOUND.
    EXPECT_FALSE(GetDiskFreeSpaceExA("", nullptr, nullptr, &untouched));
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_EQ(77u, untouched.QuadPart);
}

// Every entry counts, also those that a folder search leaves out: they hold a user's data too.
TEST(PlatformSystem, FolderIsEmptyOnlyWithoutAnyEntry) {
    TempFolder folder;
    EXPECT_TRUE(PathIsDirectoryEmptyA(folder.Str().c_str()));
    std::string windowsForm = folder.Str() + "\\";
    std::replace(windowsForm.begin(), windowsForm.end(), '/', '\\');
    // The Windows form, with backslashes and a trailing one, must name the same empty folder.
    EXPECT_TRUE(PathIsDirectoryEmptyA(windowsForm.c_str()));
    // For each kind of unlisted entry, a folder holding only that entry must not count as empty.
    // Yet a "*.*" search there must name nothing other than ".", ".." and entries with _A_SYSTEM
    // set.
    for (const UnlistedEntry& entry : UnlistedEntries()) {
        SCOPED_TRACE(entry.what);
        TempFolder holder;
        ASSERT_TRUE(entry.make(holder.Str()));
        _finddata_t found;
        const intptr_t search = _findfirst((holder / "*.*").c_str(), &found);
        int named = 0;
        // more starts at -1 when _findfirst failed, so the body never runs. Otherwise it runs once
        // per entry until _findnext returns nonzero.
        for (int more = search == -1 ? -1 : 0; more == 0; more = _findnext(search, &found))
            named += std::strcmp(found.name, ".") != 0 && std::strcmp(found.name, "..") != 0 &&
                     !(found.attrib & _A_SYSTEM);
        if (search != -1) _findclose(search);
        EXPECT_EQ(0, named) << "no file or folder that a search names";
        EXPECT_FALSE(PathIsDirectoryEmptyA(holder.Str().c_str()));
    }
    // A missing path, a regular file (written with one byte on its turn) and the empty string all
    // count as not empty.
    for (const std::string& other : {folder / "missing", folder / "file", std::string()}) {
        if (other == folder / "file") std::ofstream(other) << "x";
        EXPECT_FALSE(PathIsDirectoryEmptyA(other.c_str())) << other;
    }
    EXPECT_FALSE(PathIsDirectoryEmptyA(nullptr));
}

TEST(PlatformSystem, TickCountAdvances) {
    const DWORD first = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const DWORD second = GetTickCount();
    // Unsigned subtraction keeps the difference right even if the DWORD counter wraps between the
    // reads. The 60-second bound only catches a jump.
    EXPECT_GE(second - first, 30u);
    EXPECT_LT(second - first, 60000u);
}

TEST(PlatformSystem, LastErrorBelongsToTheThread) {
    SetLastError(ERROR_ALREADY_EXISTS);
    // Starts at 1, so a thread that never wrote would fail the check.
    DWORD other = 1;
    std::thread([&other] { other = GetLastError(); }).join();
    EXPECT_EQ(DWORD(ERROR_SUCCESS), other);
    EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), GetLastError());
}

TEST(PlatformSystem, StricmpFoldsAsciiLettersOnly) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},   {"Bin", "bIN", 0}, {"a", "b", -1}, {"abc", "ab", 1},
        {"", "", 0},         {"_", "A", -1},  // compared in lower case: '_' < 'a'
        {"\xE4", "\xC4", 1},                  // umlauts keep their case
    };
    for (const Case& c : cases) {
        const int result = _stricmp(c.a, c.b);
        // Only the sign is checked: (result > 0) - (result < 0) maps any result to -1, 0 or 1.
        EXPECT_EQ(c.sign, (result > 0) - (result < 0)) << c.a << " / " << c.b;
    }
    EXPECT_EQ(_NLSCMPERROR, _stricmp(nullptr, "a"));
    EXPECT_EQ(EINVAL, errno);
}

// Setting TZ alone must update _timezone, _daylight and _tzname, since the test calls no tzset.
// _timezone counts seconds west of UTC, so CET-1 gives -3600 and EST5 gives 18000. The one env
// restores TZ after the last case.
TEST(PlatformSystem, LocalTimeTextsAndZone) {
    ScopedEnv env;
    struct Case {
        const char* tz;
        long timezone;
        int daylight;
        const char* standardName;
        const char* daylightName;
    };
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", -3600, 1, "CET", "CEST"},
        {"EST5EDT,M3.2.0,M11.1.0", 5 * 3600, 1, "EST", "EDT"},
        {"UTC0", 0, 0, "UTC", nullptr},
    };
    for (const Case& c : cases) {
        env.Set("TZ", c.tz);
        EXPECT_EQ(c.timezone, _timezone) << c.tz;
        EXPECT_EQ(c.daylight, _daylight != 0) << c.tz;
        EXPECT_STREQ(c.standardName, _tzname[0]);
        // UTC0 has no daylight rule, so its second name is not checked.
        if (c.daylightName) {
            EXPECT_STREQ(c.daylightName, _tzname[1]);
        }
    }
    // _strtime writes HH:MM:SS and a terminator into nine bytes and returns the buffer. i % 3 == 2
    // selects positions 2 and 5 for the colons.
    char buffer[9];
    ASSERT_EQ(buffer, _strtime(buffer));
    const std::string text(buffer);
    ASSERT_EQ(8u, text.size());
    for (size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(i % 3 == 2 ? text[i] == ':' : isdigit(text[i])) << text;
    const time_t now = time(nullptr);
    const std::string stamp = ctime(&now);
    EXPECT_EQ('\n', stamp.back());  // as the runtime gives it: "Wed Jun 30 21:49:08 1993\n"
    // The 24 characters of the date text plus the newline make 25.
    EXPECT_EQ(25u, stamp.size());
}

// ---- Hardware faults ----

unsigned g_code;
// ThrowingTranslator copies these fields so the tests can check them after the catch, once the
// translator has left by throwing.
DWORD g_parameterCount;
ULONG_PTR g_information[2];

// Like the log's translator: notes the record, then throws the integer 1.
void ThrowingTranslator(unsigned code, EXCEPTION_POINTERS* pointers) {
    g_code = code;
    g_parameterCount = pointers->ExceptionRecord->NumberParameters;
    g_information[0] = pointers->ExceptionRecord->ExceptionInformation[0];
    g_information[1] = pointers->ExceptionRecord->ExceptionInformation[1];
    // The tests expect exactly the int 1 in catch (int), or any exception in catch (...).
    throw 1;
}

// It does not throw; UntranslatedFaultEndsTheProcess expects the process to end when this
// translator returns.
void ReturningTranslator(unsigned, EXCEPTION_POINTERS*) {}

// The faults are real; the sanitizer's own checks must not see them first.
int* volatile g_null = nullptr;
// A small non-null address, so the read is a fault at an address other than 0.
int* volatile g_wild = reinterpret_cast<int*>(16);
volatile int g_zero = 0;
int (*volatile g_raise)(int) = std::raise;  // called through a pointer: raise itself is noexcept

// Each access goes through volatile globals, so the compiler can neither fold nor drop it, and
// noinline keeps each fault inside its own call.
__attribute__((noinline, no_sanitize("undefined"))) void WriteNull() {
    *g_null = 1;
}
__attribute__((noinline, no_sanitize("undefined"))) void ReadWild() {
    g_zero = *g_wild;
}
__attribute__((noinline, no_sanitize("undefined"))) void DivideByZero() {
    g_zero = 7 / g_zero;
}
// ud2 and int3 run an undefined opcode and a breakpoint instruction directly, on x86 only.
__attribute__((noinline)) void IllegalInstruction() {
    __asm__ volatile("ud2");
}
__attribute__((noinline)) void Breakpoint() {
    __asm__ volatile("int3");
}
// These send the signal with no hardware fault. The table expects the same codes that such faults
// give.
void RaiseBus() {
    g_raise(SIGBUS);
}
void RaiseFpe() {
    g_raise(SIGFPE);
}

class PlatformFaults : public ::testing::Test {
protected:
    // Installs ThrowingTranslator for the test thread before each test and restores the previous
    // one after it, so a test that swaps translators leaves no trace.
    void SetUp() override { previous_ = _set_se_translator(ThrowingTranslator); }
    void TearDown() override { _set_se_translator(previous_); }
    _se_translator_function previous_ = nullptr;
};

// A traced function's shape: the faulting write inside the try block itself.
__attribute__((noinline, no_sanitize("undefined"))) bool CatchAllSeesNullWrite() {
    try {
        *g_null = 1;
    } catch (...) {
        return true;
    }
    return false;
}

TEST_F(PlatformFaults, NullPointerWriteReachesTheCatchAll) {
    EXPECT_TRUE(CatchAllSeesNullWrite());
    // These values were written by ThrowingTranslator during the call above.
    EXPECT_EQ(unsigned(EXCEPTION_ACCESS_VIOLATION), g_code);
    EXPECT_EQ(2u, g_parameterCount);
    EXPECT_EQ(1u, g_information[0]);  // a write
    EXPECT_EQ(0u, g_information[1]);  // at address 0
}

TEST_F(PlatformFaults, EachFaultArrivesWithItsWindowsCode) {
    struct Case {
        const char* name;
        void (*fault)();
        unsigned code;
    };
    const Case cases[] = {
        {"null write", WriteNull, unsigned(EXCEPTION_ACCESS_VIOLATION)},
        {"wild read", ReadWild, unsigned(EXCEPTION_ACCESS_VIOLATION)},
        {"divide by zero", DivideByZero, unsigned(EXCEPTION_INT_DIVIDE_BY_ZERO)},
        {"ud2", IllegalInstruction, unsigned(EXCEPTION_ILLEGAL_INSTRUCTION)},
        {"int3", Breakpoint, unsigned(EXCEPTION_BREAKPOINT)},
        {"SIGBUS raised", RaiseBus, unsigned(EXCEPTION_DATATYPE_MISALIGNMENT)},
        {"SIGFPE raised", RaiseFpe, unsigned(EXCEPTION_INT_DIVIDE_BY_ZERO)},
    };
    for (int round = 0; round < 2; ++round) {  // the signal stays usable after a throw
        for (const Case& c : cases) {
            // Cleared, so a code left from the previous case cannot pass.
            g_code = 0;
            // Stays 0 if the fault function returned without the translator throwing.
            int thrown = 0;
            try {
                c.fault();
            } catch (int value) {
                thrown = value;
            }
            EXPECT_EQ(1, thrown) << c.name;
            EXPECT_EQ(c.code, g_code) << c.name;
        }
    }
}

TEST_F(PlatformFaults, SetReturnsThePreviousTranslatorOfTheThread) {
    // The fixture installed ThrowingTranslator, so the first swap returns it.
    EXPECT_EQ(ThrowingTranslator, _set_se_translator(ReturningTranslator));
    EXPECT_EQ(ReturningTranslator, _set_se_translator(ThrowingTranslator));
    _se_translator_function onOtherThread = ThrowingTranslator;
    // A new thread starts with no translator, so the swap there returns nullptr and leaves this
    // thread's translator as it was.
    std::thread([&onOtherThread] { onOtherThread = _set_se_translator(nullptr); }).join();
    EXPECT_EQ(nullptr, onOtherThread);
}

TEST_F(PlatformFaults, UntranslatedFaultEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests started threads
    // The process must end both with no translator and with one that returns.
    EXPECT_DEATH(
        {
            _set_se_translator(nullptr);
            WriteNull();
        },
        "");
    EXPECT_DEATH(
        {
            _set_se_translator(ReturningTranslator);
            WriteNull();
        },
        "");
    EXPECT_DEATH(std::thread(WriteNull).join(), "");  // the translator is per thread
}

}  // namespace
