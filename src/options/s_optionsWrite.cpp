// Writing config.ini: every key of the table in its section, then the kept unknown lines.
#define TRACE_UNIT "options/s_options"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <random>
#include <string>

#include "common/s_file.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "options/s_optionKeys.h"
#include "options/s_options.h"
#include "platform/crt.h"
#include "platform/ext_fileMode.h"
#include "platform/ext_text.h"
#include "platform/win32.h"

namespace {

const int kTempSize = File::kPathSize + 32;  // the path, a process id, a random number, ".tmp"
const int kTempAttempts = 16;

// Creates the new file beside path under a name of its own: the process id alone repeats (every
// run in a container has the same one, and a killed run leaves its file behind), so each attempt
// adds a random number, and a name that is taken makes the next attempt draw another. Its
// descriptor, or -1.
int CreateTemporary(const char* path, char* temp) {
    std::random_device random;
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        g_strUtil.Copy(temp, kTempSize, path);
        g_strUtil.Append(temp, kTempSize,
                         g_strUtil.Format(".%i.%08x.tmp", _getpid(), unsigned(random())));
        const int fd = _open(temp, _O_WRONLY | _O_CREAT | _O_EXCL | _O_TEXT, _S_IREAD | _S_IWRITE);
        if (fd != -1 || errno != EEXIST) return fd;
    }
    return -1;
}

// The new file, one line per write call, written beside the old one under a name of its own and
// put in its place only once every line, the old file's owner, group and mode, the flush and the
// close succeeded; otherwise it is removed and the old file stays whole. Lines are composed in
// the string utility's 1024-byte scratch, so none is ever cut: the longest, personal_folder with
// 255 characters of at most 3 bytes of UTF-8 each, has 782. Text mode puts CR before each LF.
class ConfigWriter {
public:
    explicit ConfigWriter(const char* path)
        : m_path(path), m_file(-1), m_failed(false), m_section(-1) {
        m_temp[0] = '\0';
        if (Options::IsRegularOrMissing(path)) m_file = CreateTemporary(path, m_temp);
    }
    ~ConfigWriter() {
        if (m_file == -1) return;
        _close(m_file);
        _unlink(m_temp);
    }

    bool IsOpen() const { return m_file != -1; }

    // Gives the new file the old one's owner, group and mode, flushes, closes and renames it over
    // the old one (which a read-only old file refuses); false (temporary file removed) when any
    // write or one of these steps failed.
    bool Commit() {
        const bool written =
            !m_failed && SetReplacementMode(m_file, m_path) && _commit(m_file) == 0;
        const bool closed = _close(m_file) == 0;
        m_file = -1;
        if (written && closed && Options::IsRegularOrMissing(m_path) &&
            MoveFileExA(m_temp, m_path, MOVEFILE_REPLACE_EXISTING))
            return true;
        _unlink(m_temp);
        return false;
    }

    void Put(const char* line) {
        const int length = g_strUtil.Length(line);
        if (!m_failed && _write(m_file, line, static_cast<unsigned>(length)) != length)
            m_failed = true;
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
    char m_temp[kTempSize];
    int m_file;
    bool m_failed;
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
    TRACE_BEGIN
    if (!m_loaded) return false;

    char filePath[File::kPathSize];
    g_strUtil.Copy(filePath, sizeof filePath,
                   path != NULL ? path : g_log.MakeAppFilePath("config.ini"));
    g_log.Write(1, TRACE_UNIT, __LINE__, "saving config file to %s", filePath);

    ConfigWriter out(filePath);
    if (!out.IsOpen()) return false;
    for (const OptionKey& key : kOptionKeys) {
        if (key.section != out.Section()) out.BeginSection(key.section);
        if (key.mark < 0 || m_present[key.mark]) WriteKey(out, *this, key);
    }
    out.BeginSection(kSectionUnknown);
    for (int i = 0; i < m_unknownCount && i < kMaxUnknownLines; ++i)
        out.Put(g_strUtil.Format("%.*s", kLineSize - 1, m_unknownLines[i]));  // UTF-8 already
    if (!out.Commit()) return false;
    OnSaved();
    return true;
    TRACE_END_SILENT(false)
}
