#include "main/u_setupFolder.h"

#include "common/s_strUtil.h"
#include "dynList/s_stringList.h"
#include "main/u_wxBridge.h"
#include "platform/crt.h"
#include "platform/ext_text.h"
#include "platform/win32.h"

namespace {

bool IsSeparator(char ch) {
    return ch == '/' || ch == '\\';
}

// Whether text starts with a "~" that stands for the home folder: alone or before a separator.
bool StartsAtHome(const wxString& text) {
    return text == wxT("~") || text.StartsWith(wxT("~/")) || text.StartsWith(wxT("~\\"));
}

// text with a leading "~" replaced by the home folder.
wxString ExpandHome(const wxString& text) {
    if (!StartsAtHome(text)) return text;
    const std::string homeText = HomeFolderText();
    if (homeText.empty()) return text;  // no home to stand for: "~" stays, and is refused
    wxString home = ToWxString(homeText.c_str());  // in any script, whatever the locale
    // A home of "/" and "~/x" give "/x", not the network form "//x".
    if (text.length() > 1 && home.EndsWith(wxT("/"))) home.RemoveLast();
    return home + text.Mid(1);
}

// One separator at the start; two are the network form.
bool IsAbsolute(const char* path) {
    return IsSeparator(path[0]) && !IsSeparator(path[1]);
}

// Resolves an absolute path ('/' only) in place as Windows reads a typed one: "." and empty
// components go, ".." takes the component before it along (none above the root). What stays on
// the disk and in the stored folder then names no folder that only leads elsewhere.
void ResolveDots(char* path) {
    char* out = path;  // never ahead of in: a kept component stays or moves left
    const char* in = path;
    while (*in != '\0') {
        while (*in == '/') ++in;
        const char* end = in;
        while (*end != '\0' && *end != '/') ++end;
        const bool dot = end - in == 1 && in[0] == '.';
        const bool dotDot = end - in == 2 && in[0] == '.' && in[1] == '.';
        if (dotDot) {
            while (out > path && *--out != '/') {
            }
        } else if (end > in && !dot) {
            *out++ = '/';
            while (in < end) *out++ = *in++;
        }
        in = end;
    }
    if (out == path) *out++ = '/';
    *out = '\0';
}

}  // namespace

bool MakeInstallFolder(const wxString& text, char (&folder)[File::kPathSize]) {
    char whole[StringEntry::kTextSize];
    // Blanks around the text are no part of the folder (Windows drops trailing ones too).
    const bool converted =
        FromWxString(ExpandHome(text.Strip(wxString::both)), whole, sizeof(whole));
    UseSlashes(whole);
    const bool absolute = IsAbsolute(whole);
    if (absolute) ResolveDots(whole);
    g_strUtil.Copy(folder, sizeof(folder), whole);
    g_strUtil.AppendSeparator(folder, '/');
    const int32_t length = g_strUtil.Length(folder);
    // A cut text, or one with no room left for its separator, would name another folder.
    return converted && absolute && length >= g_strUtil.Length(whole) && folder[length - 1] == '/';
}

std::string FolderInUnusableHome(const wxString& text) {
    const wxString stripped = text.Strip(wxString::both);
    if (!StartsAtHome(stripped) || !HomeFolderText().empty()) return "";
    const std::string home = HomeFolderShown();
    char rest[File::kPathSize];
    if (!FromWxString(stripped.Mid(1), rest, sizeof(rest))) rest[0] = '\0';
    UseSlashes(rest);
    return (home.empty() ? "~" : home) + rest;
}

bool SuitsLaunchers(const char* folder) {
    return g_strUtil.FindChar(folder, '=') < 0 && g_strUtil.FindChar(folder, '%') < 0;
}

bool IsMenuGroup(const char* group) {
    if (IsSeparator(group[0])) return false;
    for (const char* part = group; *part != '\0';) {
        const char* end = part;
        while (*end != '\0' && !IsSeparator(*end)) ++end;
        if (end - part == 2 && part[0] == '.' && part[1] == '.') return false;
        part = *end != '\0' ? end + 1 : end;
    }
    return true;
}

bool FolderHoldsAnything(const char* folder) {
    struct _stat status;
    return _stat(folder, &status) == 0 && !PathIsDirectoryEmptyA(folder);
}

void UseSlashes(char* path) {
    g_strUtil.ReplaceChar(path, '\\', '/');
}
