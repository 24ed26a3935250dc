// The processors this process may use, for the installation engine, which starts a decoding
// thread for each: the calling thread's affinity mask (what taskset or a container's cpuset
// leaves it, inherited by the threads it starts), fewer where a cgroup's CPU quota (a
// container's, systemd's CPUQuota) grants it less time than that.
#pragma once

#include <cstdint>
#include <string>

// The CPUs of the calling thread's affinity mask, no more than CgroupCpuQuota of the process's
// cgroups (/proc/self/cgroup below /sys/fs/cgroup) where one is set; at least 1.
uint32_t UsableCpus();

// The lowest CPU quota of the cgroups that cgroups (the text of /proc/self/cgroup) names below
// root (where the cgroup file systems are mounted) and of those above them, in CPUs rounded up;
// 0 where none is set or can be read. cgroup v2 keeps it in cpu.max ("quota period", or "max"
// for none), v1 in cpu.cfs_quota_us (-1: none) and cpu.cfs_period_us of the cpu controller's
// hierarchy. A cgroup path that leads out of root ("..") is not followed.
uint32_t CgroupCpuQuota(const std::string& root, const std::string& cgroups);
