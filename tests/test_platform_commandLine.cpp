// The one command-line splitter of the platform layer, used for started programs and for the
// arguments of shell links.
#include "platform/p_commandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

typedef std::vector<std::string> Words;

TEST(PlatformCommandLine, SplitsAsTheMicrosoftRuntimeBuildsArgv) {
    struct Case {
        const char* tail;
        Words words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"a b", {"a", "b"}},
        {"  spaced\t out  ", {"spaced", "out"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"a\"\"b\" c", {"a\"b", "c"}},  // "" inside quotes is a quote, and quoting goes on
        {"\"a\"\"b c\"", {"a\"b c"}},
        {"\"\"", {""}},  // an empty word
        {"\"\" x", {"", "x"}},
        {"\"a b", {"a b"}},            // an unclosed quote runs to the end
        {"a\\\\b\\c", {"a\\\\b\\c"}},  // backslashes before no quote stay
        {"a\\", {"a\\"}},
        {"\\\"a", {"\"a"}},          // \" is a quote
        {"\\\\\"a b\"", {"\\a b"}},  // \\" is a backslash, then quoting
        {"\\\\\\\"a", {"\\\"a"}},    // \\\" is a backslash and a quote
        {"\"C:\\dir\\\\\" x", {"C:\\dir\\", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(c.words, SplitArguments(c.tail));
        // After a program word the same words follow it.
        Words whole = {"prog"};
        whole.insert(whole.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(whole, SplitCommandLine((std::string("prog ") + c.tail).c_str()));
    }
    EXPECT_EQ(Words(), SplitArguments(nullptr));

    // The program word: up to the first blank, or quoted up to the next quote, with backslashes
    // kept as they are.
    const Case programs[] = {
        {"", {""}},
        {"C:\\game\\bin\\x.exe -a", {"C:\\game\\bin\\x.exe", "-a"}},
        {"\"C:\\Program Files\\x.exe\" -a", {"C:\\Program Files\\x.exe", "-a"}},
        {"\"C:\\dir\\\"x", {"C:\\dir\\", "x"}},
        {"\"unclosed program", {"unclosed program"}},
        {"\"\" a", {"", "a"}},
    };
    for (const Case& c : programs) {
        SCOPED_TRACE(c.tail);
        EXPECT_EQ(c.words, SplitCommandLine(c.tail));
    }
    EXPECT_EQ(Words({""}), SplitCommandLine(nullptr));
}

}  // namespace
