#include "main/u_setupFolder.h"

#include <errno.h>

#include <filesystem>
#include <string>

#include "common/s_file.h"
#include "common/s_strUtil.h"
#include "dynList/s_stringList.h"
#include "main/u_wxBridge.h"
#include "platform/crt.h"
#include "platform/ext_fileName.h"
#include "platform/ext_fileReplace.h"
#include "platform/ext_heldFolder.h"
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

TextUse MakeInstallFolder(const wxString& text, char (&folder)[File::kPathSize]) {
    // Blanks around the text are no part of the folder (Windows drops trailing ones too).
    const wxString typed = ExpandHome(text.Strip(wxString::both));
    char whole[StringEntry::kTextSize];
    const bool converted = FromWxString(typed, whole, sizeof(whole));
    UseSlashes(whole);
    // "\\server\share" is a network share; Linux reads any other run of '/' as one.
    const bool absolute = whole[0] == '/' && !typed.StartsWith(wxT("\\\\"));
    // The real folder is the one the files go to, shown, checked and stored: links on the way
    // resolved (the installation walks through none), existing names in the disk's case.
    const std::string resolved = absolute ? RealPathOnDisk(Resolved(whole).c_str()) : whole;
    g_strUtil.Copy(folder, sizeof(folder), resolved.c_str());
    g_strUtil.AppendSeparator(folder, '/');
    const size_t length = size_t(g_strUtil.Length(folder));
    if (!absolute) return kTextNotAbsolute;
    // A cut text, or one with no room left for its separator, would name another folder.
    const bool fits = converted && length >= resolved.size() && folder[length - 1] == '/';
    return fits ? kTextUsable : kTextTooLong;
}

TextUse MakeMenuGroup(const wxString& text, char (&group)[File::kPathSize]) {
    // Blanks around the group are no part of its name, as around the folder.
    char typed[StringEntry::kTextSize];
    const bool converted = FromWxString(text.Strip(wxString::both), typed, sizeof(typed));
    UseSlashes(typed);
    const std::string resolved = typed[0] != '\0' ? Resolved(typed) : "";
    g_strUtil.Copy(group, sizeof(group), resolved.c_str());
    const bool nothingOrOut =
        resolved == "." || resolved == ".." || resolved.compare(0, 3, "../") == 0;
    if (typed[0] == '/' || nothingOrOut) return kTextOutside;
    return converted && resolved.size() < sizeof(group) ? kTextUsable : kTextTooLong;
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

bool FolderBlocked(const char* folder, Message* cause, std::string* at) {
    // No '/' at the end: a file's name with one would not be found, and its folder taken.
    std::string slashed = folder;
    UseSlashes(&slashed[0]);
    std::string existing = Resolved(slashed.c_str());
    struct _stat status = {};
    while (_stat(existing.c_str(), &status) != 0 && existing != "/") {
        const size_t slash = existing.rfind('/');
        if (slash == std::string::npos) {
            existing.clear();  // a relative path has no folder to begin from
            break;
        }
        existing.resize(slash == 0 ? 1 : slash);
    }
    // Only a folder root's rule accepts gets the probe, made in it as held open: a folder swapped
    // for a link meanwhile sends it nowhere else.
    HeldFolder held;
    if (!existing.empty() && (status.st_mode & _S_IFDIR) == 0)
        *cause = kMsgWhyNotFolder;
    else if (OnReadOnlyFileSystem(existing.c_str()))
        *cause = kMsgWhyReadOnlyDisk;
    else if (!IsSafeInstallPlace(folder))
        *cause = kMsgWhyNotRootsPlace;
    else if (existing.empty() || !held.OpenNearest(folder))
        *cause = kMsgWhyNotWritable;
    else if (!CanMakeFilesIn(held))
        *cause = WhyNoFileIn(errno);
    else
        return false;
    *at = existing.empty() || *cause == kMsgWhyNotRootsPlace ? folder : existing;
    return true;
}

Message WhyNoFileIn(int error) {
    return error == ENOSPC || error == EDQUOT ? kMsgWhyDiskFull : kMsgWhyNotWritable;
}

bool FolderHoldsAnything(const char* folder) {
    struct _stat status;
    return _stat(folder, &status) == 0 && !PathIsDirectoryEmptyA(folder);
}

void UseSlashes(char* path) {
    g_strUtil.ReplaceChar(path, '\\', '/');
}
