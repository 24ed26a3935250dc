// The places the system decides for its users: the password database's homes and the menu places
// of all users. Alone in their unit: the tests link their own in its place, so that no test reads
// or writes a real home or a folder of the machine's.
#include <pwd.h>

#include <string>
#include <vector>

#include "platform/native.h"

namespace {

// Every account's id and home, read once per process (thread-safe): listing a large directory
// service on every question would cost a run dearly, and the accounts do not change under it.
const std::vector<Native::Account>& Accounts() {
    static const std::vector<Native::Account> accounts = [] {
        std::vector<Native::Account> list;
        setpwent();
        while (const passwd* entry = getpwent()) list.push_back({entry->pw_uid, entry->pw_dir});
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

std::vector<Account> OtherAccounts(uid_t uid) {
    std::vector<Account> others;
    for (const Account& account : Accounts())
        if (account.uid != uid) others.push_back(account);
    return others;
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
