// The umask and whom the platform layer creates files and folders for, set for one scope.
#pragma once

#include <sys/stat.h>

#include "platform/ext_fileMode.h"

class ScopedModes {
public:
    ScopedModes(mode_t mask, bool allUsers) : m_mask(umask(mask)) { SetModesForAllUsers(allUsers); }
    ~ScopedModes() {
        SetModesForAllUsers(false);
        umask(m_mask);
    }
    ScopedModes(const ScopedModes&) = delete;
    ScopedModes& operator=(const ScopedModes&) = delete;

private:
    mode_t m_mask;
};
