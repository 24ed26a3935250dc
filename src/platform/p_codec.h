// The program's text and its one codec. The program's text is Windows-1252. A character without a
// Windows-1252 form travels in it as an escape: the byte 0x81, which Windows-1252 leaves
// undefined, and four hexadecimal digits of its code point (U+0080..U+FFFF), or the undefined
// 0x8D and six digits (U+10000..U+10FFFF); the digits 0..F are the bytes 0xB0..0xBF, which have
// no case and no meaning in paths. So a Cyrillic letter takes 5 bytes, and a path of 255 bytes
// holds 51 of them. Only that exact form, for a character that needs it, is an escape; an
// undefined byte that starts none keeps its meaning, its control character. U+0081 and U+008D
// themselves are escaped only where their byte would otherwise start an escape, so every text
// reads back as it was. The escape lives only inside the program: whatever leaves it (file
// names, config.ini, the log, the toolkit, UTF-16) carries the characters themselves.
#pragma once

#include <cstddef>
#include <string>

namespace Codec {

// Whether Windows-1252 leaves the byte undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D).
bool IsUndefined(unsigned char byte);

// The program's text (length bytes, zeros included) as UTF-8, escapes as their characters.
// Total: an undefined byte that starts no escape becomes the control character of its number.
std::string ToUtf8(const char* text, size_t length);

// Appends the UTF-8 form of a code point (at most U+10FFFF, no surrogate) to out.
void AppendUtf8(std::string* out, unsigned codePoint);

// Decodes the UTF-8 sequence at text[*pos], advancing *pos; -1 for an invalid one (one byte
// skipped). Overlong forms, surrogates and values above U+10FFFF are invalid.
long DecodeUtf8(const std::string& text, size_t* pos);

// What the conversion from UTF-8 does with a character that has no Windows-1252 form.
enum class Unformed { kFail, kEscape };

// UTF-8 to the program's text into *out, whole characters only while they fit in limit bytes.
// An invalid byte becomes invalidByte, or fails the conversion when it is 0; a character without
// a Windows-1252 form becomes its escape or fails, as unformed says. A failure leaves *out
// untouched and returns false.
bool FromUtf8(const std::string& utf8, Unformed unformed, char invalidByte, size_t limit,
              std::string* out);

}  // namespace Codec
