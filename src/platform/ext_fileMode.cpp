#include "platform/ext_fileMode.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileMode.h"

namespace {

std::atomic<bool> g_forAllUsers{false};

bool IsProgram(const uint8_t* data, uint32_t size) {
    static const uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};
    if (data == nullptr) return false;
    return (size >= 2 && data[0] == '#' && data[1] == '!') ||
           (size >= sizeof kElfMagic && std::memcmp(data, kElfMagic, sizeof kElfMagic) == 0);
}

// The process's umask. Linux shows it in /proc; elsewhere it can only be read by setting it,
// which is put back at once.
mode_t CurrentUmask() {
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask & 0777);
    }
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

namespace Native {

mode_t CreatedMode(mode_t mode) {
    return g_forAllUsers ? mode : mode & ~CurrentUmask();
}

int MakeFolderAt(int folderFd, const std::string& name, mode_t mode) {
    if (mkdirat(folderFd, name.c_str(), mode) != 0) return -1;
    if ((mode & CurrentUmask()) == 0) return 0;
    // The umask took bits away: they are given back on the new folder itself, never through a
    // link put in its place.
    const Descriptor fd(
        openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return fd.IsOpen() && fchmod(fd.Get(), mode) == 0 ? 0 : -1;
}

int MakeFolder(const std::string& path, mode_t mode) {
    return MakeFolderAt(AT_FDCWD, path, mode);
}

mode_t InstalledFileMode(const uint8_t* data, uint32_t size) {
    return IsProgram(data, size) ? 0755 : 0644;
}

}  // namespace Native

void SetModesForAllUsers(bool allUsers) {
    g_forAllUsers = allUsers;
}
