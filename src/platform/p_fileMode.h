// The modes the layer creates files and folders with, for the files of src/platform only; who
// they are for is set through SetModesForAllUsers (platform/ext_fileMode.h).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace Native {

// mode as it is for every user, else mode less the process's umask.
mode_t CreatedMode(mode_t mode);

// Makes the folder path (a Linux path) with exactly mode, whatever the umask; a final symbolic
// link is not followed. 0, or -1 with errno (EEXIST: the name exists and is left as it is).
int MakeFolder(const std::string& path, mode_t mode);
// The same for name relative to the open folder folderFd.
int MakeFolderAt(int folderFd, const std::string& name, mode_t mode);

// The mode of an installed file whose first size bytes are data, for CreatedMode: 0755 for a
// program ("#!" or the ELF magic), else 0644.
mode_t InstalledFileMode(const uint8_t* data, uint32_t size);
// Makes the absolute folder path and each missing folder on its way with MakeFolder; true when
// all of them are there, else false with errno.
bool MakeFolders(const std::string& path, mode_t mode);

}  // namespace Native
