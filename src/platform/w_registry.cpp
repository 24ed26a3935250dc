/*
 * Implements the registry calls over RegistryStore, one store per root. Each call first turns its
 * key and sub-key into a Place (root, full path, and the rights of the handle it came from)
 * through Locate, checks those rights, then either loads the root's whole tree to read it or
 * changes it inside RegistryStore::Update, whose callback sets changed when the tree was modified.
 * Open keys are heap HKEY__ records listed in g_handles under g_handlesMutex; the three predefined
 * roots are fixed values that never enter that set. Every exported call except RegCloseKey and the
 * test counter runs its body through Guarded.
 */
#include "platform/w_registry.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "platform/p_guard.h"
#include "platform/p_registry_store.h"

using RegistryStore::Root;
using RegistryStore::Tree;

// An open key: the root's store and the key's full path in it.
struct HKEY__ {
    Root root;
    std::string path;
    // The rights asked for when the key was opened; the value calls check KEY_QUERY_VALUE or
    // KEY_SET_VALUE against them, and keys located below this one inherit them through Locate.
    REGSAM access;
};

namespace {

// Rights that change the store (KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_CREATE_LINK, DELETE,
// WRITE_DAC, WRITE_OWNER).
const REGSAM kWriteRights = 0x0002 | 0x0004 | 0x0020 | 0x00010000 | 0x00040000 | 0x00080000;
// Both roots keep HKEY_CLASSES_ROOT keys below this path; Locate picks which root serves a given
// key.
const char kClasses[] = "Software\\Classes";

std::mutex g_handlesMutex;
// Every HKEY handed out and not yet closed. Locate and RegCloseKey check membership before
// touching the record, so an unknown or already closed pointer gives ERROR_INVALID_HANDLE.
std::set<HKEY> g_handles;

bool IsPredefined(HKEY key) {
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

// A NULL name reads as "", so a NULL value name means the default value and a NULL subKey means
// the key itself.
std::string Text(LPCSTR text) {
    return text ? text : "";
}

// Loads the root's whole store on each call; a key Windows provides counts as existing even when
// the store holds nothing for it.
bool KeyExists(Root root, const std::string& path) {
    Tree tree;
    RegistryStore::Load(root, &tree);  // a damaged store holds nothing
    return tree.Find(path) || RegistryStore::IsBuiltInKey(root, path);
}

// Where a key (key, subKey) lives. Under HKEY_CLASSES_ROOT: the user's class key when it
// exists, else the machine's.
struct Place {
    Root root;
    std::string path;
    REGSAM access;  // of the parent handle
};

// Example: HKEY_CLASSES_ROOT with ".txt" becomes "Software\Classes\.txt" in the user's root if
// that key exists there, else in the machine's, so keys created through HKEY_CLASSES_ROOT land
// under HKEY_LOCAL_MACHINE. The path is checked last, so a malformed subKey gives ERROR_BADKEY.
LONG Locate(HKEY key, LPCSTR subKey, Place* place) {
    const std::string sub = Text(subKey);
    if (key == HKEY_CLASSES_ROOT) {
        const std::string path = RegistryStore::JoinPath(kClasses, sub);
        place->root = KeyExists(Root::CurrentUser, path) ? Root::CurrentUser : Root::LocalMachine;
        place->path = path;
        place->access = KEY_ALL_ACCESS;
    } else if (key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE) {
        place->root = key == HKEY_CURRENT_USER ? Root::CurrentUser : Root::LocalMachine;
        place->path = RegistryStore::JoinPath("", sub);
        place->access = KEY_ALL_ACCESS;
    } else {
        // The lock is held while the record is read, so a concurrent RegCloseKey cannot delete it
        // in the middle.
        std::lock_guard<std::mutex> guard(g_handlesMutex);
        if (!g_handles.count(key)) return ERROR_INVALID_HANDLE;
        place->root = key->root;
        place->path = RegistryStore::JoinPath(key->path, sub);
        place->access = key->access;
    }
    return RegistryStore::IsValidPath(place->path) ? ERROR_SUCCESS : ERROR_BADKEY;
}

LONG Open(const Place& place, REGSAM desired, PHKEY result) {
    // Only write rights are compared with the store's writability; a read-only open of an
    // unwritable root succeeds.
    if ((desired & kWriteRights) && !RegistryStore::CanWrite(place.root))
        return ERROR_ACCESS_DENIED;
    // The handle keeps its own copy of the path; if the key is later deleted, calls through this
    // handle get ERROR_KEY_DELETED.
    HKEY opened = new HKEY__{place.root, place.path, desired};
    std::lock_guard<std::mutex> guard(g_handlesMutex);
    g_handles.insert(opened);
    *result = opened;
    return ERROR_SUCCESS;
}

// A key's values in the store and those Windows provides, read for a query.
LONG FindValue(const Place& place, const std::string& name, DWORD* type, std::string* data) {
    Tree tree;
    RegistryStore::Load(place.root, &tree);
    const RegistryStore::Key* key = tree.Find(place.path);
    if (key) {
        if (const RegistryStore::Value* value = key->FindValue(name)) {
            *type = value->type;
            *data = value->data;
            return ERROR_SUCCESS;
        }
    } else if (!RegistryStore::IsBuiltInKey(place.root, place.path)) {
        return ERROR_KEY_DELETED;
    }
    if (!RegistryStore::BuiltInValue(place.root, place.path, name, data))
        return ERROR_FILE_NOT_FOUND;
    *type = REG_SZ;
    *data += '\0';
    return ERROR_SUCCESS;
}

template <typename Body>
LONG Guarded(Body body) {
    // Any call made through here returns ERROR_NOT_ENOUGH_MEMORY as the fallback result given to
    // Native::NoThrow.
    return Native::NoThrow<LONG>(ERROR_NOT_ENOUGH_MEMORY, body);
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
    return Guarded([&]() -> LONG {
        if (!result) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        if (options != 0) return ERROR_INVALID_PARAMETER;
        Place place;
        const LONG located = Locate(key, subKey, &place);
        if (located != ERROR_SUCCESS) return located;
        if (!KeyExists(place.root, place.path)) return ERROR_FILE_NOT_FOUND;
        return Open(place, desired, result);
    });
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD /*reserved*/, LPSTR /*keyClass*/, DWORD options,
                     REGSAM desired, LPSECURITY_ATTRIBUTES /*securityAttributes*/, PHKEY result,
                     LPDWORD disposition) {
    return Guarded([&]() -> LONG {
        if (!result || !subKey) return ERROR_INVALID_PARAMETER;
        *result = nullptr;
        if (options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
        Place place;
        const LONG located = Locate(key, subKey, &place);
        if (located != ERROR_SUCCESS) return located;
        bool created = false;
        if (!KeyExists(place.root, place.path)) {
            // Open keys only allow creation when opened with KEY_CREATE_SUB_KEY; the predefined
            // roots carry KEY_ALL_ACCESS.
            if (!(place.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
            const LONG updated = RegistryStore::Update(place.root, [&](Tree& tree, bool& changed) {
                // Checked again inside Update because another writer may have created the key
                // since KeyExists; the disposition reports "created" only when this call added it.
                changed = created = !tree.Find(place.path);
                tree.Create(place.path);
                return ERROR_SUCCESS;
            });
            if (updated != ERROR_SUCCESS) return updated;
        }
        const LONG opened = Open(place, desired, result);
        if (opened == ERROR_SUCCESS && disposition)
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        return opened;
    });
}

LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
    return Guarded([&]() -> LONG {
        if (reserved || (data && !dataSize)) return ERROR_INVALID_PARAMETER;
        Place place;
        const LONG located = Locate(key, nullptr, &place);
        if (located != ERROR_SUCCESS) return located;
        if (!(place.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
        DWORD valueType;
        std::string bytes;
        const LONG found = FindValue(place, Text(valueName), &valueType, &bytes);
        if (found != ERROR_SUCCESS) return found;
        if (type) *type = valueType;
        // Example: a 6-byte value and *dataSize 4 set *dataSize to 6 and return ERROR_MORE_DATA
        // without copying; with data NULL the same call only reports 6.
        if (!dataSize) return ERROR_SUCCESS;
        const DWORD capacity = *dataSize;
        *dataSize = DWORD(bytes.size());
        if (!data) return ERROR_SUCCESS;
        if (bytes.size() > capacity) return ERROR_MORE_DATA;
        std::memcpy(data, bytes.data(), bytes.size());
        return ERROR_SUCCESS;
    });
}

LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD /*reserved*/, DWORD type, const BYTE* data,
                    DWORD dataSize) {
    return Guarded([&]() -> LONG {
        if (!data && dataSize) return ERROR_INVALID_PARAMETER;
        Place place;
        const LONG located = Locate(key, nullptr, &place);
        if (located != ERROR_SUCCESS) return located;
        if (!(place.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        // A NULL data with size 0 stores an empty value.
        const std::string bytes(reinterpret_cast<const char*>(data), data ? dataSize : 0);
        return RegistryStore::Update(place.root, [&](Tree& tree, bool& changed) -> LONG {
            // A built-in key the store does not hold yet gets created in the store on its first
            // set value.
            if (!tree.Find(place.path) && !RegistryStore::IsBuiltInKey(place.root, place.path))
                return ERROR_KEY_DELETED;
            tree.Create(place.path).SetValue(Text(valueName), type, bytes);
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) {
    return Guarded([&]() -> LONG {
        if (!subKey) return ERROR_INVALID_PARAMETER;
        Place place;
        const LONG located = Locate(key, subKey, &place);
        if (located != ERROR_SUCCESS) return located;
        if (!KeyExists(place.root, place.path)) return ERROR_FILE_NOT_FOUND;
        // An empty path is the root itself; neither it nor a built-in key may be deleted.
        if (place.path.empty() || RegistryStore::IsBuiltInKey(place.root, place.path))
            return ERROR_ACCESS_DENIED;
        return RegistryStore::Update(place.root, [&](Tree& tree, bool& changed) -> LONG {
            // Existence and sub-keys are checked again under Update, since the tree may have
            // changed since the check above.
            if (!tree.Find(place.path)) return ERROR_FILE_NOT_FOUND;
            if (tree.HasSubKeys(place.path)) return ERROR_ACCESS_DENIED;
            tree.Remove(place.path);
            changed = true;
            return ERROR_SUCCESS;
        });
    });
}

LONG RegDeleteValueA(HKEY key, LPCSTR valueName) {
    return Guarded([&]() -> LONG {
        Place place;
        const LONG located = Locate(key, nullptr, &place);
        if (located != ERROR_SUCCESS) return located;
        if (!(place.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
        const std::string name = Text(valueName);
        return RegistryStore::Update(place.root, [&](Tree& tree, bool& changed) -> LONG {
            RegistryStore::Key* stored = tree.Find(place.path);
            // A stored value is removed even when a provided one of the same name exists; the
            // provided one is then answered again by FindValue.
            if (stored && stored->RemoveValue(name)) {
                changed = true;
                return ERROR_SUCCESS;
            }
            if (!stored && !RegistryStore::IsBuiltInKey(place.root, place.path))
                return ERROR_KEY_DELETED;
            std::string provided;
            return RegistryStore::BuiltInValue(place.root, place.path, name, &provided)
                       ? ERROR_ACCESS_DENIED
                       : ERROR_FILE_NOT_FOUND;
        });
    });
}

LONG RegCloseKey(HKEY key) {
    // The predefined roots never enter g_handles, so closing one succeeds and does nothing.
    if (IsPredefined(key)) return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_handlesMutex);
    if (!g_handles.erase(key)) return ERROR_INVALID_HANDLE;
    // Deleted only after erasing it under the lock, so Locate can never find a freed record.
    delete key;
    return ERROR_SUCCESS;
}

int RegistryTestOpenKeys() {
    std::lock_guard<std::mutex> guard(g_handlesMutex);
    return int(g_handles.size());
}
