// The CPU quota of the process's cgroups, read from a cgroup tree a test makes.
#include "platform/ext_cpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "temp_folder.h"

namespace {

// The expected counts show the quota in whole CPUs rounded up: 150000 over 100000 is 1.5, so 2,
// and 20000 over 100000 is 0.2, so 1. With limits on several levels the lowest along the path
// wins: a allows 1 and a/b allows 4, so 1.
TEST(CpusTest, QuotaOfTheProcesssCgroupsInWholeCpus) {
    const struct {
        const char* what;
        std::map<std::string, std::string> files;  // relative to the cgroup root
        // Lines as /proc/self/cgroup holds them: "0::path" for v2 and "id:controllers:path" for
        // v1. A v1 quota is found under the controller list's own folder or under "cpu", so
        // "cpuacct,cpu" reads cpu/x.
        const char* cgroups;                       // /proc/self/cgroup
        // 0 where no quota counts: "max" or -1, a garbled number, a zero period, a path leading
        // above the root, or no files at all.
        uint32_t cpus;
    } cases[] = {
        {"v2 quota", {{"a/b/cpu.max", "150000 100000\n"}}, "0::/a/b\n", 2},
        {"v2 quota of whole CPUs", {{"a/cpu.max", "200000 100000\n"}}, "0::/a\n", 2},
        {"v2 below one CPU", {{"a/cpu.max", "20000 100000\n"}}, "0::/a\n", 1},
        {"v2 without quota", {{"a/cpu.max", "max 100000\n"}}, "0::/a\n", 0},
        {"v2 lower above",
         {{"a/cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "400000 100000\n"}},
         "0::/a/b\n",
         1},
        {"v2 at the namespace's root", {{"cpu.max", "300000 100000\n"}}, "0::/\n", 3},
        {"v2 garbled", {{"a/cpu.max", "lots 100000\n"}}, "0::/a\n", 0},
        {"v2 period 0", {{"a/cpu.max", "100000 0\n"}}, "0::/a\n", 0},
        {"v2 path leading out", {{"../x/cpu.max", "100000 100000\n"}}, "0::/../x\n", 0},
        {"v1 cpu,cpuacct",
         {{"cpu,cpuacct/x/cpu.cfs_quota_us", "250000\n"},
          {"cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
         "5:memory:/x\n4:cpu,cpuacct:/x\n",
         3},
        {"v1 through the cpu folder",
         {{"cpu/x/cpu.cfs_quota_us", "100000\n"}, {"cpu/x/cpu.cfs_period_us", "50000\n"}},
         "4:cpuacct,cpu:/x\n",
         2},
        {"v1 without quota",
         {{"cpu/x/cpu.cfs_quota_us", "-1\n"}, {"cpu/x/cpu.cfs_period_us", "100000\n"}},
         "4:cpu:/x\n",
         0},
        {"v1 of another controller",
         {{"memory/x/cpu.cfs_quota_us", "100000\n"}, {"memory/x/cpu.cfs_period_us", "100000\n"}},
         "5:memory:/x\n",
         0},
        {"no cgroup files", {}, "0::/a\n4:cpu:/a\n", 0},
        {"no cgroups", {}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so no file of one case is seen by the next.
        TempFolder folder;
        const std::filesystem::path root = folder.Path() / "cgroup";
        std::filesystem::create_directories(root);
        for (const auto& [name, text] : c.files) {
            const std::filesystem::path path = root / name;
            std::filesystem::create_directories(path.parent_path());
            // The stream is a temporary, so the text is flushed and the file closed before the
            // next step.
            std::ofstream(path) << text;
        }
        EXPECT_EQ(c.cpus, CgroupCpuQuota(root.string(), c.cgroups));
    }
}

}  // namespace
