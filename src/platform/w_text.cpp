/*
 * Converts between the program's single-byte text and UTF-16 by way of UTF-8 with Codec:
 * MultiByteToWideChar widens through WideOf, and WideCharToMultiByte narrows through Utf8Of and
 * Codec::FromUtf8. Both check their arguments with BadArguments first and treat a count of -1 as a
 * terminated text. Both finish with Deliver, which either reports the size needed or copies into
 * the caller's buffer.
 */
#include "platform/w_text.h"

#include <cstring>
#include <string>

#include "platform/p_codec.h"
#include "platform/p_guard.h"

namespace {

// The program's text (escapes as their characters) in UTF-16.
std::u16string WideOf(const char* text, int count) {
    const std::string utf8 = Codec::ToUtf8(text, size_t(count));
    std::u16string wide;
    for (size_t pos = 0; pos < utf8.size();) {
        const unsigned codePoint = unsigned(Codec::DecodeUtf8(utf8, &pos));  // valid: made above
        if (codePoint < 0x10000) {
            wide += char16_t(codePoint);
        } else {
            // Code points past 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600, giving
            // 0xD83D then 0xDE00.
            wide += char16_t(0xD800 + ((codePoint - 0x10000) >> 10));
            wide += char16_t(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        }
    }
    return wide;
}

// UTF-16 as UTF-8, with the byte 0xFF, which UTF-8 never holds, for each unpaired surrogate.
std::string Utf8Of(LPCWSTR text, int count, bool* unpaired) {
    std::string utf8;
    for (int i = 0; i < count; ++i) {
        unsigned codePoint = text[i];
        const bool high = codePoint >= 0xD800 && codePoint <= 0xDBFF;
        // A high surrogate pairs only with a low one inside count; the index then steps over the
        // low one.
        if (high && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            utf8 += '\xFF';
            *unpaired = true;
            continue;
        }
        Codec::AppendUtf8(&utf8, codePoint);
    }
    return utf8;
}

// text must be terminated; it is reached only for count -1, after BadArguments has refused NULL.
int WideLength(LPCWSTR text) {
    int length = 0;
    while (text[length]) ++length;
    return length;
}

// Hands over result as the functions' common tail: size only, too small, or copied.
template <typename Unit>
int Deliver(const std::basic_string<Unit>& result, Unit* out, int outCount) {
    // outCount 0 asks only for the size, which is why BadArguments lets out be NULL then.
    if (outCount == 0) return int(result.size());
    // A short buffer receives nothing and the result is 0.
    if (int(result.size()) > outCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, result.data(), result.size() * sizeof(Unit));
    return int(result.size());
}

bool BadArguments(UINT codePage, const void* text, int count, const void* out, int outCount) {
    // Only CP_ACP is accepted; a count of 0 or below -1, a negative outCount, or a NULL out with
    // room asked for is refused.
    if (codePage == CP_ACP && text && count != 0 && count >= -1 && outCount >= 0 &&
        (out || outCount == 0))
        return false;
    SetLastError(ERROR_INVALID_PARAMETER);
    return true;
}

}  // namespace

int lstrlenA(LPCSTR text) {
    return text ? int(std::strlen(text)) : 0;
}

int MultiByteToWideChar(UINT codePage, DWORD /*flags*/, LPCSTR text, int count, LPWSTR out,
                        int outCount) {
    if (BadArguments(codePage, text, count, out, outCount)) return 0;
    return Native::NoThrow(0, [&] {
        // The terminator is passed on to the conversion: "ab" gives length 3.
        const int length = count == -1 ? lstrlenA(text) + 1 : count;
        return Deliver(WideOf(text, length), out, outCount);
    });
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR text, int count, LPSTR out,
                        int outCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (BadArguments(codePage, text, count, out, outCount)) return 0;
    return Native::NoThrow(0, [&] {
        const int length = count == -1 ? WideLength(text) + 1 : count;
        bool usedDefault = false;
        const std::string utf8 = Utf8Of(text, length, &usedDefault);
        const char fallback = defaultChar && *defaultChar ? *defaultChar : '?';
        std::string result;
        Codec::FromUtf8(utf8, Codec::Unformed::kEscape, fallback, std::string::npos, &result);
        // Written whether or not a surrogate was unpaired, so an earlier value in the caller's
        // variable never survives.
        if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
        return Deliver(result, out, outCount);
    });
}
