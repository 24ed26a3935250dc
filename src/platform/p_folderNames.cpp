/*
 * Lists a folder's entries, keeping each name's DT_ type in m_types and grouping names under their
 * case-folded key in m_byKey, whose sets keep them in byte order. Find tries the exact name first;
 * FindNoCase then takes the first name under the key that is no symbolic link. FindNoCaseIn lists
 * only the entries that match, for a single lookup.
 */
#include "platform/p_folderNames.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace Native {

FolderNames::FolderNames(int folderFd) {
    List(folderFd, nullptr);
}

std::string FolderNames::FindNoCaseIn(int folderFd, const std::string& name) {
    FolderNames names;
    names.List(folderFd, &name);
    return names.FindNoCase(name);
}

// The types of the few entries the file system does not tell are asked of the entries kept.
void FolderNames::List(int folderFd, const std::string* only) {
    // Opening "." gives a descriptor of its own, so folderFd stays open after closedir closes the
    // one that fdopendir took over.
    Descriptor fd(openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = fd.IsOpen() ? fdopendir(fd.Get()) : nullptr;
    if (listing == nullptr) return;
    fd.Release();  // the listing closes it
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == ".." || (only != nullptr && !SameNameNoCase(name, *only)))
            continue;
        unsigned char type = entry->d_type;
        struct stat info;
        // An entry whose fstatat fails keeps DT_UNKNOWN, which FindNoCase counts as no link.
        if (type == DT_UNKNOWN &&
            fstatat(dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
            type = IFTODT(info.st_mode);
        Add(name, type);
    }
    closedir(listing);
}

void FolderNames::Add(const std::string& name, unsigned char type) {
    m_types[name] = type;
    std::u32string key;
    // A name that yields no key stays in m_types but can never be found without regard to case.
    if (NameKeyNoCase(name, &key)) m_byKey[key].insert(name);
}

unsigned char FolderNames::Type(const std::string& entry) const {
    const auto found = m_types.find(entry);
    if (found == m_types.end()) return DT_UNKNOWN;
    return found->second;
}

std::string FolderNames::Find(const std::string& name) const {
    return m_types.count(name) != 0 ? name : FindNoCase(name);
}

std::string FolderNames::FindNoCase(const std::string& name, const IsNoLink& isNoLink) const {
    std::u32string key;
    if (!NameKeyNoCase(name, &key)) return "";
    const auto found = m_byKey.find(key);
    if (found == m_byKey.end()) return "";
    for (const std::string& entry : found->second) {
        if (isNoLink ? isNoLink(entry) : Type(entry) != DT_LNK) return entry;
    }
    return "";
}

}  // namespace Native
