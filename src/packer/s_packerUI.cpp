// Packs and unpacks buffers, returning a CRC-32 of the result as the success value (0 means
// failure), and reads and writes packed files made of a little-endian header followed by the
// packed body. Reading runs ReadHeader, the format check, ReadBody (size bounded by the file), the
// body CRC against the header, then Unpack and the data CRC against the header. Each file
// operation except PackBufferToFile first zeroes the CRC fields with SetCrcFields and sets them
// only on success or on a mismatch it reports. Packed and body arrays handed to WritePackedFile or
// UnpackBody are released there on every path.
#define TRACE_UNIT "packer/s_packerUI"

#include "packer/s_packerUI.h"

#include "common/s_file.h"
#include "common/s_initOrder.h"
#include "common/s_log.h"
#include "common/s_strUtil.h"
#include "memsafe/s_tracked.h"
#include "system/s_crc32.h"

PackerUI g_packer __attribute__((init_priority(InitOrder::kPacker)));

namespace {

// Writes the low `bytes` bytes of value, lowest first: 0x12345678 with 2 bytes gives 78 56.
void PutLittleEndian(uint8_t* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out[i] = (uint8_t)(value >> (8 * i));
}

// Walks from the last byte down so in[0] ends lowest: 78 56 with 2 bytes gives 0x5678.
uint32_t GetLittleEndian(const uint8_t* in, int bytes) {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; i--) value = (value << 8) | in[i];
    return value;
}

// Fixed offsets, bytes 0 through 27, each field little-endian whatever the host's byte order;
// LoadHeader reads the same offsets back.
void StoreHeader(const PackedFileHeader& header, uint8_t* bytes) {
    PutLittleEndian(bytes, header.formatId, 2);
    PutLittleEndian(bytes + 2, header.reserved, 2);
    PutLittleEndian(bytes + 4, header.bodyCrc, 4);
    PutLittleEndian(bytes + 8, header.dataCrc, 4);
    PutLittleEndian(bytes + 12, header.bodySize, 4);
    PutLittleEndian(bytes + 16, header.dataSize, 4);
    PutLittleEndian(bytes + 20, header.accessTime, 4);
    PutLittleEndian(bytes + 24, header.modifyTime, 4);
}

void LoadHeader(const uint8_t* bytes, PackedFileHeader* header) {
    header->formatId = (uint16_t)GetLittleEndian(bytes, 2);
    header->reserved = (uint16_t)GetLittleEndian(bytes + 2, 2);
    header->bodyCrc = GetLittleEndian(bytes + 4, 4);
    header->dataCrc = GetLittleEndian(bytes + 8, 4);
    header->bodySize = GetLittleEndian(bytes + 12, 4);
    header->dataSize = GetLittleEndian(bytes + 16, 4);
    header->accessTime = GetLittleEndian(bytes + 20, 4);
    header->modifyTime = GetLittleEndian(bytes + 24, 4);
}

// A new header of zeros with the format id.
PackedFileHeader NewHeader() {
    PackedFileHeader header = {};
    header.formatId = PackedFileHeader::kFormatId;
    return header;
}

bool SamePath(const char* a, const char* b) {
    return g_strUtil.Compare(a, b, false) == 0;  // an empty path never compares equal
}

}  // namespace

PackerUI::PackerUI() : m_storedCrc(0), m_computedCrc(0) {}

PackerUI::~PackerUI() {}

// Callers read stored and computed after an operation; on kWrongFormat they hold the file's format
// id and the expected one rather than CRCs.
void PackerUI::SetCrcFields(uint32_t stored, uint32_t computed) {
    m_storedCrc = stored;
    m_computedCrc = computed;
}

uint32_t PackerUI::Pack(const uint8_t* data, uint32_t length, uint8_t** packed,
                        uint32_t* packedLength) {
    uint8_t* out = nullptr;
    uint32_t outLength = 0;
    // A failed Encode leaves out as nullptr, so there is nothing to release.
    if (!Encode(data, length, &out, &outLength)) return 0;
    // The CRC of the packed bytes, which callers store as the header's bodyCrc.
    uint32_t crc = g_crc32.Compute(out, outLength, true);
    // 0 means failure to every caller: such a buffer would be lost, so it is not handed out.
    if (crc == 0) {
        DeleteTrackedArray(out, TRACE_UNIT, __LINE__);
        return 0;
    }
    *packed = out;
    *packedLength = outLength;
    return crc;
}

uint32_t PackerUI::Unpack(const uint8_t* stream, uint32_t streamLength, uint8_t** data,
                          uint32_t expectedLength) {
    uint8_t* out = nullptr;
    if (!Decode(stream, streamLength, &out, expectedLength)) return 0;
    // The CRC of the unpacked bytes, which UnpackBody compares with the header's dataCrc.
    uint32_t crc = g_crc32.Compute(out, expectedLength, true);
    if (crc == 0) {
        DeleteTrackedArray(out, TRACE_UNIT, __LINE__);
        return 0;
    }
    *data = out;
    return crc;
}

