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

// Pairs the handle with the last error read right after the call, so a test can tell a fresh mutex
// (ERROR_SUCCESS) from one that already stood (ERROR_ALREADY_EXISTS) while still holding the
// handle.
struct Created {
    HANDLE handle;
    DWORD error;
};

Created Create(const char* name, BOOL owned = TRUE) {
    // The last error is seeded with ERROR_GEN_FAILURE so that an expected ERROR_SUCCESS only
    // passes if CreateMutexA itself wrote it, not because an earlier call left it there.
    SetLastError(ERROR_GEN_FAILURE);
    HANDLE handle = CreateMutexA(NULL, owned, name);
    // GetLastError is read before anything else runs; any later call could overwrite it.
    return Created{handle, GetLastError()};
}

// Opens without taking ownership and closes at once. On failure the last error stays as OpenMutexA
// set it, which the tests read afterwards.
bool Exists(const char* name) {
    HANDLE handle = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
    if (handle == NULL) return false;
    CloseHandle(handle);
    return true;
}

// The lock file appears under the runtime folder with the name's exact case, a second create of
// that name only meets it, and the mutex goes when the last handle closes.
TEST(PlatformMutex, LivesWhileItsCreatorsHandleIsOpen) {
    LockHome runtime;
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

    // Closing the first and last handle removes the mutex; the error checked next is the one the
    // failed open inside Exists left.
    EXPECT_TRUE(CloseHandle(first.handle));
    EXPECT_FALSE(Exists("Test.Mutex"));
    EXPECT_EQ(DWORD(ERROR_FILE_NOT_FOUND), GetLastError());
    // Created again after that, the name counts as new, so nothing left of the old lock file makes
    // it look existing.
    Created again = Create("Test.Mutex");
    EXPECT_EQ(DWORD(ERROR_SUCCESS), again.error);
    CloseHandle(again.handle);
}

// Runs twice with the same helper command: once the holder ends when the release file appears,
// once it is killed without closing its handle.
TEST(PlatformMutex, AnotherProcessHoldsItUntilItEnds) {
    LockHome runtime;
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "holder killed" : "holder ended");
        const std::string result = runtime / (killed ? "result-killed" : "result-ended");
        const std::string release = runtime / "release";
        HelperProcess holder("hold-mutex Held.Mutex " + result + " " + release);
        // Waiting for the result file makes sure the helper created the mutex first; otherwise
        // this process could create it and see ERROR_SUCCESS.
        ASSERT_TRUE(WaitForFile(result));
        ASSERT_EQ((std::vector<std::string>{"1", "0"}), ReadLines(result));  // created anew

        Created mine = Create("Held.Mutex");
        ASSERT_NE(nullptr, mine.handle);
        EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), mine.error);
        EXPECT_FALSE(ReleaseMutex(mine.handle));  // the other process owns it
        EXPECT_EQ(DWORD(ERROR_NOT_OWNER), GetLastError());
        EXPECT_TRUE(CloseHandle(mine.handle));
        EXPECT_TRUE(Exists("Held.Mutex"));

        // Both endings must free the mutex, the kill included, since a killed holder never closes
        // its handle itself; the check after WaitExit proves it.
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
        // The release file is removed before the next round, whose helper watches the same path
        // and would otherwise let go at once.
        std::filesystem::remove(release);
    }
}

