// The places the system decides for its users: the password database's homes and the menu places
// of all users. Alone in their unit: the tests link their own in its place, so that no test reads
// or writes a real home or a folder of the machine's.
#include <pwd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/native.h"

namespace {

// Every account's id and home, read once per process (thread-safe): listing a large directory
// service on every question would cost a run dearly, and the accounts do not change under it.
const std::vector<std::pair<uid_t, std::string>>& Accounts() {
    static const std::vector<std::pair<uid_t, std::string>> accounts = [] {
        std::vector<std::pair<uid_t, std::string>> list;
        setpwent();
        while (const passwd* entry = getpwent()) list.emplace_back(entry->pw_uid, entry->pw_dir);
        endpwent();
        return list;
    }();
    return accounts;
}

}  // namespace

namespace Native {

std::string AccountHome(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_dir : "";
}

std::vector<std::string> OtherAccountHomes(uid_t uid) {
    std::vector<std::string> homes;
    for (const auto& account : Accounts())
        if (account.first != uid) homes.push_back(account.second);
    return homes;
}

std::string AllUsersApplications() {
    return "/usr/local/share/applications";
}

std::string AllUsersMenuDirectories() {
    return "/usr/local/share/desktop-directories";
}

std::string AllUsersMergedMenus() {
    return "/etc/xdg/menus/applications-merged";
}

}  // namespace Native
