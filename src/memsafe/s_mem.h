// Counts the program's own heap allocations and releases (g_memoryTracker), single objects
// and arrays apart, with the bytes allocated. Nothing is stored per block: a leak shows as a
// difference between the new and the del counts in the summary written at exit. The counters are
// atomic, so threads that allocate at once (the archive build tool's packers) may register.
#pragma once

#include <atomic>
#include <cstdint>

class MemoryTracker {
public:
    MemoryTracker();
    ~MemoryTracker();

    // Register right after a successful new / operator new[], and right before the matching
    // delete / operator delete[]. The pointer, unit and line are accepted for the caller's
    // convenience and not kept. These never fail.
    void RegisterNewPtr(void* ptr, uint32_t size, const char* file, int line);
    void RegisterNewArr(void* ptr, uint32_t size, const char* file, int line);
    void RegisterDelPtr(void* ptr, const char* file, int line);
    void RegisterDelArr(void* ptr, const char* file, int line);

    // Writes the five summary lines at level 1 (nothing when the log is off or below 1).
    void PrintSummary();

private:
    MemoryTracker(const MemoryTracker&) = delete;
    MemoryTracker& operator=(const MemoryTracker&) = delete;

    std::atomic<int32_t> m_newPtrCalls;
    std::atomic<int32_t> m_delPtrCalls;
    std::atomic<int32_t> m_newArrCalls;
    std::atomic<int32_t> m_delArrCalls;
    // 64-bit so that a run that unpacks more than 2 GiB still reports its true total.
    std::atomic<int64_t> m_newPtrBytes;
    std::atomic<int64_t> m_newArrBytes;
};

extern MemoryTracker g_memoryTracker;
