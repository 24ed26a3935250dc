// The order in which static initialisation builds the global objects that have a constructor:
// a lower number is built first and destroyed last. Globals without a number (the toolkit's,
// the wizard's tables) are built after all of these.
#pragma once

namespace InitOrder {

constexpr int kLog = 1010;            // g_log: every other global reports through it
constexpr int kRunMutex = 1020;       // g_runMutex
constexpr int kOptions = 1030;        // g_options: reads g_log's application folder
constexpr int kPacker = 1040;         // g_packer
constexpr int kCrc32 = 1050;          // g_crc32
constexpr int kMemoryTracker = 1060;  // g_memoryTracker

}  // namespace InitOrder
