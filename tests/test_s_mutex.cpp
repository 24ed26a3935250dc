// The run mutex between real processes (the helper program holds and asks for mutexes), the
// exec-mutex start protocol, and the bound on the launcher's wait.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/s_log.h"
#include "common/s_mutex.h"
#include "log_capture.h"
#include "platform/win32.h"
#include "process_testing.h"
#include "temp_folder.h"

namespace {

class RunMutexTest : public ::testing::Test {
protected:
    // A helper that runs RunMutex::Create(exec, launcher, run) ("-" for NULL) and, after a
    // success, holds the mutex until Release(); its answer: "1" or "0", then the boxes it showed.
    std::vector<std::string> Ask(const std::string& exec, const std::string& launcher,
                                 const std::string& run) {
        // Each helper gets its own numbered result file, so an earlier holder's answer is never
        // read for a later one.
        const std::string result = m_runtime / ("result" + std::to_string(++m_asked));
        // The helper is kept in m_holders, so it stays running and holds its mutex until the
        // release file appears.
        m_holders.emplace_back(new HelperProcess("run-mutex " + exec + " " + launcher + " " + run +
                                                 " " + result + " " + Release()));
        // A missing answer becomes "no answer", so the comparison fails and shows why.
        if (!WaitForFile(result)) return {"no answer"};
        return ReadLines(result);
    }
    std::vector<std::string> Ask(const std::string& run) { return Ask("-", "-", run); }
    // Lets the holders end and forgets them.
    void EndHolders() {
        // The release file is removed only after the holders are dropped, so helpers started later
        // hold again.
        Touch(Release());
        m_holders.clear();
        std::filesystem::remove(Release());
    }
    // Lets every holder end.
    std::string Release() const { return m_runtime / "release"; }

    LockHome m_runtime;
    BoxRecorder m_boxes;
    int m_asked = 0;  // names each helper's result file
    std::vector<std::unique_ptr<HelperProcess>> m_holders;
    LogCapture m_log;  // last: the log is off again before the holders end
};

// A success answers "1"; a refusal answers "0" and then the text of the box it showed.
const std::vector<std::string> kCreated = {"1"};
const std::vector<std::string> kAlreadyRunning = {"0", "RIVAreda is already running!"};

TEST_F(RunMutexTest, FirstInstallerOwnsTheMutexQuietly) {
    RunMutex mutex;
    // Without exec or launcher names only the run mutex is made, and no box appears.
    EXPECT_TRUE(mutex.Create(NULL, NULL, "RUNSETUP.MUTEX"));
    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_TRUE(mutex.Exists("RUNSETUP.MUTEX"));
    EXPECT_EQ(kAlreadyRunning, Ask("RUNSETUP.MUTEX"));  // as seen by a second installer
    mutex.Release();
    EXPECT_FALSE(mutex.Exists("RUNSETUP.MUTEX"));
    mutex.Release();  // a second release does nothing
    // A mutex that was never created may be released too.
    RunMutex never;
    never.Release();
}

TEST_F(RunMutexTest, SecondInstallerRefusesUntilTheFirstHasEnded) {
    // Whether the first holder ends by itself or is killed, its mutex must be free afterwards.
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "first killed" : "first ended");
        ASSERT_EQ(kCreated, Ask("RUNSETUP.MUTEX"));
        HelperProcess& first = *m_holders.back();
        EXPECT_EQ(kAlreadyRunning, Ask("RUNSETUP.MUTEX"));

        // In this process too: a box without owner titled "Error!" with only OK, a log line.
        RunMutex second;
        EXPECT_FALSE(second.Create(NULL, NULL, "RUNSETUP.MUTEX"));
        ASSERT_EQ(1u, m_boxes.boxes.size());
        EXPECT_EQ(nullptr, m_boxes.boxes[0].owner);
        EXPECT_EQ("Error!", m_boxes.boxes[0].caption);
        EXPECT_EQ("RIVAreda is already running!", m_boxes.boxes[0].text);
        EXPECT_EQ(0u, m_boxes.boxes[0].type);
        EXPECT_TRUE(
            m_log.Contains("*** ERROR: RIVAREDA should not run more than once at the same time"));
        m_boxes.boxes.clear();

        if (killed)
            first.Kill();
        else
            Touch(Release());
        DWORD code;
        // The test waits for the first holder to exit before asking again, and removes the release
        // file so the next helper holds.
        ASSERT_TRUE(first.WaitExit(&code));
        std::filesystem::remove(Release());
        EXPECT_EQ(kCreated, Ask("RUNSETUP.MUTEX"));
        EndHolders();
    }
}

