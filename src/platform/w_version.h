// Version resources: the fixed file information (VS_FIXEDFILEINFO) of a Windows program (PE
// file, 32 or 64 bit). Any other file, and a program without a version resource, has none.
#pragma once

#include "platform/w_base.h"
#include "platform/w_resource.h"  // ERROR_RESOURCE_TYPE_NOT_FOUND

#define VS_FFI_SIGNATURE 0xFEEF04BDL

typedef struct tagVS_FIXEDFILEINFO {
    DWORD dwSignature;  // VS_FFI_SIGNATURE
    DWORD dwStrucVersion;
    DWORD dwFileVersionMS;
    DWORD dwFileVersionLS;
    DWORD dwProductVersionMS;
    DWORD dwProductVersionLS;
    DWORD dwFileFlagsMask;
    DWORD dwFileFlags;
    DWORD dwFileOS;
    DWORD dwFileType;
    DWORD dwFileSubtype;
    DWORD dwFileDateMS;
    DWORD dwFileDateLS;
} VS_FIXEDFILEINFO;

// Size in bytes of the file's version information (its VS_VERSIONINFO block), or 0 with the
// last-error code: the open's (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...), or
// ERROR_RESOURCE_TYPE_NOT_FOUND for a file that is no PE program, is damaged or has no version
// resource. *handle (when not NULL) is set to 0.
DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle);

// Copies the version information into data (capacity length bytes). FALSE with the last-error
// code as above; FALSE with ERROR_INSUFFICIENT_BUFFER when length is below the size that
// GetFileVersionInfoSizeA gives (nothing is cut), ERROR_INVALID_PARAMETER for NULL data.
// handle is ignored.
BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD length, LPVOID data);

// Answers the root block "\": *buffer := the VS_FIXEDFILEINFO inside block, *length := its
// size. FALSE (outputs untouched) for any other sub-block, NULL arguments, or a block whose
// root holds no valid fixed file information. block must come from GetFileVersionInfoA.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
