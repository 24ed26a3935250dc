#include "platform/ext_folderListings.h"

#include <dirent.h>
#include <fcntl.h>

#include <map>
#include <string>
#include <vector>

#include "platform/ext_heldFolder.h"
#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileReplace.h"
#include "platform/p_folderNames.h"

// One folder's entries, read once, and the sub-folders entered from it.
struct FolderListings::Listing {
    Native::Descriptor fd;
    Native::FolderNames names;
    std::map<std::string, std::unique_ptr<Listing>> folders;

    // Lists the open folder fd (-1: nothing is known in it).
    explicit Listing(int folderFd) : fd(folderFd) {
        if (fd.IsOpen()) names = Native::FolderNames(fd.Get());
    }

    // The sub-folder entry, listed on first entry.
    Listing& Enter(const std::string& entry) {
        std::unique_ptr<Listing>& folder = folders[entry];
        if (!folder) {
            folder.reset(new Listing(openat(fd.Get(), entry.c_str(),
                                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
        }
        return *folder;
    }
};

namespace {

enum class Found { kMissing, kBlocked, kThere };

// Walks to the last of names below top through folders only: *folder := the listing that holds
// it, *entry and *type := what stands at it there.
Found Walk(FolderListings::Listing& top, const std::vector<std::string>& names,
           FolderListings::Listing** folder, std::string* entry, unsigned char* type) {
    FolderListings::Listing* at = &top;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "..") return Found::kBlocked;
        *entry = at->names.Find(names[i]);
        if (entry->empty()) return Found::kMissing;
        *type = at->names.Type(*entry);
        if (i + 1 == names.size()) break;
        if (*type != DT_DIR) return Found::kBlocked;
        at = &at->Enter(*entry);
    }
    *folder = at;
    return names.empty() ? Found::kBlocked : Found::kThere;
}

}  // namespace

FolderListings::FolderListings(const HeldFolder& top)
    : m_top(new Listing(openat(top.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))) {}

FolderListings::~FolderListings() = default;

bool FolderListings::CanBeFolder(const char* name) {
    Listing* folder;
    std::string entry;
    unsigned char type;
    const Found found = Walk(*m_top, Native::WindowsComponents(name), &folder, &entry, &type);
    return found == Found::kMissing || (found == Found::kThere && type == DT_DIR);
}

ReplacementBlock FolderListings::WhatBlocksReplacing(const char* name) {
    Listing* folder;
    std::string entry;
    unsigned char type;
    switch (Walk(*m_top, Native::WindowsComponents(name), &folder, &entry, &type)) {
        case Found::kMissing: return kReplacementFree;
        case Found::kBlocked: return kReplacementNotRegular;
        default: break;
    }
    if (type != DT_REG) return kReplacementNotRegular;
    return Native::WhatBlocksReplacingAt(folder->fd.Get(), entry);
}
