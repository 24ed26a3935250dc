// Text functions: Windows-1252 to and from UTF-16, sizes, buffers and bad arguments.
#include <gtest/gtest.h>

#include <functional>
#include <string>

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

TEST(PlatformText, CharactersWithoutAFormBecomeTheDefault) {
    const char16_t text[] = {u'a', u'\u65E5', 0xD83D, 0xDE00,
                             u'b', 0xDC00,    0};  // 日, an emoji, a lone low surrogate
    char ansi[16];
    BOOL lost = FALSE;
    ASSERT_EQ(6, WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, "#", &lost));
    EXPECT_STREQ("a##b#", ansi);
    EXPECT_TRUE(lost);
    ASSERT_EQ(2, WideCharToMultiByte(CP_ACP, 0, text, 2, ansi, sizeof ansi, nullptr, nullptr));
    EXPECT_EQ("a?", std::string(ansi, 2));  // a counted text gets no terminator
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
