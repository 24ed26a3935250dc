/*
 * Reads a "key = value" manifest and its per-language terms files into a SetupManifest, walks the
 * client folder into a name-sorted tree, and serializes both into one byte vector. The vector
 * holds the header strings and words, the folder names and the file count, then for each file its
 * name, entry words and packed bytes. ManifestReader takes every known key out of a map, so
 * anything left over is reported as unknown. BuildSetupArchive gives each file to a per-worker
 * FilePacker through RunInOrder and appends the results in name order through PutEntry.
 * WriteSetupArchive then computes the CRC-32 and writes the archive and a generated header through
 * temporary files that are renamed into place.
 */
#include "tools/setupArchiveBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "memsafe/s_tracked.h"
#include "packer/s_packerCore.h"
#include "platform/crt.h"
#include "platform/native.h"
#include "platform/ext_fileRead.h"
#include "system/s_crc32.h"
#include "common/s_orderedJobs.h"

#define TRACE_UNIT "tools/setupArchiveBuilder"

namespace fs = std::filesystem;

namespace {

// Keeping every size at most 0x7FFFFFFF also makes the uint32_t cast of a file's size in
// FilePacker::Pack lossless.
const uint64_t kMaxFileSize = 0x7FFFFFFFu;     // files of 2 GiB and more are refused
// Compared against a running 64-bit total, so an oversized archive is noticed without overflow and
// refused only after every file has been counted.
const uint64_t kMaxArchiveSize = 0xFFFFFFFFu;  // offsets and the resource size are 32-bit
// The index of a prefix here is the language index into SetupManifest::shortcuts and terms, and it
// starts keys such as "english_link_0"; 8 bytes fit "english" with its NUL.
const char kLanguageKeys[SetupFile::kLanguageCount][8] = {"english", "german"};
// Key i fills SetupManifest::words[i], so this order must follow the header word order the format
// defines.
const char* const kWordKeys[SetupFile::kHeaderWordCount] = {
    "beta", "test", "write_registry", "version", "build", "update", "reserved"};
// Key i fills SetupManifest::general[i], which is entry i + 1 of the reader's string list; the
// title is entry 0.
const char* const kGeneralKeys[SetupFile::kGeneralStringCount] = {
    "install_folder", "product_name", "start_menu_group", "desktop_link", "desktop_target"};

// Stores the message and returns false, so callers can end with "return Fail(...)".
bool Fail(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// Strips only spaces and tabs, for example "  a b\t" gives "a b"; an all-blank text gives "".
std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// Binary mode keeps CR bytes for SplitLines to drop; *error names the path when opening or reading
// fails.
bool ReadWholeFile(const fs::path& path, std::string* text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, "cannot read '" + path.string() + "'");
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return Fail(error, "cannot read '" + path.string() + "'");
    *text = buffer.str();
    if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);  // a UTF-8 byte order mark
    return true;
}

// Lines split at LF or CR LF; a line end at the very end starts no further line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// *out := the Windows-1252 form of a UTF-8 header text that the reader keeps whole.
bool ToHeaderText(const std::string& utf8, const std::string& where, std::string* out,
                  std::string* error) {
    if (!Native::ToWin1252(utf8, out))
        return Fail(error, where + ": text has no Windows-1252 form");
    if (out->size() > SetupFile::kMaxStringLength)
        return Fail(error, where + ": text longer than " +
                               std::to_string(SetupFile::kMaxStringLength) + " characters");
    return true;
}

// A folder, file, link or link-target name that would not stay inside the folder it is joined
// to, or could not be written there, is refused with the entry it came from.
bool CheckName(const std::string& name, const std::string& entry, std::string* error,
               SetupFile::NameKind kind = SetupFile::NameKind::kEntry) {
    if (const char* fault = SetupFile::NameFault(name.c_str(), kind))
        return Fail(error, entry + ": the name " + fault);
    return true;
}

