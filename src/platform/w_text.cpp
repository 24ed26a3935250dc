#include "platform/w_text.h"

#include <cstring>
#include <string>

#include "platform/native.h"
#include "platform/p_guard.h"

namespace {

// The code point of one Windows-1252 byte (every one lies in the BMP).
char16_t WideOf(char byte) {
    if (byte == 0) return 0;
    const char text[2] = {byte, 0};
    const std::string utf8 = Native::FromWin1252(text);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(utf8.data());
    if (utf8.size() == 1) return b[0];
    if (utf8.size() == 2) return char16_t((b[0] & 0x1F) << 6 | (b[1] & 0x3F));
    return char16_t((b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F));
}

std::string Utf8Of(unsigned codePoint) {
    std::string out;
    if (codePoint < 0x80) {
        out += char(codePoint);
    } else if (codePoint < 0x800) {
        out += char(0xC0 | (codePoint >> 6));
        out += char(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += char(0xE0 | (codePoint >> 12));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    } else {
        out += char(0xF0 | (codePoint >> 18));
        out += char(0x80 | ((codePoint >> 12) & 0x3F));
        out += char(0x80 | ((codePoint >> 6) & 0x3F));
        out += char(0x80 | (codePoint & 0x3F));
    }
    return out;
}

// The Windows-1252 byte of the UTF-16 character at text[*i] (advancing past a surrogate pair),
// or -1 when it has none.
int ByteOf(LPCWSTR text, int count, int* i) {
    unsigned codePoint = text[*i];
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && *i + 1 < count && text[*i + 1] >= 0xDC00 &&
        text[*i + 1] <= 0xDFFF) {
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (text[++*i] - 0xDC00);
    } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
        return -1;
    }
    if (codePoint == 0) return 0;
    std::string byte;
    return Native::ToWin1252(Utf8Of(codePoint), &byte) ? static_cast<unsigned char>(byte[0]) : -1;
}

int WideLength(LPCWSTR text) {
    int length = 0;
    while (text[length]) ++length;
    return length;
}

// Hands over result as the functions' common tail: size only, too small, or copied.
template <typename Unit>
int Deliver(const std::basic_string<Unit>& result, Unit* out, int outCount) {
    if (outCount == 0) return int(result.size());
    if (int(result.size()) > outCount) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(out, result.data(), result.size() * sizeof(Unit));
    return int(result.size());
}

bool BadArguments(UINT codePage, const void* text, int count, const void* out, int outCount) {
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
        const int length = count == -1 ? lstrlenA(text) + 1 : count;
        std::u16string result;
        for (int i = 0; i < length; ++i) result += WideOf(text[i]);
        return Deliver(result, out, outCount);
    });
}

int WideCharToMultiByte(UINT codePage, DWORD /*flags*/, LPCWSTR text, int count, LPSTR out,
                        int outCount, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    if (BadArguments(codePage, text, count, out, outCount)) return 0;
    return Native::NoThrow(0, [&] {
        const int length = count == -1 ? WideLength(text) + 1 : count;
        std::string result;
        bool usedDefault = false;
        for (int i = 0; i < length; ++i) {
            const int byte = ByteOf(text, length, &i);
            usedDefault = usedDefault || byte < 0;
            result += byte < 0 ? (defaultChar ? *defaultChar : '?') : char(byte);
        }
        if (usedDefaultChar) *usedDefaultChar = usedDefault ? TRUE : FALSE;
        return Deliver(result, out, outCount);
    });
}
