// Named mutexes: lock files in a folder private to the user, another process holding a mutex
// (the helper program), ownership, and the names that cannot serve.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "process_testing.h"
#include "user_places.h"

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
}

// No other user can take, block or redirect a lock: a runtime folder that is not private to
// this user is passed over for the program's own folder in the cache, and whatever stands
// where that belongs is refused, never followed nor widened.
TEST(PlatformMutex, LocksLiveOnlyInAFolderPrivateToTheUser) {
    if (UserRuntimeFolderServes()) GTEST_SKIP() << "the user's runtime folder takes the locks";
    TempFolder home;
    ScopedVariable homeVariable("HOME", home.Str().c_str());
    ScopedVariable noCache("XDG_CACHE_HOME", NULL);
    const std::string own = home / ".cache/rivareda/locks";
    const std::string shared = home / "shared";
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared,
                                 std::filesystem::perms::all);  // as /tmp, but no sticky bit
    const bool root = geteuid() == 0;

    const struct {
        const char* runtime;  // NULL: unset
        const char* what;
    } passedOver[] = {{NULL, "unset"},
                      {"relative", "relative"},
                      {"shared", "open to everybody"},
                      {"missing", "missing"}};
    for (const auto& c : passedOver) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home / ".cache");
        const std::string runtime = c.runtime == NULL     ? ""
                                    : c.runtime[0] == 'r' ? c.runtime
                                                          : home / c.runtime;
        ScopedVariable variable("XDG_RUNTIME_DIR", c.runtime == NULL ? NULL : runtime.c_str());
        Created created = Create("Own.Mutex");
        ASSERT_NE(nullptr, created.handle);
        EXPECT_TRUE(std::filesystem::is_regular_file(own + "/Own.Mutex"));
        EXPECT_FALSE(std::filesystem::exists(shared + "/Own.Mutex"));
        struct stat st;
        ASSERT_EQ(0, lstat(own.c_str(), &st));
        EXPECT_EQ(0700u, st.st_mode & 07777) << "made private";
        EXPECT_EQ(geteuid(), st.st_uid);
        EXPECT_TRUE(Exists("Own.Mutex"));
        CloseHandle(created.handle);
    }
    if (root) {  // a runtime folder of another user
        const std::string foreign = home / "foreign";
        std::filesystem::create_directory(foreign);
        std::filesystem::permissions(foreign, std::filesystem::perms::owner_all);
        ASSERT_EQ(0, chown(foreign.c_str(), 4321, 4321));
        ScopedVariable variable("XDG_RUNTIME_DIR", foreign.c_str());
        Created created = Create("Own.Mutex");
        EXPECT_NE(nullptr, created.handle);
        EXPECT_FALSE(std::filesystem::exists(foreign + "/Own.Mutex"));
        CloseHandle(created.handle);
    }

    ScopedVariable noRuntime("XDG_RUNTIME_DIR", NULL);
    const std::string elsewhere = home / "elsewhere";
    const struct {
        const char* what;
        std::function<void()> place;  // what stands where the own folder belongs
        bool needsRoot;
    } refused[] = {
        {"a link to a private folder",
         [&] {
             std::filesystem::create_directory(elsewhere);
             std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
             std::filesystem::create_directory_symlink(elsewhere, own);
         },
         false},
        {"a file", [&] { Touch(own); }, false},
        {"a named pipe", [&] { ASSERT_EQ(0, mkfifo(own.c_str(), 0600)); }, false},
        {"a folder open to others",
         [&] {
             std::filesystem::create_directory(own);
             std::filesystem::permissions(own, std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec);
         },
         false},
        {"a folder of another user",
         [&] {
             std::filesystem::create_directory(own);
             std::filesystem::permissions(own, std::filesystem::perms::owner_all);
             ASSERT_EQ(0, chown(own.c_str(), 4321, 4321));
         },
         true},
    };
    for (const auto& c : refused) {
        if (c.needsRoot && !root) continue;
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home / ".cache");
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(home / ".cache/rivareda");
        c.place();
        const auto before = std::filesystem::symlink_status(own);
        EXPECT_EQ(nullptr, Create("Own.Mutex").handle);
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_EQ(nullptr, OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "Own.Mutex"));
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/Own.Mutex")) << "not followed";
        EXPECT_EQ(before.permissions(), std::filesystem::symlink_status(own).permissions())
            << "not widened or narrowed";
    }

    ScopedVariable noHome("HOME", (home / "missing/home").c_str());
    EXPECT_EQ(nullptr, Create("Own.Mutex").handle);
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
}

