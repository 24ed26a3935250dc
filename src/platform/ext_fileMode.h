// Installed files' modes, for the installation engine and the wizard: not part of the Windows
// API, which has no such thing. The setup archive stores no modes, so an installed file's mode
// follows its bytes: a program (a "#!" script or an ELF file) is made executable, everything else
// is not. Who the installation is for decides how far the umask narrows what it creates.
#pragma once

// Sets who what the layer creates from now on is for: the folders of _mkdir, installed files
// (platform/ext_installedFile.h: 0755 when their bytes begin with "#!" or the ELF magic, else
// 0644), a new config.ini (ReplaceFileWhole) and launchers (IPersistFile::Save). For every
// user of the machine (true) folders are 0755 and files 0644, programs and launchers 0755,
// whatever the umask, as package managers make them; for the current user (false, the start)
// the umask narrows these modes.
void SetModesForAllUsers(bool allUsers);
