/*
 * Allocates byte arrays on the heap and releases them, keeping g_memoryTracker informed of each
 * one. Each array comes from nothrow new[] and is registered under the caller's unit and line.
 * NewTrackedArray adds a g_log report on failure on top of TryNewTrackedArray. DeleteTrackedArray
 * registers the release before delete[].
 */
#include "memsafe/s_tracked.h"

#include "common/s_log.h"

bool ReportNoMemory(uint32_t size, const char* unit, int line, const char* logUnit, int logLine) {
    return g_log.Error(false, logUnit, logLine, "Not enough memory to allocate %i bytes at %s (%i)",
                       static_cast<int>(size), unit, line);
}

uint8_t* NewTrackedArray(uint32_t size, const char* unit, int line) {
    uint8_t* array = TryNewTrackedArray(size, unit, line);
    // The report uses the caller's unit and line both as the place of the request and as the place
    // it is logged under.
    if (array == nullptr) ReportNoMemory(size, unit, line);
    return array;
}

uint8_t* TryNewTrackedArray(uint32_t size, const char* unit, int line) {
    uint8_t* array = new (std::nothrow) uint8_t[size];
    if (array != nullptr) g_memoryTracker.RegisterNewArr(array, size, unit, line);
    return array;
}

void DeleteTrackedArray(uint8_t* array, const char* unit, int line) {
    if (array == nullptr) return;
    g_memoryTracker.RegisterDelArr(array, unit, line);
    delete[] array;
}
