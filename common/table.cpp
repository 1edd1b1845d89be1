#include "common/table.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// Every block starts with a small header that tells how to give it back.
constexpr size_t kHeader = 64;
constexpr size_t kMapThreshold = size_t(1) << 20;
struct BlockHeader {
  size_t bytes;
  bool mapped;
};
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
