// What stands at many names below a held folder (platform/ext_heldFolder.h), each folder listed
// once however many names are asked in it: for the installation engine, which judges the
// thousands of names of a client before anything is written. A name is found as the file
// functions find it: as written, else the first entry in byte order equal to it without regard
// to letter case that is no symbolic link. Folders are entered through no link.
#pragma once

#include <memory>

#include "platform/ext_fileReplace.h"

class HeldFolder;

class FolderListings {
public:
    explicit FolderListings(const HeldFolder& top);
    ~FolderListings();
    FolderListings(const FolderListings&) = delete;
    FolderListings& operator=(const FolderListings&) = delete;

    // Whether the folder name (a relative Windows path, '\' or '/' separating) can be made below
    // the held folder or stands there already: nothing but folders on its way and at its place.
    bool CanBeFolder(const char* name);
    // What keeps the file name (a relative Windows path) below the held folder from being
    // replaced whole, as WhatBlocksReplacing judges it; kReplacementNotRegular where anything but
    // a folder stands on its way. kReplacementFree where it is missing.
    ReplacementBlock WhatBlocksReplacing(const char* name);

    struct Listing;

private:
    std::unique_ptr<Listing> m_top;
};
