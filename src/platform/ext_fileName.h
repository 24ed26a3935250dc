// Names on the disk, for the wizard's checks before an installation: Windows counts a name in
// characters, Linux in the bytes of its UTF-8 form, which can be longer than the program's text.
#pragma once

// Whether every name in path (a Windows path, '\' or '/' separating) fits the file system's limit
// on one name (NAME_MAX bytes) in the form the file functions write it to the disk; NULL: false.
bool NamesFitOnDisk(const char* path);
