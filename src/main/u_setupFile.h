// The setup archive's format (SetupFile), shared by the installer's reader and the archive build
// tool, and a bounded cursor over an archive's bytes.
//
// All numbers are unsigned 32-bit little-endian; all strings are zero-terminated Windows-1252
// of any length; nothing is aligned or padded. In file order:
//   SetupFileHeader:   the title, then kHeaderWordCount words (HeaderWord order)
//   general strings:   kGeneralStringCount strings (list entries 1 to 5, GeneralString order)
//   shortcut strings:  per language (English, German) kShortcutStringCount strings, four pairs of
//                      link file name and link target (relative, '/'-separated)
//   terms of use:      per language a count, then that many lines
//   folders:           a count, then that many names (relative, '\'-separated, parents first)
//   file table:        a count, then that many SetupFileEntry records
// SetupFileEntry: the name (relative, '\'-separated), kEntryWordCount words (EntryWord order),
// then exactly packed-size bytes of an LZARI stream that unpacks to unpacked-size bytes (none
// for an empty file). Times are seconds since 1970-01-01 00:00 UTC. The whole archive is the
// resource kResourceName of type kResourceType, and its CRC-32 is compiled into the installer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ext_fileName.h"

namespace SetupFile {

constexpr const char* kResourceType = "BIN";
constexpr const char* kResourceName = "ID_SETUPFILE";

const uint32_t kLanguageCount = 2;  // English, German
const uint32_t kHeaderWordCount = 7;
const uint32_t kGeneralStringCount = 5;
const uint32_t kShortcutStringCount = 8;
const uint32_t kEntryWordCount = 6;

enum HeaderWord { kBeta, kTest, kWriteRegistry, kVersion, kBuild, kUpdate, kReserved };

// Header strings by their index in the reader's string list (0 is the title).
enum GeneralString {
    kTitle,
    kInstallFolder,
    kProductName,
    kStartMenuGroup,
    kDesktopLink,
    kDesktopTarget
};

// Shortcut strings of a language by their index: four pairs of link file name and target.
enum ShortcutString {
    kClientLink,
    kClientTarget,
    kConfigLink,
    kConfigTarget,
    kInfoLink,
    kInfoTarget,
    kUninstallLink,
    kUninstallTarget
};

enum EntryWord { kUnpackedSize, kUnpackedCrc, kAccessTime, kModifyTime, kPackedSize, kPackedCrc };

const char kNameSeparator = '\\';  // in folder and file names
// Longest header string the reader's list keeps whole; the build tool refuses longer ones.
const uint32_t kMaxStringLength = 1023;
// Longest folder, file or link name: the installer joins it to the install folder (at least
// its separator) in a 256-byte path.
const uint32_t kMaxNameLength = 254;
// Longest component of a name as the file system stores it, in bytes (Linux's NAME_MAX, which
// NamesFitOnDisk measures against).
const uint32_t kMaxComponentBytes = 255;

// What a name of the archive names: a folder, a file or a link's target, all joined to the install
// folder; or a link file, which the platform writes as a launcher under a longer name of its own.
enum class NameKind { kEntry, kLink };

// Why a folder, file, link or link-target name of the archive would not stay inside the folder
// it is joined to or could not be written there, or NULL when it can. Both '\\' and '/'
// separate components (the file layer takes either). A name must be relative (no leading
// separator, no drive letter "X:") and at most kMaxNameLength bytes long as stored
// (Windows-1252); each of its components must be neither empty, "." nor "..", free of control
// characters, and at most kMaxComponentBytes bytes long in UTF-8, the form the platform layer
// writes to disk; a link's last component is measured as the launcher file it is written as
// (LauncherFitsOnDisk).
inline const char* NameFault(const char* name, NameKind kind = NameKind::kEntry) {
    static_assert(kMaxNameLength == 254 && kMaxComponentBytes == 255, "the messages name both");
    if (name[0] == '\0') return "is empty";
    if (name[0] == '\\' || name[0] == '/') return "is absolute";
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
        name[1] == ':')
        return "starts with a drive letter";
    if (std::strlen(name) > kMaxNameLength) return "is longer than 254 characters";
    const std::vector<std::string_view> parts = PathComponents(name);
    for (std::string_view part : parts) {
        for (char c : part)
            if (IsControlByte(static_cast<unsigned char>(c))) return "holds a control character";
        if (part.empty()) return "has an empty component";
        if (part == "." || part == "..") return "has a '.' or '..' component";
    }
    if (kind == NameKind::kLink)
        return LauncherFitsOnDisk(name) ? nullptr
                                        : "is longer than 255 bytes in UTF-8 as a launcher file";
    return NamesFitOnDisk(name) ? nullptr : "has a component longer than 255 bytes in UTF-8";
}

}  // namespace SetupFile

// One file of the table, read in place: name and packed point into the archive.
struct SetupFileEntry {
    const char* name;
    uint32_t words[SetupFile::kEntryWordCount];  // EntryWord order
    const uint8_t* packed;                       // words[kPackedSize] bytes
};

// Reads an archive of size bytes from offset on. Every read checks that what it reads lies wholly
// inside the archive before it touches a byte; a read that would reach past the end returns false
// and leaves the cursor where it was. The cursor never writes and never copies.
class SetupFileCursor {
public:
    SetupFileCursor(const uint8_t* data, uint32_t size, uint32_t offset)
        : m_data(data), m_size(size), m_offset(offset <= size ? offset : size) {}

    uint32_t GetOffset() const { return m_offset; }

    // A little-endian word.
    bool ReadWord(uint32_t* value) {
        if (m_size - m_offset < 4) return false;
        const uint8_t* p = m_data + m_offset;
        *value = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        m_offset += 4;
        return true;
    }

    // A string whose terminator lies inside the archive; *text points at it in place.
    bool ReadString(const char** text) {
        if (m_offset == m_size) return false;
        const void* end = std::memchr(m_data + m_offset, 0, m_size - m_offset);
        if (end == nullptr) return false;
        *text = reinterpret_cast<const char*>(m_data + m_offset);
        m_offset = static_cast<uint32_t>(static_cast<const uint8_t*>(end) - m_data) + 1;
        return true;
    }

    // count bytes in place.
    bool ReadBytes(uint32_t count, const uint8_t** bytes) {
        if (count > m_size - m_offset) return false;
        *bytes = m_data + m_offset;
        m_offset += count;
        return true;
    }

    // A whole SetupFileEntry: its name, its words and its packed bytes.
    bool ReadEntry(SetupFileEntry* entry) {
        const uint32_t start = m_offset;
        bool read = ReadString(&entry->name);
        for (uint32_t i = 0; read && i < SetupFile::kEntryWordCount; ++i)
            read = ReadWord(&entry->words[i]);
        read = read && ReadBytes(entry->words[SetupFile::kPackedSize], &entry->packed);
        if (!read) m_offset = start;
        return read;
    }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_offset;
};