// Accepts plain decimal or "0x"/"0X" hexadecimal, with no sign or blanks. At most 10 digits keeps
// stoull from overflowing before the 32-bit range check: "4294967296" passes the digit check but
// is refused by the range test. Hex with more than 10 digits is refused even with leading zeros,
// and "0x" alone fails the decimal character check.
bool ParseWord(const std::string& text, uint32_t* value) {
    if (text.empty()) return false;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const char* allowed = hex ? "0123456789abcdefABCDEF" : "0123456789";
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of(allowed) != std::string::npos)
        return false;
    const unsigned long long parsed = std::stoull(digits, nullptr, hex ? 16 : 10);
    if (parsed > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

// The manifest's "key = value" lines by key; every key once.
bool ParseManifestLines(const std::string& text, const std::string& path,
                        std::map<std::string, std::pair<std::string, std::string>>* entries,
                        std::string* error) {
    const std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string where = path + ":" + std::to_string(i + 1);
        const std::string line = Trim(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return Fail(error, where + ": expected \"key = value\"");
        const std::string key = Trim(line.substr(0, equals));
        if (entries->count(key) != 0) return Fail(error, where + ": key '" + key + "' given twice");
        (*entries)[key] = {Trim(line.substr(equals + 1)), where};
    }
    return true;
}

// Fills the manifest by taking each known key out of m_entries; whatever remains once Read has
// taken every known key is an unknown key. The manifest and error pointers are not owned.
class ManifestReader {
public:
    ManifestReader(const std::string& path, SetupManifest* manifest, std::string* error)
        : m_path(path),
          m_folder(fs::path(path).parent_path()),
          m_manifest(manifest),
          m_error(error) {}

    // The order of the Take calls decides which missing key is reported first; on false the
    // manifest may already be partly filled.
    bool Read() {
        std::string text;
        if (!ReadWholeFile(m_path, &text, m_error)) return false;
        m_manifest->inputs.push_back(m_path);
        if (!ParseManifestLines(text, m_path, &m_entries, m_error)) return false;

        std::string client;
        if (!Take("client", &client)) return false;
        // Relative client paths are joined to the manifest's own folder; an absolute one replaces
        // it, as std::filesystem's operator/ does.
        m_manifest->clientFolder = (m_folder / client).string();
        if (!TakeText("title", &m_manifest->title)) return false;
        for (uint32_t i = 0; i < SetupFile::kHeaderWordCount; ++i) {
            if (!TakeWord(kWordKeys[i], &m_manifest->words[i])) return false;
        }
        for (uint32_t i = 0; i < SetupFile::kGeneralStringCount; ++i) {
            const uint32_t index = i + 1;  // the title comes first in the reader's list
            // The desktop link is checked as a link name and its target as an entry name; the
            // other general strings only have to convert and fit.
            const bool taken =
                index == SetupFile::kDesktopLink
                    ? TakeName(kGeneralKeys[i], &m_manifest->general[i], SetupFile::NameKind::kLink)
                : index == SetupFile::kDesktopTarget
                    ? TakeName(kGeneralKeys[i], &m_manifest->general[i],
                               SetupFile::NameKind::kEntry)
                    : TakeText(kGeneralKeys[i], &m_manifest->general[i]);
            if (!taken) return false;
        }
        for (uint32_t lang = 0; lang < SetupFile::kLanguageCount; ++lang) {
            if (!TakeLanguage(lang)) return false;
        }
        // std::map keeps keys sorted, so the alphabetically first leftover key is the one
        // reported.
        if (!m_entries.empty()) {
            const auto& unknown = *m_entries.begin();
            return Fail(m_error, unknown.second.second + ": unknown key '" + unknown.first + "'");
        }
        return true;
    }

private:
    // Removes the key's entry and hands out its value.
    bool Take(const std::string& key, std::string* value, std::string* where = nullptr) {
        auto found = m_entries.find(key);
        if (found == m_entries.end())
            return Fail(m_error, m_path + ": key '" + key + "' is missing");
        *value = found->second.first;
        if (where != nullptr) *where = found->second.second;
        m_entries.erase(found);
        return true;
    }

    bool TakeText(const std::string& key, std::string* text) {
        std::string value, where;
        return Take(key, &value, &where) && ToHeaderText(value, where, text, m_error);
    }

    // A text that names a link or a link's target, which must obey the name rule.
    bool TakeName(const std::string& key, std::string* text, SetupFile::NameKind kind) {
        std::string value, where;
        return Take(key, &value, &where) && ToHeaderText(value, where, text, m_error) &&
               CheckName(*text, where + ": " + key + " '" + value + "'", m_error, kind);
    }

    bool TakeWord(const std::string& key, uint32_t* word) {
        std::string value, where;
        if (!Take(key, &value, &where)) return false;
        if (!ParseWord(value, word))
            return Fail(m_error, where + ": '" + value + "' is no 32-bit number");
        return true;
    }

    // Shortcut strings alternate link and target: pair 1 sends english_link_1 to slot 2 and
    // english_target_1 to slot 3. The terms file is then read relative to the manifest, and each
    // of its lines becomes one stored text; an empty file gives zero lines.
    bool TakeLanguage(uint32_t lang) {
        const std::string prefix = kLanguageKeys[lang];
        for (uint32_t pair = 0; pair < SetupFile::kShortcutStringCount / 2; ++pair) {
            const std::string number = std::to_string(pair);
            if (!TakeName(prefix + "_link_" + number, &m_manifest->shortcuts[lang][2 * pair],
                          SetupFile::NameKind::kLink) ||
                !TakeName(prefix + "_target_" + number, &m_manifest->shortcuts[lang][2 * pair + 1],
                          SetupFile::NameKind::kEntry))
                return false;
        }
        std::string termsFile;
        if (!Take(prefix + "_terms", &termsFile)) return false;
        const std::string termsPath = (m_folder / termsFile).string();
        std::string text;
        if (!ReadWholeFile(termsPath, &text, m_error)) return false;
        m_manifest->inputs.push_back(termsPath);
        const std::vector<std::string> lines = SplitLines(text);
        // Sizing first lets line i be converted straight into slot i; the line count later becomes
        // the stored terms count.
        m_manifest->terms[lang].resize(lines.size());
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string where = termsPath + ":" + std::to_string(i + 1);
            if (!ToHeaderText(lines[i], where, &m_manifest->terms[lang][i], m_error)) return false;
        }
        return true;
    }

    std::string m_path;
    fs::path m_folder;
    // Not owned; Read writes the parsed fields here.
    SetupManifest* m_manifest;
    std::string* m_error;
    std::map<std::string, std::pair<std::string, std::string>> m_entries;  // key: value, where
};

