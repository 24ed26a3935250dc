#include "main/u_setupFolder.h"

#include <filesystem>
#include <string>

#include "common/s_file.h"
#include "common/s_strUtil.h"
#include "dynList/s_stringList.h"
#include "main/u_wxBridge.h"
#include "platform/crt.h"
#include "platform/ext_fileName.h"
#include "platform/ext_text.h"
#include "platform/win32.h"

namespace {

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
    // A home of "/" and "~/x" give "/x", not "//x".
    if (text.length() > 1 && home.EndsWith(wxT("/"))) home.RemoveLast();
    return home + text.Mid(1);
}

// A path ('/' only) as Windows reads a typed one: "." and empty components go, ".." takes the
// component before it along (none above the root), and no '/' ends it. What stays on the disk
// and in the stored names then names no folder that only leads elsewhere.
std::string Resolved(const char* path) {
    std::string resolved = std::filesystem::path(path).lexically_normal().string();
    if (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    return resolved;
}

}  // namespace

bool MakeInstallFolder(const wxString& text, char (&folder)[File::kPathSize]) {
    // Blanks around the text are no part of the folder (Windows drops trailing ones too).
    const wxString typed = ExpandHome(text.Strip(wxString::both));
    char whole[StringEntry::kTextSize];
    const bool converted = FromWxString(typed, whole, sizeof(whole));
    UseSlashes(whole);
    // "\\server\share" is a network share; Linux reads any other run of '/' as one.
    const bool absolute = whole[0] == '/' && !typed.StartsWith(wxT("\\\\"));
    // A folder that exists in another case is the one the files go to: stored and shown so.
    const std::string resolved = absolute ? SpelledAsOnDisk(Resolved(whole).c_str()) : whole;
    g_strUtil.Copy(folder, sizeof(folder), resolved.c_str());
    g_strUtil.AppendSeparator(folder, '/');
    const size_t length = size_t(g_strUtil.Length(folder));
    // A cut text, or one with no room left for its separator, would name another folder.
    return converted && absolute && length >= resolved.size() && folder[length - 1] == '/';
}

bool MakeMenuGroup(const wxString& text, char (&group)[File::kPathSize]) {
    // Blanks around the group are no part of its name, as around the folder.
    char typed[StringEntry::kTextSize];
    if (!FromWxString(text.Strip(wxString::both), typed, sizeof(typed))) return false;
    UseSlashes(typed);
    const std::string resolved = typed[0] != '\0' ? Resolved(typed) : "";
    g_strUtil.Copy(group, sizeof(group), resolved.c_str());
    const bool nothingOrOut =
        resolved == "." || resolved == ".." || resolved.compare(0, 3, "../") == 0;
    return typed[0] != '/' && !nothingOrOut && resolved.size() < sizeof(group);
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

bool CanWriteInto(const char* folder) {
    std::string existing = folder;
    struct _stat status;
    while (_stat(existing.c_str(), &status) != 0 && existing != "/") {
        const size_t end = existing.find_last_not_of('/');
        const size_t slash = existing.rfind('/', end);
        existing.resize(slash == std::string::npos ? 0 : slash + 1);
        if (existing.empty()) return false;  // a relative path has no folder to begin from
    }
    return g_file.IsDirWritable(existing.c_str());
}

bool FolderHoldsAnything(const char* folder) {
    struct _stat status;
    return _stat(folder, &status) == 0 && !PathIsDirectoryEmptyA(folder);
}

void UseSlashes(char* path) {
    g_strUtil.ReplaceChar(path, '\\', '/');
}
