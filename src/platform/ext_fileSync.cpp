#include "platform/ext_fileSync.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/native.h"

bool FlushFileSystem(const char* folder) {
    const std::string native = Native::Path(folder);
    const int fd =
        native.empty() ? -1 : open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = syncfs(fd) == 0;
    close(fd);
    return synced;
}
