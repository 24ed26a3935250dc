// The key table of config.ini, shared by the options' constructor, reader and writer (internal
// to options/s_options). Its order is the order in which keys are matched and written.
#pragma once

#include <cstdint>

class Options;

enum class OptionType : uint8_t { Int, U16, Float, Text, Bindings };

enum OptionSection : uint8_t {
    kSectionVideo,
    kSectionAudio,
    kSectionInput,
    kSectionKeys,
    kSectionIngame,
    kSectionComm,
    kSectionMisc,
    kSectionDebug,
    kSectionUnknown,  // the kept unknown lines, after every key
    kSectionCount
};

// One key of the file. The Bindings row stands for the 67 names of g_keyNames.
struct OptionKey {
    const char* name;  // as written
    OptionType type;
    OptionSection section;
    int8_t mark;               // index of Options::m_present, or -1
    uint16_t offset;           // of the field within Options
    uint16_t size;             // of the field in bytes: a text's capacity
    const char* defaultValue;  // as a file value; NULL: empty, or set by the constructor
};

constexpr int kOptionKeyCount = 109;  // 108 keys and the Bindings row
extern const OptionKey kOptionKeys[kOptionKeyCount];

// "[VIDEO]" ... "[UNKNOWN]", by OptionSection.
extern const char* const kSectionHeaders[kSectionCount];

// A number read as atoi reads it (blanks, one sign, digits up to the first other character;
// none gives 0), clamped to 32 bits where atoi would overflow. NULL gives 0.
int32_t ReadOptionInt(const char* text);

// Stores value (NULL: empty) into the field of key by its type (Bindings: nothing): int as
// ReadOptionInt, u16 its low 16 bits, float as atof (beyond the float range: an infinity),
// text cut to the field's capacity.
void StoreOption(Options& options, const OptionKey& key, const char* value);

// Copies text (NULL: "") into dst of size bytes, cut after the last whole character that fits:
// a character without a Windows-1252 form is never split.
void CopyWhole(char* dst, uint32_t size, const char* text);

// Pointer to the field of key inside options.
inline const char* OptionField(const Options& options, const OptionKey& key) {
    return reinterpret_cast<const char*>(&options) + key.offset;
}
