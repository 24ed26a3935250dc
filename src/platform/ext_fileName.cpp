#include "platform/ext_fileName.h"

#include <limits.h>

#include <string>

#include "platform/native.h"
#include "platform/p_guard.h"

bool NamesFitOnDisk(const char* path) {
    if (path == nullptr) return false;
    return Native::NoThrow<bool>(false, [&] {
        const std::string disk = Native::FromWin1252(path);
        size_t name = 0;  // bytes of the name being counted
        for (char c : disk) {
            name = c == '/' || c == '\\' ? 0 : name + 1;
            if (name > NAME_MAX) return false;
        }
        return true;
    });
}
