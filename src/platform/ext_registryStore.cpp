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

// Why the checked walk to the store's folder stopped at fault.
RegistryStoreBlock WalkBlock(const Native::WalkFault& fault, const std::string& folder,
                             std::string* at) {
    const std::string& step = fault.step.empty() ? folder : fault.step;
    switch (fault.fault) {
        case Native::StepFault::kNoFolder: return At(kRegistryStoreNoFolder, step, at);
        case Native::StepFault::kNotOwn:
        case Native::StepFault::kOpenToOthers:
        case Native::StepFault::kOthersHome: return At(kRegistryStoreNoPlace, step, at);
        default: return At(kRegistryStoreNotWritable, step, at);
    }
}

// Where a store that has no folder would have been kept: RIV_REGISTRY_DIR, else the step of the
// home's configuration folder (the store's place without XDG_CONFIG_HOME) that the caller's rule
// refused; "" without a home.
std::string RefusedPlace() {
    const char* moved = std::getenv("RIV_REGISTRY_DIR");
    if (moved != nullptr && moved[0] != '\0') return moved;
    const std::string home = Native::HomeFolder();
    if (home.empty()) return "";
    const std::string config = home + "/.config";
    Native::WalkFault fault;
    return Native::IsOwnPlace(config, &fault) || fault.step.empty() ? config : fault.step;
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
        const std::string place = RefusedPlace();
        const bool rule = geteuid() == 0 || place.empty();
        return At(rule ? kRegistryStoreNoPlace : kRegistryStoreNotWritable, place, at);
    }
    const size_t slash = file.rfind('/');
    const std::string own = slash == 0 ? "/" : file.substr(0, slash), name = file.substr(slash + 1);
    // Walked to as the store's own writes walk: root's through its rule at every step.
    const std::string way = Native::OwnWay(own);
    std::string found;
    Native::WalkFault fault;
    const Native::Descriptor nearest(Native::OpenNearestFolder(way, &found, &fault));
    if (!nearest.IsOpen()) return WalkBlock(fault, way, at);
    struct statvfs disk;
    if (fstatvfs(nearest.Get(), &disk) == 0 && (disk.f_flag & ST_RDONLY) != 0) {
        *replacement = kReplacementReadOnlyDisk;
        return At(kRegistryStoreNotReplaceable, file, at);
    }
    if (faccessat(AT_FDCWD, found.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return At(kRegistryStoreNotWritable, found, at);
    if (Native::LinuxComponents(found) != Native::LinuxComponents(way))
        return kRegistryStoreUsable;  // made with its folder
    *replacement = Native::WhatBlocksReplacingAt(nearest.Get(), name);
    if (*replacement != kReplacementFree) return At(kRegistryStoreNotReplaceable, file, at);
    *replacement = LockBlock(nearest.Get(), name + ".lock");
    if (*replacement != kReplacementFree)
        return At(kRegistryStoreNotReplaceable, file + ".lock", at);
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
