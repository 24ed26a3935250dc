// Text functions: Windows-1252 to and from UTF-16, sizes, buffers and bad arguments; the
// program's text to and from UTF-8, other characters as escapes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "platform/ext_text.h"
#include "platform/win32.h"

namespace {

TEST(PlatformText, ConvertsWindows1252AndUtf16BothWays) {
    struct Case {
        const char* ansi;
        std::u16string wide;
    };
    const Case cases[] = {
        {"", u""},
        {"Setup", u"Setup"},
        {"M\xFCller \xC4\xD6\xDC\xDF", u"Müller ÄÖÜß"},
        {"\x80 \x8A\x9F \x93x\x94", u"€ ŠŸ “x”"},
        {"a\x81"
         "b",
         u"a\u0081b"},  // undefined in Windows-1252: kept as the control character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ansi);
        const int wideSize = int(c.wide.size()) + 1;
        char16_t wide[32];
        ASSERT_EQ(wideSize, MultiByteToWideChar(CP_ACP, 0, c.ansi, -1, nullptr, 0));
        ASSERT_EQ(wideSize, MultiByteToWideChar(CP_ACP, 0, c.ansi, -1, wide, wideSize));
        EXPECT_EQ(c.wide, std::u16string(wide));

        char ansi[32];
        BOOL lost = TRUE;
        ASSERT_EQ(wideSize, WideCharToMultiByte(CP_ACP, 0, c.wide.c_str(), -1, ansi, sizeof ansi,
                                                nullptr, &lost));
        EXPECT_STREQ(c.ansi, ansi);
        EXPECT_FALSE(lost);
        EXPECT_EQ(wideSize - 1, lstrlenA(c.ansi));
    }
}

// Only an unpaired surrogate has no form in the program's text; every character has one.
TEST(PlatformText, OnlyUnpairedSurrogatesBecomeTheDefault) {
    const char16_t text[] = {u'a', u'\u65E5', 0xD83D, 0xDE00,
                             u'b', 0xDC00,    0};  // 日, an emoji, a lone low surrogate
    char ansi[32];
    BOOL lost = FALSE;
    ASSERT_EQ(16, WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, "#", &lost));
    EXPECT_STREQ(
        "a\x81\xB6\xB5\xBE\xB5\x8D\xB0\xB1\xBF\xB6\xB0\xB0"
        "b#",
        ansi);
    EXPECT_TRUE(lost);
    ASSERT_EQ(6, WideCharToMultiByte(CP_ACP, 0, text, 2, ansi, sizeof ansi, nullptr, &lost));
    EXPECT_EQ("a\x81\xB6\xB5\xBE\xB5", std::string(ansi, 6));  // counted: no terminator
    EXPECT_FALSE(lost);
    ASSERT_EQ(2, WideCharToMultiByte(CP_ACP, 0, u"\xDC00x", 2, ansi, sizeof ansi, nullptr, &lost));
    EXPECT_EQ("?x", std::string(ansi, 2));
}

