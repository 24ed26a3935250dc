// Per-user places in tests. For the tests that run as root with another user's places (sudo -E
// keeps the caller's HOME): work done as the user nobody in a child, a record of everything below
// a folder, and the homes the password database gives.
#pragma once

#include <grp.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

const uid_t kNobody = 65534;

// Whether the process is nobody alone: its user, its group, and no supplementary group left of
// root's (after sudo or a login root has some, group 0 among them).
inline bool OnlyNobody() {
    return getuid() == kNobody && geteuid() == kNobody && getgid() == kNobody &&
           getegid() == kNobody && getgroups(0, nullptr) == 0;
}

// Runs work in a child that has dropped to nobody, supplementary groups and all: work's answer (0
// for success), or -1 when the child could not drop its rights or did not end normally.
inline int AsNobody(const std::function<int()>& work) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        const bool dropped = setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 &&
                             setuid(kNobody) == 0 && OnlyNobody();
        _exit(dropped ? work() : 255);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

// Work done as an ordinary user, answered as AsNobody's: by nobody in a child when the tests run
// as root, else by the runner itself.
inline int AsOrdinaryUser(const std::function<int()>& work) {
    return geteuid() == 0 ? AsNobody(work) : work();
}

// A folder of nobody below parent (the test gives it away as root), and nobody's work in it.
inline std::string NobodysFolder(
    const std::filesystem::path& parent, const std::function<int()>& plant = [] { return 0; }) {
    const std::filesystem::path folder = parent / "theirs";
    std::filesystem::permissions(parent, std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::create_directory(folder);
    EXPECT_EQ(0, chown(folder.c_str(), kNobody, kNobody));
    EXPECT_EQ(0, AsNobody(plant)) << "planting as nobody";
    return folder.string();
}

// Each entry below folder, and folder itself, with its owner, mode, size and change times: equal
// records mean nothing there was made, removed or changed.
inline std::map<std::string, std::string> RecordTree(const std::string& folder) {
    std::map<std::string, std::string> record;
    auto add = [&record](const std::filesystem::path& path) {
        struct stat st = {};
        lstat(path.c_str(), &st);
        auto nanoseconds = [](const timespec& t) {
            return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
        };
        record[path.string()] = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode) + " " +
                                std::to_string(st.st_size) + " " + nanoseconds(st.st_mtim) + " " +
                                nanoseconds(st.st_ctim);
    };
    add(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        add(entry.path());
    return record;
}

// The homes of the tests' password database (system_places_seam.cpp): none but those a test
// gives. And the menu places of all users, in a folder of the test program's own: place below it.
std::map<uid_t, std::string>& TestAccountHomes();
std::string TestAllUsersPlace(const char* place);
std::string TestAllUsersApplications();

// Gives accounts their homes in the password database while it lives.
class AccountHomes {
public:
    explicit AccountHomes(const std::map<uid_t, std::string>& homes) : m_saved(TestAccountHomes()) {
        for (const auto& account : homes) TestAccountHomes()[account.first] = account.second;
    }
    ~AccountHomes() { TestAccountHomes() = m_saved; }
    AccountHomes(const AccountHomes&) = delete;
    AccountHomes& operator=(const AccountHomes&) = delete;

private:
    std::map<uid_t, std::string> m_saved;
};
