#include "main/u_setupLanguage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sets LC_ALL for one test and puts the old value back.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* value) {
        const char* old = std::getenv("LC_ALL");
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

TEST(SetupLanguage, StartsEnglishAndDetectsOnlyTheGermanSpeakingCountries) {
    SetupLanguage language{};
    EXPECT_EQ(0u, language.GetLanguage());

    const struct {
        const char* locale;
        uint32_t expected;
    } cases[] = {
        {"de_DE.UTF-8", 1}, {"de_CH.UTF-8", 1}, {"de_AT.UTF-8", 1}, {"de_LU.UTF-8", 1},
        {"de_LI.UTF-8", 1}, {"de", 0},          {"en_US.UTF-8", 0}, {"it_IT.UTF-8", 0},
        {"fr_FR.UTF-8", 0}, {"C", 0},
    };
    for (const auto& c : cases) {
        ScopedLocale locale(c.locale);
        language.SetLanguage(1 - c.expected);
        language.DetectLanguage();
        EXPECT_EQ(c.expected, language.GetLanguage()) << c.locale;
    }
}

TEST(SetupLanguage, SetLanguageIgnoresUnknownLanguages) {
    SetupLanguage language{};
    language.SetLanguage(1);
    EXPECT_EQ(1u, language.GetLanguage());
    for (uint32_t bad : {2u, 3u, 0xFFFFFFFFu}) {
        language.SetLanguage(bad);
        EXPECT_EQ(1u, language.GetLanguage()) << bad;
    }
    language.SetLanguage(0);
    EXPECT_EQ(0u, language.GetLanguage());
}

TEST(SetupLanguage, TextsFollowTheLanguageAndAreWindows1252) {
    const struct {
        uint32_t id;
        const char* english;
        const char* german;  // Windows-1252 bytes
    } cases[] = {
        {0, "The setup file is corrupted (%i)!", "Die Installations-Datei ist fehlerhaft (%i)!"},
        {1, "english", "german"},
        {4, "<< Back", "<< Zur\xFC" "ck"},
        {27, "Start %s", "%s starten"},
        {31, "There is not enough space left on the selected drive. Do you want to select another one?",
         "Auf dem gew\xE4hlten Laufwerk ist nicht gen\xFCgend Platz. M\xF6" "chten Sie ein anderes w\xE4hlen?"},
        {44, "Note: This client version is for beta testing and should not be installed over the client "
             "for the live server.",
         "Hinweis: Diese Client-Version ist f\xFCr den Betatest gedacht und sollte nicht \xFC" "ber den "
         "Client f\xFCr den Live-Server installiert werden."},
    };
    SetupLanguage language{};
    for (const auto& c : cases) {
        language.SetLanguage(0);
        EXPECT_STREQ(c.english, language.GetText(c.id)) << c.id;
        language.SetLanguage(1);
        EXPECT_STREQ(c.german, language.GetText(c.id)) << c.id;
    }
    // The umlaut of "Zurück" is the single byte 0xFC.
    EXPECT_EQ(9u, std::strlen(language.GetText(4)));
    EXPECT_EQ('\xFC', language.GetText(4)[6]);
}

TEST(SetupLanguage, EveryMessageExistsInBothLanguages) {
    for (uint32_t id = 0; id < SetupLanguage::kMessageCount; ++id) {
        for (uint32_t lang = 0; lang < SetupLanguage::kLanguageCount; ++lang) {
            ASSERT_NE(nullptr, g_texts[id][lang]) << id;
            EXPECT_NE(0u, std::strlen(g_texts[id][lang])) << id;
            EXPECT_STRNE(SetupLanguage::kNotAvailable, g_texts[id][lang]) << id;
        }
    }
}

TEST(SetupLanguage, NumbersOutsideTheTablesYieldNotAvailable) {
    SetupLanguage language{};
    language.SetLanguage(1);
    EXPECT_STREQ("=N/A=", language.GetText(45));
    EXPECT_STREQ("=N/A=", language.GetText(0xFFFFFFFFu));
    EXPECT_STREQ("=N/A=", language.GetLanguageName(2));
    // Language names do not follow the current language.
    EXPECT_STREQ("English", language.GetLanguageName(0));
    EXPECT_STREQ("Deutsch", language.GetLanguageName(1));
    language.SetLanguage(0);
    EXPECT_STREQ("Deutsch", language.GetLanguageName(1));
}

}  // namespace
