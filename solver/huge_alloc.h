// Memory blocks for the solver: large blocks come from their own anonymous
// mappings, aligned to 2 MiB and advised as transparent huge pages, so that
// first touching the factor costs one page fault per 2 MiB instead of one per
// 4 KiB; small blocks come from the C library.
#pragma once

#include <cstddef>

namespace solver {

void* hugeMalloc(std::size_t size);
void* hugeCalloc(std::size_t count, std::size_t size);
void* hugeRealloc(void* p, std::size_t size);
void hugeFree(void* p);

// Makes SuiteSparse (and so CHOLMOD) allocate through the functions above.
void installHugeAllocator();
// True while SuiteSparse allocates through them.
bool hugeAllocatorInstalled();
// The kernel's transparent huge page mode ("always", "madvise", "never"), or
// "unknown".
const char* transparentHugePageMode();

// Blocks of at least this many bytes are mapped on their own.
constexpr std::size_t kHugeThreshold = std::size_t(4) << 20;

}  // namespace solver
