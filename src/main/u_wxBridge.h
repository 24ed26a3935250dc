// The boundary between the installer and wxWidgets: its texts (Windows-1252, other characters as
// the platform layer's escapes, platform/ext_text.h) to and from wxString,
// and the pictures of the program's resource table (platform/w_resource.h) as toolkit bitmaps
// and icons, read through a memory stream.
#pragma once

#include <cstdint>

#include <wx/bitmap.h>
#include <wx/iconbndl.h>
#include <wx/string.h>

// The program's text as a wxString, escapes shown as their characters; NULL gives an empty string.
wxString ToWxString(const char* text);

// text as the program's text into dst (capacity size bytes, always terminated): Windows-1252, a
// character without a form as its escape (5 bytes in the BMP, 7 beyond); cut after the last whole
// character that fits in size - 1 bytes. false, dst left empty, for text that UTF-8 cannot hold;
// nothing is written when dst is NULL or size is 0 (false).
bool FromWxString(const wxString& text, char* dst, uint32_t size);

// The BMP picture stored as resource type "BITMAP" named name; an invalid bitmap when there is
// no such resource or its bytes are no BMP.
wxBitmap LoadResourceBitmap(const char* name);

// Every image of the ICO stored as resource type "ICON" named name; an empty bundle when there
// is no such resource or its bytes are no ICO.
wxIconBundle LoadResourceIcons(const char* name);

// Lets the toolkit handle the pending input and repaints of its windows, then returns. Unlike
// wxYield it runs no idle processing, so a window whose close was requested meanwhile is not
// deleted before the caller is done with it.
void ProcessPendingInput();
