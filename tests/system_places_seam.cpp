// The system's places as the tests link them in place of the platform's: only the homes a test
// gives (user_places.h, AccountHomes), and menu places of all users that this test program
// made for itself and removes when it ends, so that no test reads or writes a real home or a
// folder of the machine's.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "platform/native.h"

std::map<uid_t, std::string>& TestAccountHomes() {
    static std::map<uid_t, std::string> homes;
    return homes;
}

namespace {

class MachineFolder {
public:
    MachineFolder()
        : m_path(std::filesystem::temp_directory_path() /
                 ("riv_machine_" + std::to_string(getpid()))) {}
    ~MachineFolder() {
        std::error_code ignored;
        if (getpid() == m_owner) std::filesystem::remove_all(m_path, ignored);
    }
    MachineFolder(const MachineFolder&) = delete;
    MachineFolder& operator=(const MachineFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    const pid_t m_owner = getpid();  // a forked child leaves it to its parent
    std::filesystem::path m_path;
};

}  // namespace

std::string TestAllUsersPlace(const char* place) {
    static const MachineFolder machine;
    return (machine.Path() / place).string();
}

std::string TestAllUsersApplications() {
    return TestAllUsersPlace("share/applications");
}

namespace Native {

std::string AccountHome(uid_t uid) {
    const auto found = TestAccountHomes().find(uid);
    return found != TestAccountHomes().end() ? found->second : "";
}

std::vector<Account> OtherAccounts(uid_t uid) {
    std::vector<Account> others;
    for (const auto& account : TestAccountHomes())
        if (account.first != uid) others.push_back({account.first, account.second});
    return others;
}

std::string AllUsersApplications() {
    return TestAllUsersApplications();
}

std::string AllUsersMenuDirectories() {
    return TestAllUsersPlace("share/desktop-directories");
}

std::string AllUsersMergedMenus() {
    return TestAllUsersPlace("xdg/menus/applications-merged");
}

}  // namespace Native
