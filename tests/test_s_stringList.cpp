/*
 * Tests StringList by adding entries one at a time, or by parsing them from a byte buffer or a
 * text file, and then reading them back in order through GetFirst and GetNext. The cases fix the
 * ids that Add hands out and the 1023-character cut on every entry. They also fix which CR and LF
 * runs end a line and when a comment line is dropped. Finally they cover whole-entry and prefix
 * lookups, with and without case folding.
 */
#include "dynList/s_stringList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/s_file.h"
#include "temp_folder.h"

namespace {

// Walks from the first node along GetNext and copies each entry's text, so an empty list gives an
// empty vector.
std::vector<std::string> Texts(StringList& list) {
    std::vector<std::string> texts;
    for (StringList::Node* node = list.GetFirst(); node != nullptr; node = node->GetNext()) {
        texts.push_back(node->GetData()->text);
    }
    return texts;
}

// Passes the string's bytes with their size as the length, so embedded NULs reach ParseText, and
// returns ParseText's result unchanged.
int32_t Parse(StringList& list, const std::string& bytes, char comment) {
    return list.ParseText(reinterpret_cast<const uint8_t*>(bytes.data()),
                          static_cast<int32_t>(bytes.size()), comment);
}

}  // namespace

TEST(StringList, AddGivesFreshIdsAndBoundsTheText) {
    StringList list(2, "strings");
    list.Add("one");
    // A null text still adds an entry, with empty text, and uses up an id.
    list.Add(nullptr);
    // 2000 characters come back as their first 1023.
    list.Add(std::string(2000, 'x').c_str());
    EXPECT_EQ((std::vector<std::string>{"one", "", std::string(1023, 'x')}), Texts(list));
    // Ids start at 1 and rise by one with each Add.
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(i + 1, list.GetAt(i)->GetData()->id);
    list.Clear();
    list.Add("after");
    // Clear empties the list but does not reset the id counter: ids 1 to 3 are used, so the next
    // Add gets 4.
    EXPECT_EQ(4, list.GetFirst()->GetData()->id);
}