// Ownership: a create with TRUE owns once, an opened handle and a create with FALSE never own, and
// a NULL handle fails with ERROR_INVALID_HANDLE.
TEST(PlatformMutex, OnlyTheOwningCreatorReleases) {
    LockHome runtime;
    Created owned = Create("Owned", TRUE);
    EXPECT_TRUE(ReleaseMutex(owned.handle));
    // One release uses up the creator's ownership: the second attempt fails, yet the mutex stays
    // while the handle is open.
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

// Each name is turned into one file name: backslash, slash and percent become %XX in hex, so
// "Global\\a/b%c" gives "Global%5Ca%2Fb%25c". Escaping '%' itself keeps an escape from colliding
// with a literal name. Bytes beyond ASCII become two-byte UTF-8 sequences, as the last case shows.
TEST(PlatformMutex, NamesBecomeFileNames) {
    LockHome runtime;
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

// Each kind of name that cannot serve fails with its own error for both open and create, and
// probing leaves nothing behind.
TEST(PlatformMutex, NamesThatCannotServeFail) {
    LockHome runtime;
    std::filesystem::create_directory(runtime / "AFolder");
    std::filesystem::create_symlink(runtime / "target", runtime / "ALink");
    // 300 characters is longer than one file name may be on common Linux file systems (255 bytes).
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
        // Reseeded each round, so every expected error has to come from this very call.
        SetLastError(ERROR_GEN_FAILURE);
        EXPECT_EQ(nullptr, OpenMutexA(MUTEX_ALL_ACCESS, FALSE, c.name));
        EXPECT_EQ(c.openError, GetLastError());
        // ERROR_SUCCESS as createError marks a name that is only probed: creating "Never.Created"
        // would make the file the check after the loop forbids.
        if (c.createError == ERROR_SUCCESS) continue;
        Created created = Create(c.name);
        EXPECT_EQ(nullptr, created.handle);
        EXPECT_EQ(c.createError, created.error);
    }
    EXPECT_FALSE(std::filesystem::exists(runtime / "target"));         // the link was not followed
    EXPECT_FALSE(std::filesystem::exists(runtime / "Never.Created"));  // probing creates nothing

    // A NULL name is invalid for open, unlike create, where NULL makes an unnamed mutex with no
    // file.
    EXPECT_EQ(nullptr, OpenMutexA(MUTEX_ALL_ACCESS, FALSE, NULL));
    EXPECT_EQ(DWORD(ERROR_INVALID_PARAMETER), GetLastError());
}

// No other user can take, block or redirect a lock: it lives in the program's own folder in the
// user's cache, whatever runtime or cache folder the environment names, and whatever else
// stands where that folder belongs is refused, never followed nor widened.
TEST(PlatformMutex, LocksLiveOnlyInAFolderPrivateToTheUser) {
    // HOME points at a temporary folder, so the lock folder, derived from HOME, lands under it.
    TempFolder home;
    ScopedVariable homeVariable("HOME", home.Str().c_str());
    const std::string own = home / ".cache/rivareda/locks";
    const std::string shared = home / "shared";
    const std::string session = home / "session";
    // "shared" is writable by everybody and "session" by the owner only; both must stay empty
    // whichever one the environment names.
    std::filesystem::create_directory(shared);
    std::filesystem::permissions(shared,
                                 std::filesystem::perms::all);  // as /tmp, but no sticky bit
    std::filesystem::create_directory(session);
    std::filesystem::permissions(session, std::filesystem::perms::owner_all);

    const struct {
        const char* runtime;  // NULL: unset
        const char* cache;
        const char* what;
    } passedOver[] = {{NULL, NULL, "unset"},
                      {"relative", NULL, "relative"},
                      {shared.c_str(), NULL, "open to everybody"},
                      {session.c_str(), NULL, "a private runtime folder"},
                      {NULL, session.c_str(), "a cache folder elsewhere"}};
    for (const auto& c : passedOver) {
        SCOPED_TRACE(c.what);
        // .cache is removed each round so the mode check below sees a folder this create made, not
        // one left from the round before.
        std::filesystem::remove_all(home / ".cache");
        ScopedVariable runtime("XDG_RUNTIME_DIR", c.runtime);
        ScopedVariable cache("XDG_CACHE_HOME", c.cache);
        Created created = Create("Own.Mutex");
        ASSERT_NE(nullptr, created.handle);
        EXPECT_TRUE(std::filesystem::is_regular_file(own + "/Own.Mutex"));
        EXPECT_TRUE(std::filesystem::is_empty(shared));
        EXPECT_TRUE(std::filesystem::is_empty(session));
        struct stat st;
        ASSERT_EQ(0, lstat(own.c_str(), &st));
        // Any mode other than 0700 on the lock folder fails here, so a folder made with a wider
        // mode is caught.
        EXPECT_EQ(0700u, st.st_mode & 07777) << "made private";
        EXPECT_EQ(geteuid(), st.st_uid);
        EXPECT_TRUE(Exists("Own.Mutex"));
        CloseHandle(created.handle);
    }

    // Each case puts something other than a private folder of the user's own at the lock folder's
    // place; create and open must both answer ERROR_ACCESS_DENIED.
    const std::string elsewhere = home / "elsewhere";
    const struct {
        const char* what;
        std::function<void()> place;  // what stands where the own folder belongs
    } refused[] = {
        {"a link to a private folder",
         [&] {
             std::filesystem::create_directory(elsewhere);
             std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
             std::filesystem::create_directory_symlink(elsewhere, own);
         }},
        {"a file", [&] { Touch(own); }},
        {"a named pipe", [&] { ASSERT_EQ(0, mkfifo(own.c_str(), 0600)); }},
        {"a folder open to others",
         [&] {
             std::filesystem::create_directory(own);
             std::filesystem::permissions(own, std::filesystem::perms::owner_all |
                                                   std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec);
         }},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(home / ".cache");
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(home / ".cache/rivareda");
        c.place();
        // Taken after the case's setup, so the comparison below shows that neither call changed
        // the mode of what stands there.
        const auto before = std::filesystem::symlink_status(own);
        EXPECT_EQ(nullptr, Create("Own.Mutex").handle);
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_EQ(nullptr, OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "Own.Mutex"));
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/Own.Mutex")) << "not followed";
        EXPECT_EQ(before.permissions(), std::filesystem::symlink_status(own).permissions())
            << "not widened or narrowed";
    }
    // A link at any step under the home, not only the last, is refused: nothing is made where it
    // points, even where a private folder waits there.
    for (const char* step : {".cache", ".cache/rivareda"}) {
        // Links at the intermediate steps: home/.cache pointing at elsewhere, or
        // home/.cache/rivareda pointing at elsewhere.
        SCOPED_TRACE(step);
        std::filesystem::remove_all(home / ".cache");
        std::filesystem::remove_all(elsewhere);
        // Both shapes of private lock folder are prepared under elsewhere, so following either
        // link would find a ready folder; only refusing the link keeps both empty.
        for (const char* locks : {"/rivareda/locks", "/locks"}) {
            std::filesystem::create_directories(elsewhere + locks);
            std::filesystem::permissions(elsewhere + locks, std::filesystem::perms::owner_all);
        }
        const std::filesystem::path link = home / step;
        // For ".cache/rivareda" this makes home/.cache first, so the link sits one step down.
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_directory_symlink(elsewhere, link);
        EXPECT_EQ(nullptr, Create("Own.Mutex").handle);
        EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/rivareda/locks/Own.Mutex"));
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/locks/Own.Mutex"));
    }

    // With HOME naming a path that does not exist, create fails with ERROR_PATH_NOT_FOUND instead
    // of making the path.
    ScopedVariable noHome("HOME", (home / "missing/home").c_str());
    EXPECT_EQ(nullptr, Create("Own.Mutex").handle);
    EXPECT_EQ(DWORD(ERROR_PATH_NOT_FOUND), GetLastError());
    EXPECT_FALSE(std::filesystem::exists(home / "missing")) << "no home is made";
}

