// Folders walked to one step at a time, relative to the one before, never through a link, each
// step of root's judged by root's rule as it is opened or made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/p_descriptor.h"
#include "platform/p_fileMode.h"

namespace {

using Native::StepFault;

// The fault an open or make that failed with errno stands for.
StepFault FaultOfErrno(int error) {
    switch (error) {
        case ENOENT: return StepFault::kMissing;
        case ENOTDIR:
        case ELOOP: return StepFault::kNoFolder;
        default: return StepFault::kUnreachable;
    }
}

std::string Joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return "";
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

class Walker {
public:
    Walker(const std::string& folderPath, const Native::WalkPlan& plan, Native::WalkFault* fault)
        : m_root(geteuid() == 0),
          m_plan(plan),
          m_fault(fault),
          m_reached(folderPath),
          m_homes(m_root && folderPath == "/" ? new Native::OthersHomes : nullptr) {}

    // -1 with errno, and the fault at path.
    int Fail(StepFault fault, int error, const std::string& path) {
        if (m_fault != nullptr) *m_fault = {fault, path};
        errno = error;
        return -1;
    }

    // Judges the folder the walk starts from, for a walk from "/" of root's: the root is on
    // root's way too, and the way must name no place in a missing home. -1 with the fault.
    int JudgeStart(int fd, const std::vector<std::string>& names) {
        if (!m_homes) return 0;
        std::string whole = m_reached;
        for (const std::string& name : names) whole = Joined(whole, name);
        if (m_homes->NamesMissing(whole)) return Fail(StepFault::kOthersHome, EACCES, whole);
        const StepFault fault = Judge(fd, names.empty());
        return fault == StepFault::kNone ? 0 : Fail(fault, EACCES, m_reached);
    }

    // The step name below the open folder fd, opened or made, then judged; last: the walk's last
    // step. -1 with errno and the fault; -2 at a missing step the walk stops at.
    int Step(int fd, const std::string& name, bool last) {
        if (name == "..") return Fail(StepFault::kNoFolder, EPERM, Joined(m_reached, name));
        const std::string entry = Native::EntryName(fd, name);
        const std::string path = Joined(m_reached, entry);
        Native::Descriptor next(Open(fd, entry));
        if (!next.IsOpen() && errno == ENOENT && m_plan.stopAtMissing) return -2;
        if (!next.IsOpen() && errno == ENOENT && m_plan.createMode != 0) {
            if (Native::MakeFolderAt(fd, entry, m_plan.createMode) != 0 && errno != EEXIST)
                return Fail(FaultOfErrno(errno), errno, path);
            next.Reset(Open(fd, entry));  // made now, or meanwhile by anyone: judged alike
        }
        if (!next.IsOpen()) return Fail(FaultOfErrno(errno), errno, path);
        const StepFault fault = Judge(next.Get(), last);
        if (fault != StepFault::kNone) return Fail(fault, EACCES, path);
        m_reached = path;
        return next.Release();
    }

    // The folder the walk starts from, opened as its steps are.
    int OpenStart(int folderFd) const { return Open(folderFd, "."); }

    // The Linux path of the last folder reached ("" where the start's is unknown).
    const std::string& Reached() const { return m_reached; }

private:
    // Root reads each step to judge it (its ACL); anyone else only passes through.
    int Open(int fd, const std::string& entry) const {
        const int access = m_root ? O_RDONLY : O_PATH;  // read once the walk ends there
        return openat(fd, entry.c_str(), access | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }

    StepFault Judge(int fd, bool last) const {
        if (!m_root)
            return m_plan.ownSteps && Native::OwnFolderMode(fd) < 0 ? StepFault::kNotOwn
                                                                    : StepFault::kNone;
        const StepFault fault = Native::RootsStepFault(fd, last);
        struct stat st;
        if (fault == StepFault::kNone && m_homes && (fstat(fd, &st) != 0 || m_homes->Holds(st)))
            return StepFault::kOthersHome;
        return fault;
    }

    const bool m_root;
    const Native::WalkPlan m_plan;
    Native::WalkFault* const m_fault;
    std::string m_reached;
    const std::unique_ptr<const Native::OthersHomes> m_homes;  // for a walk from "/" of root's
};

// WalkFolders; *reached := the Linux path of the folder it ends at, where the start's is known.
int Walk(int folderFd, const std::string& folderPath, const std::vector<std::string>& names,
         const Native::WalkPlan& plan, Native::WalkFault* fault, std::string* reached) {
    Walker walker(folderPath, plan, fault);
    Native::Descriptor fd(walker.OpenStart(folderFd));
    if (!fd.IsOpen()) return walker.Fail(StepFault::kUnreachable, errno, folderPath);
    if (walker.JudgeStart(fd.Get(), names) != 0) return -1;
    for (size_t i = 0; i < names.size(); ++i) {
        const int next = walker.Step(fd.Get(), names[i], i + 1 == names.size());
        if (next == -2) break;  // the nearest existing folder: the rest would be made in it
        if (next < 0) return -1;
        fd.Reset(next);
    }
    *reached = walker.Reached();
    // The folder itself is read (listed, synced), unless only its owner may.
    const int readable = openat(fd.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return readable >= 0 ? readable : fd.Release();
}

// A walk from "/" to the absolute Linux path; -1 with ENOENT for any other path.
int WalkFromRoot(const std::string& path, const Native::WalkPlan& plan, Native::WalkFault* fault,
                 std::string* reached) {
    if (path.empty() || path[0] != '/') {
        if (fault != nullptr) *fault = {StepFault::kMissing, path};
        errno = ENOENT;
        return -1;
    }
    const Native::Descriptor root(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.IsOpen()) return -1;
    return Walk(root.Get(), "/", Native::LinuxComponents(path), plan, fault, reached);
}

}  // namespace

namespace Native {

int WalkFolders(int folderFd, const std::string& folderPath, const std::vector<std::string>& names,
                const WalkPlan& plan, WalkFault* fault) {
    std::string reached;
    return Walk(folderFd, folderPath, names, plan, fault, &reached);
}

int OpenFolderBelow(int folderFd, const std::vector<std::string>& names, mode_t createMode) {
    WalkPlan plan;
    plan.createMode = createMode;
    return WalkFolders(folderFd, "", names, plan, nullptr);
}

int OpenFolderNoLinks(const std::string& path, mode_t createMode, WalkFault* fault) {
    WalkPlan plan;
    plan.createMode = createMode;
    std::string reached;
    return WalkFromRoot(path, plan, fault, &reached);
}

int OpenNearestFolder(const std::string& path, std::string* found, WalkFault* fault) {
    WalkPlan plan;
    plan.stopAtMissing = true;
    return WalkFromRoot(path, plan, fault, found);
}

std::string RealPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    return error ? path : real.string();
}

std::string OwnWay(const std::string& path) {
    return geteuid() == 0 ? path : RealPath(path);
}

int OpenOwnFolder(const std::string& path, mode_t createMode, WalkFault* fault) {
    return OpenFolderNoLinks(OwnWay(path), createMode, fault);
}

int OpenOwnNearest(const std::string& path, std::string* found, WalkFault* fault) {
    return OpenNearestFolder(OwnWay(path), found, fault);
}

}  // namespace Native
