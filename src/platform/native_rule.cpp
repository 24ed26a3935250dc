// Whose a place is: root's rule for the folders root keeps its files in, and the effective
// user's home and XDG folders that pass it.
#include <acl/libacl.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace {

bool Grants(acl_entry_t entry, acl_perm_t permission) {
    acl_permset_t permissions;
    return acl_get_permset(entry, &permissions) == 0 && acl_get_perm(permissions, permission) == 1;
}

// Whether an account other than root may write to the open file fd (its status st): an entry of
// its ACL for another user, a group, or all grants it, within the mask where one applies. A file
// system without ACLs has its mode bits alone.
bool WritableByOthers(int fd, const struct stat& st) {
    const acl_t acl = acl_get_fd(fd);
    if (acl == nullptr) return errno != ENOTSUP || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    bool masked = true, others = false, grouped = false;
    acl_entry_t entry;
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1;
         which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(entry, &tag) != 0) {
            others = true;  // what cannot be read may grant anything
            continue;
        }
        const bool writes = Grants(entry, ACL_WRITE);
        if (tag == ACL_MASK) masked = writes;
        if (tag == ACL_OTHER) others = others || writes;
        if (tag == ACL_GROUP_OBJ || tag == ACL_GROUP) grouped = grouped || writes;
        if (tag == ACL_USER) {
            const uid_t* user = static_cast<const uid_t*>(acl_get_qualifier(entry));
            grouped = grouped || (writes && (user == nullptr || *user != 0));
            acl_free(const_cast<uid_t*>(user));
        }
    }
    acl_free(acl);
    return others || (grouped && masked);
}

// A ".." step could lead anywhere once a missing folder before it has been made.
bool HasParentStep(const std::string& path) {
    const std::vector<std::string> components = Native::LinuxComponents(path);
    return std::find(components.begin(), components.end(), "..") != components.end();
}

// Whether path names the folder home or one below it, by the names alone: for a home that does
// not exist yet.
bool NamesPlaceIn(const std::string& path, const std::string& home) {
    const std::vector<std::string> place = Native::LinuxComponents(path),
                                   folder = Native::LinuxComponents(home);
    return place.size() >= folder.size() && std::equal(folder.begin(), folder.end(), place.begin());
}

// Whether the effective user may keep its own files at path (absolute, no ".." step; when
// mustExist, an existing folder). Root only where every step on the way passes its rule, the
// nearest existing folder judged as root makes the rest in it. Any other user in a folder of its
// own or one it may write: the kernel keeps it from everything else.
bool Serves(const std::string& path, bool mustExist, Native::WalkFault* fault) {
    if (path.empty() || path[0] != '/' || HasParentStep(path)) return false;
    std::string found = path;
    const Native::Descriptor fd(mustExist ? Native::OpenOwnFolder(path, 0, fault)
                                          : Native::OpenOwnNearest(path, &found, fault));
    if (!fd.IsOpen()) return false;
    return geteuid() == 0 || Native::OwnFolderMode(fd.Get()) >= 0 ||
           faccessat(AT_FDCWD, found.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace

namespace Native {

int OwnFolderMode(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return -1;
    return int(st.st_mode & 0777);
}

StepFault RootsStepFault(int fd, bool last) {
    struct stat st;
    if (fstat(fd, &st) != 0) return StepFault::kUnreachable;
    if (st.st_uid != 0) return StepFault::kNotOwn;
    if (!last && (st.st_mode & S_ISVTX) != 0) return StepFault::kNone;
    return WritableByOthers(fd, st) ? StepFault::kOpenToOthers : StepFault::kNone;
}

OthersHomes::OthersHomes() {
    struct stat top, st;
    const bool topSeen = stat("/", &top) == 0;
    for (const Account& account : OtherAccounts(geteuid())) {
        const std::string& home = account.home;
        if (home.empty() || home[0] != '/') continue;
        if (stat(home.c_str(), &st) != 0)
            m_missing.push_back(home);
        else if (S_ISDIR(st.st_mode) && !(topSeen && SameFile(st, top)) &&
                 (account.uid >= kFirstOrdinaryUid || st.st_uid == account.uid))
            m_existing.push_back(st);
    }
}

bool OthersHomes::Holds(const struct stat& st) const {
    return std::any_of(m_existing.begin(), m_existing.end(),
                       [&st](const struct stat& home) { return SameFile(st, home); });
}

bool OthersHomes::NamesMissing(const std::string& path) const {
    return std::any_of(m_missing.begin(), m_missing.end(),
                       [&path](const std::string& home) { return NamesPlaceIn(path, home); });
}

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && Serves(home, true, nullptr)) return home;
    const std::string own = AccountHome(geteuid());
    return Serves(own, true, nullptr) ? own : "";
}

std::string XdgFolder(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value != nullptr && IsOwnPlace(value)) return value;
    const std::string home = HomeFolder();
    return home.empty() || !IsOwnPlace(home + fallback) ? "" : home + fallback;
}

bool IsOwnPlace(const std::string& path, WalkFault* fault) {
    return Serves(path, false, fault);
}

}  // namespace Native
