#include "platform/ext_installedFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/ext_fileReplace.h"
#include "platform/ext_fileSync.h"
#include "platform/ext_heldFolder.h"
#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileMode.h"
#include "platform/p_fileReplace.h"
#include "platform/p_folderNames.h"

namespace {

const size_t kReadBackPiece = 1 << 16;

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

// The folder of name below folder, opened, and name's last component there; -1 with errno. Each
// step is found through names, then walked to as HeldFolder::Open walks.
int OpenParent(const HeldFolder& folder, const InstalledNames& names, const char* name,
               std::string* last) {
    std::vector<std::string> steps = Native::WindowsComponents(name);
    if (steps.empty() || steps.back() == "..") {
        errno = EINVAL;
        return -1;
    }
    *last = steps.back();
    steps.pop_back();
    Native::Descriptor parent(Native::OpenFolderBelow(folder.Fd(), {}, 0));
    for (const std::string& step : steps) {
        if (!parent.IsOpen()) break;
        parent.Reset(
            Native::OpenFolderBelow(parent.Get(), {names.EntryName(parent.Get(), step)}, 0));
    }
    return parent.Release();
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
    const Native::Descriptor old(OpenOldFile(parent, pending->entry, &pending->old));
    pending->replaces = old.IsOpen();
    if (!old.IsOpen() && errno != ENOENT) return false;
    Native::Descriptor fd(Native::MakeTemporary(parent, pending->entry, &pending->temporary));
    struct stat made;
    unsigned shortfall = kReplacementWhole;  // the new file has less than the old one, never more
    const bool written =
        fd.IsOpen() && fstat(fd.Get(), &made) == 0 &&
        (!old.IsOpen() || Native::CarryOldFile(old.Get(), pending->old, pending->entry, fd.Get(),
                                               pending->temporary, &shortfall)) &&
        WriteOpenFile(fd.Get(), file, readBack);
    if (!written) {
        const Native::ErrnoKeeper keeper;
        if (fd.IsOpen()) unlinkat(parent, pending->temporary.c_str(), 0);
        return false;  // the descriptor closes after the unlink: its lock guards the name
    }
    pending->mark = {uint64_t(made.st_dev), uint64_t(made.st_ino)};
    if (writeBehind != nullptr) writeBehind->Start(fd.Release());
    return true;
}

}  // namespace

struct InstalledNames::Folder {
    Native::FolderNames names;
    std::vector<std::string> temporaries;  // of the replacements, as first read
};

struct InstalledNames::Folders {
    std::mutex lock;
    std::map<std::pair<dev_t, ino_t>, Folder> byFolder;
};

InstalledNames::InstalledNames() : m_folders(new Folders) {}

InstalledNames::~InstalledNames() = default;

// Read under the lock: the workers that meet a folder first wait for its names. A folder that
// cannot be read counts as empty.
InstalledNames::Folder* InstalledNames::Listed(int folderFd) const {
    struct stat info;
    if (fstat(folderFd, &info) != 0) return nullptr;
    const auto found = m_folders->byFolder.try_emplace({info.st_dev, info.st_ino});
    Folder& folder = found.first->second;
    if (!found.second) return &folder;
    folder.names = Native::FolderNames(folderFd);
    for (const auto& entry : folder.names.Entries())
        if (Native::IsTemporary(entry.first)) folder.temporaries.push_back(entry.first);
    return &folder;
}

// Each spelling is judged as it stands now: an entry gone since the folder was read, or now a
// link, is passed over.
std::string InstalledNames::EntryName(int folderFd, const std::string& name) const {
    const Native::ErrnoKeeper keeper;
    struct stat info;
    if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) return name;
    const auto isNoLink = [folderFd](const std::string& entry) {
        struct stat now;
        return fstatat(folderFd, entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
               !S_ISLNK(now.st_mode);
    };
    std::string entry;
    {
        const std::lock_guard<std::mutex> guard(m_folders->lock);
        if (const Folder* folder = Listed(folderFd))
            entry = folder->names.FindNoCase(name, isNoLink);
    }
    return entry.empty() ? name : entry;
}