// ---- the client folder ----

struct ClientFile {
    std::string name;      // archive name, Windows-1252 with '\'
    std::string diskPath;  // Windows-1252 path for the platform layer
    uint64_t size;
};

// Filled by ScanClientFolder and sorted there; totalSize is the sum of file sizes and feeds the
// progress byte count.
struct ClientTree {
    std::vector<std::string> folders;
    std::vector<ClientFile> files;
    uint64_t totalSize = 0;
};

// Upper-cases byte by byte in Windows-1252, so names that differ only by case map to the same key.
std::string UpperName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        c = static_cast<char>(Native::UpperWin1252(static_cast<unsigned char>(c)));
    return upper;
}

// *name := the Windows-1252 form of a path relative to the client folder, '/'-separated.
bool Win1252Name(const fs::path& relative, std::string* name, std::string* error) {
    const std::string shown = "'" + relative.generic_string() + "'";
    if (!Native::ToWin1252(relative.generic_string(), name))
        return Fail(error, shown + ": the name has no Windows-1252 form");
    if (name->find('\\') != std::string::npos)
        return Fail(error, shown + ": the name holds a backslash");
    return CheckName(*name, shown, error);
}

// Walks the folder; every name must have a form the archive can store, and no two names may
// differ only by letter case, since the installer's file system ignores case.
bool ScanClientFolder(const std::string& folder, ClientTree* tree, std::vector<std::string>* inputs,
                      std::string* error) {
    std::error_code code;
    fs::path root(folder);
    if (!root.has_filename()) root = root.parent_path();  // "client/" names the folder "client"
    if (!fs::is_directory(root, code))
        return Fail(error, "client folder '" + folder + "' is missing");
    std::string diskRoot;
    if (!Native::ToWin1252(root.string(), &diskRoot))
        return Fail(error, "client folder '" + folder + "': the path has no Windows-1252 form");
    // The root itself is listed, then every entry met below it.
    inputs->push_back(root.string());

    std::map<std::string, std::string> upperNames;  // upper-case name: the path as found
    // Errors land in code: the loop stops at the first one, and the check after the loop reports
    // it.
    fs::recursive_directory_iterator it(root, code), end;
    for (; !code && it != end; it.increment(code)) {
        const fs::path relative = it->path().lexically_relative(root);
        std::string diskName;
        if (!Win1252Name(relative, &diskName, error)) return false;
        std::string name = diskName;
        // name uses the archive separator, while diskName keeps '/' for the disk path built below.
        std::replace(name.begin(), name.end(), '/', SetupFile::kNameSeparator);
        // emplace fails on a repeated upper-case form, and known.first then points at the path
        // found earlier.
        const auto known = upperNames.emplace(UpperName(name), relative.generic_string());
        if (!known.second) {
            return Fail(error, "'" + known.first->second + "' and '" + relative.generic_string() +
                                   "' differ only in letter case");
        }

        // symlink_status does not follow links, so a link reaches the final else branch and is
        // refused.
        const fs::file_status status = it->symlink_status(code);
        if (code) break;
        inputs->push_back(it->path().string());
        if (fs::is_directory(status)) {
            tree->folders.push_back(name);
        } else if (fs::is_regular_file(status)) {
            const uint64_t size = it->file_size(code);
            if (code) break;
            if (size > kMaxFileSize)
                return Fail(error, "'" + it->path().string() + "' is 2 GiB or larger");
            // diskPath joins the converted root and relative name with '/', both in Windows-1252
            // for the platform layer.
            tree->files.push_back({name, diskRoot + "/" + diskName, size});
            tree->totalSize += size;
        } else {
            return Fail(error, "'" + it->path().string() + "' is neither a file nor a folder");
        }
    }
    if (code) return Fail(error, "cannot read client folder '" + folder + "': " + code.message());
    std::sort(tree->folders.begin(),
              tree->folders.end());  // a parent's name is a prefix: it comes first
    // Byte order of the archive names fixes the entry order whatever order the directory walk
    // produced.
    std::sort(tree->files.begin(), tree->files.end(),
              [](const ClientFile& a, const ClientFile& b) { return a.name < b.name; });
    return true;
}

