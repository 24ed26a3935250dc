// Writing config.ini: every key of the table in its section, then the kept unknown lines.
#define TRACE_UNIT "options/s_options"

#include <cstring>
#include <string>

#include "common/s_file.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "options/s_optionKeys.h"
#include "options/s_options.h"
#include "platform/ext_fileReplace.h"
#include "platform/ext_text.h"

namespace {

// What a replacement could not keep of the old file, as the log says it.
const struct {
    unsigned bit;
    const char* text;
} kShortfalls[] = {
    {kReplacementOwnGroup, "keeps the user's group without group rights: its group cannot be set"},
    {kReplacementOwnerOnly, "is the owner's alone: its ACL cannot be set"},
    {kReplacementNoAttributes, "lacks extended attributes that cannot be set"},
};

// The new file, composed line by line and put in the old one's place whole (ReplaceFileWhole):
// only once every line is there, and with what guarded the old file; otherwise the old file
// stays whole. Lines are composed in the string utility's 1024-byte scratch, so none is ever cut:
// the longest, personal_folder with 255 characters of at most 3 bytes of UTF-8 each, has 782.
// Each LF is written as CR LF.
class ConfigWriter {
public:
    explicit ConfigWriter(const char* path) : m_path(path), m_section(-1) {}

    bool Commit(const std::function<bool(const std::string&, unsigned*)>& replace) {
        unsigned shortfall = kReplacementWhole;
        if (!replace(m_text, &shortfall)) return false;
        for (const auto& entry : kShortfalls)
            if (shortfall & entry.bit)
                g_log.Write(1, TRACE_UNIT, __LINE__, "config file %s %s", m_path, entry.text);
        return true;
    }

    void Put(const char* line) {
        for (const char* c = line; *c != '\0'; ++c) {
            if (*c == '\n') m_text += '\r';
            m_text += *c;
        }
    }

    // A blank line before every header but the first.
    void BeginSection(int section) {
        if (m_section >= 0) Put("\n");
        Put(g_strUtil.Format("%s\n", kSectionHeaders[section]));
        m_section = section;
    }

    int Section() const { return m_section; }

private:
    ConfigWriter(const ConfigWriter&) = delete;
    ConfigWriter& operator=(const ConfigWriter&) = delete;

    const char* m_path;
    std::string m_text;
    int m_section;
};

// The program's text as the file holds it: UTF-8, which ASCII is unchanged in.
std::string FileText(const std::string& text) {
    return Utf8FromProgramText(text.c_str());
}

void WriteBindings(ConfigWriter& out, const KeyEntry* keys) {
    for (int i = 0; i < kKeyCount; ++i) {
        const KeyEntry& entry = keys[i];
        out.Put(g_strUtil.Format("%s=%u;%u;%u;%u\n", g_keyNames[i], entry.first.modifier,
                                 entry.first.code, entry.second.modifier, entry.second.code));
    }
}

void WriteKey(ConfigWriter& out, const Options& options, const OptionKey& key) {
    const char* field = OptionField(options, key);
    switch (key.type) {
        case OptionType::Int:
            out.Put(
                g_strUtil.Format("%s=%i\n", key.name, *reinterpret_cast<const int32_t*>(field)));
            break;
        case OptionType::U16:
            out.Put(
                g_strUtil.Format("%s=%u\n", key.name,
                                 static_cast<unsigned>(*reinterpret_cast<const uint16_t*>(field))));
            break;
        case OptionType::Float:
            out.Put(g_strUtil.Format("%s=%0.2f\n", key.name,
                                     static_cast<double>(*reinterpret_cast<const float*>(field))));
            break;
        case OptionType::Text:
            // Bounded by the field, should a caller have filled it without a terminator.
            out.Put(g_strUtil.Format(
                "%s=%s\n", key.name,
                FileText(std::string(field, strnlen(field, key.size - 1))).c_str()));
            break;
        case OptionType::Bindings:
            WriteBindings(out, reinterpret_cast<const KeyEntry*>(field));
            break;
    }
}

}  // namespace

bool Options::Save(const char* path) {
    char filePath[File::kPathSize];
    g_strUtil.Copy(filePath, sizeof filePath,
                   path != NULL ? path : g_log.MakeAppFilePath("config.ini"));
    return SaveThrough(filePath, [&](const std::string& text, unsigned* shortfall) {
        return ReplaceFileWhole(filePath, text.data(), text.size(), shortfall);
    });
}

bool Options::Save(const HeldFolder& folder, const char* name, const char* shownPath) {
    return SaveThrough(shownPath, [&](const std::string& text, unsigned* shortfall) {
        return ReplaceFileWholeIn(folder, name, text.data(), text.size(), shortfall);
    });
}

bool Options::SaveThrough(
    const char* shownPath,
    const std::function<bool(const std::string& text, unsigned* shortfall)>& replace) {
    TRACE_BEGIN
    if (!m_loaded) return false;
    g_log.Write(1, TRACE_UNIT, __LINE__, "saving config file to %s", shownPath);

    ConfigWriter out(shownPath);
    for (const OptionKey& key : kOptionKeys) {
        if (key.section != out.Section()) out.BeginSection(key.section);
        if (key.mark < 0 || m_present[key.mark]) WriteKey(out, *this, key);
    }
    out.BeginSection(kSectionUnknown);
    for (int i = 0; i < m_unknownCount && i < kMaxUnknownLines; ++i)
        out.Put(g_strUtil.Format("%.*s", kLineSize - 1, m_unknownLines[i]));  // UTF-8 already
    if (!out.Commit(replace)) return false;
    OnSaved();
    return true;
    TRACE_END_SILENT(false)
}
