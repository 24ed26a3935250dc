// Folder entries that a folder search does not name: a name that is no UTF-8, a symbolic link
// to nothing, a named pipe and a socket. Each maker puts one into a folder.
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

struct UnlistedEntry {
    const char* what;
    std::function<bool(const std::string& folder)> make;  // false when it could not be made
};

inline std::vector<UnlistedEntry> UnlistedEntries() {
    return {
        {"a name that is no UTF-8",
         [](const std::string& folder) { return bool(std::ofstream(folder + "/bad\xFF.txt")); }},
        {"a link to nothing",
         [](const std::string& folder) {
             return symlink("missing", (folder + "/link").c_str()) == 0;
         }},
        {"a named pipe",
         [](const std::string& folder) { return mkfifo((folder + "/pipe").c_str(), 0600) == 0; }},
        {"a socket",
         [](const std::string& folder) {
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             const std::string path = folder + "/socket";
             if (path.size() >= sizeof(address.sun_path)) return false;
             std::strcpy(address.sun_path, path.c_str());
             const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             const bool bound =
                 fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
             if (fd >= 0) close(fd);
             return bound;
         }},
    };
}