// ---- writing ----

void PutWord(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out->push_back(static_cast<uint8_t>(value >> shift));
}

// Each text is written followed by a single 0 byte.
void PutString(std::vector<uint8_t>* out, const std::string& text) {
    out->insert(out->end(), text.begin(), text.end());
    out->push_back(0);
}

// Header layout: title, header words, general strings, shortcut strings per language, then for
// each language the line count and its lines, then the folder count and names, and finally only
// the file count. The file entries are appended afterwards by PutEntry.
void PutHeader(const SetupManifest& manifest, const ClientTree& tree, std::vector<uint8_t>* out) {
    PutString(out, manifest.title);
    for (uint32_t word : manifest.words) PutWord(out, word);
    for (const std::string& text : manifest.general) PutString(out, text);
    for (const auto& language : manifest.shortcuts) {
        for (const std::string& text : language) PutString(out, text);
    }
    for (const auto& lines : manifest.terms) {
        PutWord(out, static_cast<uint32_t>(lines.size()));
        for (const std::string& line : lines) PutString(out, line);
    }
    PutWord(out, static_cast<uint32_t>(tree.folders.size()));
    for (const std::string& folder : tree.folders) PutString(out, folder);
    PutWord(out, static_cast<uint32_t>(tree.files.size()));
}

// The file's times as the archive stores them; read before the file's bytes.
bool ReadTimes(const ClientFile& file, uint32_t* accessTime, uint32_t* modifyTime,
               std::string* error) {
    const std::string shown = "'" + Native::FromWin1252(file.diskPath.c_str()) + "'";
    struct _stat status;
    if (_stat(file.diskPath.c_str(), &status) != 0) return Fail(error, "cannot read " + shown);
    for (time_t t : {status.st_atime, status.st_mtime}) {
        if (t < 0 || static_cast<uint64_t>(t) > 0xFFFFFFFFu)
            return Fail(error, shown + ": its time lies before 1970 or after 2106");
    }
    *accessTime = static_cast<uint32_t>(status.st_atime);
    *modifyTime = static_cast<uint32_t>(status.st_mtime);
    return true;
}

