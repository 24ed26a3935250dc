/*
 * Implements the string list's own methods. Add stores each text under a fresh id through the
 * template's Add, and Contains and FindPrefix walk the nodes from the head. ParseText cuts a byte
 * buffer into lines and passes each one to Add. ReadTextFile loads a whole file into a tracked
 * buffer, hands it to ParseText and then frees the buffer.
 */
#include "dynList/s_stringList.h"

#include <cstdint>

#include "common/s_file.h"
#include "memsafe/s_tracked.h"

#define TRACE_UNIT "dynList/s_stringList"

namespace {

const int32_t kLineLimit = 1024;  // a line is ended after this many characters

}  // namespace

StringList::StringList(int32_t notFoundLevel, const char* name)
    : PtrList<StringEntry>(notFoundLevel, name) {}

StringList::~StringList() {}

int64_t StringList::GetKey(const StringEntry* entry) const {
    return entry->id;
}

void StringList::Add(const char* text) {
    TRACE_BEGIN
    StringEntry entry;
    // A new id per call means PtrList::Add never meets an equal key and always appends, so
    // duplicate texts are kept as separate entries.
    entry.id = NextId();
    g_strUtil.Copy(entry.text, StringEntry::kTextSize, text);
    PtrList<StringEntry>::Add(&entry);
    TRACE_END()
}

bool StringList::Contains(const char* text, bool caseSensitive) {
    TRACE_BEGIN
    for (Node* node = GetFirst(); node != nullptr; node = node->GetNext()) {
        if (g_strUtil.Compare(text, node->GetData()->text, caseSensitive) == 0) return true;
    }
    return false;
    TRACE_END(false)
}

const char* StringList::FindPrefix(const char* prefix) {
    TRACE_BEGIN
    for (Node* node = GetFirst(); node != nullptr; node = node->GetNext()) {
        if (g_strUtil.StartsWithNoCase(node->GetData()->text, prefix)) return node->GetData()->text;
    }
    return nullptr;
    TRACE_END(nullptr)
}

int32_t StringList::ParseText(const uint8_t* buffer, int32_t size, char comment) {
    TRACE_BEGIN
    char line[kLineLimit + 1];
    int32_t length = 0;
    // Adds the gathered line unless it is a comment, and starts the next one.
    auto endLine = [&]() {
        line[length] = '\0';
        if (comment == 0 || line[0] != comment) Add(line);
        length = 0;
    };
    for (int32_t i = 0; buffer != nullptr && i < size; ++i) {
        char ch = static_cast<char>(buffer[i]);
        // An LF directly after a CR is skipped, so "a\r\nb" gives two lines, not three.
        if (ch == '\n' && i > 0 && buffer[i - 1] == '\r') continue;
        if (ch == '\r' || ch == '\n') {
            endLine();
            continue;
        }
        line[length++] = ch;
        // The line buffer holds kLineLimit + 1 bytes, so the terminator written by endLine at
        // position 1024 still fits.
        if (length == kLineLimit) endLine();
    }
    // A last line without a line break is still added, but a final break adds no empty line after
    // it.
    if (length > 0) endLine();
    return static_cast<int32_t>(GetCount());
    TRACE_END(0)
}

int32_t StringList::ReadTextFile(const char* path, char comment) {
    TRACE_BEGIN
    g_log.Write(2, TRACE_UNIT, __LINE__, "reading strings from text file: %s", path);
    uint32_t size = 0;
    // ParseText counts in 32-bit signed sizes; a larger file is not a text file we can take.
    if (!g_file.GetSize(path, &size) || size == 0 || size > INT32_MAX) return 0;
    uint8_t* bytes = nullptr;
    if (!g_file.ReadAlloc(path, 0, &bytes, size)) return 0;
    int32_t count = ParseText(bytes, static_cast<int32_t>(size), comment);
    // The buffer from ReadAlloc is freed only after ParseText, because the lines are read straight
    // from it.
    DeleteTrackedArray(bytes, TRACE_UNIT, __LINE__);
    return count;
    TRACE_END(0)
}
