// Replacing a file whole, for the options writer and the installation engine: the new bytes go
// to a hidden temporary beside the file, which takes what the old file has (owner, group,
// permissions with its ACL, extended attributes) and is renamed over it once synced. A reader
// sees the old file or the new one, never a part; a failure leaves the old file whole.
#pragma once

#include <cstddef>
#include <string>

class HeldFolder;

// What a replacement could not carry from the old file to the new one. The new file then has
// less than the old one had, never more.
enum ReplacementShortfall : unsigned {
    kReplacementWhole = 0,
    // The old file's group, one the caller (its owner) is not in: the new file keeps the caller's
    // group and gives that group nothing.
    kReplacementOwnGroup = 1,
    // Its permissions (an ACL the file system refused): the new file is its owner's alone.
    kReplacementOwnerOnly = 2,
    // Some of its extended attributes.
    kReplacementNoAttributes = 4,
};

// What keeps a file from being replaced whole (WhatBlocksReplacing).
enum ReplacementBlock {
    kReplacementFree = 0,    // missing, or a file that may be replaced
    kReplacementNotRegular,  // a link, a folder or a special file stands there
    kReplacementReadOnly,    // its owner may not write it (Windows refuses to replace it)
    kReplacementLocked,  // immutable or append-only (chattr +i, +a): not even root renames over it
    kReplacementOthers,  // another user's, and the caller is not root
    kReplacementReadOnlyDisk,  // it, or the folder it would be made in, is on a read-only file system
};

// Why the file at path (a Windows path, converted as the file functions do) cannot be replaced
// keeping what guards it, the first of the blocks above that holds; kReplacementFree where it is
// missing on a writable file system, or a regular file (never a link or a special file) its
// owner may write, neither immutable nor append-only, that belongs to the caller, or to anyone
// where the caller is root. NULL: kReplacementNotRegular. Asked before a long task that ends with
// the replacement, so that a refusal comes before anything is written. Makes nothing.
ReplacementBlock WhatBlocksReplacing(const char* path);
// WhatBlocksReplacing(path) == kReplacementFree.
bool CanReplaceFileWhole(const char* path);

// Whether path, or where it does not exist the nearest folder on its way that does, lies on a
// file system mounted read-only; NULL or nothing found: false.
bool OnReadOnlyFileSystem(const char* path);

// Replaces the file at path (a Windows path) with the size bytes of data. A missing file is made
// with the mode of a new file that is no program (0644, less the umask unless the installation
// is for every user). *shortfall := what could not be carried (ReplacementShortfall bits).
// Temporaries of this mechanism that a killed run left beside path are removed first. false when
// CanReplaceFileWhole refuses, or a step fails (no room, no right): the old file stays whole and
// nothing is left beside it.
bool ReplaceFileWhole(const char* path, const char* data, size_t size, unsigned* shortfall);

// The same for the file name (one name, a Windows name, found as the file functions find it) in
// a held folder (platform/ext_heldFolder.h): every step, the new file's creation, its rename and
// the sync of the folder, works in that folder, whatever is renamed or linked around it
// meanwhile. A file that vanished, or another that took its place, after it was judged is not
// replaced (false, EAGAIN); neither is a file that appeared where none was.
bool CanReplaceFileWholeIn(const HeldFolder& folder, const char* name);
bool ReplaceFileWholeIn(const HeldFolder& folder, const char* name, const char* data, size_t size,
                        unsigned* shortfall);