// Reading leaves the access time as it was, so that packing the same folder again gives the
// same archive.
bool ReadFileBytes(const ClientFile& file, std::vector<uint8_t>* bytes, std::string* error) {
    const std::string shown = "'" + Native::FromWin1252(file.diskPath.c_str()) + "'";
    bytes->assign(file.size, 0);
    const int result =
        ReadFileKeepingAccessTime(file.diskPath.c_str(), bytes->data(), bytes->size());
    if (result < 0) return Fail(error, "cannot read " + shown + ": " + std::strerror(errno));
    if (result > 0) return Fail(error, shown + " changed while it was read");
    return true;
}

// One file's entry words and packed bytes, or why it cannot be packed.
struct PackedFile {
    uint32_t words[SetupFile::kEntryWordCount] = {};
    TrackedArray packed{nullptr, {TRACE_UNIT, __LINE__}};
    std::string error;  // empty when packed
};

// What one packing thread owns: the codec's state and a checksum of its own (g_crc32 keeps one
// running value).
class FilePacker {
public:
    FilePacker() : m_packer(new PackerCore) {}

    // On failure only out->error is meaningful, and PutEntry checks it first. An empty file skips
    // Encode, leaving packed null and packedSize 0. The size cast is lossless because
    // ScanClientFolder refused anything above kMaxFileSize.
    void Pack(const ClientFile& file, PackedFile* out) {
        uint32_t* words = out->words;
        std::vector<uint8_t> bytes;
        if (!ReadTimes(file, &words[SetupFile::kAccessTime], &words[SetupFile::kModifyTime],
                       &out->error) ||
            !ReadFileBytes(file, &bytes, &out->error))
            return;

        uint8_t* packed = nullptr;
        uint32_t packedSize = 0;
        const uint32_t size = static_cast<uint32_t>(bytes.size());
        if (size != 0 && !m_packer->Encode(bytes.data(), size, &packed, &packedSize)) {
            Fail(&out->error, "cannot pack '" + Native::FromWin1252(file.diskPath.c_str()) + "'");
            return;
        }
        // The slot takes ownership of the codec's buffer, so it is freed with the PackedFile.
        out->packed.reset(packed);

        words[SetupFile::kUnpackedSize] = size;
        words[SetupFile::kUnpackedCrc] = m_crc.Compute(bytes.data(), size, true);
        words[SetupFile::kPackedSize] = packedSize;
        words[SetupFile::kPackedCrc] = m_crc.Compute(packed, packedSize, true);
    }

private:
    std::unique_ptr<PackerCore> m_packer;
    Crc32 m_crc;
};

// Appends one SetupFileEntry with the file's packed bytes and adds its size to *archiveSize. An
// entry that would take the archive past the format's limit is only counted, so that the refusal
// can tell the whole archive's size.
bool PutEntry(const ClientFile& file, const PackedFile& entry, std::vector<uint8_t>* out,
              uint64_t* archiveSize, std::string* error) {
    if (!entry.error.empty()) return Fail(error, entry.error);
    const uint32_t packedSize = entry.words[SetupFile::kPackedSize];
    *archiveSize += file.name.size() + 1 + sizeof(entry.words) + packedSize;
    if (*archiveSize > kMaxArchiveSize) return true;

    PutString(out, file.name);
    for (uint32_t word : entry.words) PutWord(out, word);
    out->insert(out->end(), entry.packed.get(), entry.packed.get() + packedSize);
    return true;
}

bool RefuseArchiveSize(uint64_t size, std::string* error) {
    return Fail(error, "the archive would take " + std::to_string(size) + " bytes, more than the " +
                           std::to_string(kMaxArchiveSize) +
                           " bytes (4 GiB less one) that a setup archive can hold");
}

