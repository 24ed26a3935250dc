// Reading a file to copy it, as the setup archive's build does: not part of the Windows API.
// A plain read moves the file's access time (Linux's relatime), which a copy that keeps the
// times would then carry, so two copies of one unchanged file would differ.
#pragma once

#include <cstddef>

// Reads the regular file path (a Windows path, converted as the file functions do) whole into
// buffer, which holds size bytes, and leaves its access time as it was: the file is opened so
// that reading does not move it where the system allows that (the caller's own files), and a
// time that moved all the same is put back. On another user's file, which the caller may not
// change, the system may move it as for any reader.
// 0: the file held exactly size bytes, now in buffer. 1: it held more or fewer (it changed
// since its size was taken). -1 with errno (the runtime's numbers): it cannot be opened or read,
// or it is no regular file: a link, a FIFO or a device is never opened (EACCES).
int ReadFileKeepingAccessTime(const char* path, void* buffer, size_t size);
