// Durability of written files, for the installation engine: Windows flushes one volume through
// a volume handle; here the file system that holds a folder is synced as a whole, one call for
// any number of files written into it.
#pragma once

// Writes every byte of the file system holding folder (a Windows path) to its disk (syncfs on a
// descriptor of the folder, opened without following a final symbolic link). false when the
// folder cannot be opened or the file system reports a write error.
bool FlushFileSystem(const char* folder);
