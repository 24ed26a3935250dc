// Installed files' modes, for the installation engine: not part of the Windows API, which has
// no such thing. The setup archive stores no modes, so an installed file's mode follows its
// bytes: a program (a "#!" script or an ELF file) is made executable, everything else is not.
#pragma once

#include <cstdint>

// Gives the file path (a Windows path, converted as the file functions do) the mode 0755 less
// the umask when data, its first size bytes, begin with "#!" or the ELF magic, else 0644 less
// the umask. false when the mode cannot be set (missing file, no right, or the name is a symbolic
// link or no regular file: a link is never followed); the file is untouched.
bool SetInstalledFileMode(const char* path, const uint8_t* data, uint32_t size);
