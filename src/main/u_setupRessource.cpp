/*
 * Reads the installer archive embedded as a resource, or any memory block, into one StringList
 * plus counts and start positions. Init finds the resource and hands it to InitFromMemory. That
 * resets the object, checks a CRC32 over the whole block, parses it with ReadHeader and, for an
 * update, rewrites the install folder and start menu group. Strings are kept in file order, and
 * m_langFirst, m_termsFirst and m_folderFirst mark where each section begins, so the getters add
 * an index to the start of the current language's section. The file entries are not copied:
 * m_fileTable keeps their offset, and GetNeededBytes reads them again from the block.
 */
#include "main/u_setupRessource.h"

#include "common/s_file.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "dynList/s_stringList.h"
#include "main/u_setupFile.h"
#include "main/u_setupFileCrc.h"  // generated with the archive: kSetupFileCrc
#include "main/u_setupLanguage.h"
#include "memsafe/s_tracked.h"
#include "platform/win32.h"
#include "system/s_crc32.h"
#include "system/s_registry.h"
#include "system/s_system.h"

#define TRACE_UNIT "main/u_setupRessource"

// The single global instance; its StringList is created by InitFromMemory and freed by Release or
// the next Reset.
SetupRessource g_setupRessource;

// Each Win32 step runs only when the one before succeeded. A missing resource, a failed load or a
// zero size all end in ReportCorrupted with GetLastError as the code. A locked resource stays
// valid while the module is loaded, which lets m_data point into it.
bool SetupRessource::Init() {
    TRACE_BEGIN
    Reset();
    g_log.Write(1, TRACE_UNIT, __LINE__, "initializing ressource data");
    HRSRC resource = FindResourceA(nullptr, SetupFile::kResourceName, SetupFile::kResourceType);
    HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
    DWORD size = loaded != nullptr ? SizeofResource(nullptr, resource) : 0;
    const void* data = size != 0 ? LockResource(loaded) : nullptr;
    if (data == nullptr) return ReportCorrupted(__LINE__, static_cast<int>(GetLastError()));
    return InitFromMemory(static_cast<const uint8_t*>(data), size, kSetupFileCrc);
    TRACE_END(false)
}

// data is borrowed rather than copied, so it must outlive this object. The checksum is compared
// before any parsing, so a damaged block never reaches ReadHeader.
bool SetupRessource::InitFromMemory(const uint8_t* data, uint32_t size, uint32_t expectedCrc) {
    TRACE_BEGIN
    Reset();
    m_data = data;
    m_size = size;
    if (g_crc32.Compute(m_data, m_size, true) != expectedCrc)
        return ReportCorrupted(__LINE__, kCodeChecksum);

    m_strings = NewTracked<StringList>(TRACE_UNIT, __LINE__, 0, nullptr);
    if (m_strings == nullptr) return false;

    // ReadHeader also fails when a name would leave its folder, so kCodeBounds covers both a read
    // past the end and such a name.
    if (!ReadHeader()) return ReportCorrupted(__LINE__, kCodeBounds);
    // A nonzero update word marks an update, whose folder comes from the registry instead of the
    // archive.
    if (m_update != 0) ResolveUpdateFolder();
    g_log.Write(2, TRACE_UNIT, __LINE__, "found installation for '%s' V %i/%i",
                ListText(SetupFile::kTitle), static_cast<int>(m_version),
                static_cast<int>(m_build));
    return true;
    TRACE_END(false)
}

// Nulling the pointer makes ListText return kNotAvailable afterwards instead of reading the freed
// list.
void SetupRessource::Release() {
    DeleteTracked(m_strings, TRACE_UNIT, __LINE__);
    m_strings = nullptr;
}

// Serves only the fixed strings up to kDesktopTarget. The language, terms and folder sections that
// follow are reached only through their own getters.
const char* SetupRessource::GetString(uint32_t index) {
    return index <= SetupFile::kDesktopTarget ? ListText(index) : SetupLanguage::kNotAvailable;
}

// The index is relative to the current language's block. If m_langFirst[1] were 20, index 3 in
// German would read list entry 23. Even indexes are link names and odd ones their targets, the
// pairing NamesStayInside checks.
const char* SetupRessource::GetLanguageString(uint32_t index) {
    if (index >= SetupFile::kShortcutStringCount) return SetupLanguage::kNotAvailable;
    return ListText(m_langFirst[g_setupLanguage->GetLanguage()] + index);
}

