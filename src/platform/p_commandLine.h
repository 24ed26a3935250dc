// Windows command lines split into the words a started program receives, for the layer's
// process start (CreateProcessA) and shell links (their arguments). The rules are those of the
// Microsoft C runtime since 2008, which builds a Windows program's argv: a doubled quote
// inside quotes is a literal quote, so "a""b" is the one word a"b.
#pragma once

#include <string>
#include <vector>

// The words of a command-line tail (the arguments after the program word): blanks (space,
// tab) separate words outside quotes; 2n backslashes before a quote give n backslashes and the
// quote starts or ends quoting, 2n+1 give n and a literal quote; a doubled quote inside quotes
// is a literal quote and quoting goes on; other backslashes are literal. "" is an empty word.
// NULL or only blanks give no words.
std::vector<std::string> SplitArguments(const char* tail);

// A whole command line: the program word, which ends at the first blank or, when it starts
// with a quote, at the next quote (backslashes are literal there), then the words of
// SplitArguments. Always at least one word, the program word, which may be empty (NULL: "").
std::vector<std::string> SplitCommandLine(const char* line);