// The data goes to "<path>.tmp" first and is renamed over path only after a successful close.
// Closing before the check makes a failed flush count as a failed write, and the temporary file is
// then removed.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error) {
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.close();
        if (!out) {
            std::error_code ignored;
            fs::remove(temporary, ignored);
            return Fail(error, "cannot write '" + path + "'");
        }
    }
    std::error_code code;
    fs::rename(temporary, path, code);
    if (code) return Fail(error, "cannot write '" + path + "': " + code.message());
    return true;
}

}  // namespace

// Uses a temporary reader; on false the manifest may be partly filled.
bool ReadSetupManifest(const std::string& path, SetupManifest* manifest, std::string* error) {
    return ManifestReader(path, manifest, error).Read();
}

// Order: scan the folder, write the header, pack every file, append the entries in name order,
// check the total size. *archive is only swapped in at the end, so on false it is left as it was.
bool BuildSetupArchive(const SetupManifest& manifest, uint32_t workers,
                       const PackProgressHandler& progress, std::vector<uint8_t>* archive,
                       std::vector<std::string>* inputs, std::string* error) {
    ClientTree tree;
    if (!ScanClientFolder(manifest.clientFolder, &tree, inputs, error)) return false;

    std::vector<uint8_t> out;
    PutHeader(manifest, tree, &out);
    uint64_t archiveSize = out.size();
    // hardware_concurrency may return 0, hence at least one worker.
    if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
    // Never more packers than files; an empty client folder leaves none.
    workers = std::min<uint32_t>(workers, static_cast<uint32_t>(tree.files.size()));
    std::vector<std::unique_ptr<FilePacker>> packers;
    for (uint32_t i = 0; i < workers; ++i) packers.emplace_back(new FilePacker);

    // Files are independent streams: packed at once, written in name order.
    std::vector<uint64_t> sizes;
    for (const ClientFile& file : tree.files) sizes.push_back(file.size);
    std::vector<PackedFile> packed(tree.files.size());
    // Fields: files done, file count, unpacked bytes done, total unpacked bytes, and no file name
    // yet.
    PackProgress state = {0, static_cast<uint32_t>(tree.files.size()), 0, tree.totalSize, nullptr};
    // worker picks that worker's FilePacker and index picks both the file and its own result slot.
    const auto pack = [&](uint32_t worker, uint32_t index) {
        packers[worker]->Pack(tree.files[index], &packed[index]);
    };
    // Returning false stops RunInOrder with *error already set. Resetting the slot frees its
    // packed bytes as soon as they are copied, and name stays valid because tree outlives the
    // call.
    const auto take = [&](uint32_t index) {
        const ClientFile& file = tree.files[index];
        if (!PutEntry(file, packed[index], &out, &archiveSize, error)) return false;
        packed[index] = PackedFile();  // its bytes are in the archive now
        ++state.filesDone;
        state.bytesDone += file.size;
        state.name = file.name.c_str();
        if (progress) progress(state);
        return true;
    };
    if (!RunInOrder(sizes, workers, pack, take)) return false;
    // Checked only after all files are counted, so the message gives the whole size.
    if (archiveSize > kMaxArchiveSize) return RefuseArchiveSize(archiveSize, error);
    archive->swap(out);
    return true;
}

// The archive is at most 0xFFFFFFFF bytes after BuildSetupArchive, so the 32-bit size cast holds.
bool WriteSetupArchive(const std::vector<uint8_t>& archive, const std::string& archivePath,
                       const std::string& headerPath, uint32_t* crc, std::string* error) {
    *crc = g_crc32.Compute(archive.data(), static_cast<uint32_t>(archive.size()), true);
    char constant[16];
    // For example a CRC of 0x1A2B gives "0x00001A2Bu", 11 characters plus NUL in 16 bytes.
    std::snprintf(constant, sizeof(constant), "0x%08Xu", *crc);
    const std::string header =
        "// Generated by make_setup_archive with the setup archive '" +
        fs::path(archivePath).filename().string() +
        "': its CRC-32.\n#pragma once\n\n#include <cstdint>\n\nconst uint32_t kSetupFileCrc = " +
        constant + ";\n";
    // The header is written only when the archive was written.
    return WriteFileAtomically(archivePath, archive.data(), archive.size(), error) &&
           WriteFileAtomically(headerPath, header.data(), header.size(), error);
}