TEST_F(RunMutexTest, CreationRefusals) {
    // A folder named like the mutex takes its name, so creation fails with error 6.
    std::filesystem::create_directory(m_runtime / "A.Folder");
    RunMutex mutex;
    // A NULL name is refused without a log line or a box.
    EXPECT_FALSE(mutex.Create(NULL, NULL, NULL));  // silent
    EXPECT_FALSE(m_log.Contains("*** ERROR"));
    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_FALSE(mutex.Create(NULL, NULL, "A.Folder"));  // taken by something else
    EXPECT_TRUE(m_log.Contains("*** ERROR: failed to create run mutex for RIVAREDA"));
    ASSERT_EQ(1u, m_boxes.boxes.size());
    EXPECT_EQ("Error!", m_boxes.boxes[0].caption);
    EXPECT_EQ(
        "RIVAreda cannot start: its run mutex A.Folder cannot be created. Its name is taken by something "
        "that is no mutex (error 6).",
        m_boxes.boxes[0].text);
}

// A lock folder that cannot serve is never a silent refusal: the box says why and names the
// folder the user has to mend, and where no box can be shown the words go to standard error.
TEST_F(RunMutexTest, UnusableLockFolderIsReported) {
    TempFolder home;
    const std::string cache = home / ".cache";
    const std::string locks = cache + "/rivareda/locks";
    const std::string missing = home / "missing";
    const auto denied = [](const std::string& folder) {
        return "Access to its lock is denied: " + folder +
               " must belong to this user alone (error 5).";
    };
    const struct {
        const char* what;
        const std::string* homeVariable;
        std::function<void()> place;
        std::string why;
        bool needsRoot;  // those come last
    } cases[] = {
        {"a link in place of the lock folder", nullptr,
         [&] {
             std::filesystem::create_directories(cache + "/rivareda");
             std::filesystem::create_directory_symlink(home.Path(), locks);
         },
         denied(locks), false},
        {"a file in place of the cache folder", nullptr, [&] { Touch(cache); }, denied(cache),
         false},
        {"a cache folder that is a link, even to nowhere", nullptr,
         [&] { std::filesystem::create_directory_symlink(home / "unmounted", cache); },
         denied(cache), false},
        {"no home", &missing, [] {}, "The folder for its lock cannot be made (error 3).", false},
        {"a cache folder of another user", nullptr,
         [&] {
             std::filesystem::create_directory(cache);
             std::filesystem::permissions(cache, std::filesystem::perms::owner_all);
             ASSERT_EQ(0, chown(cache.c_str(), 4321, 4321));
         },
         denied(cache), true},
    };
    for (const auto& c : cases) {
        // GTEST_SKIP ends the whole test, which is why the root case comes last.
        if (c.needsRoot && geteuid() != 0)
            GTEST_SKIP() << "needs root: gives the cache folder to another user";
        SCOPED_TRACE(c.what);
        // Each case starts with no cache folder.
        std::filesystem::remove_all(cache);
        // HOME points at the temporary home, or at a folder that does not exist for the error 3
        // case.
        ScopedVariable homeVariable("HOME",
                                    (c.homeVariable ? *c.homeVariable : home.Str()).c_str());
        c.place();
        const std::string why =
            "RIVAreda cannot start: its run mutex RUNSETUP.MUTEX cannot be created. " + c.why;
        RunMutex mutex;
        m_boxes.boxes.clear();
        EXPECT_FALSE(mutex.Create(NULL, NULL, "RUNSETUP.MUTEX"));
        ASSERT_EQ(1u, m_boxes.boxes.size());
        EXPECT_EQ(why, m_boxes.boxes[0].text);
        // The first case links the lock folder to home; nothing may be created through that link.
        EXPECT_FALSE(std::filesystem::exists(home / "RUNSETUP.MUTEX")) << "no link followed";

        // With no handler set, no box can be shown and the same words must reach standard error;
        // the recorder is put back afterwards.
        const MessageBoxHandler recorder = SetMessageBoxHandler(nullptr);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(mutex.Create(NULL, NULL, "RUNSETUP.MUTEX"));
        const std::string errors = ::testing::internal::GetCapturedStderr();
        SetMessageBoxHandler(recorder);
        EXPECT_NE(std::string::npos, errors.find(why)) << errors;
    }
}

