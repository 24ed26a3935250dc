#include "platform/ext_heldFolder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/native.h"
#include "platform/p_fileMode.h"

namespace {

// The Linux form of an absolute Windows path, with a '/' at its end; "" for any other path.
std::string AbsoluteFolder(const char* path) {
    if (path == nullptr || (path[0] != '/' && path[0] != '\\')) return "";
    std::string folder = "/";
    for (const std::string& name : Native::WindowsComponents(path)) folder += name + "/";
    return folder;
}

}  // namespace

HeldFolder::~HeldFolder() {
    Hold(-1);
}

HeldFolder::HeldFolder(HeldFolder&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

HeldFolder& HeldFolder::operator=(HeldFolder&& other) noexcept {
    if (this != &other) Hold(std::exchange(other.m_fd, -1));
    return *this;
}

bool HeldFolder::Open(const char* path) {
    // OpenFolderNoLinks refuses "" with ENOENT.
    return Hold(Native::OpenFolderNoLinks(AbsoluteFolder(path)));
}

bool HeldFolder::Open(const HeldFolder& parent, const char* name, bool create) {
    return Hold(Native::OpenFolderBelow(parent.m_fd, Native::WindowsComponents(name),
                                        create ? Native::CreatedMode(0755) : 0));
}

bool HeldFolder::IsAt(const char* path) const {
    HeldFolder now;
    struct stat held, found;
    return now.Open(path) && fstat(m_fd, &held) == 0 && fstat(now.m_fd, &found) == 0 &&
           Native::SameFile(held, found);
}

// Takes fd (-1: nothing) in place of what was held; false for -1, errno then in the runtime's
// numbers.
bool HeldFolder::Hold(int fd) {
    const int error = Native::RuntimeErrno(errno);
    if (m_fd >= 0) close(m_fd);
    m_fd = fd;
    errno = error;
    return fd >= 0;
}

bool IsSafeInstallPlace(const char* path) {
    if (geteuid() != 0) return true;
    const std::string folder = AbsoluteFolder(path);
    return !folder.empty() && Native::IsOwnPlace(folder);
}
