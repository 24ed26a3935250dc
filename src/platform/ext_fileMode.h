// Installed files' modes, for the installation engine and the wizard: not part of the Windows
// API, which has no such thing. The setup archive stores no modes, so an installed file's mode
// follows its bytes: a program (a "#!" script or an ELF file) is made executable, everything else
// is not. Who the installation is for decides how far the umask narrows what it creates.
#pragma once

#include <cstdint>

// Sets who what the layer creates from now on is for: the folders of _mkdir, installed files
// (below), a new config.ini (ReplaceFileWhole) and launchers (IPersistFile::Save). For every
// user of the machine (true) folders are 0755 and files 0644, programs and launchers 0755,
// whatever the umask, as package managers make them; for the current user (false, the start)
// the umask narrows these modes.
void SetModesForAllUsers(bool allUsers);

// Gives the file path (a Windows path, converted as the file functions do) the mode 0755 when
// data, its first size bytes, begin with "#!" or the ELF magic, else 0644, less the umask as set
// above. false when the mode cannot be set (missing file, no right, or the name is a symbolic
// link or no regular file: a link is never followed); the file is untouched.
bool SetInstalledFileMode(const char* path, const uint8_t* data, uint32_t size);
