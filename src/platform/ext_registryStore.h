// Whether the registry's store (platform/w_registry.h) can be read and replaced, for the
// installation's check before anything is written: it ends by changing the store.
#pragma once

#include <string>

#include "platform/ext_fileReplace.h"
#include "platform/w_registry.h"

// What keeps the store of a root from being read and replaced.
enum RegistryStoreBlock {
    kRegistryStoreUsable = 0,
    // No folder may keep it: for root, a folder that another account owns or may change, or that
    // lies in another account's home (RIV_REGISTRY_DIR as sudo -E keeps it, or a folder on the
    // way; *at names it); for anyone, no home folder that serves (*at empty).
    kRegistryStoreNoPlace,
    // A link, a file or a special file stands where its folder or one on the way should (*at).
    kRegistryStoreNoFolder,
    // Its folder, or where that is missing the nearest one on the way, may not be written or
    // reached (*at).
    kRegistryStoreNotWritable,
    // The store file or its lock cannot be replaced: *replacement says why (*at names it).
    kRegistryStoreNotReplaceable,
    kRegistryStoreUnreadable,  // the store file cannot be read (*at)
    kRegistryStoreDamaged,     // the store file holds no store: every change to it fails (*at)
};

// Why the store of root (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE, where HKEY_CLASSES_ROOT's new
// keys go) cannot be read and replaced; *at := the path at fault, in the program's text, and, for
// kRegistryStoreNotReplaceable, *replacement := why. kRegistryStoreUsable where it can, also where
// the store or its folder is missing and can be made. Makes nothing.
RegistryStoreBlock WhatBlocksRegistryStore(HKEY root, ReplacementBlock* replacement,
                                           std::string* at);
