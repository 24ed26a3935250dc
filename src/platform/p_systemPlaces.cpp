// The places the system decides for its users: the password database's homes and the menu places
// of all users. Alone in their unit: the tests link their own in its place, so that no test reads
// or writes a real home or a folder of the machine's.
#include <pwd.h>

#include "platform/native.h"

namespace Native {

std::string AccountHome(uid_t uid) {
    const passwd* entry = getpwuid(uid);
    return entry != nullptr ? entry->pw_dir : "";
}

std::vector<std::string> OtherAccountHomes(uid_t uid) {
    std::vector<std::string> homes;
    setpwent();
    while (const passwd* entry = getpwent())
        if (entry->pw_uid != uid) homes.push_back(entry->pw_dir);
    endpwent();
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
