#include "platform/ext_memory.h"

#include <malloc.h>

// A fixed threshold also keeps the allocator from raising it after the first large block freed,
// which would send the next ones to the threads' heaps again.
void MapLargeHeapBlocks() {
    mallopt(M_MMAP_THRESHOLD, kMappedBlockBytes);
}
