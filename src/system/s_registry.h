// Registry keys and values, and shell links: a stateless layer over the platform's registry and
// COM shell links. Every operation opens what it needs, does one thing, closes what it opened
// and answers true or false; it logs nothing and shows nothing. After a false result of
// CreateKey, DeleteKey, DeleteValue, SetDword, SetString, GetDword or GetString the thread's
// last-error code (GetLastError) holds the registry's error (ERROR_FILE_NOT_FOUND for a missing
// key or value, ERROR_ACCESS_DENIED for missing rights, ...), except for a GetDword of a value
// that is not a REG_DWORD, which leaves it alone.
// root is a predefined key (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT), subKey a
// backslash-separated path, name a value's name (NULL or "" the key's default value).
#ifndef SYSTEM_S_REGISTRY_H
#define SYSTEM_S_REGISTRY_H

#include <cstdint>

#include "platform/win32.h"

class Registry {
public:
    // Creates the key and every missing key on its path; an existing key is left as it is.
    // True when the key exists now.
    bool CreateKey(HKEY root, const char* subKey);
    // Deletes a key that has no sub-keys. True when it was deleted.
    bool DeleteKey(HKEY root, const char* subKey);
    bool DeleteValue(HKEY root, const char* subKey, const char* name);

    // Store a value in an existing key (a missing key is not created: false). SetString stores
    // the text with its terminating zero; NULL counts as empty.
    bool SetDword(HKEY root, const char* subKey, const char* name, uint32_t value);
    bool SetString(HKEY root, const char* subKey, const char* name, const char* value);

    // *value := the REG_DWORD value; false with *value 0 for a missing value or another type.
    bool GetDword(HKEY root, const char* subKey, const char* name, uint32_t* value);
    // buffer (capacity bufferSize bytes) := the value's bytes as stored, always terminated;
    // false when the value with its terminator does not fit (the buffer's content is then
    // undefined), for a NULL buffer or a size of 0.
    bool GetString(HKEY root, const char* subKey, const char* name, char* buffer,
                   uint32_t bufferSize);

    // Saves a shell link at linkPath (its folder must exist; an existing link is replaced) to
    // target, whose '/' are turned into '\'. arguments and iconPath NULL mean none, showCmd 0 the
    // platform's default. False when the link was not saved, also for a target or link path too
    // long for the 256-byte and 1024-character buffers the link is built in.
    bool CreateShortcut(const char* linkPath, const char* target, const char* arguments,
                        const char* workDir, int showCmd, const char* iconPath, int iconIndex);
};

extern Registry g_registry;

#endif
