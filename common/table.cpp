#include "common/table.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {
// Every block starts with a small header that tells how to give it back.
constexpr size_t kHeader = 64;
constexpr size_t kMapThreshold = size_t(1) << 20;
struct BlockHeader {
  size_t bytes;
  bool mapped;
  BlockHeader* prev;
  BlockHeader* next;
};
static_assert(sizeof(BlockHeader) <= kHeader);
// Every block that is reserved, so that a run stopped inside a process that goes
// on (the fuzzing build) can give them back.
BlockHeader* g_blocks = nullptr;

void giveBack(BlockHeader* h) {
  if (h->prev) h->prev->next = h->next;
  if (h->next) h->next->prev = h->prev;
  if (g_blocks == h) g_blocks = h->next;
  if (h->mapped)
    munmap(h, h->bytes);
  else
    std::free(h);
}
}  // namespace

void* tryReserveZeroed(size_t bytes) {
  const size_t total = bytes + kHeader;
  void* block = nullptr;
  bool mapped = false;
  if (total >= kMapThreshold) {
    // Anonymous mappings are zero pages until written: a large table costs no
    // resident memory beyond the rows a model really uses.
    block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) block = nullptr;
    mapped = block != nullptr;
  } else {
    block = std::calloc(1, total);
  }
  if (!block) return nullptr;
  auto* h = new (block) BlockHeader{total, mapped, nullptr, g_blocks};
  if (g_blocks) g_blocks->prev = h;
  g_blocks = h;
  return static_cast<char*>(block) + kHeader;
}

void* reserveZeroed(size_t bytes, std::string_view name) {
  void* p = tryReserveZeroed(bytes);
  if (!p) runtimeDiagnostic(kNoMemory, "cannot reserve table " + std::string(name));
  return p;
}

void releaseZeroed(void* p) {
  if (!p) return;
  giveBack(reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - kHeader));
}

void releaseAllTables() {
  while (g_blocks) giveBack(g_blocks);
}
