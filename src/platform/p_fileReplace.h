// Replacing a file whole (platform/ext_fileReplace.h) under a Linux path, for the files of
// src/platform: the launchers and the registry store are replaced this way too.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/ext_fileReplace.h"

namespace Native {

// ReplaceFileWhole for a Linux path; a missing file is made with exactly newFileMode. An absolute
// path's folder is reached as OpenOwnFolder reaches it, root's through no symbolic link (ELOOP),
// the folders missing on the way made with folderMode (0: none is made). false with errno (EACCES
// where the old file is no regular file, read-only or another user's).
bool ReplaceFile(const std::string& path, const std::string& bytes, mode_t newFileMode,
                 unsigned* shortfall, mode_t folderMode = 0);
// The same for the file name (one name, as on the disk) in the open folder folderFd (read-only,
// not O_PATH), which every step of the replacement works relative to.
bool ReplaceFileAt(int folderFd, const std::string& name, const std::string& bytes,
                   mode_t newFileMode, unsigned* shortfall);
// WhatBlocksReplacing for the file entry (one name, as on the disk) in the open folder folderFd.
ReplacementBlock WhatBlocksReplacingAt(int folderFd, const std::string& entry);

}  // namespace Native
