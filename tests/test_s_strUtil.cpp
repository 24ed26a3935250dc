/*
 * Checks the fixed-size C-string helpers behind g_strUtil: copying, appending, editing, splitting,
 * comparing, searching, case folding, number parsing and formatting, and byte scramblers. Most
 * tests are tables of cases, each run against a fresh buffer. Guarded places the buffer between
 * fill bytes so a case can also prove that nothing at or past the given capacity was written.
 * Format, FormatInt64, FormatVersion and ScrambleByPosition return pointers into the utility's own
 * storage, so a result is only read before the next such call.
 */
#include "common/s_strUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A buffer between guard bytes, with a snapshot of its start; Intact(size) checks that
// nothing at or beyond size, nor before the buffer, was written.
template <size_t N>
struct Guarded {
    // Guard bytes directly below buf, kept as '#' by the constructor's memset; any other value
    // means a write went below the buffer.
    char before[16];
    char buf[N];
    char after[16];
    char original[N];
    explicit Guarded(const char* text = "") {
        // One memset fills all four arrays with '#', so before, after and the unused tail of buf
        // share a known pattern that Intact compares against.
        memset(this, '#', sizeof *this);
        // At most N - 1 characters are taken, so the terminator always fits; for example,
        // Guarded<12> keeps only 11 characters of "0123456789ab".
        size_t n = strnlen(text, N - 1);
        memcpy(buf, text, n);
        buf[n] = '\0';
        // Snapshot of buf, terminator and '#' tail included, used by Intact to spot writes past
        // the allowed size.
        memcpy(original, buf, N);
    }
    // size is the capacity the call under test was given; bytes below it may change, bytes from it
    // up to N must match the snapshot. The default N checks only the guards.
    bool Intact(size_t size = N) const {
        for (char c : before)
            if (c != '#') return false;
        for (size_t i = size; i < N; ++i)
            if (buf[i] != original[i]) return false;
        for (char c : after)
            if (c != '#') return false;
        return true;
    }
};

// 300 characters, more than a 256-byte path buffer holds, so every copy into one is cut to 255.
const std::string k300(300, 'x');

}  // namespace

// ---- copying ----

