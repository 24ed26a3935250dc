// Replacing a file whole (platform/ext_fileReplace.h) under a Linux path, for the files of
// src/platform: the launchers and the registry store are replaced this way too.
#pragma once

#include <sys/stat.h>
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

// ---- The steps of a replacement, for files written beside their place ahead of their turn ----

// A fresh hidden temporary beside name in the open folder folderFd, made new with mode 0600 (never
// through a link) and locked against cleaners while its descriptor is open: its descriptor,
// *temporary := its name; -1 with errno.
int MakeTemporary(int folderFd, const std::string& name, std::string* temporary);
// Whether entry is a temporary made by MakeTemporary, of any name.
bool IsTemporary(const std::string& entry);
// Whether entry is a temporary of name, made by MakeTemporary.
bool IsTemporaryOf(const std::string& name, const std::string& entry);
// Removes the temporary entry of the open folder folderFd when no writer holds it: a killed run's.
void RemoveIfStale(int folderFd, const char* entry);
// Gives the temporary fd, named temporary, what the old file name (open as oldFd, of status old)
// has: owner and group, permissions with its ACL, extended attributes; *shortfall |= what could
// not be carried (ReplacementShortfall bits). false with errno.
bool CarryOldFile(int oldFd, const struct stat& old, const std::string& name, int fd,
                  const std::string& temporary, unsigned* shortfall);
// Puts the temporary in the place of name, both in the open folder folderFd: where old is NULL
// only while nothing stands there (EEXIST otherwise); else in exchange for the file old, which is
// then removed, and only while it still stands there (EAGAIN otherwise; ENOENT where it
// vanished). *moved := whether the temporary's name no longer holds the temporary: it was placed,
// or another file was left under it that must stay.
bool PlaceTemporary(int folderFd, const std::string& temporary, const std::string& name,
                    const struct stat* old, bool* moved);

}  // namespace Native
