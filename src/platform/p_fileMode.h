// The modes the layer creates files and folders with, for the files of src/platform only; who
// they are for is set through SetModesForAllUsers (platform/ext_fileMode.h).
#pragma once

#include <sys/types.h>

#include <string>

namespace Native {

// mode as it is for every user, else mode less the process's umask.
mode_t CreatedMode(mode_t mode);

// Makes the folder path (a Linux path) with exactly mode, whatever the umask; a final symbolic
// link is not followed. 0, or -1 with errno (EEXIST: the name exists and is left as it is).
int MakeFolder(const std::string& path, mode_t mode);
// Makes the absolute folder path and each missing folder on its way with MakeFolder; true when
// all of them are there, else false with errno.
bool MakeFolders(const std::string& path, mode_t mode);

}  // namespace Native
