/*
 * Splits a command line into words: SplitCommandLine takes the program word by its own rule, then
 * hands the rest to SplitArguments, which skips blanks and lets ReadWord build each word.
 */
#include "platform/p_commandLine.h"

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Reads one argument word starting at p (not a blank) into word; returns the position after it.
const char* ReadWord(const char* p, std::string* word) {
    // quoted lasts across the whole word, so a"b c"d stays one word; a blank ends a word only
    // while quoted is false.
    bool quoted = false;
    for (;;) {
        size_t backslashes = 0;
        while (*p == '\\') ++backslashes, ++p;
        if (*p == '"') {
            word->append(backslashes / 2, '\\');
            // Example: three backslashes then a quote give one backslash and a literal quote; two
            // give one backslash and toggle quoting.
            if (backslashes % 2 == 1) {
                word->push_back('"');
            } else if (quoted && p[1] == '"') {
                word->push_back('"');
                ++p;
            } else {
                quoted = !quoted;
            }
            ++p;
            continue;
        }
        word->append(backslashes, '\\');
        if (*p == 0 || (!quoted && IsBlank(*p))) return p;
        word->push_back(*p++);
    }
}

}  // namespace

std::vector<std::string> SplitArguments(const char* tail) {
    std::vector<std::string> words;
    if (tail == nullptr) return words;
    for (const char* p = tail;;) {
        while (IsBlank(*p)) ++p;
        if (*p == 0) return words;
        // The word is added before it is read, so "" yields one empty word rather than none.
        words.emplace_back();
        p = ReadWord(p, &words.back());
    }
}

std::vector<std::string> SplitCommandLine(const char* line) {
    std::string program;
    const char* p = line != nullptr ? line : "";
    if (*p == '"') {
        for (++p; *p != 0 && *p != '"'; ++p) program += *p;
        if (*p == '"') ++p;
    } else {
        for (; *p != 0 && !IsBlank(*p); ++p) program += *p;
    }
    // No blank is needed after the closing quote: "a"b gives the program a and the word b.
    std::vector<std::string> words = SplitArguments(p);
    words.insert(words.begin(), program);
    return words;
}
