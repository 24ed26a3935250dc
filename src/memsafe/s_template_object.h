// SafeObject<T>: holds one heap object of type T, registered with g_memoryTracker under the
// source unit and line that created it, and deletes it when released or destroyed. Neither
// copied nor assigned. Failures are reported through g_log (with its error box); a caller
// that needs to know asks Ptr(), which reports and yields NULL for an empty holder.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "memsafe/s_mem.h"
#include "memsafe/s_tracked.h"

template <class T>
class SafeObject {
public:
    // Adopts an object the caller created with new (see Adopt).
    SafeObject(T* ptr, uint32_t size, const char* file, int line) {
        Reset();
        Adopt(ptr, size, file, line);
    }

    // Creates a copy of init (see Create).
    SafeObject(const T& init, int zeroFill, const char* file, int line) {
        Reset();
        Create(init, zeroFill, file, line);
    }

    ~SafeObject() { Release(); }

    SafeObject(const SafeObject&) = delete;
    SafeObject& operator=(const SafeObject&) = delete;

    // Takes ownership of ptr, registered with size bytes; true when the holder now owns it.
    // false, ownership staying with the caller, when the holder already holds an object
    // (nothing changes, no report) or when ptr is NULL or size is 0 (reported as
    // "Not enough memory ...").
    bool Adopt(T* ptr, uint32_t size, const char* file, int line) {
        if (m_holding) return false;
        Remember(file, line);
        // A pointer without a size is not taken: Release would delete it unregistered.
        if (ptr == NULL || size == 0) return ReportNoMemory(size, m_file, m_line, kUnit, __LINE__);
        m_ptr = ptr;
        m_size = size;
        g_memoryTracker.RegisterNewPtr(m_ptr, m_size, m_file, m_line);
        m_holding = true;
        return true;
    }

    // Creates a new T copied from init, all bytes zeroed when zeroFill is exactly 1.
    // false when the holder already holds an object (nothing changes, no report) or when the
    // allocation fails (reported as "Not enough memory ...").
    bool Create(const T& init, int zeroFill, const char* file, int line) {
        static_assert(std::is_trivially_copyable<T>::value,
                      "Create copies and may zero-fill the object bytewise");
        if (m_holding) return false;
        Remember(file, line);
        m_size = sizeof(T);
        m_ptr = NewTrackedLoggedAt<T>(kUnit, __LINE__, m_file, m_line, init);
        if (m_ptr == NULL) return false;
        m_holding = true;
        if (zeroFill == 1) std::memset(static_cast<void*>(m_ptr), 0, m_size);
        return true;
    }

    // Deletes the object (registered as released), then empties the holder.
    void Release() {
        DeleteTracked(m_ptr, m_file, m_line);
        Reset();
    }

    // The object; NULL after a "Failed to access object ..." report when the holder is empty.
    T* Get() {
        if (!m_holding) {
            g_log.Error(true, kUnit, __LINE__, "Failed to access object created at '%s' line %i.",
                        m_file, m_line);
            return NULL;
        }
        return m_ptr;
    }

    T* Ptr() { return Get(); }

    // Empties the holder without deleting anything.
    void Reset() {
        m_holding = false;
        m_ptr = NULL;
        m_size = 0;
        m_file[0] = 0;
        m_line = 0;
    }

private:
    static constexpr const char* kUnit = "memsafe/s_template_object";

    void Remember(const char* file, int line) {
        g_strUtil.Copy(m_file, sizeof(m_file), file);
        m_line = line;
    }

    bool m_holding;
    T* m_ptr;
    uint32_t m_size;
    char m_file[Log::kTextSize];
    int32_t m_line;
};
