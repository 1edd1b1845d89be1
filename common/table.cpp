#include "common/table.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {
// Every block starts with a small header that tells how to give it back.
constexpr size_t kHeader = 64;
constexpr size_t kMapThreshold = size_t(1) << 17;
// Tables of a few huge pages or more are aligned to them and advised as
// transparent huge pages: touching a large table then costs one page fault per
// 2 MiB instead of one per 4 KiB.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeThreshold = 2 * kHugePage;
struct BlockHeader {
  size_t bytes;  // of the mapping, from its start
  bool mapped;
  BlockHeader* prev;
  BlockHeader* next;
};
static_assert(sizeof(BlockHeader) <= kHeader);
// Every block that is reserved, so that a run stopped inside a process that goes
// on (the fuzzing build) can give them back.
BlockHeader* g_blocks = nullptr;

#ifdef SOLID3D_FUZZ
// The fuzzing build reserves and releases the input step's large tables many
// thousand times. Mapping and unmapping 860 MB each time costs more than the
// reading, so released mappings are kept, emptied (their pages read as zero
// again), and handed out again for a reservation of the same size.
constexpr int kKeptMappings = 4;
void* g_keptMapping[kKeptMappings];
size_t g_keptBytes[kKeptMappings];

void* takeKeptMapping(size_t total) {
  for (int k = 0; k < kKeptMappings; ++k)
    if (g_keptMapping[k] && g_keptBytes[k] == total) {
      void* block = g_keptMapping[k];
      g_keptMapping[k] = nullptr;
      return block;
    }
  return nullptr;
}

bool keepMapping(void* block, size_t total) {
  if (total < (size_t(64) << 20)) return false;
  for (int k = 0; k < kKeptMappings; ++k)
    if (!g_keptMapping[k]) {
      if (madvise(block, total, MADV_DONTNEED) != 0) return false;
      g_keptMapping[k] = block;
      g_keptBytes[k] = total;
      return true;
    }
  return false;
}
#else
void* takeKeptMapping(size_t) { return nullptr; }
bool keepMapping(void*, size_t) { return false; }
#endif

void giveBack(BlockHeader* h) {
  if (h->prev) h->prev->next = h->next;
  if (h->next) h->next->prev = h->prev;
  if (g_blocks == h) g_blocks = h->next;
  if (h->mapped) {
    const size_t bytes = h->bytes;
    if (!keepMapping(h, bytes)) munmap(h, bytes);
  } else {
    std::free(h);
  }
}

void* mapAligned(size_t total) {
  if (total < kHugeThreshold) {
    void* block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
  }
  const size_t length = (total + kHugePage - 1) / kHugePage * kHugePage;
  void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (base + kHugePage - 1) / kHugePage * kHugePage;
  if (start > base) munmap(raw, start - base);
  const uintptr_t end = start + length;
  if (base + length + kHugePage > end) munmap(reinterpret_cast<void*>(end), base + length + kHugePage - end);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);  // advice only
#endif
  return reinterpret_cast<void*>(start);
}
}  // namespace

void* tryReserveZeroed(size_t bytes) {
  size_t total = bytes + kHeader;
  void* block = nullptr;
  bool mapped = false;
  if (total >= kMapThreshold) {
    // Anonymous mappings are zero pages until written: a large table costs no
    // resident memory beyond the rows a model really uses.
    const size_t length = total >= kHugeThreshold ? (total + kHugePage - 1) / kHugePage * kHugePage : total;
    block = takeKeptMapping(length);
    if (!block) block = mapAligned(total);
    mapped = block != nullptr;
    total = length;
  } else {
    block = std::calloc(1, total);
  }
  if (!block) return nullptr;
  auto* h = new (block) BlockHeader{total, mapped, nullptr, g_blocks};
  if (g_blocks) g_blocks->prev = h;
  g_blocks = h;
  return static_cast<char*>(block) + kHeader;
}

void stopForTable(std::string_view name) { stopForMemory("cannot reserve table " + std::string(name)); }

void* reserveZeroed(size_t bytes, std::string_view name) {
  void* p = tryReserveZeroed(bytes);
  if (!p) stopForTable(name);
  return p;
}

void releaseZeroed(void* p) {
  if (!p) return;
  giveBack(reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - kHeader));
}

void releaseAllTables() {
  while (g_blocks) giveBack(g_blocks);
}
