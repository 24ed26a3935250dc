// The Windows registry subset this program uses, under its Windows names and values.
//
// Keys live in a store of text files, one per root (see platform/p_registry_store.h):
// HKEY_CURRENT_USER in the user's configuration folder, HKEY_LOCAL_MACHINE in a system folder
// that only the administrator (root) may write; the environment variable RIV_REGISTRY_DIR moves
// both into one folder. HKEY_CLASSES_ROOT is a view: a key is looked up under
// HKEY_CURRENT_USER\Software\Classes first, then under HKEY_LOCAL_MACHINE\Software\Classes,
// where new keys go. The values Windows itself provides (ProgramFilesDir, the shell folders,
// SystemRoot, the http open command) are answered when the store does not hold them; a shell
// folder so answered may not exist yet (reading it makes nothing).
//
// Key and value names are compared without regard to case and keep the spelling they were
// created with. Sub-key paths separate components with single backslashes; a path that starts
// with a backslash, holds an empty component or one longer than 255 characters fails with
// ERROR_BADKEY. Every function returns ERROR_SUCCESS or the error code as its result (it does
// not set the thread's last-error code). Common codes: ERROR_FILE_NOT_FOUND (no such key or
// value), ERROR_ACCESS_DENIED (no right to write the root's store, a key with sub-keys or one of
// Windows' own keys to delete, a handle opened without the access asked), ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER (a NULL where a pointer is required), ERROR_KEY_DELETED (the open
// key was deleted meanwhile), ERROR_REGISTRY_CORRUPT (a change to a root whose store file is
// damaged: such a file is left as it is and reads find nothing in it), ERROR_CANTREAD and
// ERROR_CANTWRITE (the store file cannot be read or replaced).
#pragma once

#include "platform/w_base.h"

struct HKEY__;  // an open key; defined by the implementation
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002)

// The key of the shell folders (Desktop, Programs, Local Settings, ...), named as in regstr.h.
#define REGSTR_PATH_SPECIAL_FOLDERS \
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"

// Access rights of an open key.
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_EXECUTE 0x20019
#define KEY_ALL_ACCESS 0xF003F

// Value types. Data of any type is kept as the bytes given.
#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4

#define REG_OPTION_NON_VOLATILE 0x0000
#define REG_CREATED_NEW_KEY 0x0001
#define REG_OPENED_EXISTING_KEY 0x0002

#define ERROR_BADKEY 1010L
#define ERROR_CANTREAD 1012L
#define ERROR_CANTWRITE 1013L
#define ERROR_REGISTRY_CORRUPT 1015L
#define ERROR_KEY_DELETED 1018L

// Opens subKey below key (NULL or "" opens key itself again) into *result (NULL on failure).
// Asking for a write right (KEY_SET_VALUE, KEY_CREATE_SUB_KEY, ...) on a root the process may
// not write gives ERROR_ACCESS_DENIED. options must be 0.
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);

// Opens subKey below key, creating it and every missing key on its path. *disposition (may be
// NULL) tells REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. subKey and result must not be
// NULL; options must be REG_OPTION_NON_VOLATILE; the class and the security attributes are
// ignored (the store folder's rights apply). Creating needs KEY_CREATE_SUB_KEY on an open key.
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR keyClass, DWORD options,
                     REGSAM desired, LPSECURITY_ATTRIBUTES securityAttributes, PHKEY result,
                     LPDWORD disposition);

// Reads a value (NULL or "" name: the key's default value); needs KEY_QUERY_VALUE. *type (may be
// NULL) receives its type. With data NULL only *dataSize is set to the value's size; else a
// value larger than *dataSize gives ERROR_MORE_DATA with the size needed in *dataSize (data's
// content is then undefined), and a value that fits is copied as stored, *dataSize set to its
// size. data without dataSize, or a non-NULL reserved, gives ERROR_INVALID_PARAMETER.
LONG RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize);

// Stores dataSize bytes of data as the value's content (a REG_SZ includes its terminating zero
// when the caller counts it); needs KEY_SET_VALUE. data NULL with dataSize > 0 gives
// ERROR_INVALID_PARAMETER.
LONG RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD dataSize);

// Deletes subKey below key ("" deletes key itself), which must have no sub-keys
// (ERROR_ACCESS_DENIED otherwise); keys holding values Windows provides cannot be deleted.
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);

// Deletes a value of the store; needs KEY_SET_VALUE. A value Windows provides that the store
// does not hold gives ERROR_ACCESS_DENIED; a stored one is deleted and the provided one is
// answered again.
LONG RegDeleteValueA(HKEY key, LPCSTR valueName);

// Closes an open key; a predefined root is left as it is. ERROR_INVALID_HANDLE for anything else.
LONG RegCloseKey(HKEY key);

// ---- test support, not part of the Windows API ----

// Keys opened and not yet closed, in the whole process.
int RegistryTestOpenKeys();
