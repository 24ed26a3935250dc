/*
 * Tests for SetupLanguage covering its English default (0), detection of German from LC_ALL,
 * rejection of language numbers above 1, every message in both languages against a fixture file,
 * and the "=N/A=" fallback for numbers outside its tables. The detection cases each set LC_ALL
 * through ScopedLocale, then call DetectLanguage. Each test builds its own SetupLanguage, so no
 * state carries between tests.
 */
#include "main/u_setupLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Sets LC_ALL for one test and puts the old value back.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* value) {
        const char* old = std::getenv("LC_ALL");
        // m_had tells "unset" apart from "set to empty", so the destructor can unset LC_ALL
        // instead of leaving it defined.
        m_had = old != nullptr;
        if (m_had) m_old = old;
        setenv("LC_ALL", value, 1);
    }
    ~ScopedLocale() {
        if (m_had)
            setenv("LC_ALL", m_old.c_str(), 1);
        else
            unsetenv("LC_ALL");
    }

private:
    bool m_had;
    std::string m_old;
};

TEST(SetupLanguage, StartsEnglishAndDetectsGermanWhereverItIsSpoken) {
    SetupLanguage language{};
    EXPECT_EQ(0u, language.GetLanguage());

    const struct {
        const char* locale;
        uint32_t expected;
    } cases[] = {
        {"de_DE.UTF-8", 1}, {"de_CH.UTF-8", 1}, {"de_AT.UTF-8", 1}, {"de_LU.UTF-8", 1},
        {"de_LI.UTF-8", 1}, {"de", 1},          {"de_BE.UTF-8", 1}, {"de_IT", 1},
        {"en_US.UTF-8", 0}, {"it_IT.UTF-8", 0}, {"fr_FR.UTF-8", 0}, {"C", 0},
    };
    for (const auto& c : cases) {
        ScopedLocale locale(c.locale);
        // Starting from the opposite language makes a DetectLanguage that changes nothing fail.
        // For "de_AT.UTF-8" the language starts at 1 - 1 = 0 and must become 1.
        language.SetLanguage(1 - c.expected);
        language.DetectLanguage();
        EXPECT_EQ(c.expected, language.GetLanguage()) << c.locale;
    }
}

TEST(SetupLanguage, SetLanguageIgnoresUnknownLanguages) {
    SetupLanguage language{};
    language.SetLanguage(1);
    EXPECT_EQ(1u, language.GetLanguage());
    // Values from 2 up to the largest uint32_t must all leave the earlier choice of 1 in place.
    for (uint32_t bad : {2u, 3u, 0xFFFFFFFFu}) {
        language.SetLanguage(bad);
        EXPECT_EQ(1u, language.GetLanguage()) << bad;
    }
    language.SetLanguage(0);
    EXPECT_EQ(0u, language.GetLanguage());
}

// Every message in both languages, byte for byte, against tests/data/messages.txt: one line per
// message, "id<TAB>English<TAB>German", in Windows-1252.
TEST(SetupLanguage, EveryMessageMatchesTheFixtureByteForByte) {
    // Binary mode passes the fixture's Windows-1252 bytes to the comparisons as they are.
    std::ifstream in(std::string(RIV_TEST_DATA) + "/messages.txt", std::ios::binary);
    ASSERT_TRUE(in) << "tests/data/messages.txt";
    SetupLanguage language{};
    uint32_t id = 0;
    for (std::string line; std::getline(in, line); ++id) {
        // A line with no tab gives first = npos, so first + 1 wraps to 0 and second is still npos,
        // which the next assertion catches.
        const size_t first = line.find('\t'), second = line.find('\t', first + 1);
        ASSERT_NE(std::string::npos, second) << line;
        ASSERT_EQ(std::to_string(id), line.substr(0, first))
            << "the fixture lists the messages in order";
        language.SetLanguage(0);
        EXPECT_EQ(line.substr(first + 1, second - first - 1), language.GetText(id)) << id;
        language.SetLanguage(1);
        EXPECT_EQ(line.substr(second + 1), language.GetText(id)) << id;
    }
    // After the loop, id equals the number of fixture lines. The unary plus turns the constant
    // into a plain value before EXPECT_EQ binds it by reference.
    EXPECT_EQ(+SetupLanguage::kMessageCount, id);
    // The umlaut of "Zurück" is the single byte 0xFC.
    EXPECT_STREQ(
        "<< Zur\xFC"
        "ck",
        language.GetText(kMsgBack));
}

TEST(SetupLanguage, NumbersOutsideTheTablesYieldNotAvailable) {
    SetupLanguage language{};
    language.SetLanguage(1);
    // kMessageCount is one past the last valid message id.
    EXPECT_STREQ("=N/A=", language.GetText(SetupLanguage::kMessageCount));
    EXPECT_STREQ("=N/A=", language.GetText(0xFFFFFFFFu));
    EXPECT_STREQ("=N/A=", language.GetLanguageName(2));
    // Language names do not follow the current language.
    EXPECT_STREQ("English", language.GetLanguageName(0));
    EXPECT_STREQ("Deutsch", language.GetLanguageName(1));
    language.SetLanguage(0);
    EXPECT_STREQ("Deutsch", language.GetLanguageName(1));
}

}  // namespace
