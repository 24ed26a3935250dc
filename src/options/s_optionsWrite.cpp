// Writing config.ini: every key of the table in its section, then the kept unknown lines.
#define TRACE_UNIT "options/s_options"

#include <cstddef>

#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "options/s_optionKeys.h"
#include "options/s_options.h"
#include "platform/crt.h"

namespace {

const int kPathSize = 256;

// The file being written, one line per write call. Lines are composed in the string utility's
// 1024-byte scratch, so none is ever cut: the longest, personal_folder with 255 characters,
// has 272. Text mode puts CR before each LF. Write failures go unnoticed by design; the file
// is closed on every way out.
class ConfigWriter {
public:
    explicit ConfigWriter(const char* path)
        : m_file(_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_TEXT, _S_IREAD | _S_IWRITE)),
          m_section(-1)
    {
    }
    ~ConfigWriter() { Close(); }

    bool IsOpen() const { return m_file != -1; }

    void Close()
    {
        if (m_file != -1) _close(m_file);
        m_file = -1;
    }

    void Put(const char* line) { _write(m_file, line, g_strUtil.Length(line)); }

    // A blank line before every header but the first.
    void BeginSection(int section)
    {
        if (m_section >= 0) Put("\n");
        Put(g_strUtil.Format("%s\n", kSectionHeaders[section]));
        m_section = section;
    }

    int Section() const { return m_section; }

private:
    ConfigWriter(const ConfigWriter&) = delete;
    ConfigWriter& operator=(const ConfigWriter&) = delete;

    int m_file;
    int m_section;
};

void WriteBindings(ConfigWriter& out, const KeyEntry* keys)
{
    for (int i = 0; i < kKeyCount; ++i) {
        const KeyEntry& entry = keys[i];
        out.Put(g_strUtil.Format("%s=%u;%u;%u;%u\n", g_keyNames[i], entry.first.modifier,
                                 entry.first.code, entry.second.modifier, entry.second.code));
    }
}

void WriteKey(ConfigWriter& out, const Options& options, const OptionKey& key)
{
    const char* field = OptionField(options, key);
    switch (key.type) {
    case OptionType::Int:
        out.Put(g_strUtil.Format("%s=%i\n", key.name, *reinterpret_cast<const int32_t*>(field)));
        break;
    case OptionType::U16:
        out.Put(g_strUtil.Format("%s=%u\n", key.name,
                                 static_cast<unsigned>(*reinterpret_cast<const uint16_t*>(field))));
        break;
    case OptionType::Float:
        out.Put(g_strUtil.Format("%s=%0.2f\n", key.name,
                                 static_cast<double>(*reinterpret_cast<const float*>(field))));
        break;
    case OptionType::Text:
        // Bounded by the field, should a caller have filled it without a terminator.
        out.Put(g_strUtil.Format("%s=%.*s\n", key.name, key.size - 1, field));
        break;
    case OptionType::Bindings:
        WriteBindings(out, reinterpret_cast<const KeyEntry*>(field));
        break;
    }
}

}  // namespace

void Options::Save(const char* path)
{
    TRACE_BEGIN
    if (!m_loaded) return;

    char filePath[kPathSize];
    g_strUtil.Copy(filePath, sizeof filePath,
                   path != NULL ? path : g_log.MakeAppFilePath("config.ini"));
    g_log.Write(1, TRACE_UNIT, __LINE__, "saving config file to %s", filePath);

    ConfigWriter out(filePath);
    if (!out.IsOpen()) return;
    for (const OptionKey& key : kOptionKeys) {
        if (key.section != out.Section()) out.BeginSection(key.section);
        if (key.mark < 0 || m_present[key.mark]) WriteKey(out, *this, key);
    }
    out.BeginSection(kSectionUnknown);
    for (int i = 0; i < m_unknownCount && i < kMaxUnknownLines; ++i)
        out.Put(g_strUtil.Format("%.*s", kLineSize - 1, m_unknownLines[i]));
    out.Close();
    OnSaved();
    TRACE_END_SILENT()
}
