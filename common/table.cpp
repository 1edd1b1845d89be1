#include "common/table.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Every block starts with a small header that tells how to give it back.
constexpr size_t kHeader = 64;
constexpr size_t kMapThreshold = size_t(1) << 20;
// Tables of a few huge pages or more are aligned to them and advised as
// transparent huge pages: touching a large table then costs one page fault per
// 2 MiB instead of one per 4 KiB.
constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kHugeThreshold = 2 * kHugePage;
struct BlockHeader {
  size_t bytes;  // of the mapping, from its start
  bool mapped;
};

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
    block = mapAligned(total);
    mapped = block != nullptr;
  } else {
    block = std::calloc(1, total);
  }
  if (!block) return nullptr;
  if (mapped && total >= kHugeThreshold) total = (total + kHugePage - 1) / kHugePage * kHugePage;
  BlockHeader h{total, mapped};
  std::memcpy(block, &h, sizeof h);
  return static_cast<char*>(block) + kHeader;
}

void* reserveZeroed(size_t bytes, std::string_view name) {
  void* p = tryReserveZeroed(bytes);
  if (!p) runtimeDiagnostic(kNoMemory, "cannot reserve table " + std::string(name));
  return p;
}

void releaseZeroed(void* p) {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  BlockHeader h;
  std::memcpy(&h, block, sizeof h);
  if (h.mapped)
    munmap(block, h.bytes);
  else
    std::free(block);
}
