/*
 * Serves the resource calls from the linked-in table g_resourceTable. FindResourceA matches type,
 * then name, and hands out the matching entry's own address as the handle. LoadResource returns
 * that same address as the data handle. SizeofResource and LockResource accept it only after
 * EntryOf finds it in the table.
 */
#include "platform/w_resource.h"

namespace {

bool EqualNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Only ASCII a to z are folded, so "Icon" matches "ICON"; bytes above 127 compare
        // unchanged.
        char ca = (*a >= 'a' && *a <= 'z') ? char(*a - 'a' + 'A') : *a;
        char cb = (*b >= 'a' && *b <= 'z') ? char(*b - 'a' + 'A') : *b;
        if (ca != cb) return false;
        // Reached only when both characters are equal, so a '\0' here means both texts ended
        // together; "ICO" against "ICON" fails on the compare above.
        if (ca == '\0') return true;
    }
}

// The table entry a handle stands for, or NULL (with ERROR_INVALID_HANDLE) when it is none.
const ResourceEntry* EntryOf(const void* handle) {
    // A handle is valid only as the exact address of an entry before the terminating one; any
    // other pointer, NULL included, is rejected.
    for (const ResourceEntry* entry = g_resourceTable; entry->type != nullptr; ++entry) {
        if (entry == handle) return entry;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    if (name == nullptr || type == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (module != nullptr) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    bool typeFound = false;
    for (const ResourceEntry* entry = g_resourceTable; entry->type != nullptr; ++entry) {
        if (!EqualNoCase(entry->type, type)) continue;
        typeFound = true;
        if (EqualNoCase(entry->name, name))
            return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry));
    }
    // typeFound tells a known type with an unknown name apart from a type no entry has.
    SetLastError(typeFound ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    const ResourceEntry* entry = EntryOf(resource);
    // NULL passes through with the error EntryOf set.
    return const_cast<ResourceEntry*>(entry);
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    const ResourceEntry* entry = EntryOf(resource);
    // end points one past the last byte, so the difference is the size.
    return entry != nullptr ? static_cast<DWORD>(entry->end - entry->begin) : 0;
}

LPVOID LockResource(HGLOBAL data) {
    const ResourceEntry* entry = EntryOf(data);
    return entry != nullptr ? const_cast<unsigned char*>(entry->begin) : nullptr;
}
