/*
 * Splits Windows-style paths into components, checks each name's length in the bytes the native
 * conversion writes, and derives the ".desktop" launcher file that stands for a ".lnk" shell link.
 * NamesFitOnDisk and LauncherFitsOnDisk run their work inside Native::NoThrow, so a conversion
 * that throws gives false rather than an exception.
 */
#include "platform/ext_fileName.h"

#include <limits.h>

#include <algorithm>

#include "platform/native.h"
#include "platform/p_codec.h"
#include "platform/p_guard.h"

namespace {

const char kLinkEnding[] = ".lnk";

}  // namespace

std::vector<std::string_view> PathComponents(std::string_view path) {
    std::vector<std::string_view> components;
    for (size_t start = 0;;) {
        // The search gives npos when no separator is left, and min turns that into the end, so the
        // last component runs to the end of path; "a\\b/" gives "a", "b" and "".
        const size_t end = std::min(path.find_first_of("\\/", start), path.size());
        components.push_back(path.substr(start, end - start));
        if (end == path.size()) return components;
        start = end + 1;
    }
}

bool IsControlByte(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || Codec::IsUndefined(byte);
}

bool NamesFitOnDisk(const char* path) {
    if (path == nullptr) return false;
    return Native::NoThrow<bool>(false, [&] {
        // Each component is measured after FromWin1252, where a byte above 0x7F can take more than
        // one byte.
        for (std::string_view name : PathComponents(Native::FromWin1252(path)))
            if (name.size() > NAME_MAX) return false;
        return true;
    });
}

std::string RealPathOnDisk(const char* path) {
    std::string text;
    // When the resolved path cannot be converted back, path is returned unchanged.
    return Native::ToWin1252Escaped(Native::RealPath(Native::Path(path)), &text)
               ? text
               : std::string(path);
}

std::string LinkStem(const std::string& linkPath) {
    // With no separator, npos plus 1 wraps to 0.
    std::string name = linkPath.substr(linkPath.find_last_of("\\/") + 1);  // all when none
    const size_t ending = sizeof(kLinkEnding) - 1;
    // "Game.LNK" becomes "Game"; a name shorter than the ending is kept whole.
    if (name.size() >= ending &&
        Native::EqualNoCase(name.substr(name.size() - ending), kLinkEnding))
        name.resize(name.size() - ending);
    return name;
}

std::string LauncherPath(const std::string& linkPath) {
    const size_t name = linkPath.find_last_of("\\/") + 1;
    // "C:\\Menu\\Game.lnk" gives "C:\\Menu\\Game.desktop".
    return linkPath.substr(0, name) + LinkStem(linkPath) + ".desktop";
}

bool LauncherFitsOnDisk(const char* linkPath) {
    if (linkPath == nullptr) return false;
    return Native::NoThrow<bool>(false,
                                 [&] { return NamesFitOnDisk(LauncherPath(linkPath).c_str()); });
}
