// One folder's entries, listed once, for the files of src/platform: a name is found in them as the
// file functions find it on the disk: as written, else the first in byte order of the entries
// equal to it without regard to letter case (Native::NameKeyNoCase) that are no symbolic links.
// A differently spelled link is somebody else's name, not this one.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <unordered_map>

namespace Native {

class FolderNames {
public:
    // Whether an entry stands as no symbolic link, judged on the disk now where the folder may
    // have changed since it was listed.
    using IsNoLink = std::function<bool(const std::string& entry)>;

    FolderNames() = default;
    // The entries of the open folder folderFd, each with its DT_ type; none where it cannot be
    // read.
    explicit FolderNames(int folderFd);

    // The entry of the open folder folderFd equal to name without regard to letter case, as
    // FindNoCase finds it in a listing of the folder, for one lookup; "" where there is none.
    static std::string FindNoCaseIn(int folderFd, const std::string& name);

    // The entry name joins the listing, of the DT_ type (DT_UNKNOWN where not known).
    void Add(const std::string& name, unsigned char type);
    // The DT_ type entry was listed with; DT_UNKNOWN where it is none.
    unsigned char Type(const std::string& entry) const;
    // The entry name means: name where listed, else FindNoCase's; "" where there is none.
    std::string Find(const std::string& name) const;
    // The first in byte order of the entries equal to name without regard to letter case that
    // are no symbolic links, as isNoLink judges them (where empty: as they were listed); "" where
    // there is none.
    std::string FindNoCase(const std::string& name, const IsNoLink& isNoLink = nullptr) const;
    // Every entry with its DT_ type.
    const std::unordered_map<std::string, unsigned char>& Entries() const { return m_types; }

private:
    // Lists the folder's entries, only those equal to *only without regard to letter case where
    // only is not NULL.
    void List(int folderFd, const std::string* only);

    std::unordered_map<std::string, unsigned char> m_types;
    std::unordered_map<std::u32string, std::set<std::string>> m_byKey;  // in byte order
};

}  // namespace Native