// May be 0; GetTermsLine then returns kNotAvailable for every index.
uint32_t SetupRessource::GetTermsLineCount() const {
    return m_termsCount[g_setupLanguage->GetLanguage()];
}

const char* SetupRessource::GetTermsLine(uint32_t index) {
    const uint32_t language = g_setupLanguage->GetLanguage();
    if (index >= m_termsCount[language]) return SetupLanguage::kNotAvailable;
    return ListText(m_termsFirst[language] + index);
}

// Release must come first: assigning a default object overwrites m_strings, and the list it
// pointed to would then never be freed.
void SetupRessource::Reset() {
    Release();
    *this = SetupRessource();
}

// The header in file order; false as soon as a read would leave the archive or a name its folder.
bool SetupRessource::ReadHeader() {
    // The cursor starts at offset 0. The layout is: the title, the seven header words, the general
    // strings, each language's shortcut strings, each language's terms count and lines, the folder
    // count and names, then the file count and entries.
    SetupFileCursor cursor(m_data, m_size, 0);
    uint32_t* const words[SetupFile::kHeaderWordCount] = {
        &m_beta, &m_testFlag, &m_writeRegistry, &m_version, &m_build, &m_update, &m_reserved};
    if (!AddStrings(&cursor, 1)) return false;  // the title
    for (uint32_t* word : words) {
        if (!cursor.ReadWord(word)) return false;
    }
    if (!AddStrings(&cursor, SetupFile::kGeneralStringCount)) return false;
    for (uint32_t language = 0; language < SetupFile::kLanguageCount; ++language) {
        // Recorded before the strings are added, so it is the list index of the block's first
        // string.
        m_langFirst[language] = m_strings->GetCount();
        if (!AddStrings(&cursor, SetupFile::kShortcutStringCount)) return false;
    }
    for (uint32_t language = 0; language < SetupFile::kLanguageCount; ++language) {
        if (!cursor.ReadWord(&m_termsCount[language])) return false;
        m_termsFirst[language] = m_strings->GetCount();
        if (!AddStrings(&cursor, m_termsCount[language])) return false;
    }
    if (!cursor.ReadWord(&m_folderCount)) return false;
    m_folderFirst = m_strings->GetCount();
    // The names are checked only here, once every section they come from is in the list.
    if (!AddStrings(&cursor, m_folderCount) || !NamesStayInside()) return false;
    // Only the desktop target, the link targets (odd indexes), the folder names and the file names
    // compete for the longest name; link names do not.
    NoteLongestName(ListText(SetupFile::kDesktopTarget));
    for (uint32_t language = 0; language < SetupFile::kLanguageCount; ++language) {
        for (uint32_t i = 1; i < SetupFile::kShortcutStringCount; i += 2)
            NoteLongestName(ListText(m_langFirst[language] + i));  // the link targets
    }
    for (uint32_t i = 0; i < m_folderCount; ++i) NoteLongestName(ListText(m_folderFirst + i));

    if (!cursor.ReadWord(&m_fileCount)) return false;
    // Only the table's offset is kept; the loop below reads the entries just to check names and
    // add up sizes.
    m_fileTable = cursor.GetOffset();
    m_totalSize = 0;
    m_totalPacked = 0;
    for (uint32_t i = 0; i < m_fileCount; ++i) {
        SetupFileEntry entry;
        if (!cursor.ReadEntry(&entry) || SetupFile::NameFault(entry.name) != nullptr) return false;
        NoteLongestName(entry.name);
        m_totalSize += entry.words[SetupFile::kUnpackedSize];
        m_totalPacked += entry.words[SetupFile::kPackedSize];
    }
    return true;
}

// Rounds each file up to whole clusters and adds one cluster per folder plus one for config.ini.
// With 4096-byte clusters, 2 folders and files of 1 and 5000 bytes, that is 3+1+2 = 6 clusters, or
// 24576 bytes. A size of 0 counts single bytes. A failed entry read ends the sum early.
uint64_t SetupRessource::GetNeededBytes(uint32_t clusterBytes) const {
    const uint64_t cluster = clusterBytes != 0 ? clusterBytes : 1;
    uint64_t clusters = uint64_t(m_folderCount) + 1;  // config.ini
    SetupFileCursor cursor(m_data, m_size, m_fileTable);
    SetupFileEntry entry;
    for (uint32_t i = 0; i < m_fileCount && cursor.ReadEntry(&entry); ++i)
        clusters += (entry.words[SetupFile::kUnpackedSize] + cluster - 1) / cluster;
    return clusters * cluster;
}

