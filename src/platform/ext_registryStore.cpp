#include "platform/ext_registryStore.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileReplace.h"
#include "platform/p_guard.h"
#include "platform/p_registry_shared.h"

namespace {

using RegistryStore::Root;

// block, with *at := path in the program's text ('?' for a byte that is no UTF-8).
RegistryStoreBlock At(RegistryStoreBlock block, const std::string& path, std::string* at) {
    if (!Native::ToWin1252Escaped(path, at)) *at = Native::ToWin1252Lossy(path);
    return block;
}

// folder, or where it is missing the nearest one on its way that exists; *info := its status
// (no folder where nothing could be found).
std::string NearestFolder(std::string folder, struct stat* info) {
    while (stat(folder.c_str(), info) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || folder == "/") {
            info->st_mode = 0;
            break;
        }
        const size_t slash = folder.rfind('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash);
    }
    return folder;
}

// What keeps the lock beside the store from being opened to be written; made where missing.
ReplacementBlock LockBlock(int folderFd, const std::string& lock) {
    struct stat info;
    if (fstatat(folderFd, lock.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return kReplacementFree;
    if (!S_ISREG(info.st_mode)) return kReplacementNotRegular;
    return faccessat(folderFd, lock.c_str(), R_OK | W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0
               ? kReplacementFree
               : kReplacementReadOnly;
}

RegistryStoreBlock Judge(Root root, ReplacementBlock* replacement, std::string* at) {
    const std::string file = RegistryStore::StoreFile(root);
    if (file.empty()) {
        const char* moved = std::getenv("RIV_REGISTRY_DIR");
        return At(kRegistryStoreNoPlace, moved != nullptr ? moved : "", at);
    }
    const size_t slash = file.rfind('/');
    const std::string own = slash == 0 ? "/" : file.substr(0, slash), name = file.substr(slash + 1);
    struct stat info;
    const std::string folder = NearestFolder(own, &info);
    if (!S_ISDIR(info.st_mode)) return At(kRegistryStoreNoFolder, folder, at);
    struct statvfs disk;
    if (statvfs(folder.c_str(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0) {
        *replacement = kReplacementReadOnlyDisk;
        return At(kRegistryStoreNotReplaceable, file, at);
    }
    if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return At(kRegistryStoreNotWritable, folder, at);
    if (folder != own) return kRegistryStoreUsable;  // made with its folder
    // Reached as the store reaches it: root's through no link.
    const Native::Descriptor held(Native::OpenOwnFolder(folder, 0));
    if (!held.IsOpen()) return At(kRegistryStoreNoFolder, folder, at);
    *replacement = Native::WhatBlocksReplacingAt(held.Get(), name);
    if (*replacement != kReplacementFree) return At(kRegistryStoreNotReplaceable, file, at);
    *replacement = LockBlock(held.Get(), name + ".lock");
    if (*replacement != kReplacementFree) return At(kRegistryStoreNotReplaceable, file + ".lock", at);
    RegistryStore::Tree tree;
    switch (RegistryStore::Load(root, &tree)) {
        case ERROR_SUCCESS: return kRegistryStoreUsable;
        case ERROR_REGISTRY_CORRUPT: return At(kRegistryStoreDamaged, file, at);
        default: return At(kRegistryStoreUnreadable, file, at);
    }
}

}  // namespace

RegistryStoreBlock WhatBlocksRegistryStore(HKEY root, ReplacementBlock* replacement,
                                           std::string* at) {
    *replacement = kReplacementFree;
    at->clear();
    const Root which = root == HKEY_CURRENT_USER ? Root::CurrentUser : Root::LocalMachine;
    return Native::NoThrow<RegistryStoreBlock>(kRegistryStoreUnreadable,
                                               [&] { return Judge(which, replacement, at); });
}
