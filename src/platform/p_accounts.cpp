// The password database. Alone in its unit: the tests link their own accounts in its place, so
// that no test reads or writes a real home.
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

}  // namespace Native
