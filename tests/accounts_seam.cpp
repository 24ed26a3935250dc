// The password database the tests link in place of the platform's: only the homes a test gives
// (user_places.h, AccountHomes), so that no test reads or writes a real home.
#include <map>
#include <string>

#include "platform/native.h"

std::map<uid_t, std::string>& TestAccountHomes() {
    static std::map<uid_t, std::string> homes;
    return homes;
}

namespace Native {

std::string AccountHome(uid_t uid) {
    const auto found = TestAccountHomes().find(uid);
    return found != TestAccountHomes().end() ? found->second : "";
}

std::vector<std::string> OtherAccountHomes(uid_t uid) {
    std::vector<std::string> homes;
    for (const auto& account : TestAccountHomes())
        if (account.first != uid) homes.push_back(account.second);
    return homes;
}

}  // namespace Native
