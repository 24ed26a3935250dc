#include "platform/ext_installedFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ext_fileReplace.h"
#include "platform/ext_fileSync.h"
#include "platform/ext_heldFolder.h"
#include "platform/native.h"
#include "platform/p_fileMode.h"
#include "platform/p_fileReplace.h"

namespace {

const size_t kReadBackPiece = 1 << 16;

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    for (size_t done = 0; done < size;) {
        const ssize_t put = write(fd, data + done, size - done);
        if (put < 0 && errno != EINTR) return false;
        if (put > 0) done += size_t(put);
    }
    return true;
}

bool ReadBackAll(int fd, const ReadBack& readBack) {
    std::vector<uint8_t> piece(kReadBackPiece);
    for (off_t at = 0;;) {
        const ssize_t got = pread(fd, piece.data(), piece.size(), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        readBack(piece.data(), size_t(got));
        at += got;
    }
}

// The file's bytes from its source, one piece held at a time; *mode := the mode its first
// piece asks for.
bool WritePieces(int fd, const InstalledFile& file, mode_t* mode) {
    std::vector<uint8_t> piece(std::min(file.size, kInstalledFilePiece));
    *mode = Native::InstalledFileMode(nullptr, 0);
    for (uint32_t done = 0; done < file.size;) {
        const uint32_t size = std::min<uint32_t>(uint32_t(piece.size()), file.size - done);
        if (!(*file.source)(piece.data(), size)) {
            errno = EIO;
            return false;
        }
        if (done == 0) *mode = Native::InstalledFileMode(piece.data(), size);
        if (!WriteAll(fd, piece.data(), size)) return false;
        done += size;
    }
    return true;
}

bool WriteBytes(int fd, const InstalledFile& file, mode_t* mode) {
    if (file.source != nullptr) return WritePieces(fd, file, mode);
    *mode = Native::InstalledFileMode(file.data, file.size);
    return WriteAll(fd, file.data, file.size);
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

// Whether the caller may put a new file in the place of the regular file old, as far as it may
// write that file: root always (the rename refuses an immutable or append-only one), anyone else
// only its own file whose mode lets it write: another user's would lose its owner.
bool MayReplace(const struct stat& old) {
    return geteuid() == 0 || (old.st_uid == geteuid() && (old.st_mode & S_IWUSR) != 0);
}

// The file that holds entry in the open folder parent, open to read what guards it, where it is
// one the caller may replace; -1 with errno, ENOENT where there is none.
int OpenOldFile(int parent, const std::string& entry, struct stat* old) {
    const int fd = Native::OpenRegularAt(parent, entry.c_str(), old);
    if (fd < 0 || MayReplace(*old)) return fd;
    close(fd);
    errno = EACCES;
    return -1;
}

// Whether name in the open folder parent is the file mark names, lstat-wise.
bool IsMarked(int parent, const std::string& name, const InstalledFileMark& mark) {
    struct stat info;
    return fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && info.st_dev == mark.device && info.st_ino == mark.inode;
}

bool RemoveMarked(int parent, const std::string& name, const InstalledFileMark& mark) {
    if (!IsMarked(parent, name, mark)) {
        errno = ENOENT;
        return false;
    }
    return unlinkat(parent, name.c_str(), 0) == 0;
}

// The temporary of the file in the open folder parent, made and written, with what the old file
// has where one stands in its place (*pending, its entry set, says which); false with errno, the
// temporary removed.
bool WriteBeside(int parent, const InstalledFile& file, const ReadBack& readBack,
                 WriteBehind* writeBehind, PendingInstalledFile* pending) {
    const int old = OpenOldFile(parent, pending->entry, &pending->old);
    pending->replaces = old >= 0;
    if (old < 0 && errno != ENOENT) return false;
    const int fd = Native::MakeTemporary(parent, pending->entry, &pending->temporary);
    struct stat made;
    unsigned shortfall = kReplacementWhole;  // the new file has less than the old one, never more
    const bool written = fd >= 0 && fstat(fd, &made) == 0 &&
                         (old < 0 || Native::CarryOldFile(old, pending->old, pending->entry, fd,
                                                          pending->temporary, &shortfall)) &&
                         WriteOpenFile(fd, file, readBack);
    const int error = errno;
    if (old >= 0) close(old);
    if (fd >= 0) pending->mark = {uint64_t(made.st_dev), uint64_t(made.st_ino)};
    if (!written && fd >= 0) unlinkat(parent, pending->temporary.c_str(), 0);
    if (written && writeBehind != nullptr)
        writeBehind->Start(fd);
    else if (fd >= 0)
        close(fd);  // after the unlink: the lock guards the name until then
    errno = error;
    return written;
}

}  // namespace

bool WriteInstalledFile(const HeldFolder& folder, const InstalledFile& file,
                        const ReadBack& readBack, WriteBehind* writeBehind,
                        PendingInstalledFile* pending) {
    if (file.data == nullptr && file.source == nullptr && file.size > 0) {
        errno = EINVAL;
        return false;
    }
    std::string last;
    const int parent = OpenParent(folder, file.name, &last);
    if (parent < 0) {
        errno = Native::RuntimeErrno(errno);
        return false;
    }
    PendingInstalledFile written;
    written.entry = Native::EntryName(parent, last);
    const bool done = WriteBeside(parent, file, readBack, writeBehind, &written);
    const int error = errno;
    close(parent);
    if (done) *pending = std::move(written);
    errno = Native::RuntimeErrno(error);
    return done;
}

bool PlaceInstalledFile(const HeldFolder& folder, const char* name,
                        const PendingInstalledFile& pending) {
    std::string last;
    const int parent = OpenParent(folder, name, &last);
    if (parent < 0) {
        errno = Native::RuntimeErrno(errno);
        return false;
    }
    bool moved = false, placed = false;
    if (!IsMarked(parent, pending.temporary, pending.mark))
        errno = ENOENT;
    else
        placed = Native::PlaceTemporary(parent, pending.temporary, pending.entry,
                                        pending.replaces ? &pending.old : nullptr, &moved);
    const int error = errno;
    if (!moved) RemoveMarked(parent, pending.temporary, pending.mark);
    close(parent);
    errno = Native::RuntimeErrno(error);
    return placed;
}

bool DiscardInstalledFile(const HeldFolder& folder, const char* name,
                          const PendingInstalledFile& pending) {
    std::string last;
    const int parent = OpenParent(folder, name, &last);
    if (parent < 0) return false;
    const bool removed = RemoveMarked(parent, pending.temporary, pending.mark);
    const int error = errno;
    close(parent);
    errno = error;
    return removed;
}
