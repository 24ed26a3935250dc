// The string list: a list of texts of up to 1023 characters, each with a unique 64-bit id,
// with text lookups and loaders that split plain text or a text file into lines.
#pragma once

#include <cstdint>

#include "dynList/s_template_ptrList.h"

struct StringEntry {
    static const int kTextSize = 1024;  // at most 1023 characters and the terminator

    int64_t id;  // the key
    char text[kTextSize];
};

class StringList : public PtrList<StringEntry> {
public:
    // Empty list; see PtrList for notFoundLevel and name.
    StringList(int32_t notFoundLevel, const char* name);
    ~StringList() override;

    // The entry's id.
    int64_t GetKey(const StringEntry* entry) const override;

    // Appends text (NULL: an empty text; longer texts keep their first 1023 characters) with
    // a fresh id.
    void Add(const char* text);

    // true when some entry equals text (StrUtil::Compare); an empty text never matches.
    bool Contains(const char* text, bool caseSensitive);

    // Text of the first entry that starts with prefix, compared without case (umlauts
    // folded); NULL when none does or prefix is empty. Valid until the entry changes.
    const char* FindPrefix(const char* prefix);

    // Adds the lines of buffer: CR, LF and CR LF each end a line, and a line that reaches 1024
    // characters ends there (only its first 1023 are kept). Lines starting with comment
    // (0: none) are left out; empty lines are kept; nothing is trimmed. size <= 0 or a NULL
    // buffer adds nothing. Returns the count afterwards.
    int32_t ParseText(const uint8_t* buffer, int32_t size, char comment);

    // Adds the lines of the file at path as ParseText does. Returns the count afterwards, or
    // 0 with nothing added when the file is missing, empty or cannot be read.
    int32_t ReadTextFile(const char* path, char comment);
    int32_t ReadPackedFile(const char* path, uint32_t encodedCrc,
                           bool showError);  // s_stringListPacked.cpp
};
