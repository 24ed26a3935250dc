#include "platform/ext_cpus.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace {

const size_t kLongestText = 64 << 10;  // of a cgroup file and /proc/self/cgroup

// The text of the kernel's file at path; empty when it cannot be read whole.
std::string FileText(const std::string& path) {
    struct stat info;
    const Native::Descriptor fd(Native::OpenRegularAt(AT_FDCWD, path.c_str(), &info));
    std::string text;
    return fd.IsOpen() && Native::ReadRest(fd.Get(), kLongestText, &text) ? text : "";
}

// The first line of the file at path; empty when it cannot be read.
std::string FirstLine(const std::string& path) {
    const std::string text = FileText(path);
    return text.substr(0, text.find('\n'));
}

// text as a whole number above 0; 0 when it is none.
uint64_t Positive(const std::string& text) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    return errno == 0 && *end == '\0' ? value : 0;
}

// quota microseconds of CPU time per period, in CPUs rounded up; 0 for none.
uint32_t QuotaCpus(uint64_t quota, uint64_t period) {
    if (quota == 0 || period == 0) return 0;
    return static_cast<uint32_t>(
        std::min<uint64_t>(quota / period + (quota % period != 0), UINT32_MAX));
}

// The quota set on the cgroup folder, v2 or v1; 0 for none.
uint32_t FolderQuota(const std::string& folder, bool v2) {
    if (v2) {
        std::istringstream fields(FirstLine(folder + "/cpu.max"));
        std::string quota, period, rest;
        fields >> quota >> period;
        return fields && !(fields >> rest) ? QuotaCpus(Positive(quota), Positive(period)) : 0;
    }
    return QuotaCpus(Positive(FirstLine(folder + "/cpu.cfs_quota_us")),
                     Positive(FirstLine(folder + "/cpu.cfs_period_us")));
}

// *lowest := quota where it is set and lower.
void KeepLowest(uint32_t quota, uint32_t* lowest) {
    if (quota != 0 && (*lowest == 0 || quota < *lowest)) *lowest = quota;
}

// The lowest quota of the cgroup at path below mount and of those above it; 0 for none.
uint32_t LowestQuota(const std::string& mount, std::string path, bool v2) {
    if (path.empty() || path[0] != '/' || (path + "/").find("/../") != std::string::npos) return 0;
    if (path.back() == '/') path.pop_back();  // the root: mount itself
    uint32_t lowest = 0;
    for (;;) {
        KeepLowest(FolderQuota(mount + path, v2), &lowest);
        if (path.empty()) return lowest;
        path.erase(path.rfind('/'));
    }
}

// Whether the comma-separated controllers name the cpu controller.
bool NamesCpu(const std::string& controllers) {
    std::istringstream names(controllers);
    for (std::string name; std::getline(names, name, ',');)
        if (name == "cpu") return true;
    return false;
}

uint32_t AffinityCpus() {
    // A mask of more CPUs than cpu_set_t holds is asked for again in a larger set.
    for (int cpus = CPU_SETSIZE; cpus <= (1 << 20); cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        const bool read = sched_getaffinity(0, size, set) == 0;
        const int count = read ? CPU_COUNT_S(size, set) : 0;
        const bool tooSmall = !read && errno == EINVAL;
        CPU_FREE(set);
        if (read) return static_cast<uint32_t>(count);
        if (!tooSmall) break;
    }
    return std::thread::hardware_concurrency();
}

}  // namespace

uint32_t CgroupCpuQuota(const std::string& root, const std::string& cgroups) {
    uint32_t lowest = 0;
    std::istringstream lines(cgroups);
    for (std::string line; std::getline(lines, line);) {
        // hierarchy:controllers:path; v2's hierarchy is 0 with no controllers.
        const size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        std::vector<std::string> mounts;
        const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
        if (v2) {
            mounts = {root};
        } else if (NamesCpu(controllers)) {
            mounts = {root + "/" + controllers};  // "cpu,cpuacct", or the link "cpu" to it
            if (controllers != "cpu") mounts.push_back(root + "/cpu");
        }
        for (const std::string& mount : mounts) KeepLowest(LowestQuota(mount, path, v2), &lowest);
    }
    return lowest;
}

uint32_t UsableCpus() {
    const uint32_t quota = CgroupCpuQuota("/sys/fs/cgroup", FileText("/proc/self/cgroup"));
    const uint32_t cpus = AffinityCpus();
    return std::max<uint32_t>(1, quota != 0 ? std::min(cpus, quota) : cpus);
}
