#include "platform/p_codec.h"

namespace {

// Code points of Windows-1252 bytes 0x80..0x9F; the undefined ones keep their own number.
const unsigned short kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

unsigned CodePointOf(unsigned char c) {
    return (c >= 0x80 && c < 0xA0) ? kHighControls[c - 0x80] : c;
}

// The Windows-1252 byte of a code point, or -1 when it has none.
int ByteOf(unsigned codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return int(codePoint);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == codePoint) return 0x80 + i;
    return -1;
}

const unsigned char kEscapeBmp = 0x81;   // then four digits: U+0000..U+FFFF
const unsigned char kEscapeWide = 0x8D;  // then six digits: U+10000..U+10FFFF
const unsigned char kDigitZero = 0xB0;   // the digits 0..F are the bytes 0xB0..0xBF

// Whether an escape may stand for the code point: one without a Windows-1252 form, or an escape
// byte's own character, which is escaped only where it would otherwise start an escape.
bool IsEscapable(unsigned codePoint) {
    return ByteOf(codePoint) < 0 || codePoint == kEscapeBmp || codePoint == kEscapeWide;
}

void AppendEscape(std::string* out, unsigned codePoint) {
    const int digits = codePoint < 0x10000 ? 4 : 6;
    out->push_back(char(digits == 4 ? kEscapeBmp : kEscapeWide));
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out->push_back(char(kDigitZero + ((codePoint >> shift) & 0xF)));
}

// The length of the escape at p (available bytes; its code point in *codePoint), or 0 when p
// holds none. Only the form the conversion from UTF-8 writes counts, so every other text keeps
// its bytes' meaning.
size_t EscapeAt(const unsigned char* p, size_t available, unsigned* codePoint) {
    const size_t digits = *p == kEscapeBmp ? 4 : *p == kEscapeWide ? 6 : 0;
    if (digits == 0 || available <= digits) return 0;
    unsigned value = 0;
    for (size_t i = 1; i <= digits; ++i) {
        if (p[i] < kDigitZero || p[i] > kDigitZero + 0xF) return 0;
        value = value << 4 | unsigned(p[i] - kDigitZero);
    }
    const bool wide = value >= 0x10000;
    if (wide != (digits == 6) || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF) ||
        !IsEscapable(value))
        return 0;
    *codePoint = value;
    return digits + 1;
}

// Whether the escape byte lead, followed by the characters from utf8[pos] on, would read as an
// escape (those characters keep their bytes: the digits are Windows-1252 characters).
bool WouldReadAsEscape(unsigned char lead, const std::string& utf8, size_t pos) {
    unsigned char next[7] = {lead};
    size_t length = 1;
    for (; length < 7 && pos < utf8.size(); ++length) {
        const long cp = Codec::DecodeUtf8(utf8, &pos);
        if (cp < kDigitZero || cp > kDigitZero + 0xF) break;
        next[length] = static_cast<unsigned char>(cp);
    }
    unsigned ignored;
    return EscapeAt(next, length, &ignored) != 0;
}

// Whether the conversion from UTF-8 writes the code point at utf8[pos] (just read) as an escape.
bool Escapes(unsigned codePoint, const std::string& utf8, size_t pos) {
    if (ByteOf(codePoint) < 0) return true;
    return (codePoint == kEscapeBmp || codePoint == kEscapeWide) &&
           WouldReadAsEscape(static_cast<unsigned char>(codePoint), utf8, pos);
}

}  // namespace

namespace Codec {

bool IsUndefined(unsigned char byte) {
    return byte >= 0x80 && byte < 0xA0 && kHighControls[byte - 0x80] == byte;
}

std::string ToUtf8(const char* text, size_t length) {
    std::string out;
    out.reserve(length);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length; ++i) {
        unsigned escaped;
        if (const size_t escape = EscapeAt(p + i, length - i, &escaped)) {
            AppendUtf8(&out, escaped);
            i += escape - 1;
        } else {
            AppendUtf8(&out, CodePointOf(p[i]));
        }
    }
    return out;
}

void AppendUtf8(std::string* out, unsigned cp) {
    if (cp < 0x80) {
        out->push_back(char(cp));
    } else if (cp < 0x800) {
        out->push_back(char(0xC0 | (cp >> 6)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(char(0xE0 | (cp >> 12)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (cp >> 18)));
        out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(char(0x80 | (cp & 0x3F)));
    }
}

long DecodeUtf8(const std::string& text, size_t* pos) {
    const unsigned char lead = text[*pos];
    ++*pos;
    if (lead < 0x80) return lead;
    int extra;
    unsigned cp, min;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3;
        cp = lead & 0x07;
        min = 0x10000;
    } else
        return -1;
    size_t p = *pos;
    for (int i = 0; i < extra; ++i, ++p) {
        if (p >= text.size() || (static_cast<unsigned char>(text[p]) & 0xC0) != 0x80) return -1;
        cp = (cp << 6) | (static_cast<unsigned char>(text[p]) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    *pos = p;
    return cp;
}

bool FromUtf8(const std::string& utf8, Unformed unformed, char invalidByte, size_t limit,
              std::string* out) {
    std::string result;
    result.reserve(utf8.size());
    for (size_t pos = 0; pos < utf8.size();) {
        const size_t kept = result.size();
        const long cp = DecodeUtf8(utf8, &pos);
        if (cp < 0) {
            if (!invalidByte) return false;
            result.push_back(invalidByte);
        } else if (unformed == Unformed::kEscape && Escapes(unsigned(cp), utf8, pos)) {
            AppendEscape(&result, unsigned(cp));
        } else if (ByteOf(unsigned(cp)) >= 0) {
            result.push_back(char(ByteOf(unsigned(cp))));
        } else {
            return false;
        }
        if (result.size() > limit) {
            result.resize(kept);
            break;
        }
    }
    *out = std::move(result);
    return true;
}

}  // namespace Codec
