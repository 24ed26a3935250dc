// Installed files' modes, for the installation engine and the wizard: not part of the Windows
// API, which has no such thing. The setup archive stores no modes, so an installed file's mode
// follows its bytes: a program (a "#!" script or an ELF file) is made executable, everything else
// is not. Who the installation is for decides how far the umask narrows what it creates.
#pragma once

#include <cstdint>

// Sets who what the layer creates from now on is for: the folders of _mkdir, installed files
// (below), a new config.ini (SetReplacementMode) and launchers (IPersistFile::Save). For every
// user of the machine (true) folders are 0755 and files 0644, programs and launchers 0755,
// whatever the umask, as package managers make them; for the current user (false, the start)
// the umask narrows these modes.
void SetModesForAllUsers(bool allUsers);

// Gives the file path (a Windows path, converted as the file functions do) the mode 0755 when
// data, its first size bytes, begin with "#!" or the ELF magic, else 0644, less the umask as set
// above. false when the mode cannot be set (missing file, no right, or the name is a symbolic
// link or no regular file: a link is never followed); the file is untouched.
bool SetInstalledFileMode(const char* path, const uint8_t* data, uint32_t size);

// Gives the new file open as fd, which is to be renamed over path (a Windows path), what the
// file at path has: its owner, group and permission bits, so that the replacement changes its
// bytes alone. Where path is missing, fd gets the mode of a new file that is no program (0644,
// less the umask as set above). false when the name is there as a symbolic link or no regular
// file, or when the owner or the mode cannot be set (for anyone but root: another user's file, a
// group the caller is not in); the caller then keeps the old file.
bool SetReplacementMode(int fd, const char* path);