bool PackerUI::ReadHeader(const char* path, PackedFileHeader* header) {
    uint8_t bytes[PackedFileHeader::kSize];
    if (!g_file.ReadChunk(path, 0, bytes, sizeof bytes)) return false;
    LoadHeader(bytes, header);
    return true;
}

// Reads the body the header announces into a new tracked array and checksums it: kOk or
// kNoData. A body size beyond the file's end fails before anything is allocated, so a
// damaged header cannot ask for gigabytes.
uint32_t PackerUI::ReadBody(const char* path, const PackedFileHeader& header, uint8_t** body,
                            uint32_t* crc) {
    uint32_t fileSize = 0;
    // The size check comes first so that fileSize - kSize cannot wrap; bodySize may then be at
    // most the bytes after the header.
    if (!g_file.GetSize(path, &fileSize) || fileSize < PackedFileHeader::kSize ||
        header.bodySize > fileSize - PackedFileHeader::kSize)
        return kNoData;
    // The body starts right after the header and is read to exactly bodySize bytes.
    if (!g_file.ReadAlloc(path, PackedFileHeader::kSize, body, header.bodySize)) return kNoData;
    *crc = g_crc32.Compute(*body, header.bodySize, true);
    return kOk;
}

// Unpacks a checked body (which it releases) and checks the data against the header.
uint32_t PackerUI::UnpackBody(const PackedFileHeader& header, uint8_t* body, uint8_t** data) {
    uint32_t crc = Unpack(body, header.bodySize, data, header.dataSize);
    // The body is released on every path, before either result is checked.
    DeleteTrackedArray(body, TRACE_UNIT, __LINE__);
    if (crc == 0) return kUnpackFailed;
    if (crc != header.dataCrc) {
        // Data whose checksum disagrees with the header is released rather than handed out.
        DeleteTrackedArray(*data, TRACE_UNIT, __LINE__);
        return kChecksumMismatch;
    }
    return kOk;
}

// Reads, checks and unpacks a whole packed file: the caller owns *data on kOk.
uint32_t PackerUI::ReadPackedData(const char* path, PackedFileHeader* header, uint8_t** data) {
    uint8_t* body = nullptr;
    uint32_t result = OpenPackedFile(path, header, &body);
    if (result != kOk) return result;
    return UnpackBody(*header, body, data);
}

// Writes the header (creating or emptying the file), then appends the packed bytes, which
// it releases: kOk or kWriteFailed.
uint32_t PackerUI::WritePackedFile(const char* path, const PackedFileHeader& header,
                                   uint8_t* packed) {
    uint8_t bytes[PackedFileHeader::kSize];
    StoreHeader(header, bytes);
    // "wb" creates or empties the file; the append runs only if the header write succeeded.
    bool written = g_file.Write(path, "wb", bytes, sizeof bytes) &&
                   g_file.Write(path, "ab", packed, header.bodySize);
    // The packed array is released whether or not the writes succeeded.
    DeleteTrackedArray(packed, TRACE_UNIT, __LINE__);
    return written ? kOk : kWriteFailed;
}

uint32_t PackerUI::ReadStoredCrc(const char* path) {
    PackedFileHeader header;
    // Any read failure or foreign format gives 0.
    if (!ReadHeader(path, &header) || header.formatId != PackedFileHeader::kFormatId) return 0;
    return header.bodyCrc;
}

uint32_t PackerUI::FileCrc(const char* path) {
    uint32_t size = 0;
    uint8_t* bytes = nullptr;
    // The checksum covers the whole file, header included.
    if (!g_file.GetSize(path, &size) || !g_file.ReadAlloc(path, 0, &bytes, size)) return 0;
    uint32_t crc = g_crc32.Compute(bytes, size, true);
    DeleteTrackedArray(bytes, TRACE_UNIT, __LINE__);
    return crc;
}

uint32_t PackerUI::VerifyFile(const char* path) {
    // Cleared first so that every early failure leaves both fields at 0.
    SetCrcFields(0, 0);
    if (!g_file.Exists(path)) return kNoSource;
    PackedFileHeader header;
    if (!ReadHeader(path, &header)) return kNoHeader;
    if (header.formatId != PackedFileHeader::kFormatId) {
        SetCrcFields(header.formatId, PackedFileHeader::kFormatId);
        return kWrongFormat;
    }
    uint8_t* body = nullptr;
    uint32_t crc = 0;
    if (ReadBody(path, header, &body, &crc) != kOk) return kNoData;
    // The body is only checksummed against the header, never unpacked, so the data CRC is not
    // checked here.
    DeleteTrackedArray(body, TRACE_UNIT, __LINE__);
    SetCrcFields(header.bodyCrc, crc);
    return crc == header.bodyCrc ? kOk : kChecksumMismatch;
}