TEST(StringList, ParseTextSplitsLines) {
    // 1023 'a', then 'b' as character 1024, then six more: the first entry is cut after the 'a's,
    // the 'b' is lost, and the rest starts a new entry.
    const std::string line1030 = std::string(1023, 'a') + "b" + "cdefgh";
    struct Case {
        const char* what;
        std::string bytes;
        char comment;
        std::vector<std::string> texts;
    };
    // CR LF counts as one line end, while LF CR and CR CR LF count as two, hence their empty
    // middle entry. A line end as the last byte adds no entry, yet a buffer holding only CR LF
    // gives one empty entry. A comment character counts only in the first column, and 0 turns
    // comments off.
    const Case cases[] = {
        {"CR LF", "a\r\nb", 0, {"a", "b"}},
        {"LF LF", "a\n\nb", 0, {"a", "", "b"}},
        {"CR CR LF", "a\r\r\nb", 0, {"a", "", "b"}},
        {"LF CR", "a\n\rb", 0, {"a", "", "b"}},
        {"final LF", "x\n", 0, {"x"}},
        {"CR LF only", "\r\n", 0, {""}},
        {"no line end", "tail", 0, {"tail"}},
        {"blanks kept", " a b \t", 0, {" a b \t"}},
        {"comment", "#c\nd", '#', {"d"}},
        {"comment last", "d\r\n#c", '#', {"d"}},
        {"comment only at start", "a#b\n #c", '#', {"a#b", " #c"}},
        {"comment off", "#c\nd", 0, {"#c", "d"}},
        {"empty", "", 0, {}},
        {"1030 characters", line1030, 0, {std::string(1023, 'a'), "cdefgh"}},
        {"1024 characters and LF", std::string(1024, 'a') + "\n", 0, {std::string(1023, 'a'), ""}},
        {"1023 characters and LF", std::string(1023, 'a') + "\n", 0, {std::string(1023, 'a')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StringList list(2, "parse");
        // The return value is the list's entry count after parsing, which here equals the number
        // of lines because the list starts empty.
        EXPECT_EQ(static_cast<int32_t>(c.texts.size()), Parse(list, c.bytes, c.comment));
        EXPECT_EQ(c.texts, Texts(list));
    }
}

TEST(StringList, ParseTextAddsToWhatIsThere) {
    StringList list(2, "parse");
    list.Add("first");
    // The count includes the entry already there: 1 + 2 parsed = 3.
    EXPECT_EQ(3, Parse(list, "a\nb", 0));
    const uint8_t bytes[] = {'z'};
    // A zero or negative length, or a null buffer, adds nothing and still returns the current
    // count.
    EXPECT_EQ(3, list.ParseText(bytes, 0, 0));
    EXPECT_EQ(3, list.ParseText(bytes, -1, 0));
    EXPECT_EQ(3, list.ParseText(nullptr, 10, 0));
    EXPECT_EQ((std::vector<std::string>{"first", "a", "b"}), Texts(list));
}

TEST(StringList, Contains) {
    StringList list(2, "words");
    list.Add("Alpha");
    list.Add("");
    list.Add("\xC4rger");  // Ärger
    struct Case {
        const char* text;
        bool caseSensitive;
        bool found;
    };
    // Contains compares whole entries, so Alph misses Alpha. An empty search text is not found
    // even though the list holds an empty entry, and a null text gives false.
    const Case cases[] = {
        {"Alpha", true, true},    {"alpha", true, false},     {"alpha", false, true},
        {"Alph", false, false},   {"", false, false},         {nullptr, true, false},
        {"\xC4rger", true, true}, {"\xE4rger", false, false},  // case folding leaves umlauts alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "NULL" : c.text);
        EXPECT_EQ(c.found, list.Contains(c.text, c.caseSensitive));
    }
}

TEST(StringList, FindPrefixTakesTheFirstMatch) {
    StringList list(2, "keys");
    list.Add("res_width=800");
    list.Add("RES_height=600");
    list.Add("res_heightMax=1200");
    list.Add("\xC4nderung=1");  // Änderung
    // The match ignores case, and the first entry in list order wins: res_h hits RES_height before
    // res_heightMax.
    EXPECT_STREQ("RES_height=600", list.FindPrefix("res_h"));
    EXPECT_STREQ("res_width=800", list.FindPrefix("RES_"));
    EXPECT_STREQ("\xC4nderung=1", list.FindPrefix("\xE4nd"));  // umlauts fold here
    EXPECT_EQ(nullptr, list.FindPrefix("res_depth"));
    // An empty or null prefix finds nothing rather than matching every entry.
    EXPECT_EQ(nullptr, list.FindPrefix(""));
    EXPECT_EQ(nullptr, list.FindPrefix(nullptr));
}

TEST(StringList, ReadTextFile) {
    TempFolder dir;
    const std::string path = dir / "config.ini";
    const std::string body = "[SECTION]\r\n; note\r\nkey=value\r\n\r\nlast";
    ASSERT_TRUE(g_file.Write(path.c_str(), "wb", body.data(), static_cast<uint32_t>(body.size())));

    StringList list(2, "config");
    list.Add("kept");
    // 1 kept entry + 4 lines = 5: the ';' line is dropped, while the empty line between two CR LF
    // pairs stays.
    EXPECT_EQ(5, list.ReadTextFile(path.c_str(), ';'));
    EXPECT_EQ((std::vector<std::string>{"kept", "[SECTION]", "key=value", "", "last"}),
              Texts(list));

    const std::string empty = dir / "empty.ini";
    ASSERT_TRUE(g_file.CreateEmpty(empty.c_str()));
    // An empty file, a missing file and a folder all return 0 and add nothing, so a 0 return does
    // not tell an empty file from an unreadable one.
    for (const std::string& bad : {empty, dir / "missing.ini", dir.Str()}) {
        SCOPED_TRACE(bad);
        StringList other(2, "bad");
        EXPECT_EQ(0, other.ReadTextFile(bad.c_str(), 0));
        EXPECT_EQ(0u, other.GetCount());
    }
}