// Adds count strings to the list. Each takes at least its terminator, so a count above the
// bytes left fails at once instead of after filling the list.
bool SetupRessource::AddStrings(SetupFileCursor* cursor, uint32_t count) {
    if (count > m_size - cursor->GetOffset()) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = nullptr;
        if (!cursor->ReadString(&text)) return false;
        m_strings->Add(text);
    }
    return true;
}

// The folder names, the link names and the link targets of both languages, each joined to a
// folder the user chose: none may lead out of it.
bool SetupRessource::NamesStayInside() {
    using SetupFile::NameKind;
    // A name is acceptable when NameFault finds nothing wrong with it for the given kind: kLink
    // for link names, kEntry for targets and folders.
    const auto inside = [this](uint32_t index, NameKind kind) {
        return SetupFile::NameFault(ListText(index), kind) == nullptr;
    };
    // The && chain skips every further check once one name has failed.
    bool stay = inside(SetupFile::kDesktopLink, NameKind::kLink) &&
                inside(SetupFile::kDesktopTarget, NameKind::kEntry);
    for (uint32_t language = 0; language < SetupFile::kLanguageCount; ++language) {
        for (uint32_t i = 0; i < SetupFile::kShortcutStringCount; i += 2) {
            stay = stay && inside(m_langFirst[language] + i, NameKind::kLink) &&
                   inside(m_langFirst[language] + i + 1, NameKind::kEntry);
        }
    }
    for (uint32_t i = 0; i < m_folderCount; ++i)
        stay = stay && inside(m_folderFirst + i, NameKind::kEntry);
    return stay;
}

// On equal lengths the name noted first is kept. The pointer refers into the list, so it is valid
// only until the next Release.
void SetupRessource::NoteLongestName(const char* name) {
    if (m_longestName == nullptr || g_strUtil.Length(name) > g_strUtil.Length(m_longestName))
        m_longestName = name;
}

// An update goes where the earlier installation went; without a record, to the programs folder.
void SetupRessource::ResolveUpdateFolder() {
    char key[kPathSize];
    MakeProductKey(key);  // a name too long is looked up as far as it fits
    char folder[kPathSize];
    // The current user's record is looked up first, so it wins over the machine-wide one when both
    // exist.
    const bool found =
        g_registry.GetString(HKEY_CURRENT_USER, key, "InstallDir", folder, kPathSize) ||
        g_registry.GetString(HKEY_LOCAL_MACHINE, key, "InstallDir", folder, kPathSize);

    // Writes straight into the list entry's buffer. The copy is bounded by that buffer's
    // kTextSize, so a longer registry value is cut short.
    char* installFolder = m_strings->GetAt(SetupFile::kInstallFolder)->GetData()->text;
    if (found)
        g_strUtil.Copy(installFolder, StringEntry::kTextSize, folder);
    else  // NULL when the programs folder cannot be read: an empty text
        g_strUtil.Copy(installFolder, StringEntry::kTextSize,
                       g_system.GetProgramFilesDir(installFolder));
    // Empties the group name; kMsgMenuGroupHint gives an empty field as the way to create no start
    // menu group.
    g_strUtil.Copy(m_strings->GetAt(SetupFile::kStartMenuGroup)->GetData()->text,
                   StringEntry::kTextSize, "");
}

// Builds "Software" joined with the product name. ResolveUpdateFolder ignores the result and uses
// whatever the key buffer holds.
bool SetupRessource::MakeProductKey(char* key) {
    return File::JoinPath(key, "Software", ListText(SetupFile::kProductName), true);
}

// Never returns null: with no list, or an index past its end, it returns kNotAvailable.
const char* SetupRessource::ListText(uint32_t index) {
    if (m_strings == nullptr || index >= m_strings->GetCount()) return SetupLanguage::kNotAvailable;
    return m_strings->GetAt(static_cast<int32_t>(index))->GetData()->text;
}

// Logs the corrupted-setup message in the current language, with code filling its %i. Init and
// InitFromMemory return this function's result as their own.
bool SetupRessource::ReportCorrupted(int line, int code) {
    return g_log.Error(false, TRACE_UNIT, line, g_setupLanguage->GetText(kMsgSetupCorrupted), code);
}
