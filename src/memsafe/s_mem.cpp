/*
 * Implements the tracker's counters: each Register call adds one to its call counter and, for
 * allocations, adds the size to the matching byte total with a relaxed atomic add. PrintSummary
 * reads every counter and writes the totals through g_log.
 */
#include "memsafe/s_mem.h"

#include "common/s_initOrder.h"
#include "common/s_log.h"

#define TRACE_UNIT "memsafe/s_mem"

// The init_priority attribute sets when the tracker is built among the program's static objects,
// instead of leaving that to link order.
MemoryTracker g_memoryTracker __attribute__((init_priority(InitOrder::kMemoryTracker)));

MemoryTracker::MemoryTracker()
    : m_newPtrCalls(0),
      m_delPtrCalls(0),
      m_newArrCalls(0),
      m_delArrCalls(0),
      m_newPtrBytes(0),
      m_newArrBytes(0) {}

MemoryTracker::~MemoryTracker() {}

void MemoryTracker::RegisterNewPtr(void*, uint32_t size, const char*, int) {
    // Counts only: no other memory is ordered by them.
    m_newPtrCalls.fetch_add(1, std::memory_order_relaxed);
    m_newPtrBytes.fetch_add(size, std::memory_order_relaxed);
}

void MemoryTracker::RegisterNewArr(void*, uint32_t size, const char*, int) {
    m_newArrCalls.fetch_add(1, std::memory_order_relaxed);
    m_newArrBytes.fetch_add(size, std::memory_order_relaxed);
}

void MemoryTracker::RegisterDelPtr(void*, const char*, int) {
    m_delPtrCalls.fetch_add(1, std::memory_order_relaxed);
}

void MemoryTracker::RegisterDelArr(void*, const char*, int) {
    m_delArrCalls.fetch_add(1, std::memory_order_relaxed);
}

// Each counter is loaded on its own, so while other threads still register, the lines need not
// form one consistent snapshot.
void MemoryTracker::PrintSummary() {
    g_log.Write(1, TRACE_UNIT, __LINE__, "memory summary of %s:", Log::kAppName);
    // The 64-bit byte totals are cast to long long to match the %lli conversion.
    g_log.Write(1, TRACE_UNIT, __LINE__, "new ptr calls: %6i with total mem allocated : %10lli",
                m_newPtrCalls.load(), static_cast<long long>(m_newPtrBytes.load()));
    g_log.Write(1, TRACE_UNIT, __LINE__, "del ptr calls: %6i", m_delPtrCalls.load());
    g_log.Write(1, TRACE_UNIT, __LINE__, "new arr calls: %6i with total mem allocated : %10lli",
                m_newArrCalls.load(), static_cast<long long>(m_newArrBytes.load()));
    g_log.Write(1, TRACE_UNIT, __LINE__, "del arr calls: %6i", m_delArrCalls.load());
}
