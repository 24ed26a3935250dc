// Names compared without regard to letter case, as Windows compares them.
#include "platform/native.h"

#include <string>

#include <glib.h>

#include "platform/p_codec.h"

namespace Native {

// Letters become upper case by byte: ASCII letters and 0xE0..0xFE other than 0xF7 drop by 0x20,
// four more move by the table below, and every other byte stays as it is.
unsigned char UpperWin1252(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;  // à..þ except ÷
    switch (c) {
        case 0x9A: return 0x8A;  // š
        case 0x9C: return 0x8C;  // œ
        case 0x9E: return 0x8E;  // ž
        case 0xFF: return 0x9F;  // ÿ
        default: return c;
    }
}

// The key is built one decoded code point at a time, upper-cased through GLib; malformed UTF-8
// gives false at once.
bool NameKeyNoCase(const std::string& name, std::u32string* key) {
    key->clear();
    for (size_t i = 0; i < name.size();) {
        const long c = Codec::DecodeUtf8(name, &i);
        if (c < 0) return false;
        key->push_back(char32_t(g_unichar_toupper(gunichar(c))));
    }
    return true;
}

bool SameNameNoCase(const std::string& a, const std::string& b) {
    std::u32string x, y;
    // Names that fail to decode never match, even when their bytes are identical.
    return NameKeyNoCase(a, &x) && NameKeyNoCase(b, &y) && x == y;
}

// Compares the bytes as Windows-1252 characters, so only strings of equal length can match: "Ab"
// and "aB" both read as "AB".
bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperWin1252(a[i]) != UpperWin1252(b[i])) return false;
    return true;
}

}  // namespace Native