TEST(PlatformMutex, ALockFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: gives the lock folder to another user";
    TempFolder home;
    ScopedVariable homeVariable("HOME", home.Str().c_str());
    const std::string own = home / ".cache/rivareda/locks";
    std::filesystem::create_directories(own);
    std::filesystem::permissions(own, std::filesystem::perms::owner_all);
    // Owner-only mode is not enough: the folder now belongs to uid 4321, not the caller, and must
    // be refused.
    ASSERT_EQ(0, chown(own.c_str(), 4321, 4321));
    EXPECT_EQ(nullptr, Create("Own.Mutex").handle);
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
    EXPECT_FALSE(std::filesystem::exists(own + "/Own.Mutex"));
}

// Run as root with another account's HOME (sudo -E), the lock goes to root's own home from the
// password database: nothing is made or changed in the other home, whether its account owns it
// or root does (as a chroot requires), and a missing home is not made.
TEST(PlatformMutex, AnotherAccountsHomeIsNeverWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: gives homes to other accounts";
    TempFolder folder;
    const std::string nobodys = NobodysFolder(folder.Path());
    const std::string chrooted = folder / "chrooted";
    const std::string missing = folder / "missing";
    std::filesystem::create_directory(chrooted);  // root's, 0755
    const std::string link = folder / "link";
    std::filesystem::create_directory_symlink(chrooted, link);
    TempFolder own;
    // The lock must land in own, the home paired with geteuid(), whatever HOME names.
    const AccountHomes accounts(
        {{geteuid(), own.Str()}, {kNobody, nobodys}, {4321, chrooted}, {4322, missing}});
    // Unset, so the runtime folder cannot serve either and only the home question remains.
    ScopedVariable noRuntime("XDG_RUNTIME_DIR", NULL);
    const struct {
        const char* what;
        std::string home;
        bool cacheExists;  // planted by its account
    } cases[] = {
        {"no cache folder yet", nobodys, false},
        {"their cache folder", nobodys, true},
        {"a home of root's that another account has", chrooted, false},
        {"a link to that home", link, false},
        {"a missing home", missing, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string theirCache = c.home + "/.cache";
        ScopedVariable home("HOME", c.home.c_str());
        // The cache variable points into the other home as well, so both variables name the other
        // account's places.
        ScopedVariable cache("XDG_CACHE_HOME", theirCache.c_str());
        if (c.cacheExists) {
            // Made as nobody, the cache folder belongs to that account, as a real one would.
            ASSERT_EQ(0, AsNobody([&] { return mkdir(theirCache.c_str(), 0700); }));
        }
        // The snapshot covers the whole temporary folder, so any entry made or changed in any of
        // the other homes, the link's target included, fails the comparison.
        const auto before = RecordTree(folder.Str());
        Created created = Create("Their.Mutex");
        EXPECT_NE(nullptr, created.handle);
        EXPECT_TRUE(std::filesystem::is_regular_file(own / ".cache/rivareda/locks/Their.Mutex"));
        EXPECT_EQ(before, RecordTree(folder.Str()));
        CloseHandle(created.handle);
        // Cleared after each case so the next case starts from the same tree and finds no lock
        // folder left in own.
        std::filesystem::remove_all(theirCache);
        std::filesystem::remove_all(own / ".cache");
    }
}

// The same user meets the same lock however it was started: from the desktop session with its
// private runtime folder, or from a shell without it (su, sudo -u, ssh), or with a cache folder
// of its own.
TEST(PlatformMutex, OneLockPerUserWhateverTheEnvironment) {
    LockHome home;
    TempFolder session;
    std::filesystem::permissions(session.Path(), std::filesystem::perms::owner_all);
    const std::string runtimeFolder = session.Str();
    const std::string cache = session / "cache";
    const struct {
        const char* what;
        const char* runtime;
        const char* cache;
    } starts[] = {{"from the session", runtimeFolder.c_str(), NULL},
                  {"from a shell", NULL, NULL},
                  {"with a cache folder elsewhere", NULL, cache.c_str()}};
    // All 3×3 pairs, the same start twice included: the lock held from one environment must be met
    // from every other.
    for (const auto& first : starts) {
        ScopedVariable runtime("XDG_RUNTIME_DIR", first.runtime);
        ScopedVariable cacheVariable("XDG_CACHE_HOME", first.cache);
        // Kept open through the inner loop, so each inner create can only find the mutex existing.
        Created held = Create("One.Mutex");
        ASSERT_EQ(DWORD(ERROR_SUCCESS), held.error) << first.what;
        for (const auto& second : starts) {
            SCOPED_TRACE(std::string(first.what) + ", then " + second.what);
            ScopedVariable otherRuntime("XDG_RUNTIME_DIR", second.runtime);
            ScopedVariable otherCache("XDG_CACHE_HOME", second.cache);
            Created met = Create("One.Mutex");
            EXPECT_EQ(DWORD(ERROR_ALREADY_EXISTS), met.error);
            CloseHandle(met.handle);
        }
        CloseHandle(held.handle);
    }
}

// A caller that only looks must never make a creator believe the mutex exists.
TEST(PlatformMutex, ProbesDoNotDisturbCreators) {
    LockHome runtime;
    // Four threads keep opening and closing the name while the main thread creates it over and
    // over.
    std::atomic<bool> stop(false);
    std::vector<std::thread> probers;
    for (int i = 0; i < 4; ++i)
        probers.emplace_back([&stop] {
            while (!stop) Exists("Busy.Mutex");
        });
    int falseExists = 0;
    // Each round closes its handle before the next create, so every create must report
    // ERROR_SUCCESS; any other error counts as a false report of existence, even when a probe held
    // the name in between.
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
