// The executable's resources (FindResourceA, LoadResource, SizeofResource, LockResource) over a
// table of resources linked into the program: type and name to bytes.
//
// The table is generated at build time from a resource list (one "type name file" line per
// resource, see resources/resources.list): the CMake function riv_add_resources(target list)
// embeds each file's bytes with the assembler's .incbin and defines g_resourceTable for that one
// executable, so the loader maps the bytes and nothing copies them. An executable without its own
// table gets an empty default one (a weak definition kept alone in its own object file), and
// every lookup fails with ERROR_RESOURCE_TYPE_NOT_FOUND. A test supplies its resources the same
// way: riv_add_resources(test_x list) in its tests/test_x.cmake hook.
#pragma once

#include "platform/w_base.h"

DECLARE_HANDLE(HRSRC);   // one resource of the table
typedef HANDLE HGLOBAL;  // a loaded resource

#define ERROR_RESOURCE_DATA_NOT_FOUND 1812L
#define ERROR_RESOURCE_TYPE_NOT_FOUND 1813L
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814L

// One resource. Types and names are upper-case texts; the bytes run from begin to end.
struct ResourceEntry {
    const char* type;
    const char* name;
    const unsigned char* begin;
    const unsigned char* end;
};
// The program's table, ended by an entry whose type is NULL.
extern const ResourceEntry g_resourceTable[];

// The resource of that type and name (both texts, compared without regard to ASCII case, as
// Windows does) in module, which must be NULL: the program's own file. NULL with
// ERROR_RESOURCE_TYPE_NOT_FOUND when no resource has that type, ERROR_RESOURCE_NAME_NOT_FOUND when
// none of that type has that name, ERROR_RESOURCE_DATA_NOT_FOUND for another module, and
// ERROR_INVALID_PARAMETER for a NULL name or type.
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);

// The resource's data handle; NULL with ERROR_INVALID_HANDLE for a handle FindResourceA did not
// give.
HGLOBAL LoadResource(HMODULE module, HRSRC resource);

// The resource's size in bytes; 0 with ERROR_INVALID_HANDLE for a handle FindResourceA did not
// give.
DWORD SizeofResource(HMODULE module, HRSRC resource);

// The first byte of the loaded resource, valid (read-only) until the process ends; NULL with
// ERROR_INVALID_HANDLE for a handle LoadResource did not give.
LPVOID LockResource(HGLOBAL data);
