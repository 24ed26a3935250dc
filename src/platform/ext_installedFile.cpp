#include "platform/ext_installedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ext_fileSync.h"
#include "platform/ext_heldFolder.h"
#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileMode.h"

namespace {

const size_t kReadBackPiece = 1 << 16;

// The file name in the open folder folderFd, opened to be written: made anew where missing, else
// the regular file found there (checked before it is opened, and that it is the one opened).
int OpenForWriting(int folderFd, const std::string& name) {
    struct stat named, opened;
    if (fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return -1;
        return openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      0600);
    }
    if (!S_ISREG(named.st_mode)) {
        errno = EACCES;
        return -1;
    }
    // An empty file is not truncated: that would make ext4 write it out at its close.
    const int fd = openat(folderFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && fstat(fd, &opened) == 0 && Native::SameFile(named, opened) &&
        fcntl(fd, F_SETFL, 0) == 0 && (opened.st_size == 0 || ftruncate(fd, 0) == 0))
        return fd;
    if (fd >= 0) {
        close(fd);
        errno = EACCES;
    }
    return -1;
}

bool ReadBackAll(int fd, const ReadBack& readBack) {
    std::vector<uint8_t> piece(kReadBackPiece);
    for (off_t at = 0;;) {
        const ssize_t got = Native::ReadFull(fd, piece.data(), piece.size(), at);
        if (got < 0) return false;
        if (got > 0) readBack(piece.data(), size_t(got));
        if (size_t(got) < piece.size()) return true;
        at += got;
    }
}

// The file's bytes from its source, one piece held at a time, until the stop comes; *mode := the
// mode its first piece asks for.
bool WritePieces(int fd, const InstalledFile& file, mode_t* mode) {
    std::vector<uint8_t> piece(std::min(file.size, kInstalledFilePiece));
    *mode = Native::InstalledFileMode(nullptr, 0);
    for (uint32_t done = 0; done < file.size;) {
        const uint32_t size = std::min<uint32_t>(uint32_t(piece.size()), file.size - done);
        if (file.stop != nullptr && *file.stop) {
            errno = ECANCELED;
            return false;
        }
        if (!(*file.source)(piece.data(), size)) {
            errno = EIO;
            return false;
        }
        if (done == 0) *mode = Native::InstalledFileMode(piece.data(), size);
        if (!Native::WriteAll(fd, piece.data(), size)) return false;
        done += size;
    }
    return true;
}

bool WriteBytes(int fd, const InstalledFile& file, mode_t* mode) {
    if (file.source != nullptr) return WritePieces(fd, file, mode);
    *mode = Native::InstalledFileMode(file.data, file.size);
    return Native::WriteAll(fd, file.data, file.size);
}

bool WriteOpenFile(int fd, const InstalledFile& file, const ReadBack& readBack) {
    const timespec times[2] = {{time_t(file.accessTime), 0}, {time_t(file.modifyTime), 0}};
    mode_t mode;
    return WriteBytes(fd, file, &mode) && fchmod(fd, Native::CreatedMode(mode)) == 0 &&
           ReadBackAll(fd, readBack) && futimens(fd, times) == 0;
}

// The folder of name below folder, opened, and name's last component there; -1 with errno.
int OpenParent(const HeldFolder& folder, const char* name, std::string* last) {
    std::vector<std::string> names = Native::WindowsComponents(name);
    if (names.empty() || names.back() == "..") {
        errno = EINVAL;
        return -1;
    }
    *last = names.back();
    names.pop_back();
    return Native::OpenFolderBelow(folder.Fd(), names, 0);
}

// The new file last in the open folder parent; -1 with EEXIST where the name, or one equal to
// it but for letter case, is taken.
int OpenNew(int parent, const std::string& last) {
    if (Native::EntryName(parent, last) != last) {
        errno = EEXIST;
        return -1;
    }
    return openat(parent, last.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Whether last in the open folder parent is the file mark names, lstat-wise.
bool IsMarked(int parent, const std::string& last, const InstalledFileMark& mark) {
    struct stat info;
    return fstatat(parent, last.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && info.st_dev == mark.device && info.st_ino == mark.inode;
}

bool RemoveMarked(int parent, const std::string& last, const InstalledFileMark& mark) {
    if (!IsMarked(parent, last, mark)) {
        errno = ENOENT;
        return false;
    }
    return unlinkat(parent, last.c_str(), 0) == 0;
}

// WriteInstalledFile, or WriteNewInstalledFile where mark is not NULL.
bool Write(const HeldFolder& folder, const InstalledFile& file, const ReadBack& readBack,
           WriteBehind* writeBehind, InstalledFileMark* mark) {
    if (file.data == nullptr && file.source == nullptr && file.size > 0) {
        errno = EINVAL;
        return false;
    }
    std::string last;
    const int parent = OpenParent(folder, file.name, &last);
    const int fd = parent < 0        ? -1
                   : mark != nullptr ? OpenNew(parent, last)
                                     : OpenForWriting(parent, Native::EntryName(parent, last));
    struct stat made;
    if (fd >= 0 && mark != nullptr && fstat(fd, &made) == 0)
        *mark = {uint64_t(made.st_dev), uint64_t(made.st_ino)};
    const bool written = fd >= 0 && WriteOpenFile(fd, file, readBack);
    {
        const Native::ErrnoKeeper keeper;
        if (!written && fd >= 0 && mark != nullptr) RemoveMarked(parent, last, *mark);
        if (parent >= 0) close(parent);
        if (written && writeBehind != nullptr)
            writeBehind->Start(fd);
        else if (fd >= 0)
            close(fd);
    }
    errno = Native::RuntimeErrno(errno);
    return written;
}

}  // namespace

bool WriteInstalledFile(const HeldFolder& folder, const InstalledFile& file,
                        const ReadBack& readBack, WriteBehind* writeBehind) {
    return Write(folder, file, readBack, writeBehind, nullptr);
}

bool WriteNewInstalledFile(const HeldFolder& folder, const InstalledFile& file,
                           const ReadBack& readBack, WriteBehind* writeBehind,
                           InstalledFileMark* mark) {
    InstalledFileMark made;
    if (!Write(folder, file, readBack, writeBehind, &made)) return false;
    *mark = made;
    return true;
}

bool InstalledFileStands(const HeldFolder& folder, const char* name,
                         const InstalledFileMark& mark) {
    std::string last;
    const int parent = OpenParent(folder, name, &last);
    if (parent < 0) return false;
    const bool stands = IsMarked(parent, last, mark);
    close(parent);
    return stands;
}

bool RemoveInstalledFile(const HeldFolder& folder, const char* name,
                         const InstalledFileMark& mark) {
    std::string last;
    const int parent = OpenParent(folder, name, &last);
    if (parent < 0) return false;
    const Native::Descriptor held(parent);
    return RemoveMarked(parent, last, mark);
}
