#include "platform/ext_heldFolder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileMode.h"
#include "platform/p_fileReplace.h"

namespace {

// The Linux form of an absolute Windows path, with a '/' at its end; "" for any other path.
std::string AbsoluteFolder(const char* path) {
    if (path == nullptr || (path[0] != '/' && path[0] != '\\')) return "";
    std::string folder = "/";
    for (const std::string& name : Native::WindowsComponents(path)) folder += name + "/";
    return folder;
}

// The mode a missing folder is made with: as _mkdir makes it; 0: none is made.
mode_t FolderMode(bool create) {
    return create ? Native::CreatedMode(0755) : 0;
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

bool HeldFolder::Open(const char* path, bool create) {
    // OpenFolderNoLinks refuses "" with ENOENT.
    return Hold(Native::OpenFolderNoLinks(AbsoluteFolder(path), FolderMode(create)));
}

bool HeldFolder::Open(const HeldFolder& parent, const char* name, bool create) {
    return Hold(
        Native::OpenFolderBelow(parent.m_fd, Native::WindowsComponents(name), FolderMode(create)));
}

bool HeldFolder::MakeOwnPlace(const char* path) {
    return Hold(Native::OpenOwnFolder(AbsoluteFolder(path), FolderMode(true)));
}

bool HeldFolder::OpenNearest(const char* path) {
    const std::string folder = AbsoluteFolder(path);
    std::string found;
    return Hold(Native::OpenOwnNearest(folder, &found));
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
    errno = Native::RuntimeErrno(errno);
    const Native::Descriptor held(std::exchange(m_fd, fd));  // closed, errno kept
    return fd >= 0;
}

bool ReadFileIn(const HeldFolder& folder, const char* name, size_t limit, std::string* bytes) {
    bytes->clear();
    const std::string entry = Native::EntryOfName(folder.Fd(), name);
    struct stat info;
    const Native::Descriptor fd(
        entry.empty() ? -1 : Native::OpenRegularAt(folder.Fd(), entry.c_str(), &info));
    if (entry.empty()) errno = ENOENT;
    const bool read = fd.IsOpen() && Native::ReadRest(fd.Get(), limit, bytes);
    errno = Native::RuntimeErrno(errno);
    if (!read) bytes->clear();
    return read;
}

bool CanMakeFilesIn(const HeldFolder& folder) {
    // A hidden temporary of the probe's own name: a file of the user's stays untouched.
    std::string probe;
    const Native::Descriptor fd(Native::MakeTemporary(folder.Fd(), "riv-probe", &probe));
    if (fd.IsOpen()) unlinkat(folder.Fd(), probe.c_str(), 0);  // before the close: still locked
    errno = Native::RuntimeErrno(errno);
    return fd.IsOpen();
}

InstallPlaceFault CheckInstallPlace(const char* path, std::string* step) {
    if (geteuid() != 0) return kPlaceUsable;
    const std::string folder = AbsoluteFolder(path);
    Native::WalkFault fault = {Native::StepFault::kMissing, folder};
    if (!folder.empty() && Native::IsOwnPlace(folder, &fault)) return kPlaceUsable;
    if (step != nullptr) *step = Native::ToWin1252Lossy(fault.step);
    switch (fault.fault) {
        case Native::StepFault::kNotOwn: return kPlaceOthers;
        case Native::StepFault::kOpenToOthers: return kPlaceOpenToOthers;
        case Native::StepFault::kOthersHome: return kPlaceOthersHome;
        case Native::StepFault::kNoFolder: return kPlaceNoFolder;
        default: return kPlaceUnreachable;
    }
}

bool IsSafeInstallPlace(const char* path) {
    return CheckInstallPlace(path, nullptr) == kPlaceUsable;
}
