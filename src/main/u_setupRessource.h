// The setup archive (format in main/u_setupFile.h) as the installer sees it: the one global
// g_setupRessource maps the archive from the program's resources, verifies its CRC-32 and reads
// its header: the flags, version and totals into fields, every header string into a string list,
// and the position of the file table, whose entries stay in the mapped archive.
//
// Every read of the archive is bounded by its size: a damaged archive (a changed byte, a
// truncation, a count or size too large, a string without terminator) is refused with the error
// box "The setup file is corrupted (%i)!" (message 0) before anything is installed, and nothing
// is ever read outside it. Until Init has succeeded only Release may be called.
#pragma once

#include <cstdint>

class SetupFileCursor;
class StringList;
struct SetupRessourcePeer;

class SetupRessource {
public:
    // Finds the resource "ID_SETUPFILE" of type "BIN" and loads it with InitFromMemory against
    // the CRC-32 compiled into the program. false, after the error box: message 0 with the
    // system's last error code when the resource is missing or empty, else as InitFromMemory.
    bool Init();

    // Reads the archive of size bytes at data, which must stay valid and unchanged until the
    // process ends (it is read in place, never copied). First frees what an earlier load held.
    // false, after the error box: message 0 with -1 when the archive's CRC-32 is not expectedCrc
    // (checked before any byte is interpreted), with -2 when a string, a number or packed bytes
    // reach past its end; "Not enough memory ..." when the string list cannot be made. An update
    // archive's install folder becomes the earlier installation's "InstallDir" (current user
    // first, then all users), or else the programs folder followed by the archive's sub-folder,
    // and its default start-menu group becomes empty.
    bool InitFromMemory(const uint8_t* data, uint32_t size, uint32_t expectedCrc);

    // Frees the string list (nothing when there is none).
    void Release();

    // General string 0 to 5 (title, install folder, product name, start-menu group, desktop link
    // name, desktop link target); "=N/A=" for another index.
    const char* GetString(uint32_t index);
    // Shortcut string 0 to 7 of the current language: even indexes are link file names, odd ones
    // their targets; "=N/A=" for another index.
    const char* GetLanguageString(uint32_t index);
    // The terms-of-use lines of the current language; "=N/A=" for an index not below the count.
    uint32_t GetTermsLineCount() const;
    const char* GetTermsLine(uint32_t index);

    uint64_t GetTotalSize() const { return m_totalSize; }  // unpacked bytes of all files
    bool IsBeta() const { return m_beta != 0; }
    uint32_t IsUpdate() const { return m_update; }  // not 0: an update archive
    bool IsInstalled() const { return m_installed; }

private:
    friend struct SetupRessourcePeer;  // the tests' view of the fields

    void Reset();  // Release, then every field 0
    bool ReadHeader();
    bool AddStrings(SetupFileCursor* cursor, uint32_t count);
    void ResolveUpdateFolder();
    const char* ListText(uint32_t index);
    bool ReportCorrupted(int line, int code);

    bool m_installed;
    uint32_t m_beta;
    uint32_t m_testFlag;
    uint32_t m_writeRegistry;
    uint32_t m_version;
    uint32_t m_build;
    uint32_t m_update;
    uint32_t m_reserved;
    uint32_t m_langFirst[2];   // per language: list index of its first shortcut string
    uint32_t m_termsCount[2];  // per language: number of terms lines
    uint32_t m_termsFirst[2];  // per language: list index of its first terms line
    uint32_t m_folderCount;
    uint32_t m_folderFirst;  // list index of the first folder name
    // The file table: m_fileCount entries from m_fileTable on, each read in place with
    // SetupFileCursor(m_data, m_size, m_fileTable).ReadEntry, which Init has found in bounds.
    uint32_t m_fileCount;
    uint32_t m_fileTable;  // offset of the first SetupFileEntry
    uint64_t m_totalSize;
    uint64_t m_totalPacked;
    StringList* m_strings;   // owned: every header string, in file order
    const uint8_t* m_data;   // the archive, in place
    uint32_t m_size;         // its size: the bound of every read
};

extern SetupRessource g_setupRessource;
