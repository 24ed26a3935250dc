// Named mutexes: lock files in a private $XDG_RUNTIME_DIR, another process holding a mutex
// (the helper program), ownership, and the names that cannot serve.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "process_testing.h"

namespace {

struct Created {
    HANDLE handle;
    DWORD error;
};

Created Create(const char* name, BOOL owned = TRUE) {
    SetLastError(ERROR_GEN_FAILURE);
    HANDLE handle = CreateMutexA(NULL, owned, name);
    return Created{handle, GetLastError()};
}

bool Exists(const char* name) {
    HANDLE handle = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
    if (handle == NULL) return false;
    CloseHandle(handle);
    return true;
}

TEST(PlatformMutex, LivesWhileItsCreatorsHandleIsOpen) {
    RuntimeFolder runtime;
    Created first = Create("Test.Mutex");
    ASSERT_NE(nullptr, first.handle);
    EXPECT_EQ(DWORD(ERROR_SUCCESS), first.error);
    EXPECT_TRUE(std::filesystem::is_regular_file(runtime / "Test.Mutex"));
    EXPECT_TRUE(Exists("Test.Mutex"));
    EXPECT_FALSE(Exists("test.mutex"));  // names keep their case, as on Windows

    Created second = Create("Test.Mutex");
    ASSERT_NE(nullptr, second.handle);
    EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), second.error);
    EXPECT_TRUE(CloseHandle(second.handle));
    EXPECT_TRUE(Exists("Test.Mutex"));

    EXPECT_TRUE(CloseHandle(first.handle));
    EXPECT_FALSE(Exists("Test.Mutex"));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    Created again = Create("Test.Mutex");
    EXPECT_EQ(DWORD(ERROR_SUCCESS), again.error);
    CloseHandle(again.handle);
}

TEST(PlatformMutex, AnotherProcessHoldsItUntilItEnds) {
    RuntimeFolder runtime;
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "holder killed" : "holder ended");
        const std::string result = runtime / (killed ? "result-killed" : "result-ended");
        const std::string release = runtime / "release";
        HelperProcess holder("hold-mutex Held.Mutex " + result + " " + release);
        ASSERT_TRUE(WaitForFile(result));
        ASSERT_EQ((std::vector<std::string>{"1", "0"}), ReadLines(result));  // created anew

        Created mine = Create("Held.Mutex");
        ASSERT_NE(nullptr, mine.handle);
        EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), mine.error);
        EXPECT_FALSE(ReleaseMutex(mine.handle));  // the other process owns it
        EXPECT_EQ(DWORD(ERROR_NOT_OWNER), GetLastError());
        EXPECT_TRUE(CloseHandle(mine.handle));
        EXPECT_TRUE(Exists("Held.Mutex"));

        if (killed)
            holder.Kill();
        else
            Touch(release);
        DWORD code;
        ASSERT_TRUE(holder.WaitExit(&code));
        EXPECT_FALSE(Exists("Held.Mutex"));
        Created after = Create("Held.Mutex");
        EXPECT_EQ(DWORD(ERROR_SUCCESS), after.error);
        CloseHandle(after.handle);
        std::filesystem::remove(release);
    }
}

TEST(PlatformMutex, OnlyTheOwningCreatorReleases) {
    RuntimeFolder runtime;
    Created owned = Create("Owned", TRUE);
    EXPECT_TRUE(ReleaseMutex(owned.handle));
    EXPECT_FALSE(ReleaseMutex(owned.handle));
    EXPECT_EQ(DWORD(ERROR_NOT_OWNER), GetLastError());
    EXPECT_TRUE(Exists("Owned"));  // released, not gone
    HANDLE opened = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "Owned");
    EXPECT_FALSE(ReleaseMutex(opened));
    EXPECT_EQ(DWORD(ERROR_NOT_OWNER), GetLastError());
    CloseHandle(opened);
    CloseHandle(owned.handle);

    Created notOwned = Create("NotOwned", FALSE);
    EXPECT_FALSE(ReleaseMutex(notOwned.handle));
    EXPECT_EQ(DWORD(ERROR_NOT_OWNER), GetLastError());
    CloseHandle(notOwned.handle);

    Created unnamed = Create(NULL, TRUE);  // this process's own
    ASSERT_NE(nullptr, unnamed.handle);
    EXPECT_EQ(DWORD(ERROR_SUCCESS), unnamed.error);
    EXPECT_TRUE(ReleaseMutex(unnamed.handle));
    CloseHandle(unnamed.handle);

    EXPECT_FALSE(ReleaseMutex(NULL));
    EXPECT_EQ(DWORD(ERROR_INVALID_HANDLE), GetLastError());
}

