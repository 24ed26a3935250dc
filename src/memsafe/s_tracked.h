// Tracked heap allocation: the one way the system's own code allocates with new. Every result
// is tested: a failure is reported through g_log.Error (show flag false) as
// "Not enough memory to allocate %i bytes at %s (%i)" with the size and the asking unit and
// line, and yields NULL; a success is registered with g_memoryTracker under that unit and line.
// The matching Delete registers the release, then deletes. Callers pass their own unit and line
// (TRACE_UNIT, __LINE__); the log line of a report names them too unless stated.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "memsafe/s_mem.h"

// Reports a failed allocation of size bytes asked for at unit (line), logged under logUnit
// and logLine. Always false, so that a failing operation can return it.
bool ReportNoMemory(uint32_t size, const char* unit, int line, const char* logUnit, int logLine);

inline bool ReportNoMemory(uint32_t size, const char* unit, int line) {
    return ReportNoMemory(size, unit, line, unit, line);
}

// As NewTracked, with a failure logged under logUnit and logLine (a holder logs under its own
// unit and names the code that created the object in the text).
template <class T, class... Args>
T* NewTrackedLoggedAt(const char* logUnit, int logLine, const char* unit, int line,
                      Args&&... args) {
    T* object = new (std::nothrow) T(std::forward<Args>(args)...);
    if (object == nullptr) {
        ReportNoMemory(sizeof(T), unit, line, logUnit, logLine);
        return nullptr;
    }
    g_memoryTracker.RegisterNewPtr(object, sizeof(T), unit, line);
    return object;
}

// A new T made from args, registered as sizeof(T) bytes; NULL after the report.
template <class T, class... Args>
T* NewTracked(const char* unit, int line, Args&&... args) {
    return NewTrackedLoggedAt<T>(unit, line, unit, line, std::forward<Args>(args)...);
}

// Registers the release of an object from NewTracked, then deletes it. Nothing for NULL.
template <class T>
void DeleteTracked(T* object, const char* unit, int line) {
    if (object == nullptr) return;
    g_memoryTracker.RegisterDelPtr(object, unit, line);
    delete object;
}

// A new array of size bytes (not cleared), registered as an array; NULL after the report.
uint8_t* NewTrackedArray(uint32_t size, const char* unit, int line);

// As NewTrackedArray without the report: NULL alone. For threads beside the GUI thread, which
// must not show a box; their caller reports with ReportNoMemory.
uint8_t* TryNewTrackedArray(uint32_t size, const char* unit, int line);

// Registers the release of an array from NewTrackedArray, then deletes it. Nothing for NULL.
void DeleteTrackedArray(uint8_t* array, const char* unit, int line);

// Frees a tracked array held by a std::unique_ptr, released under the unit and line given.
class TrackedArrayDelete {
public:
    TrackedArrayDelete(const char* unit, int line) : m_unit(unit), m_line(line) {}
    void operator()(uint8_t* array) const { DeleteTrackedArray(array, m_unit, m_line); }

private:
    const char* m_unit;
    int m_line;
};

// A tracked array freed on every way out: TrackedArray bytes(array, {TRACE_UNIT, __LINE__}).
typedef std::unique_ptr<uint8_t[], TrackedArrayDelete> TrackedArray;