// Run as root with another user's HOME (sudo -E) and no runtime folder, the lock goes to root's
// own places: nothing is made or changed in the other home, with or without its cache folder.
TEST(PlatformMutex, AnotherUsersHomeIsNeverWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a home to another user";
    TempFolder folder;
    const std::string theirs = NobodysFolder(folder.Path());
    const std::string theirCache = theirs + "/.cache";
    ScopedVariable home("HOME", theirs.c_str());
    ScopedVariable noRuntime("XDG_RUNTIME_DIR", NULL);
    const OwnHome own({".cache/rivareda"});
    const struct {
        const char* what;
        const char* cacheVariable;
        bool cacheExists;
    } cases[] = {
        {"no cache folder yet", NULL, false},
        {"their cache folder", NULL, true},
        {"their cache folder named by XDG_CACHE_HOME", theirCache.c_str(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedVariable cache("XDG_CACHE_HOME", c.cacheVariable);
        if (c.cacheExists) ASSERT_EQ(0, AsNobody([&] { return mkdir(theirCache.c_str(), 0700); }));
        const auto before = RecordTree(theirs);
        Created created = Create("Their.Mutex");
        EXPECT_NE(nullptr, created.handle);
        EXPECT_EQ(before, RecordTree(theirs));
        CloseHandle(created.handle);
        std::filesystem::remove_all(theirCache);
    }
}

// The same user meets the same lock whether started from the desktop session (XDG_RUNTIME_DIR
// set) or from a shell without it (su, sudo -u, ssh): the user's /run/user/<uid> comes before the
// cache folder, when it is private to the user.
TEST(PlatformMutex, OneLockPerUserWithOrWithoutTheRuntimeVariable) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make the runtime folder of another user";
    const std::string users = "/run/user";
    const std::string runtime = users + "/" + std::to_string(kNobody);
    if (std::filesystem::exists(runtime)) GTEST_SKIP() << runtime << " is in use";
    std::vector<std::string> made;  // removed at the end, the deepest first
    for (const std::string& place : {users, runtime}) {
        if (std::filesystem::exists(place)) continue;
        ASSERT_EQ(0, mkdir(place.c_str(), 0755)) << place;
        made.insert(made.begin(), place);
    }
    ASSERT_EQ(0, chown(runtime.c_str(), kNobody, kNobody));
    TempFolder folder;
    const std::string home = NobodysFolder(folder.Path());
    const std::string cacheLock = home + "/.cache/rivareda/locks/One.Mutex";

    const struct {
        const char* what;
        mode_t mode;  // of the runtime folder
        std::string lock;
    } cases[] = {
        {"a private runtime folder", 0700, runtime + "/One.Mutex"},
        {"a runtime folder open to others", 0755, home + "/.cache/rivareda/locks/One.Mutex"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(0, chmod(runtime.c_str(), c.mode));
        const int answer = AsNobody([&] {
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_CACHE_HOME");
            unsetenv("XDG_RUNTIME_DIR");
            const Created shell = Create("One.Mutex");
            if (shell.handle == NULL || shell.error != ERROR_SUCCESS) return 1;
            if (!std::filesystem::is_regular_file(c.lock)) return 2;
            setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
            return Create("One.Mutex").error == ERROR_ALREADY_EXISTS ? 0 : 3;
        });
        EXPECT_EQ(0, answer) << "1: not created, 2: not in its place, 3: not met by the session";
        std::filesystem::remove_all(home + "/.cache");
        std::filesystem::remove(runtime + "/One.Mutex");
    }
    for (const std::string& place : made) std::filesystem::remove_all(place);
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