TEST(StrUtilCopy, KeepsAtMostCapacityLessOneAndClearsTheRest) {
    struct Case {
        uint32_t size;
        const char* src;
        uint32_t count;
        const char* want;
    };
    // A count of 0 copies the whole source. A count over the source length stops at the
    // terminator. A size of 1 leaves room only for the terminator. A null source gives an empty
    // text.
    const Case cases[] = {
        {8, "abc", 0, "abc"},    {8, "abcdefghij", 0, "abcdefg"},
        {8, "abcdef", 3, "abc"}, {8, "abc", 99, "abc"},
        {1, "abc", 0, ""},       {8, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        Guarded<8> g("zzzzzzz");
        g_strUtil.Copy(g.buf, c.size, c.src, c.count);
        EXPECT_STREQ(g.buf, c.want) << c.size << " " << (c.src ? c.src : "NULL");
        // Every byte after the kept text, up to size, must be zero, not just the first.
        for (uint32_t i = strlen(c.want); i < c.size; ++i) EXPECT_EQ(g.buf[i], '\0');
        EXPECT_TRUE(g.Intact(c.size));
    }
}

TEST(StrUtilCopy, LongTextIntoPathBuffer) {
    char buf[256];
    // Without a count the copy keeps 255 characters plus the terminator; with count 3 only "xxx"
    // is kept.
    g_strUtil.Copy(buf, sizeof buf, k300.c_str());
    EXPECT_EQ(std::string(buf), k300.substr(0, 255));
    g_strUtil.Copy(buf, sizeof buf, k300.c_str(), 3);
    EXPECT_STREQ(buf, "xxx");
}

TEST(StrUtilCopy, NullDestinationOrZeroSizeIsIgnored) {
    g_strUtil.Copy(nullptr, 10, "abc");
    Guarded<4> g("ab");
    // A size of 0 leaves the old text "ab" in place.
    g_strUtil.Copy(g.buf, 0, "xyz");
    EXPECT_STREQ(g.buf, "ab");
}

TEST(StrUtilCopy, OverlappingSourceSurvivesTheClearing) {
    char buf[16] = "  hello";
    // Source and destination overlap by two bytes; the copy still ends as "hello" despite the
    // clearing of the tail after the text.
    g_strUtil.Copy(buf, sizeof buf, buf + 2);
    EXPECT_STREQ(buf, "hello");
}

TEST(StrUtilCopyN, DoesNotClearAndAddsNoTerminatorWhenCut) {
    // CopyN copies at most size - 1 characters and writes no terminator when it cuts: the 8th byte
    // stays 'z'.
    Guarded<8> g("");
    memset(g.buf, 'z', 8);
    g_strUtil.CopyN(g.buf, 8, "abcdefghij");
    EXPECT_EQ(std::string(g.buf, 8), "abcdefgz");
    // Here the count of 5 runs past the two-character source, so the terminator is copied and the
    // bytes after it keep "defgz". Unlike strncpy, nothing is zero-padded.
    g_strUtil.CopyN(g.buf, 8, "ab", 5);  // count beyond the source: source and terminator
    EXPECT_EQ(std::string(g.buf, 8), std::string("ab\0defgz", 8));  // one terminator, no more
    // A null source changes nothing; buf[0] is still the 'a' from the previous call.
    g_strUtil.CopyN(g.buf, 8, nullptr);
    EXPECT_EQ(g.buf[0], 'a');
    EXPECT_TRUE(g.Intact());
}

// ---- appending ----

TEST(StrUtilAppend, CutsToCapacity) {
    struct Case {
        uint32_t size;
        const char* start;
        const char* src;
        const char* want;
    };
    // Capacity 8 holds 7 characters: "abcde" + "0123456789" keeps "abcde01"; a full "abcdefg"
    // takes nothing; a null source or a size of 0 changes nothing.
    const Case cases[] = {
        {8, "abcde", "0123456789", "abcde01"},
        {8, "abc", "de", "abcde"},
        {8, "abcdefg", "x", "abcdefg"},
        {8, "", "0123456789", "0123456"},
        {8, "abc", nullptr, "abc"},
        {0, "abc", "x", "abc"},
    };
    for (const Case& c : cases) {
        Guarded<8> g(c.start);
        g_strUtil.Append(g.buf, c.size, c.src);
        EXPECT_STREQ(g.buf, c.want) << c.start << " + " << (c.src ? c.src : "NULL");
        EXPECT_TRUE(g.Intact(c.size));
    }
}

TEST(StrUtilAppend, UnterminatedDestinationIsLeftAlone) {
    Guarded<4> g;
    // No zero byte within the 4-byte capacity, so neither Append nor AppendChar can find an end
    // and both write nothing.
    memset(g.buf, 'a', 4);
    g_strUtil.Append(g.buf, 4, "b");
    g_strUtil.AppendChar(g.buf, 4, 'b');
    EXPECT_EQ(std::string(g.buf, 4), "aaaa");
    EXPECT_TRUE(g.Intact());
}

TEST(StrUtilAppendChar, OnlyWhileThereIsRoom) {
    Guarded<4> g("ab");
    g_strUtil.AppendChar(g.buf, 4, 'c');
    EXPECT_STREQ(g.buf, "abc");
    // "abc" already uses 3 of the 4 bytes, so 'd' is dropped. A size of 0 or a null buffer is also
    // ignored.
    g_strUtil.AppendChar(g.buf, 4, 'd');
    EXPECT_STREQ(g.buf, "abc");
    g_strUtil.AppendChar(g.buf, 0, 'd');
    g_strUtil.AppendChar(nullptr, 4, 'd');
    EXPECT_STREQ(g.buf, "abc");
    EXPECT_TRUE(g.Intact());
}

TEST(StrUtilAppendSeparator, ChoosesAndSkips) {
    struct Case {
        const char* path;
        char sep;
        const char* want;
    };
    // With separator 0 the kind already in the path is reused ('/' for "c:/games", '\\' for
    // "c:\\games"), and '\\' is the default when there is none. A path ending in either kind gets
    // nothing, even if another was asked for. An empty path stays empty.
    const Case cases[] = {
        {"c:/games", 0, "c:/games/"},
        {"c:\\games", 0, "c:\\games\\"},
        {"c:\\games\\", 0, "c:\\games\\"},
        {"c:/games/", '\\', "c:/games/"},
        {"", 0, ""},
        {"c:/games", '\\', "c:/games\\"},
        {"games", 0, "games\\"},
    };
    for (const Case& c : cases) {
        char buf[256];
        g_strUtil.Copy(buf, sizeof buf, c.path);
        g_strUtil.AppendSeparator(buf, c.sep);
        EXPECT_STREQ(buf, c.want) << c.path;
    }
    g_strUtil.AppendSeparator(nullptr, 0);
}

TEST(StrUtilAppendSeparator, FullPathGetsNothing) {
    // AppendSeparator takes no size. The 255-character path filling the 256-byte buffer gets no
    // separator, so the length stays 255.
    char buf[256];
    g_strUtil.Copy(buf, sizeof buf, k300.c_str());
    g_strUtil.AppendSeparator(buf, 0);
    EXPECT_EQ(strlen(buf), 255u);
    EXPECT_EQ(buf[254], 'x');
}

// ---- editing ----

TEST(StrUtilInsert, InsertsAndCutsToCapacity) {
    struct Case {
        uint32_t size;
        const char* start;
        const char* src;
        uint32_t pos;
        const char* want;
    };
    // pos counts characters from the start. pos equal to the length appends, pos past it does
    // nothing. Size 6 keeps 5 characters, so "abcd" with "XYZ" at 2 is "abXYZcd" cut to "abXYZ".
    // The full "abcde" takes nothing at 5.
    const Case cases[] = {
        {16, "world", "hello ", 0, "hello world"},
        {16, "helloworld", " ", 5, "hello world"},
        {16, "abc", "de", 3, "abcde"},
        {16, "abc", "x", 4, "abc"},
        {16, "abc", "", 1, "abc"},
        {16, "abc", nullptr, 1, "abc"},
        {6, "abcd", "XYZ", 2, "abXYZ"},
        {6, "abcd", "XY", 2, "abXYc"},
        {6, "abcde", "XYZ", 5, "abcde"},
        {6, "abc", "0123456789", 1, "a0123"},
    };
    for (const Case& c : cases) {
        Guarded<16> g(c.start);
        g_strUtil.Insert(g.buf, c.size, c.src, c.pos);
        EXPECT_STREQ(g.buf, c.want) << c.start << " @" << c.pos;
        EXPECT_TRUE(g.Intact(c.size));
    }
}

TEST(StrUtilDelete, RemovesWithinTheText) {
    struct Case {
        const char* start;
        uint32_t pos;
        uint32_t count;
        const char* want;
    };
    // A count past the end removes up to the end (4, 99 leaves "abcd"). A position at the end or a
    // count of 0 changes nothing.
    const Case cases[] = {
        {"abcdef", 1, 2, "adef"},
        {"abcdef", 4, 99, "abcd"},
        {"abcdef", 6, 1, "abcdef"},
        {"abcdef", 0, 0, "abcdef"},
        {"", 0, 1, ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        g_strUtil.Copy(buf, sizeof buf, c.start);
        g_strUtil.Delete(buf, c.pos, c.count);
        EXPECT_STREQ(buf, c.want) << c.start << " @" << c.pos << " n" << c.count;
    }
    g_strUtil.Delete(nullptr, 0, 1);
}

TEST(StrUtilMid, CopiesAPieceOrLeavesDestinationUntouched) {
    struct Case {
        const char* src;
        uint32_t size;
        uint32_t pos;
        uint32_t count;
        bool ok;
        const char* want;
    };
    // Mid returns false and leaves "old" when pos is at or beyond the end, count is 0, the source
    // is empty or null, or the size is 0. With size 4 the piece "bcdef" is cut to "bcd" and the
    // call still succeeds.
    const Case cases[] = {
        {"D:\\Games\\Product", 16, 0, 3, true, "D:\\"},
        {"D:", 16, 0, 3, true, "D:"},
        {"abcdef", 16, 2, 99, true, "cdef"},
        {"abcdef", 16, 6, 1, false, "old"},
        {"abcdef", 16, 2, 0, false, "old"},
        {"", 16, 0, 1, false, "old"},
        {nullptr, 16, 0, 1, false, "old"},
        {"abcdef", 4, 1, 5, true, "bcd"},
        {"abcdef", 0, 1, 5, false, "old"},
    };
    for (const Case& c : cases) {
        Guarded<16> g("old");
        EXPECT_EQ(g_strUtil.Mid(c.src, g.buf, c.size, c.pos, c.count), c.ok)
            << (c.src ? c.src : "NULL");
        EXPECT_STREQ(g.buf, c.want);
        EXPECT_TRUE(g.Intact(c.size));
    }
    EXPECT_FALSE(g_strUtil.Mid("abc", nullptr, 4, 0, 1));
}

TEST(StrUtilTrim, BlanksOnlyAtBothEnds) {
    struct Case {
        const char* start;
        const char* want;
    };
    // Only spaces are removed: "\tab \n" is kept whole because the tab and newline sit at its
    // ends.
    const Case cases[] = {
        {"  a b  ", "a b"}, {"     ", ""}, {"\tab \n", "\tab \n"}, {"ab", "ab"}, {"", ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        g_strUtil.Copy(buf, sizeof buf, c.start);
        g_strUtil.Trim(buf);
        EXPECT_STREQ(buf, c.want) << '"' << c.start << '"';
    }
    g_strUtil.Trim(nullptr);
}

TEST(StrUtilSplit, AtCharFirstOrLast) {
    struct Case {
        const char* start;
        char ch;
        bool last;
        bool ok;
        const char* s;
        const char* rest;
    };
    // The text is cut at the separator even when false is returned ("key=" keeps "key"), and rest
    // is then cleared. With last set, the last '=' is used, giving "a=b" and "c". A leading '='
    // leaves s empty and still succeeds.
    const Case cases[] = {
        {"key=value", '=', false, true, "key", "value"}, {"key=", '=', false, false, "key", ""},
        {"key", '=', false, false, "key", ""},           {"a=b=c", '=', false, true, "a", "b=c"},
        {"a=b=c", '=', true, true, "a=b", "c"},          {"=v", '=', false, true, "", "v"},
    };
    for (const Case& c : cases) {
        char s[32];
        char rest[32] = "old";
        g_strUtil.Copy(s, sizeof s, c.start);
        EXPECT_EQ(g_strUtil.SplitAtChar(s, rest, sizeof rest, c.ch, c.last), c.ok) << c.start;
        EXPECT_STREQ(s, c.s) << c.start;
        EXPECT_STREQ(rest, c.rest) << c.start;
    }
}

TEST(StrUtilSplit, BadArgumentsLeaveRestUntouched) {
    char rest[8] = "old";
    char empty[4] = "";
    EXPECT_FALSE(g_strUtil.SplitAtChar(empty, rest, sizeof rest, '=', false));
    EXPECT_FALSE(g_strUtil.SplitAtChar(nullptr, rest, sizeof rest, '=', false));
    EXPECT_STREQ(rest, "old");
    char s[8] = "abc";
    // 3 is the length of "abc", so there is nothing to split off; -1 and a null rest fail the same
    // way, and neither s nor rest changes.
    EXPECT_FALSE(g_strUtil.SplitAt(s, rest, sizeof rest, 3));
    EXPECT_FALSE(g_strUtil.SplitAt(s, rest, sizeof rest, -1));
    EXPECT_FALSE(g_strUtil.SplitAt(s, nullptr, 8, 1));
    EXPECT_STREQ(rest, "old");
    EXPECT_STREQ(s, "abc");
}

TEST(StrUtilSplit, RestIsCutToItsCapacity) {
    Guarded<4> rest;
    char s[32] = "key=a long value";
    // rest has capacity 4, so " long value" after "a" is cut to the three characters "a l".
    EXPECT_TRUE(g_strUtil.SplitAtChar(s, rest.buf, 4, '=', false));
    EXPECT_STREQ(s, "key");
    EXPECT_STREQ(rest.buf, "a l");
    EXPECT_TRUE(rest.Intact());
}

// ---- comparing and searching ----

TEST(StrUtilCompare, EmptyTextsAndCase) {
    struct Case {
        const char* a;
        const char* b;
        bool cs;
        int sign;
    };
    // An empty or null text compares below everything, even another empty text, so "" vs "" gives
    // -1. Without case, "abcd" is above "ABC" because it is longer.
    const Case cases[] = {
        {"", "", true, -1},
        {nullptr, nullptr, false, -1},
        {"", "a", true, -1},
        {"a", "", true, 1},
        {"a", nullptr, false, 1},
        {"abc", "abc", true, 0},
        {"abc", "ABC", true, 1},
        {"abc", "ABC", false, 0},
        {"Config.INI", "config.ini", false, 0},
        {"abc", "abd", false, -1},
        {"abcd", "ABC", false, 1},
        {"\xe4", "\xc4", false, 1},  // umlauts are not folded
        {"_", "A", false, -1},       // letters fold to lower case, as the Windows runtime does
        {"\xe4", "a", true, 1},      // bytes compare unsigned
    };
    for (const Case& c : cases) {
        int r = g_strUtil.Compare(c.a, c.b, c.cs);
        // Only the sign of the result is checked, not its size.
        int sign = (r > 0) - (r < 0);
        EXPECT_EQ(sign, c.sign) << (c.a ? c.a : "NULL") << " vs " << (c.b ? c.b : "NULL")
                                << " cs=" << c.cs;
    }
    // Without a third argument the comparison ignores case.
    EXPECT_EQ(g_strUtil.Compare("", ""), -1);
    EXPECT_EQ(g_strUtil.Compare("A", "a"), 0);  // without case unless asked
}

TEST(StrUtilStartsWithNoCase, PrefixWithUmlauts) {
    struct Case {
        const char* s;
        const char* prefix;
        bool want;
    };
    // Case folding here covers the umlaut pair too. An empty prefix, an empty text or a null text
    // never match.
    const Case cases[] = {
        {"Language=de", "language", true},
        {"\xd6sterreich", "\xf6st", true},
        {"ab", "abc", false},
        {"abc", "", false},
        {"", "a", false},
        {nullptr, "a", false},
        {"abc", "abd", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g_strUtil.StartsWithNoCase(c.s, c.prefix), c.want)
            << (c.s ? c.s : "NULL") << " / " << c.prefix;
    }
}

TEST(StrUtilFindChar, FirstLastAndFrom) {
    struct Case {
        const char* s;
        char ch;
        uint32_t start;
        bool last;
        int want;
    };
    // start sets where the search begins. With last set, the search runs from the end down to
    // start, so 99 on a five-character text finds nothing. The terminator itself is never found.
    const Case cases[] = {
        {"a/b/c", '/', 0, false, 1},  {"a/b/c", '/', 0, true, 3},   {"a/b/c", '/', 2, false, 3},
        {"a/b/c", '/', 4, false, -1}, {"a/b/c", '/', 99, true, -1}, {"abc", '/', 0, false, -1},
        {"abc", '\0', 0, false, -1},  {nullptr, 'a', 0, false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g_strUtil.FindCharFrom(c.s, c.ch, c.start, c.last), c.want)
            << (c.s ? c.s : "NULL") << " from " << c.start << " last=" << c.last;
    }
    EXPECT_EQ(g_strUtil.FindChar("a/b/c", '/', true), 3);
}

TEST(StrUtilFind, PositionsCaseAndUmlauts) {
    struct Case {
        const char* s;
        const char* sub;
        bool cs;
        int pos;
        int want;
    };
    // A pos of -1 searches the whole text; any other pos tests only that position: "o" at 5 fails
    // while "o" at 4 matches. Without case, the umlaut pair folds but sharp s does not match "SS".
    // An empty or null sub gives -1.
    const Case cases[] = {
        {"hello world", "world", true, -1, 6},
        {"hello world", "WORLD", true, -1, -1},
        {"hello world", "WORLD", false, -1, 6},
        {"hello world", "o", true, 5, -1},
        {"hello world", "o", true, 4, 4},
        {"hello world", "world", true, 7, -1},  // does not fit there
        {"hello world", "world", true, 99, -1},
        {"STRASSE",
         "stra\xdf"
         "e",
         false, -1, -1},  // sharp s has no upper case here
        {"\xd6l", "\xf6", false, -1, 0},
        {"\xd6l", "\xf6", true, -1, -1},
        {"ab", "abc", true, -1, -1},
        {"", "a", true, -1, -1},
        {"abc", "", true, -1, -1},
        {"abc", nullptr, true, -1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g_strUtil.Find(c.s, c.sub, c.cs, c.pos), c.want)
            << c.s << " / " << (c.sub ? c.sub : "NULL");
    }
}

TEST(StrUtilCount, OverlappingMatches) {
    struct Case {
        const char* s;
        const char* sub;
        bool cs;
        int want;
    };
    // Matches may overlap: "aaaa" holds "aa" at 0, 1 and 2, so 3. An empty text or empty sub gives
    // -1, while a sub longer than the text gives 0.
    const Case cases[] = {
        {"aaaa", "aa", true, 3}, {"abAB", "ab", false, 2}, {"abAB", "ab", true, 1},
        {"ab", "abc", true, 0},  {"", "a", true, -1},      {"a", "", true, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g_strUtil.Count(c.s, c.sub, c.cs), c.want) << c.s << " / " << c.sub;
    }
}

TEST(StrUtilReplace, FirstMatchOrGivenPosition) {
    struct Case {
        const char* start;
        const char* sub;
        const char* repl;
        bool cs;
        int pos;
        bool ok;
        const char* want;
    };
    // With pos -1 the first match is replaced; a given pos replaces strlen(sub) characters there
    // unchecked ("bc" in "abcdef"). -2 fails. A null replacement deletes the match.
    const Case cases[] = {
        {"hello world", "world", "there", true, -1, true, "hello there"},
        {"hello world", "WORLD", "you", false, -1, true, "hello you"},
        {"hello world", "WORLD", "you", true, -1, false, "hello world"},
        {"a-b-c", "-", "--", true, -1, true, "a--b-c"},
        {"abc", "b", nullptr, true, -1, true, "ac"},
        {"abcdef", "xy", "Z", true, 1, true, "aZdef"},  // given position: not checked
        {"abc", "b", "x", true, -2, false, "abc"},
        {"0123456789ab", "1", "XYZW", true, -1, true, "0XYZW234567"},  // cut to capacity
    };
    for (const Case& c : cases) {
        // Guarded<12> keeps "0123456789a", so the last case grows to "0XYZW23456789a" and is cut
        // to 11 characters.
        Guarded<12> g(c.start);
        EXPECT_EQ(g_strUtil.Replace(g.buf, 12, c.sub, c.repl, c.cs, c.pos), c.ok) << c.start;
        EXPECT_STREQ(g.buf, c.want) << c.start;
        EXPECT_TRUE(g.Intact());
    }
}

TEST(StrUtilReplaceChar, EveryOccurrence) {
    char buf[16] = "a\\b\\c";
    EXPECT_TRUE(g_strUtil.ReplaceChar(buf, '\\', '/'));
    EXPECT_STREQ(buf, "a/b/c");
    // The return tells whether any character was found, not whether one changed: a second run
    // finds no '\\' and returns false.
    EXPECT_FALSE(g_strUtil.ReplaceChar(buf, '\\', '/'));
    EXPECT_TRUE(g_strUtil.ReplaceChar(buf, '/', '/'));  // same characters: ends, changes nothing
    EXPECT_STREQ(buf, "a/b/c");
    EXPECT_FALSE(g_strUtil.ReplaceChar(buf, '\0', 'x'));  // the terminator is never replaced
    EXPECT_STREQ(buf, "a/b/c");
    EXPECT_FALSE(g_strUtil.ReplaceChar(nullptr, 'a', 'b'));
}

// ---- case and character classes ----

TEST(StrUtilCase, AsciiAndUmlautsOnly) {
    struct Case {
        unsigned char lower;
        unsigned char upper;
    };
    // Only A-Z and the three umlaut pairs have a case partner; applying the same direction twice
    // leaves a letter as it is.
    const Case pairs[] = {{'a', 'A'}, {'z', 'Z'}, {0xE4, 0xC4}, {0xF6, 0xD6}, {0xFC, 0xDC}};
    for (const Case& c : pairs) {
        EXPECT_EQ(static_cast<unsigned char>(g_strUtil.ToUpper(c.lower)), c.upper);
        EXPECT_EQ(static_cast<unsigned char>(g_strUtil.ToLower(c.upper)), c.lower);
        EXPECT_EQ(static_cast<unsigned char>(g_strUtil.ToUpper(c.upper)), c.upper);
        EXPECT_EQ(static_cast<unsigned char>(g_strUtil.ToLower(c.lower)), c.lower);
    }
    // Sharp s, accented letters, neighbours of the ASCII letter ranges, 0 and 0xFF map to
    // themselves both ways.
    const unsigned char unchanged[] = {0xDF, 0xE9, 0xC9, 0xE0, 0xF1, '1',
                                       '@',  '[',  '`',  '{',  0x00, 0xFF};
    for (unsigned char c : unchanged) {
        EXPECT_EQ(static_cast<unsigned char>(g_strUtil.ToUpper(c)), c) << int(c);
        EXPECT_EQ(static_cast<unsigned char>(g_strUtil.ToLower(c)), c) << int(c);
    }
}

TEST(StrUtilCase, WholeStrings) {
    char buf[32] =
        "Gr\xfc\xdf"
        "e aus K\xf6ln";
    // The return is the text length, 14. Sharp s stays the same in both directions.
    EXPECT_EQ(g_strUtil.ToUpperString(buf), 14);
    EXPECT_STREQ(buf,
                 "GR\xdc\xdf"
                 "E AUS K\xd6LN");
    EXPECT_EQ(g_strUtil.ToLowerString(buf), 14);
    EXPECT_STREQ(buf,
                 "gr\xfc\xdf"
                 "e aus k\xf6ln");
    EXPECT_EQ(g_strUtil.ToUpperString(nullptr), 0);
    EXPECT_EQ(g_strUtil.ToLowerString(nullptr), 0);
}

TEST(StrUtilCase, CapitalizeFirst) {
    struct Case {
        const char* start;
        bool ok;
        const char* want;
    };
    // Lower-case letters and umlauts are raised and return true; an already upper-case letter
    // returns true unchanged. '[', '\\' and ']' also return true while staying unchanged; '@',
    // '^', digits, sharp s and an empty text return false.
    const Case cases[] = {
        {"abc", true, "Abc"},
        {"Abc", true, "Abc"},
        {"\xfc"
         "ber",
         true,
         "\xdc"
         "ber"},
        {"1abc", false, "1abc"},
        {"@x", false, "@x"},
        {"[x", true, "[x"},
        {"\\x", true, "\\x"},
        {"]x", true, "]x"},
        {"^x", false, "^x"},
        {"\xdf", false, "\xdf"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        char buf[16];
        g_strUtil.Copy(buf, sizeof buf, c.start);
        EXPECT_EQ(g_strUtil.CapitalizeFirst(buf), c.ok) << c.start;
        EXPECT_STREQ(buf, c.want);
    }
    EXPECT_FALSE(g_strUtil.CapitalizeFirst(nullptr));
}

TEST(StrUtilCharClass, TextAndForeignCharacters) {
    const std::string text =
        "09AZaz.:,;!?\xc4\xd6\xdc\xe4\xf6\xfc\xdf"
        "\xe1\xe0\xe2\xe9\xe8\xea\xed\xec\xee\xf3\xf2\xf4\xfa\xf9\xfb\xf1";
    int textCount = 0;
    // All 256 byte values are checked. A byte is foreign exactly when it is not a text character,
    // except 0xA7, which is neither.
    for (int c = 0; c < 256; ++c) {
        char ch = static_cast<char>(c);
        bool isText = text.find(ch) != std::string::npos || isalnum(c);
        EXPECT_EQ(g_strUtil.IsTextChar(ch), isText) << c;
        EXPECT_EQ(g_strUtil.IsForeignChar(ch), !isText && c != 0xA7) << c;
        textCount += g_strUtil.IsTextChar(ch);
    }
    // 62 is isalnum over 0-255 in the default C locale (10 digits and 52 letters), then the 6
    // punctuation marks, the 7 German letter bytes and the 16 accented ones.
    EXPECT_EQ(textCount, 62 + 6 + 7 + 16);
}

// ---- numbers and formatting ----

TEST(StrUtilToInt, KeepsDigitsAndMinus) {
    struct Case {
        const char* s;
        int32_t want;
    };
    // Digits and minus signs are kept and the rest dropped before parsing: "1a2b-3" becomes "12-3"
    // and parsing stops at the second minus, giving 12. "--5" gives 0. Values past the int32 range
    // clamp to INT32_MAX or INT32_MIN.
    const Case cases[] = {
        {"1a2b-3", 12},
        {"-42", -42},
        {"  17 px", 17},
        {"abc", 0},
        {"", 0},
        {nullptr, 0},
        {"--5", 0},
        {"2147483647", 2147483647},
        {"99999999999999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(g_strUtil.ToInt(c.s), c.want) << (c.s ? c.s : "NULL");
    }
}

TEST(StrUtilToInt, OnlyTheFirst255CharactersCount) {
    // Characters 0 to 253 are 'x', so the first 255 end after the '1'; the '2' at 255 is ignored
    // and the result is 1.
    std::string s(254, 'x');
    s += "12";
    EXPECT_EQ(g_strUtil.ToInt(s.c_str()), 1);
}

TEST(StrUtilFormat, PrintsIntoScratch) {
    char* r = g_strUtil.Format("%s is %i", "answer", 42);
    EXPECT_STREQ(r, "answer is 42");
    // Each Format call returns the same pointer, so a result is overwritten by the next call.
    EXPECT_EQ(g_strUtil.Format("x"), r);  // one shared result buffer
}

TEST(StrUtilFormat, LongOutputIsCutAt1023) {
    const std::string big(5000, 'y');
    char* r = g_strUtil.Format("%s%s", big.c_str(), big.c_str());
    // 5000 + 5000 characters are printed, but only 1023 are kept before the terminator.
    EXPECT_EQ(strlen(r), 1023u);
    EXPECT_EQ(std::string(r), big.substr(0, 1023));
}

TEST(StrUtilFormat, ArgumentMayBeThePreviousResult) {
    char* n = g_strUtil.FormatInt64(1234567, true, false);
    // Both %s arguments point at n, the earlier formatted result, and the expected text shows each
    // still reads "1.234.567". A null format gives an empty text.
    EXPECT_STREQ(g_strUtil.Format("[%s MB] %s", n, n), "[1.234.567 MB] 1.234.567");
    EXPECT_STREQ(g_strUtil.Format(nullptr), "");
}

TEST(StrUtilFormatInt64, GroupsAndPlus) {
    struct Case {
        int64_t v;
        bool groups;
        bool plus;
        const char* want;
    };
    // Groups of three digits are split by '.'. The plus sign appears only for values above zero,
    // so 0 stays "0". INT64_MIN is formatted in full, sign included.
    const Case cases[] = {
        {1234567, true, false, "1.234.567"},
        {-1234, true, false, "-1.234"},
        {123, true, false, "123"},
        {1234, true, false, "1.234"},
        {-123, true, false, "-123"},
        {1000, true, false, "1.000"},
        {123456, true, false, "123.456"},
        {-1000000, true, false, "-1.000.000"},
        {1234567, false, false, "1234567"},
        {5, false, true, "+5"},
        {1234, true, true, "+1.234"},
        {0, true, true, "0"},
        {-5, false, true, "-5"},
        {INT64_MAX, true, true, "+9.223.372.036.854.775.807"},
        {INT64_MIN, true, false, "-9.223.372.036.854.775.808"},
        {INT64_MIN, false, false, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(g_strUtil.FormatInt64(c.v, c.groups, c.plus), c.want) << c.v;
    }
}

TEST(StrUtilFormatInt64, IntoDestination) {
    Guarded<27> g;
    // 26 characters plus the terminator exactly fill 27 bytes. Size 6 cuts "1.234.567" to "1.234",
    // and a null destination is ignored.
    g_strUtil.FormatInt64To(g.buf, 27, INT64_MIN, true, false);
    EXPECT_STREQ(g.buf, "-9.223.372.036.854.775.808");
    Guarded<6> small;
    g_strUtil.FormatInt64To(small.buf, 6, 1234567, true, false);
    EXPECT_STREQ(small.buf, "1.234");
    EXPECT_TRUE(g.Intact());
    EXPECT_TRUE(small.Intact());
    g_strUtil.FormatInt64To(nullptr, 27, 1, false, false);
}

TEST(StrUtilFormatVersion, DropsTrailingZeros) {
    struct Case {
        int32_t v;
        const char* want;
    };
    // The value is read as thousandths: 1690 is 1.690, shown as "1.69"; at least one decimal
    // stays, so 1000 is "1.0". The sign is kept, so -1500 is "-1.5".
    const Case cases[] = {
        {1690, "1.69"},  {1000, "1.0"}, {1, "0.001"},    {0, "0.0"},       {10, "0.01"},
        {1005, "1.005"}, {2500, "2.5"}, {10000, "10.0"}, {12340, "12.34"}, {-1500, "-1.5"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(g_strUtil.FormatVersion(c.v), c.want) << c.v;
    }
}

TEST(StrUtilFormatDuration, DaysHoursMinutes) {
    struct Case {
        int32_t minutes;
        bool unit;
        int32_t kind;
        const char* want;
    };
    // Below 60 minutes the result is minutes (kind 2), up to 2880 minutes (48 h) whole hours (kind
    // 1, so 119 is "1 h"), beyond that whole days (kind 0, 2881 / 1440 = 2). INT32_MAX / 1440 =
    // 1491308. Without the unit only the number is written.
    const Case cases[] = {
        {59, true, 2, "59 m"},   {60, true, 1, "1 h"},    {119, true, 1, "1 h"},
        {2880, true, 1, "48 h"}, {2881, true, 0, "2 d"},  {4320, false, 0, "3"},
        {0, true, 2, "0 m"},     {-90, true, 2, "-90 m"}, {INT32_MAX, true, 0, "1491308 d"},
    };
    for (const Case& c : cases) {
        Guarded<14> g;
        EXPECT_EQ(g_strUtil.FormatDuration(g.buf, 14, c.minutes, c.unit), c.kind) << c.minutes;
        EXPECT_STREQ(g.buf, c.want) << c.minutes;
        EXPECT_TRUE(g.Intact());
    }
    EXPECT_EQ(g_strUtil.FormatDuration(nullptr, 14, 5, true), 0);
    Guarded<3> small;
    // Capacity 3 holds "59" but not the unit, and no byte past it is written.
    g_strUtil.FormatDuration(small.buf, 3, 59, true);
    EXPECT_STREQ(small.buf, "59");
    EXPECT_TRUE(small.Intact());
}

// ---- scramblers ----

TEST(StrUtilScramble, ShiftRoundTripAndZeroByte) {
    // ShiftUp adds 18 to each byte ('A' 0x41 becomes 'S' 0x53, space 0x20 becomes 0x32) and
    // returns the count of shifted bytes; ShiftDown subtracts 18 and restores the text.
    char buf[16] = "Abc xyz";
    EXPECT_EQ(g_strUtil.ShiftUp(buf), 7);
    EXPECT_STREQ(buf, "Stu\x32\x8a\x8b\x8c");
    EXPECT_EQ(g_strUtil.ShiftDown(buf), 7);
    EXPECT_STREQ(buf, "Abc xyz");

    char up[8] =
        "ab\xee"
        "cd";  // 0xEE + 18 wraps to 0 and ends the text
    EXPECT_EQ(g_strUtil.ShiftUp(up), 2);
    EXPECT_STREQ(up, "st");
    char down[8] =
        "ab\x12"
        "cd";
    EXPECT_EQ(g_strUtil.ShiftDown(down), 2);
    EXPECT_STREQ(down, "OP");
    EXPECT_EQ(g_strUtil.ShiftUp(nullptr), 0);
}

TEST(StrUtilScramble, ByPosition) {
    // The first byte gets the text length added, each later byte one less, down to 1 for the last.
    const char* r = g_strUtil.ScrambleByPosition("abc");
    EXPECT_STREQ(r, "ddd");                                          // a+3, b+2, c+1
    // 0xFF + 2 wraps to 0x01, and 0xFF + 1 wraps to 0, which ends the result.
    EXPECT_STREQ(g_strUtil.ScrambleByPosition("\xff\xff"), "\x01");  // wraps modulo 256
    EXPECT_STREQ(g_strUtil.ScrambleByPosition(""), "");
    EXPECT_STREQ(g_strUtil.ScrambleByPosition(nullptr), "");

    // Only 1023 characters are used, so the last one kept, at index 1022, gets +1 and index 1023
    // holds the terminator.
    const std::string longText(2000, 'a');
    r = g_strUtil.ScrambleByPosition(longText.c_str());
    EXPECT_EQ(static_cast<unsigned char>(r[1022]), 'a' + 1);
    EXPECT_EQ(r[1023], '\0');
}
