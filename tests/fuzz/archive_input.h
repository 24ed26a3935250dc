// For the setup archive targets: what the start-up provides, and any bytes loaded as an archive
// whose CRC-32 is their own, as a damaged or hostile archive whose checksum matches would be.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "main/u_setupLanguage.h"
#include "main/u_setupRessource.h"
#include "platform/win32.h"
#include "system/s_crc32.h"

// The language object, and boxes that stay silent.
inline void PrepareSetupApplication() {
    g_setupLanguage = new SetupLanguage();
    SetMessageBoxHandler([](HWND, LPCSTR, LPCSTR, UINT) { return IDOK; });
}

// Loads data, cut to maxSize bytes, into g_setupRessource from *block, a new block of exactly
// that size, so that every read past its end is caught; the block must outlive the load.
inline bool LoadArchive(const uint8_t* data, size_t size, size_t maxSize,
                        std::unique_ptr<uint8_t[]>* block) {
    if (size > maxSize) size = maxSize;
    block->reset(new uint8_t[size]);
    if (size != 0) std::memcpy(block->get(), data, size);
    const uint32_t crc = g_crc32.Compute(block->get(), static_cast<uint32_t>(size), true);
    return g_setupRessource.InitFromMemory(block->get(), static_cast<uint32_t>(size), crc);
}