// Only the exact escape of a character that needs one is read as such; every other text keeps the
// meaning of its bytes, and each side converts back to what it came from.
TEST(PlatformText, ProgramTextCarriesOtherCharactersAsEscapes) {
    struct Case {
        const char* program;
        const char* utf8;
        std::u16string wide;
    };
    const Case cases[] = {
        {"M\xFCller \x80", u8"M\u00FCller \u20AC", u"M\u00FCller \u20AC"},
        {"\x81\xB0\xB4\xB1\xB6", u8"\u0416", u"\u0416"},  // Cyrillic Zhe
        {"\x81\xB6\xB5\xBE\xB5\x81\xB6\xB7\xB2\xBC", u8"\u65E5\u672C",
         u"\u65E5\u672C"},                                                // Japanese
        {"\x8D\xB0\xB1\xBF\xB3\xBA\xBE", u8"\U0001F3AE", u"\U0001F3AE"},  // beyond the BMP
        {"x\x81y\x8F", u8"x\u0081y\u008F", u"x\u0081y\u008F"},  // undefined bytes, no escape
        {"\x81\xB0\xB0\xB4\xB1", u8"\u0081\u00B0\u00B0\u00B4\u00B1",
         u"\u0081\u00B0\u00B0\u00B4\u00B1"},  // 'A' needs none
        {"\x81\xBD\xB8\xB0\xB0", u8"\u0081\u00BD\u00B8\u00B0\u00B0",
         u"\u0081\u00BD\u00B8\u00B0\u00B0"},  // a surrogate
        {"\x8D\xB0\xB0\xB4\xB1\xB6\xB0", u8"\u008D\u00B0\u00B0\u00B4\u00B1\u00B6\u00B0",
         u"\u008D\u00B0\u00B0\u00B4\u00B1\u00B6\u00B0"},
        {"\x81\xB0\xB4", u8"\u0081\u00B0\u00B4", u"\u0081\u00B0\u00B4"},  // too short
        // U+0081 where its byte would start an escape is escaped itself.
        {"\x81\xB0\xB0\xB8\xB1\xB0\xB4\xB0\xB0", u8"\u0081\u00B0\u00B4\u00B0\u00B0",
         u"\u0081\u00B0\u00B4\u00B0\u00B0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(c.utf8, Utf8FromProgramText(c.program));
        std::string program = "old";
        ASSERT_TRUE(ProgramTextFromUtf8(c.utf8, std::string::npos, &program));
        EXPECT_EQ(c.program, program);

        // The wide-character calls read and write the same escapes.
        char16_t wide[32] = {};
        const int wideSize = int(c.wide.size()) + 1;
        ASSERT_EQ(wideSize, MultiByteToWideChar(CP_ACP, 0, c.program, -1, wide, 32));
        EXPECT_EQ(c.wide, std::u16string(wide));
        char back[32] = {};
        BOOL lost = TRUE;
        ASSERT_EQ(int(std::strlen(c.program)) + 1,
                  WideCharToMultiByte(CP_ACP, 0, wide, -1, back, 32, nullptr, &lost));
        EXPECT_STREQ(c.program, back);
        EXPECT_FALSE(lost);
    }
    EXPECT_EQ("", Utf8FromProgramText(nullptr));

    std::string cut;
    for (size_t limit : {5, 9}) {
        ASSERT_TRUE(ProgramTextFromUtf8(u8"\u0416\u0416", limit, &cut));
        EXPECT_EQ("\x81\xB0\xB4\xB1\xB6", cut) << "whole characters only";
    }
    std::string untouched = "old";
    EXPECT_FALSE(ProgramTextFromUtf8("a\xFF", std::string::npos, &untouched));
    EXPECT_FALSE(ProgramTextFromUtf8(nullptr, std::string::npos, &untouched));
    EXPECT_EQ("old", untouched);
}

TEST(PlatformText, BadArgumentsAndSmallBuffersFail) {
    char16_t wide[4];
    char ansi[4];
    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD lastError;
    };
    const Case cases[] = {
        {"other code page", [&] { return MultiByteToWideChar(65001, 0, "x", -1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"NULL text", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, -1, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"count 0", [&] { return MultiByteToWideChar(CP_ACP, 0, "x", 0, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"count -2", [&] { return MultiByteToWideChar(CP_ACP, 0, "x", -2, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"NULL out with room", [&] { return MultiByteToWideChar(CP_ACP, 0, "x", -1, nullptr, 4); },
         ERROR_INVALID_PARAMETER},
        {"too small", [&] { return MultiByteToWideChar(CP_ACP, 0, "abcd", -1, wide, 4); },
         ERROR_INSUFFICIENT_BUFFER},
        {"wide too small",
         [&] { return WideCharToMultiByte(CP_ACP, 0, u"abcd", -1, ansi, 4, nullptr, nullptr); },
         ERROR_INSUFFICIENT_BUFFER},
        {"wide NULL text",
         [&] { return WideCharToMultiByte(CP_ACP, 0, nullptr, -1, ansi, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(0, c.call()) << c.what;
        EXPECT_EQ(c.lastError, GetLastError()) << c.what;
    }
    EXPECT_EQ(0, lstrlenA(nullptr));
}

}  // namespace
