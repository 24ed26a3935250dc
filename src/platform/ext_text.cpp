/*
 * Thin wrappers over Native's Windows-1252 conversions: text goes out to UTF-8 through FromWin1252
 * and comes back through ToWin1252Escaped, whose byte limit drops characters that would not fit
 * whole.
 */
#include "platform/ext_text.h"

#include "platform/native.h"

std::string Utf8FromProgramText(const char* text) {
    return Native::FromWin1252(text);
}

bool ProgramTextFromUtf8(const char* utf8, size_t limit, std::string* text) {
    return utf8 != nullptr && Native::ToWin1252Escaped(utf8, text, limit);
}

size_t WholeCharactersIn(const char* text, size_t limit) {
    std::string whole;
    // The round trip through UTF-8 lets the limit cut only between characters; only the length of
    // the result is used.
    Native::ToWin1252Escaped(Utf8FromProgramText(text), &whole, limit);  // total: valid UTF-8
    return whole.size();
}

std::string HomeFolderText() {
    std::string text;
    return Native::ToWin1252Escaped(Native::HomeFolder(), &text) ? text : std::string();
}

std::string HomeFolderShown() {
    return Native::ToWin1252Lossy(Native::HomeFolder());
}
