// Reading config.ini: lines of key '=' value, matched against the key table wherever they stand.
#define TRACE_UNIT "options/s_options"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>

#include "common/s_file.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "dynList/s_stringList.h"
#include "memsafe/s_template_object.h"
#include "options/s_optionKeys.h"
#include "options/s_options.h"
#include "platform/ext_heldFolder.h"
#include "platform/ext_text.h"

namespace {

const int kValueSize = 256;  // a value keeps at most 255 characters
const int kPieceSize = 40;   // a key-binding piece keeps at most 39

// piece := the text before the first ';' of text (all of it when there is none), rest := the
// text after it (empty when there is none); both cut to their capacities. true when ';' occurs.
bool SplitPiece(const char* text, char* piece, uint32_t pieceSize, char* rest, uint32_t restSize) {
    int32_t pos = g_strUtil.FindChar(text, ';');
    if (pos < 0) {
        g_strUtil.Copy(piece, pieceSize, text);
        g_strUtil.Copy(rest, restSize, NULL);
        return false;
    }
    // Copy takes a count of 0 as "all", so an empty piece is made from no text.
    g_strUtil.Copy(piece, pieceSize, pos > 0 ? text : NULL, static_cast<uint32_t>(pos));
    g_strUtil.Copy(rest, restSize, text + pos + 1);
    return true;
}

// A number of a binding keeps its low 16 bits, as a u16 key does.
uint16_t ReadU16(const char* text) {
    return static_cast<uint16_t>(ReadOptionInt(text));
}

// "mod1;code1;mod2;code2": the first binding always takes the first two numbers (missing or
// empty pieces give 0); the second binding only when a ';' follows the third piece and
// something follows that ';'.
void ParseBinding(KeyEntry& entry, const char* value) {
    char first[kValueSize];
    char rest[kPieceSize];
    char second[kPieceSize];
    char remainder[kPieceSize];
    SplitPiece(value, first, sizeof first, rest, sizeof rest);
    SplitPiece(rest, second, sizeof second, remainder, sizeof remainder);
    entry.first.modifier = ReadU16(first);
    entry.first.code = ReadU16(second);

    char modifier[kPieceSize];
    char code[kPieceSize];
    if (SplitPiece(remainder, modifier, sizeof modifier, code, sizeof code) && code[0] != 0) {
        entry.second.modifier = ReadU16(modifier);
        entry.second.code = ReadU16(code);
    }
}

// The key with A-Z as a-z (NULL: empty): the names are ASCII, and other bytes never match one.
std::string Folded(const char* key) {
    std::string folded(key != NULL ? key : "");
    for (char& c : folded) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

// Every name of the file folded to lower case, with its row of kOptionKeys, or -1 - its index in
// g_keyNames for a key binding. No two names are equal without regard to case, so one lookup
// finds what a walk through the table in its order would, in constant time per line.
const std::unordered_map<std::string, int>& NameIndex() {
    static const std::unordered_map<std::string, int> index = [] {
        std::unordered_map<std::string, int> names;
        for (int row = 0; row < kOptionKeyCount; ++row) {
            if (kOptionKeys[row].type != OptionType::Bindings)
                names.emplace(Folded(kOptionKeys[row].name), row);
        }
        for (int i = 0; i < kKeyCount; ++i) names.emplace(Folded(g_keyNames[i]), -1 - i);
        return names;
    }();
    return index;
}

}  // namespace

bool Options::Load(const char* path) {
    char filePath[File::kPathSize];
    g_strUtil.Copy(filePath, sizeof filePath,
                   path != NULL ? path : g_log.MakeAppFilePath("config.ini"));
    return LoadThrough([&](StringList* lines) {
        return IsRegularOrMissing(filePath) ? lines->ReadTextFile(filePath, '#') : 0;
    });
}

bool Options::Load(const HeldFolder& folder, const char* name) {
    return LoadThrough([&](StringList* lines) {
        // ParseText counts in 32-bit signed sizes: a larger file is no options file.
        std::string bytes;
        if (!ReadFileIn(folder, name, INT32_MAX, &bytes)) return 0;
        return lines->ParseText(reinterpret_cast<const uint8_t*>(bytes.data()),
                                static_cast<int32_t>(bytes.size()), '#');
    });
}

bool Options::LoadThrough(const std::function<int32_t(StringList* lines)>& read) {
    TRACE_BEGIN
    std::memset(m_present, 0, sizeof m_present);
    m_loaded = false;
    m_unknownCount = 0;

    SafeObject<StringList> holder(new StringList(0, ""), sizeof(StringList), TRACE_UNIT, __LINE__);
    StringList* lines = holder.Ptr();
    if (lines == NULL) return false;  // reported; the file was not read, so Save must not write
    if (read(lines) == 0) {
        // Nothing to read: the fields keep their values and Save writes them.
        m_loaded = true;
        return false;
    }
    // The file holds UTF-8; an older one, written in Windows-1252, holds bytes that are no UTF-8
    // and is read as it stands.
    bool utf8 = true;
    std::string text;
    for (StringList::Node* node = lines->GetFirst(); utf8 && node != NULL; node = node->GetNext())
        utf8 = ProgramTextFromUtf8(node->GetData()->text, std::string::npos, &text);
    for (StringList::Node* node = lines->GetFirst(); node != NULL; node = node->GetNext()) {
        const char* line = node->GetData()->text;
        if (utf8) ProgramTextFromUtf8(line, StringEntry::kTextSize - 1, &text);
        ParseLine(utf8 ? text.c_str() : line);
    }

    OnLoaded();
    if (dx_vertexbuffer_size < 1) dx_vertexbuffer_size = 1;
    m_loaded = true;
    return true;
    TRACE_END(false)
}

// Splits at the first '='; lines without one or with nothing after it are skipped.
void Options::ParseLine(const char* line) {
    char key[StringEntry::kTextSize];
    char value[StringEntry::kTextSize];
    g_strUtil.Copy(key, sizeof key, line);
    if (g_strUtil.SplitAtChar(key, value, sizeof value, '=', false)) ParseEntry(key, value);
}

void Options::ParseEntry(const char* key, const char* value) {
    TRACE_BEGIN
    char text[kValueSize];
    CopyWhole(text, sizeof text, value);
    const auto found = NameIndex().find(Folded(key));
    if (found == NameIndex().end()) {
        KeepUnknownLine(key, value != NULL ? value : "");  // cut as the file holds it
    } else if (found->second < 0) {
        ParseBinding(m_keys[-1 - found->second], text);
    } else {
        const OptionKey& option = kOptionKeys[found->second];
        StoreOption(*this, option, text);
        if (option.mark >= 0) m_present[option.mark] = true;
    }
    TRACE_END_SILENT()
}

// Keeps "key=value\n" in the next slot, in UTF-8 as the file holds it, so that a line in any
// script keeps as many characters as the file gave it; once 99 are kept, the hundredth slot takes
// each further line and is never written out. The value is cut after the last whole character
// that lets the line fit with its line feed; a key too long to leave room for '=' and one value
// character is not kept, since the cut line would read back as a different line.
void Options::KeepUnknownLine(const char* key, const char* value) {
    const size_t room = kLineSize - 2;  // for "key=value", leaving one for the LF and the NUL
    const std::string fileKey = Utf8FromProgramText(key);
    if (fileKey.size() + 2 > room) return;
    std::string line = fileKey + "=" + Utf8FromProgramText(value);
    size_t cut = std::min(line.size(), room);
    while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    line += '\n';

    int32_t slot = m_unknownCount;
    if (slot < 0 || slot > kMaxUnknownLines) slot = kMaxUnknownLines;  // only if set from outside
    g_strUtil.Copy(m_unknownLines[slot], kLineSize, line.c_str());
    if (slot < kMaxUnknownLines) m_unknownCount = slot + 1;
}
