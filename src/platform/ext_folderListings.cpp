#include "platform/ext_folderListings.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/ext_heldFolder.h"
#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileReplace.h"

// One folder's entries, read once, and the sub-folders entered from it.
struct FolderListings::Listing {
    Native::Descriptor fd;
    std::unordered_map<std::string, unsigned char> types;     // each entry's DT_ type
    std::unordered_map<std::u32string, std::string> noCase;  // the entry each key finds
    std::map<std::string, std::unique_ptr<Listing>> folders;

    // Lists the open folder fd (-1: nothing is known in it).
    explicit Listing(int folderFd) : fd(folderFd) {
        const int listed = fd.IsOpen() ? openat(fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        DIR* entries = listed >= 0 ? fdopendir(listed) : nullptr;
        if (entries == nullptr) {
            if (listed >= 0) close(listed);
            return;
        }
        while (const dirent* entry = readdir(entries)) Add(dirfd(entries), entry);
        closedir(entries);
    }

    void Add(int folderFd, const dirent* entry) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") return;
        unsigned char type = entry->d_type;
        struct stat info;
        if (type == DT_UNKNOWN && fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = IFTODT(info.st_mode);
        types[name] = type;
        // A link in another spelling is somebody else's name, not this one.
        std::u32string key;
        if (type == DT_LNK || !Native::NameKeyNoCase(name, &key)) return;
        const auto found = noCase.emplace(key, name);
        if (!found.second && name < found.first->second) found.first->second = name;
    }

    // The entry name means, *type := its DT_ type; "" where there is none.
    std::string Find(const std::string& name, unsigned char* type) const {
        auto typed = types.find(name);
        std::u32string key;
        if (typed == types.end() && Native::NameKeyNoCase(name, &key)) {
            const auto found = noCase.find(key);
            if (found != noCase.end()) typed = types.find(found->second);
        }
        if (typed == types.end()) return "";
        *type = typed->second;
        return typed->first;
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
        *entry = at->Find(names[i], type);
        if (entry->empty()) return Found::kMissing;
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