TEST_F(RunMutexTest, ExecMutexIsCheckedOnlyWithALauncherName) {
    struct Case {
        const char* exec;
        const char* launcher;
        std::vector<std::string> answer;
    };
    // The exec mutex is checked only when a launcher is named, and nobody holds EXEC.MUTEX here.
    // Without a launcher name, or without an exec name, the program starts.
    const Case cases[] = {
        {"EXEC.MUTEX", "Launcher", {"0", "Start with Launcher only!"}},
        {"EXEC.MUTEX", "-", {"1"}},
        {"-", "Launcher", {"1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.exec) + " " + c.launcher);
        EXPECT_EQ(c.answer, Ask(c.exec, c.launcher, "PROGRAM.MUTEX"));
        EXPECT_EQ(c.answer == kCreated, RunMutex().Exists("PROGRAM.MUTEX"));
        EndHolders();
    }
}

TEST_F(RunMutexTest, LauncherStartsTheProgramAndWaitsForItsMutex) {
    const std::filesystem::path helper = HelperPath();
    const std::string result = m_runtime / "launched";
    // The helper takes its command from this variable when the launcher starts it.
    ScopedVariable command(
        "RIV_HELPER_COMMAND",
        ("run-mutex EXEC.MUTEX Launcher PROGRAM.MUTEX " + result + " " + Release()).c_str());
    RunMutex launcher;
    // The launcher holds EXEC.MUTEX, starts the helper, waits for PROGRAM.MUTEX, and then gives up
    // EXEC.MUTEX.
    ASSERT_TRUE(launcher.ExecuteMutexed("EXEC.MUTEX", helper.parent_path().c_str(),
                                        helper.filename().c_str(), "PROGRAM.MUTEX"));
    EXPECT_TRUE(launcher.Exists("PROGRAM.MUTEX"));
    EXPECT_FALSE(launcher.Exists("EXEC.MUTEX"));  // given up once the program runs
    ASSERT_TRUE(WaitForFile(result));
    // "1" means the helper's exec mutex check passed while the launcher held it.
    EXPECT_EQ(kCreated, ReadLines(result));  // the program found the exec mutex
    EXPECT_TRUE(m_boxes.boxes.empty());
    EXPECT_TRUE(m_log.Contains("executing mutexed: '" + helper.string() + "'"));
    EXPECT_TRUE(m_log.Contains("RIVAREDA: all finished, shut down."));

    Touch(Release());
    // Waits up to 2000 × 5 ms for the helper to let its mutex go.
    for (int i = 0; i < 2000 && launcher.Exists("PROGRAM.MUTEX"); ++i) Sleep(5);
    EXPECT_FALSE(launcher.Exists("PROGRAM.MUTEX"));
}

TEST_F(RunMutexTest, LauncherGivesUpOnAProgramThatNeverCreatesTheMutex) {
    const std::filesystem::path helper = HelperPath();
    ScopedVariable command("RIV_HELPER_COMMAND", "exit 0");
    RunMutex launcher;
    // The helper exits at once without the mutex; the last argument bounds the wait to 300 ms.
    EXPECT_FALSE(launcher.ExecuteMutexed("EXEC.MUTEX", helper.parent_path().c_str(),
                                         helper.filename().c_str(), "PROGRAM.MUTEX", 300));
    ASSERT_EQ(1u, m_boxes.boxes.size());
    EXPECT_EQ(helper.string() + " did not start in time!", m_boxes.boxes[0].text);
    EXPECT_TRUE(m_log.Contains("*** ERROR: '" + helper.string() +
                               "' did not create mutex 'PROGRAM.MUTEX' within 300 ms"));
    // The exec mutex is given up even when the program never appeared.
    EXPECT_FALSE(launcher.Exists("EXEC.MUTEX"));
}

TEST_F(RunMutexTest, LauncherReportsAProgramThatCannotStart) {
    RunMutex launcher;
    const std::string folder = m_runtime.Locks();
    EXPECT_FALSE(launcher.ExecuteMutexed("EXEC.MUTEX", folder.c_str(), "missing.exe", "X"));
    // The folder and the file name are joined with a slash in the box and log texts.
    const std::string path = folder + "/missing.exe";
    ASSERT_EQ(1u, m_boxes.boxes.size());
    EXPECT_EQ("Error!", m_boxes.boxes[0].caption);
    EXPECT_EQ("Cannot execute file " + path + "!", m_boxes.boxes[0].text);
    EXPECT_TRUE(m_log.Contains("*** ERROR: while executing '" + path + "'"));
    EXPECT_FALSE(launcher.Exists("EXEC.MUTEX"));
}

TEST_F(RunMutexTest, ExistsKeepsNoHandleOpen) {
    RunMutex mutex;
    ASSERT_TRUE(mutex.Create(NULL, NULL, "LOOKED.AT"));
    // Counts the process's open descriptors through /proc/self/fd.
    const auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator());
    };
    const auto before = openFiles();
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(mutex.Exists("LOOKED.AT"));
    // The same count after 100 calls means each Exists closed whatever it opened.
    EXPECT_EQ(before, openFiles());
    mutex.Release();
    EXPECT_FALSE(mutex.Exists("LOOKED.AT"));
}

}  // namespace
