// The packer the rest of the system calls (g_packer): packs and unpacks memory buffers, each
// paired with a CRC-32, and reads and writes packed data files (a 28-byte PackedFileHeader,
// then one LZARI stream). Not re-entrant: the codec state and the CRC-32 object are global.
#pragma once

#include <cstdint>

#include "packer/s_packerCore.h"

// The first 28 bytes of a packed data file, stored little-endian in this order.
struct PackedFileHeader {
    static const uint32_t kSize = 28;
    static const uint16_t kFormatId = 1040;  // the bytes 0x10, 0x04

    uint16_t formatId;
    uint16_t reserved;  // 0 when written; never read
    uint32_t bodyCrc;   // CRC-32 of the body (the packed bytes from offset 28 on)
    uint32_t dataCrc;   // CRC-32 of the unpacked data
    uint32_t bodySize;
    uint32_t dataSize;    // unpacked size
    uint32_t accessTime;  // of the packed source file, seconds since 1970; 0 from a buffer
    uint32_t modifyTime;
};

class PackerUI : public PackerCore {
public:
    // Result codes of the packed-file operations.
    enum Result : uint32_t {
        kOk = 0,
        kSamePath = 1,          // source and destination name the same file (ignoring case)
        kNoSource = 2,          // the source file does not exist
        kNoSourceInfo = 3,      // the source's times or size cannot be read
        kNoHeader = 4,          // the 28-byte header cannot be read
        kNoData = 5,            // the data to pack or the body cannot be read
        kWriteFailed = 6,       // the destination cannot be written
        kSetTimesFailed = 7,    // the destination's times cannot be set (its bytes are written)
        kWrongFormat = 8,       // the format id is not 1040
        kChecksumMismatch = 9,  // the body's or the unpacked data's CRC-32 differs from the header
        kPackFailed = 10,       // packing failed, or an exception arose while packing
        kUnpackFailed = 11,     // unpacking failed, or an exception arose while unpacking
    };

    PackerUI();
    ~PackerUI();

    // Packs a buffer (PackerCore::Encode). Returns the CRC-32 of the packed bytes, which the
    // caller then owns; 0 on failure, with nothing handed out (also when that CRC is 0).
    uint32_t Pack(const uint8_t* data, uint32_t length, uint8_t** packed, uint32_t* packedLength);

    // Unpacks a raw stream into exactly expectedLength bytes (PackerCore::Decode). Returns
    // their CRC-32 and hands them out; 0 on failure, with nothing handed out. 0 always means
    // failure, so data whose CRC-32 is 0 is refused too.
    uint32_t Unpack(const uint8_t* stream, uint32_t streamLength, uint8_t** data,
                    uint32_t expectedLength);

    // The body checksum stored in a packed file's header; 0 when the header cannot be read
    // or its format id is not 1040.
    uint32_t ReadStoredCrc(const char* path);

    // CRC-32 of the whole file, read in one piece; 0 for a missing, unreadable or empty file.
    uint32_t FileCrc(const char* path);

    // Checks a packed file's body against its header: kOk, kNoSource, kNoHeader,
    // kWrongFormat, kNoData or kChecksumMismatch. The checksum fields receive the id read and
    // 1040 (wrong format) or the stored and computed body checksums (compared).
    uint32_t VerifyFile(const char* path);

    // Packs the file source into a packed file destination with the source's times:
    // kOk, kSamePath, kNoSource, kNoSourceInfo, kNoData (also for an empty source),
    // kPackFailed or kWriteFailed (the destination may then hold the header alone).
    uint32_t PackFile(const char* source, const char* destination);

    // Unpacks the packed file source into the file destination and gives it the stored
    // times: kOk, kSamePath, kNoSource, kNoHeader, kWrongFormat, kNoData, kChecksumMismatch,
    // kUnpackFailed, kWriteFailed or kSetTimesFailed.
    uint32_t UnpackFile(const char* source, const char* destination);

    // Packs a buffer into a packed file without times: kOk, kPackFailed (nothing written,
    // also for an empty buffer) or kWriteFailed. Leaves the checksum fields alone on failure.
    uint32_t PackBufferToFile(const uint8_t* data, uint32_t length, const char* destination);

    // Unpacks a packed file into a new tracked array that the caller owns (freed with
    // DeleteTrackedArray): kOk, kNoHeader (also for a missing file),
    // kWrongFormat, kNoData, kChecksumMismatch or kUnpackFailed (also for NULL outputs).
    // The outputs are set only on kOk.
    uint32_t UnpackFileToBuffer(const char* path, uint8_t** data, uint32_t* length);

    // The checksum (or format id) read from or made for a packed file by the last file
    // operation, and the one it was compared or paired with; 0 where it got no further.
    uint32_t GetStoredCrc() const { return m_storedCrc; }
    uint32_t GetComputedCrc() const { return m_computedCrc; }

private:
    PackerUI(const PackerUI&) = delete;
    PackerUI& operator=(const PackerUI&) = delete;

    void SetCrcFields(uint32_t stored, uint32_t computed);
    static bool ReadHeader(const char* path, PackedFileHeader* header);
    static uint32_t ReadBody(const char* path, const PackedFileHeader& header, uint8_t** body,
                             uint32_t* crc);
    uint32_t OpenPackedFile(const char* path, PackedFileHeader* header, uint8_t** body);
    uint32_t UnpackBody(const PackedFileHeader& header, uint8_t* body, uint8_t** data);
    uint32_t ReadPackedData(const char* path, PackedFileHeader* header, uint8_t** data);
    static uint32_t WritePackedFile(const char* path, const PackedFileHeader& header,
                                    uint8_t* packed);

    uint32_t m_storedCrc;
    uint32_t m_computedCrc;
};

extern PackerUI g_packer;
