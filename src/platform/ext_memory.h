// The heap for blocks of megabytes that threads allocate and free at once, for the installation
// engine: its decoding threads hold each file's bytes until it is written. Served from each
// thread's own heap, what one thread freed would stay with the process and the installation's
// memory would grow with its threads; mapped of their own, such blocks go back to the system
// when freed.
#pragma once

// From now on every heap block of kMappedBlockBytes or more is mapped of its own.
void MapLargeHeapBlocks();

const unsigned kMappedBlockBytes = 1u << 20;
