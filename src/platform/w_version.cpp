#include "platform/w_version.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/native.h"
#include "platform/p_descriptor.h"

namespace {

const WORD kPe32Magic = 0x10B;
const WORD kPe64Magic = 0x20B;
const DWORD kResourceDirectory = 2;  // index of the resource table among the data directories
const DWORD kRtVersion = 16;
const DWORD kVersionInfoId = 1;
const unsigned kMaxSections = 96;  // the format's own limit
const size_t kFixedInfoSize = sizeof(VS_FIXEDFILEINFO);
const char16_t kVersionKey[] = u"VS_VERSION_INFO";
// Header (length, value length, type), the key with its terminator, padded to 32 bits.
const size_t kFixedInfoOffset = (6 + sizeof(kVersionKey) + 3) & ~size_t(3);

WORD Word(const BYTE* p) {
    return WORD(p[0] | p[1] << 8);
}
DWORD Dword(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// Bounded reads from an open file: every read must lie wholly inside the file.
class FileReader {
public:
    // A FIFO, a device or a link is never opened: no version is read from them, and no read
    // waits.
    explicit FileReader(const std::string& path) {
        struct stat st;
        m_fd.Reset(Native::OpenRegularAt(AT_FDCWD, path.c_str(), &st));
        if (m_fd.IsOpen()) m_size = uint64_t(st.st_size);
    }

    bool IsOpen() const { return m_fd.IsOpen(); }

    bool Read(uint64_t offset, void* out, size_t count) const {
        if (offset > m_size || count > m_size - offset) return false;
        return Native::ReadFull(m_fd.Get(), out, count, off_t(offset)) == ssize_t(count);
    }

private:
    Native::Descriptor m_fd;
    uint64_t m_size = 0;
};

struct Section {
    DWORD virtualAddress;
    DWORD rawSize;
    DWORD rawOffset;
};

// The parts of a PE file needed to find its version resource.
class PeImage {
public:
    explicit PeImage(const FileReader& file) : m_file(file) {}

    // Reads the headers and the section table; false for anything that is not a sound PE file.
    bool Load() {
        BYTE dos[64];
        if (!m_file.Read(0, dos, sizeof(dos)) || dos[0] != 'M' || dos[1] != 'Z') return false;
        const DWORD peOffset = Dword(dos + 0x3C);
        BYTE coff[24];
        if (!m_file.Read(peOffset, coff, sizeof(coff)) || std::memcmp(coff, "PE\0\0", 4) != 0)
            return false;
        const unsigned sectionCount = Word(coff + 6);
        const WORD optionalSize = Word(coff + 20);
        if (sectionCount == 0 || sectionCount > kMaxSections) return false;
        const uint64_t optionalOffset = uint64_t(peOffset) + sizeof(coff);
        return ReadResourceTable(optionalOffset, optionalSize) &&
               ReadSections(optionalOffset + optionalSize, sectionCount);
    }

    // The version block's file offset and size; false when there is none.
    bool FindVersionBlock(uint64_t* offset, DWORD* size) const {
        uint64_t root;
        if (!FileOffset(m_resourceRva, &root)) return false;
        DWORD nameDir, langDir, dataEntry;
        if (!FindEntry(root, kRtVersion, true, &nameDir) ||
            !FindEntry(root + nameDir, kVersionInfoId, true, &langDir) ||
            !FindEntry(root + langDir, 0, false, &dataEntry))
            return false;
        BYTE entry[8];
        if (!ReadResource(root + dataEntry, entry, sizeof(entry))) return false;
        *size = Dword(entry + 4);
        return FileOffset(Dword(entry), offset);
    }

private:
    bool ReadResourceTable(uint64_t optionalOffset, WORD optionalSize) {
        // Only the fields up to the resource table matter; a longer header is read in part.
        BYTE optional[240];
        const size_t size = std::min<size_t>(optionalSize, sizeof(optional));
        if (size < 2 || !m_file.Read(optionalOffset, optional, size)) return false;
        const WORD magic = Word(optional);
        const size_t countOffset = magic == kPe32Magic ? 92 : magic == kPe64Magic ? 108 : 0;
        const size_t tableOffset = countOffset + 4 + kResourceDirectory * 8;
        if (countOffset == 0 || tableOffset + 8 > size ||
            Dword(optional + countOffset) <= kResourceDirectory)
            return false;
        m_resourceRva = Dword(optional + tableOffset);
        m_resourceSize = Dword(optional + tableOffset + 4);
        return m_resourceRva != 0 && m_resourceSize != 0;
    }

    bool ReadSections(uint64_t offset, unsigned count) {
        for (unsigned i = 0; i < count; ++i, offset += 40) {
            BYTE header[40];
            if (!m_file.Read(offset, header, sizeof(header))) return false;
            m_sections.push_back(
                Section{Dword(header + 12), Dword(header + 16), Dword(header + 20)});
        }
        return true;
    }

    // The file offset of an address of the loaded image; false when no section's file data
    // holds it.
    bool FileOffset(DWORD rva, uint64_t* offset) const {
        for (const Section& s : m_sections) {
            if (rva >= s.virtualAddress && rva - s.virtualAddress < s.rawSize) {
                *offset = uint64_t(s.rawOffset) + (rva - s.virtualAddress);
                return true;
            }
        }
        return false;
    }

    // Reads from the resource table, refusing anything outside it.
    bool ReadResource(uint64_t offset, void* out, size_t count) const {
        uint64_t root;
        if (!FileOffset(m_resourceRva, &root) || offset < root ||
            offset - root + count > m_resourceSize)
            return false;
        return m_file.Read(offset, out, count);
    }

    // In the resource directory at dirOffset: the entry with the number id (byId), or the
    // first entry (!byId). *target := its offset from the table's start; a directory entry
    // must lead to a subdirectory (byId) or to data (!byId).
    bool FindEntry(uint64_t dirOffset, DWORD id, bool byId, DWORD* target) const {
        BYTE header[16];
        if (!ReadResource(dirOffset, header, sizeof(header))) return false;
        const unsigned named = Word(header + 12);
        const unsigned total = named + Word(header + 14);
        for (unsigned i = byId ? named : 0; i < total; ++i) {
            BYTE entry[8];
            if (!ReadResource(dirOffset + 16 + 8ull * i, entry, sizeof(entry))) return false;
            if (byId && Dword(entry) != id) continue;
            const DWORD value = Dword(entry + 4);
            const bool isDirectory = (value & 0x80000000u) != 0;
            if (isDirectory != byId) return false;
            *target = value & 0x7FFFFFFFu;
            return true;
        }
        return false;
    }

    const FileReader& m_file;
    DWORD m_resourceRva = 0;
    DWORD m_resourceSize = 0;
    std::vector<Section> m_sections;
};

// The version block's own length (its first word) is what its readers trust; it must fit
// the resource and hold at least the header.
bool ReadVersionBlock(const char* fileName, std::vector<BYTE>* block) {
    const std::string path = Native::Path(fileName);
    FileReader file(path);
    if (!file.IsOpen()) {
        // Anything there that is no regular file (a folder, a FIFO, a link) has no version.
        struct stat st;
        const bool other = errno == EACCES && lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
        SetLastError(other ? ERROR_RESOURCE_TYPE_NOT_FOUND : Native::LastErrorFromErrno(errno));
        return false;
    }
    PeImage image(file);
    uint64_t offset;
    DWORD size;
    BYTE lengthField[2];
    if (!image.Load() || !image.FindVersionBlock(&offset, &size) || size < 6 ||
        !file.Read(offset, lengthField, sizeof(lengthField)) || Word(lengthField) < 6 ||
        Word(lengthField) > size) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    block->resize(Word(lengthField));
    if (!file.Read(offset, block->data(), block->size())) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    return true;
}

bool IsVersionKey(const BYTE* p) {
    for (size_t i = 0; i < sizeof(kVersionKey) / sizeof(kVersionKey[0]); ++i)
        if (Word(p + 2 * i) != kVersionKey[i]) return false;
    return true;
}

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle != NULL) *handle = 0;
    std::vector<BYTE> block;
    if (!ReadVersionBlock(fileName, &block)) return 0;
    return DWORD(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (data == NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<BYTE> block;
    if (!ReadVersionBlock(fileName, &block)) return FALSE;
    if (length < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (block == NULL || subBlock == NULL || buffer == NULL || length == NULL ||
        std::strcmp(subBlock, "\\") != 0)
        return FALSE;
    const BYTE* p = static_cast<const BYTE*>(block);
    const size_t blockLength = Word(p);
    if (blockLength < kFixedInfoOffset + kFixedInfoSize || Word(p + 2) != kFixedInfoSize ||
        !IsVersionKey(p + 6) || Dword(p + kFixedInfoOffset) != VS_FFI_SIGNATURE)
        return FALSE;
    *buffer = const_cast<BYTE*>(p + kFixedInfoOffset);
    *length = UINT(kFixedInfoSize);
    return TRUE;
}