uint32_t PackerUI::PackFile(const char* source, const char* destination) {
    TRACE_BEGIN
    SetCrcFields(0, 0);
    // Refused before any file is touched.
    if (SamePath(source, destination)) return kSamePath;
    if (!g_file.Exists(source)) return kNoSource;
    PackedFileHeader header = NewHeader();
    // Times and size come from the source and are written into the header, so UnpackFile can
    // restore them.
    if (!g_file.GetTimes(source, &header.accessTime, &header.modifyTime) ||
        !g_file.GetSize(source, &header.dataSize))
        return kNoSourceInfo;
    uint8_t* data = nullptr;
    if (!g_file.ReadAlloc(source, 0, &data, header.dataSize)) return kNoData;
    // The checksum of the raw input, checked by UnpackBody after unpacking.
    header.dataCrc = g_crc32.Compute(data, header.dataSize, true);
    uint8_t* packed = nullptr;
    header.bodyCrc = Pack(data, header.dataSize, &packed, &header.bodySize);
    // The input is released before the result is checked, so both paths free it.
    DeleteTrackedArray(data, TRACE_UNIT, __LINE__);
    if (header.bodyCrc == 0) return kPackFailed;
    // WritePackedFile releases packed in either case.
    if (WritePackedFile(destination, header, packed) != kOk) return kWriteFailed;
    SetCrcFields(header.bodyCrc, header.dataCrc);
    return kOk;
    TRACE_END(kPackFailed)
}

uint32_t PackerUI::UnpackFile(const char* source, const char* destination) {
    TRACE_BEGIN
    SetCrcFields(0, 0);
    if (SamePath(source, destination)) return kSamePath;
    if (!g_file.Exists(source)) return kNoSource;
    PackedFileHeader header;
    uint8_t* data = nullptr;
    uint32_t result = ReadPackedData(source, &header, &data);
    if (result != kOk) return result;
    bool written = g_file.Write(destination, "wb", data, header.dataSize);
    DeleteTrackedArray(data, TRACE_UNIT, __LINE__);
    if (!written) return kWriteFailed;
    // A failure here leaves the unpacked file fully written; only its times are wrong.
    if (!g_file.SetTimes(destination, header.accessTime, header.modifyTime)) return kSetTimesFailed;
    SetCrcFields(header.bodyCrc, header.dataCrc);
    return kOk;
    TRACE_END(kUnpackFailed)
}

uint32_t PackerUI::PackBufferToFile(const uint8_t* data, uint32_t length, const char* destination) {
    TRACE_BEGIN
    PackedFileHeader header = NewHeader();
    uint8_t* packed = nullptr;
    // Pack rejects a NULL buffer, a length of 0 or one above kMaxLength, so data is not read
    // before this check.
    header.bodyCrc = Pack(data, length, &packed, &header.bodySize);
    if (header.bodyCrc == 0) return kPackFailed;
    header.dataCrc = g_crc32.Compute(data, length, true);
    header.dataSize = length;
    if (WritePackedFile(destination, header, packed) != kOk) return kWriteFailed;
    SetCrcFields(header.bodyCrc, header.dataCrc);
    return kOk;
    TRACE_END(kPackFailed)
}

uint32_t PackerUI::UnpackFileToBuffer(const char* path, uint8_t** data, uint32_t* length) {
    TRACE_BEGIN
    SetCrcFields(0, 0);
    // Checked up front because both are written only on success.
    if (data == nullptr || length == nullptr) return kUnpackFailed;
    PackedFileHeader header;
    uint8_t* out = nullptr;
    uint32_t result = ReadPackedData(path, &header, &out);
    if (result != kOk) return result;
    *data = out;
    *length = header.dataSize;
    SetCrcFields(header.bodyCrc, header.dataCrc);
    return kOk;
    TRACE_END(kUnpackFailed)
}

// Reads a packed file's header and its body, checked against the header's checksum:
// kOk (the caller owns *body), kNoHeader, kWrongFormat, kNoData or kChecksumMismatch.
uint32_t PackerUI::OpenPackedFile(const char* path, PackedFileHeader* header, uint8_t** body) {
    if (!ReadHeader(path, header)) return kNoHeader;
    // A format mismatch stops before any body bytes are read or allocated.
    if (header->formatId != PackedFileHeader::kFormatId) return kWrongFormat;
    uint32_t crc = 0;
    if (ReadBody(path, *header, body, &crc) != kOk) return kNoData;
    // A body that fails its checksum is released here, so the caller owns *body only on kOk.
    if (crc != header->bodyCrc) {
        DeleteTrackedArray(*body, TRACE_UNIT, __LINE__);
        return kChecksumMismatch;
    }
    return kOk;
}
