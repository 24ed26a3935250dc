// CRC-32 of ISO-HDLC (IEEE 802.3, PNG, zlib): reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, final complement. Data may be fed in pieces: the first with reset true, the
// following ones with reset false. The one global instance g_crc32 holds the running value,
// so a checksum fed in pieces must not be interleaved with another one.
#ifndef SYSTEM_S_CRC32_H
#define SYSTEM_S_CRC32_H

#include <cstdint>

class Crc32 {
public:
    Crc32() { Reset(); }
    ~Crc32() {}

    // Starts a new checksum.
    void Reset() { m_value = 0xFFFFFFFFu; }

    // Folds length bytes of data into the running value (after a Reset when reset is true)
    // and returns the CRC of everything fed since the last reset. A NULL pointer or a length
    // of 0 folds nothing, so with reset true the result is 0.
    uint32_t Compute(const void* data, uint32_t length, bool reset);

    // The CRC of everything fed so far; changes nothing.
    uint32_t GetValue() const { return ~m_value; }

private:
    uint32_t m_value;  // before the final complement
};

extern Crc32 g_crc32;

#endif
