// Windows text functions: string length and the conversion between the ANSI code page (the
// program's text: Windows-1252, other characters as escapes, platform/p_codec.h) and UTF-16,
// under their Windows names and values.
#pragma once

#include "platform/w_base.h"

#define CP_ACP 0

// Length of text in bytes; 0 for NULL.
int lstrlenA(LPCSTR text);

// Converts count bytes of text (-1: up to and including its terminating zero) from the code page
// to UTF-16 into out (capacity outCount units), each escape as the character it stands for. outCount 0 asks for the size needed. Returns the
// units written (or needed); 0 with the last-error code ERROR_INVALID_PARAMETER for a code page
// other than CP_ACP, a NULL text, count 0 or below -1, or ERROR_INSUFFICIENT_BUFFER when out is
// too small (its content is then undefined). flags are ignored.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int count, LPWSTR out,
                        int outCount);

// The reverse, from UTF-16 (count units, -1: with the terminator) into out (capacity outCount
// bytes, 0: size needed). A character without a Windows-1252 form becomes its escape; an
// unpaired surrogate becomes *defaultChar ('?' for NULL) and sets *usedDefaultChar (may be NULL)
// to TRUE.
// Failures as MultiByteToWideChar.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int count, LPSTR out,
                        int outCount, LPCSTR defaultChar, LPBOOL usedDefaultChar);
