// What guards a file beyond its mode, for the tests of its replacement: its access ACL as short
// text with numeric ids ("u::rw-,u:65534:rw-,g::r--,m::rw-,o::---") and its extended attributes.
#pragma once

#include <acl/libacl.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

// Sets the access ACL of path from text in the form above; false with errno (ENOTSUP where the
// file system has no ACLs).
inline bool SetAcl(const std::string& path, const char* text) {
    const acl_t acl = acl_from_text(text);
    if (acl == nullptr) return false;
    const bool set = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
    const int error = errno;
    acl_free(acl);
    errno = error;
    return set;
}

// The access ACL of path in the form above; "" when it cannot be read.
inline std::string AclText(const std::string& path) {
    const acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) return "";
    char* text = acl_to_any_text(acl, nullptr, ',', TEXT_ABBREVIATE | TEXT_NUMERIC_IDS);
    const std::string out = text != nullptr ? text : "";
    acl_free(text);
    acl_free(acl);
    return out;
}

// The value of the extended attribute name of path (a link is not followed); "(none)" without one.
inline std::string Attribute(const std::string& path, const char* name) {
    char value[256];
    const ssize_t size = lgetxattr(path.c_str(), name, value, sizeof value);
    return size < 0 ? "(none)" : std::string(value, size_t(size));
}

// Sets the extended attribute name of path to value; false with errno (ENOTSUP where the file
// system keeps none of its kind).
inline bool SetAttribute(const std::string& path, const char* name, const std::string& value) {
    return lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

// Sets (on) or clears an inode flag of path (FS_IMMUTABLE_FL, FS_APPEND_FL: chattr +i, +a); false
// with errno (EPERM without root's right to, ENOTTY or EOPNOTSUPP where the file system has none).
inline bool SetFileFlag(const std::string& path, int flag, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool set = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    set = set && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return set;
}