TEST(PlatformMutex, NamesBecomeFileNames) {
    RuntimeFolder runtime;
    struct Case {
        const char* name;
        const char* file;
    };
    const Case cases[] = {
        {"RUNSETUP.MUTEX", "RUNSETUP.MUTEX"},
        {"Global\\a/b%c", "Global%5Ca%2Fb%25c"},
        {"Gr\xFC\xDF", "Gr\xC3\xBC\xC3\x9F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Created created = Create(c.name);
        ASSERT_NE(nullptr, created.handle);
        EXPECT_TRUE(std::filesystem::is_regular_file(runtime / c.file));
        EXPECT_TRUE(Exists(c.name));
        CloseHandle(created.handle);
    }
    // Without a runtime folder the files go to /tmp.
    const std::string name = "riv-mutex-test-" + std::to_string(getpid());
    {
        ScopedVariable noRuntime("XDG_RUNTIME_DIR", NULL);
        Created created = Create(name.c_str());
        EXPECT_TRUE(std::filesystem::is_regular_file("/tmp/" + name));
        CloseHandle(created.handle);
    }
    std::filesystem::remove("/tmp/" + name);
}

TEST(PlatformMutex, NamesThatCannotServeFail) {
    RuntimeFolder runtime;
    std::filesystem::create_directory(runtime / "AFolder");
    std::filesystem::create_symlink(runtime / "target", runtime / "ALink");
    const std::string longName(300, 'm');

    struct Case {
        const char* name;
        DWORD createError;
        DWORD openError;
    };
    const Case cases[] = {
        {"AFolder", ERROR_INVALID_HANDLE, ERROR_INVALID_HANDLE},
        {"ALink", ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {longName.c_str(), ERROR_FILENAME_EXCED_RANGE, ERROR_FILENAME_EXCED_RANGE},
        {"Never.Created", ERROR_SUCCESS, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(ERROR_GEN_FAILURE);
        EXPECT_EQ(nullptr, OpenMutexA(MUTEX_ALL_ACCESS, FALSE, c.name));
        EXPECT_EQ(c.openError, GetLastError());
        if (c.createError == ERROR_SUCCESS) continue;
        Created created = Create(c.name);
        EXPECT_EQ(nullptr, created.handle);
        EXPECT_EQ(c.createError, created.error);
    }
    EXPECT_FALSE(std::filesystem::exists(runtime / "target"));         // the link was not followed
    EXPECT_FALSE(std::filesystem::exists(runtime / "Never.Created"));  // probing creates nothing

    EXPECT_EQ(nullptr, OpenMutexA(MUTEX_ALL_ACCESS, FALSE, NULL));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
    ScopedVariable missing("XDG_RUNTIME_DIR", (runtime / "missing").c_str());
    EXPECT_EQ(nullptr, Create("Anything").handle);
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
}

// A caller that only looks must never make a creator believe the mutex exists.
TEST(PlatformMutex, ProbesDoNotDisturbCreators) {
    RuntimeFolder runtime;
    std::atomic<bool> stop(false);
    std::vector<std::thread> probers;
    for (int i = 0; i < 4; ++i)
        probers.emplace_back([&stop] {
            while (!stop) Exists("Busy.Mutex");
        });
    int falseExists = 0;
    for (int i = 0; i < 2000; ++i) {
        Created created = Create("Busy.Mutex");
        if (created.error != ERROR_SUCCESS) ++falseExists;
        CloseHandle(created.handle);
    }
    stop = true;
    for (std::thread& prober : probers) prober.join();
    EXPECT_EQ(0, falseExists);
}

}  // namespace
