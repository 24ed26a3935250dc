// The program's text to and from UTF-8, through its one codec (platform/p_codec.h).
#include <cstring>
#include <string>

#include "platform/native.h"
#include "platform/p_codec.h"

namespace Native {

// A null pointer gives an empty string; otherwise the text is read up to its first NUL.
std::string FromWin1252(const char* text) {
    return text ? Codec::ToUtf8(text, std::strlen(text)) : std::string();
}

// Fails on malformed UTF-8 and on any character without a Windows-1252 byte.
bool ToWin1252(const std::string& utf8, std::string* out) {
    return Codec::FromUtf8(utf8, Codec::Unformed::kFail, 0, std::string::npos, out);
}

// Output stops before the character that would pass limit bytes.
bool ToWin1252Escaped(const std::string& utf8, std::string* out, size_t limit) {
    return Codec::FromUtf8(utf8, Codec::Unformed::kEscape, 0, limit, out);
}

// Malformed bytes become '?', so the result always comes back.
std::string ToWin1252Lossy(const std::string& utf8) {
    std::string out;
    Codec::FromUtf8(utf8, Codec::Unformed::kEscape, '?', std::string::npos, &out);
    return out;
}

}  // namespace Native