void InstalledNames::Add(int folderFd, const std::string& name) const {
    const std::lock_guard<std::mutex> guard(m_folders->lock);
    if (Folder* folder = Listed(folderFd)) folder->names.Add(name, DT_UNKNOWN);
}

void InstalledNames::RemoveStaleTemporaries(int folderFd, const std::string& name) const {
    const Native::ErrnoKeeper keeper;
    const std::lock_guard<std::mutex> guard(m_folders->lock);
    Folder* folder = Listed(folderFd);
    if (folder == nullptr) return;
    std::vector<std::string>& temporaries = folder->temporaries;
    const auto stale =
        std::partition(temporaries.begin(), temporaries.end(),
                       [&](const std::string& t) { return !Native::IsTemporaryOf(name, t); });
    for (auto it = stale; it != temporaries.end(); ++it)
        Native::RemoveIfStale(folderFd, it->c_str());
    temporaries.erase(stale, temporaries.end());
}

bool MakeInstalledFolder(const HeldFolder& folder, const InstalledNames& names, const char* name) {
    std::string last;
    const Native::Descriptor parent(OpenParent(folder, names, name, &last));
    const std::string entry = parent.IsOpen() ? names.EntryName(parent.Get(), last) : "";
    const bool made = parent.IsOpen() &&
                      Native::MakeFolderAt(parent.Get(), entry, Native::CreatedMode(0755)) == 0;
    const bool there =
        parent.IsOpen() && (made || errno == EEXIST) &&
        Native::Descriptor(Native::OpenFolderBelow(parent.Get(), {entry}, 0)).IsOpen();
    if (made) names.Add(parent.Get(), entry);
    errno = Native::RuntimeErrno(errno);
    return there;
}

bool WriteInstalledFile(const HeldFolder& folder, const InstalledNames& names,
                        const InstalledFile& file, const ReadBack& readBack,
                        WriteBehind* writeBehind, PendingInstalledFile* pending) {
    if (file.data == nullptr && file.source == nullptr && file.size > 0) {
        errno = EINVAL;
        return false;
    }
    std::string last;
    const Native::Descriptor parent(OpenParent(folder, names, file.name, &last));
    PendingInstalledFile written;
    bool done = false;
    if (parent.IsOpen()) {
        written.entry = names.EntryName(parent.Get(), last);
        names.RemoveStaleTemporaries(parent.Get(), written.entry);
        done = WriteBeside(parent.Get(), file, readBack, writeBehind, &written);
    }
    if (done) *pending = std::move(written);
    errno = Native::RuntimeErrno(errno);
    return done;
}

bool PlaceInstalledFile(const HeldFolder& folder, const InstalledNames& names, const char* name,
                        const PendingInstalledFile& pending) {
    std::string last;
    const Native::Descriptor parent(OpenParent(folder, names, name, &last));
    if (!parent.IsOpen()) {
        errno = Native::RuntimeErrno(errno);
        return false;
    }
    bool moved = false, placed = false;
    if (IsMarked(parent.Get(), pending.temporary, pending.mark))
        placed = Native::PlaceTemporary(parent.Get(), pending.temporary, pending.entry,
                                        pending.replaces ? &pending.old : nullptr, &moved);
    else
        errno = ENOENT;
    const int error = Native::RuntimeErrno(errno);
    if (!moved) RemoveMarked(parent.Get(), pending.temporary, pending.mark);
    if (placed && !pending.replaces) names.Add(parent.Get(), pending.entry);
    errno = error;
    return placed;
}

bool DiscardInstalledFile(const HeldFolder& folder, const InstalledNames& names, const char* name,
                          const PendingInstalledFile& pending) {
    std::string last;
    const Native::Descriptor parent(OpenParent(folder, names, name, &last));
    return parent.IsOpen() && RemoveMarked(parent.Get(), pending.temporary, pending.mark);
}
