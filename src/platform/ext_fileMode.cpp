#include "platform/ext_fileMode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/native.h"

namespace {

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

bool SetInstalledFileMode(const char* path, const uint8_t* data, uint32_t size) {
    const mode_t mode = (IsProgram(data, size) ? 0755 : 0644) & ~CurrentUmask();
    // Set on the file itself: never through a link, never on a FIFO or device put in its place.
    const int fd = Native::OpenRegularFile(path);
    if (fd < 0) return false;
    const bool set = fchmod(fd, mode) == 0;
    close(fd);
    return set;
}
