// The program's text (Windows-1252, with every other character as the layer's escape,
// platform/p_codec.h) for what works in UTF-8: the toolkit (wxWidgets), config.ini and the log,
// so that names in any script show, are stored and come back as the characters they are; and
// the home folder that a typed "~" stands for.
#pragma once

#include <cstddef>
#include <string>

// The program's text as UTF-8, escapes as their characters; NULL gives "".
std::string Utf8FromProgramText(const char* text);

// UTF-8 as the program's text into *text, whole characters only while they fit in limit bytes.
// false (*text untouched) for NULL or invalid UTF-8.
bool ProgramTextFromUtf8(const char* utf8, size_t limit, std::string* text);

// The length of text's first characters that fit in limit bytes, whole ones only: an escape is
// never split. NULL gives 0.
size_t WholeCharactersIn(const char* text, size_t limit);

// The user's home folder as the program's text, whatever the locale; "" when there is none
// (platform/native.h, HomeFolder) or it is no valid UTF-8.
std::string HomeFolderText();
// The same for showing where HomeFolderText gives none: '?' for each byte that is no UTF-8;
// "" when there is no home folder.
std::string HomeFolderShown();
