/*
 * Allocates memory for SuiteSparse, placing a 32-byte header before each block that records how
 * the block was obtained, so that free and realloc can release it the same way. Requests of at
 * least kHugeThreshold bytes get their own anonymous mapping, trimmed to start on a 2 MiB boundary
 * and advised as huge pages. Smaller requests go to malloc or calloc. installHugeAllocator must
 * run before SuiteSparse allocates anything, because hugeFree and hugeRealloc abort on a block
 * whose header lacks kMagic.
 */
#include "huge_alloc.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include <SuiteSparse_config.h>

namespace solver {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
// Written into every header when the block is made; hugeFree clears it again on release.
constexpr std::uint64_t kMagic = 0x736f6c7645724d45ULL;

enum : std::uint64_t { kFromMalloc = 1, kFromMap = 2 };

// Every block starts with this header; the caller gets the bytes after it.
struct alignas(16) Header {
  std::uint64_t magic;
  std::uint64_t kind;
  std::size_t size;      // bytes asked for
  // For malloc blocks this equals size; for mapped blocks it is the page-rounded room, which
  // hugeRealloc can grow into.
  std::size_t capacity;  // bytes usable after the header (mapped blocks)
};
static_assert(sizeof(Header) == 32, "header must keep 16-byte alignment");

// The header sits directly before the pointer handed out, so this holds only for pointers returned
// by these functions.
Header* headerOf(void* p) { return reinterpret_cast<Header*>(static_cast<char*>(p) - sizeof(Header)); }

void* fromMalloc(std::size_t size, bool zero) {
  void* raw = zero ? std::calloc(1, size + sizeof(Header)) : std::malloc(size + sizeof(Header));
  if (!raw) return nullptr;
  Header* h = static_cast<Header*>(raw);
  h->magic = kMagic;
  h->kind = kFromMalloc;
  h->size = size;
  h->capacity = size;
  return h + 1;
}

// A mapping whose start is aligned to 2 MiB; anonymous pages are zero already.
void* fromMap(std::size_t size) {
  // Example: a 5 MiB request plus the header rounds up to need = 6 MiB, and len = 8 MiB guarantees
  // that a 2 MiB-aligned start exists within the mapping.
  const std::size_t need = (size + sizeof(Header) + kHugePage - 1) / kHugePage * kHugePage;
  const std::size_t len = need + kHugePage;
  void* raw = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (base + kHugePage - 1) / kHugePage * kHugePage;
  // Unmaps the unaligned head and the unused tail, leaving exactly `need` bytes, which is the
  // length hugeFree later unmaps as capacity plus header.
  if (aligned > base) munmap(raw, aligned - base);
  const std::uintptr_t end = aligned + need;
  if (base + len > end) munmap(reinterpret_cast<void*>(end), base + len - end);
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), need, MADV_HUGEPAGE);  // advice only
#endif
  Header* h = reinterpret_cast<Header*>(aligned);
  h->magic = kMagic;
  h->kind = kFromMap;
  h->size = size;
  h->capacity = need - sizeof(Header);
  return h + 1;
}

}  // namespace

void* hugeMalloc(std::size_t size) {
  // The SIZE_MAX / 2 limit keeps the header and page rounding from overflowing the size.
  if (size > SIZE_MAX / 2) return nullptr;
  return size >= kHugeThreshold ? fromMap(size) : fromMalloc(size, false);
}

void* hugeCalloc(std::size_t count, std::size_t size) {
  // The limit keeps count * size at or below SIZE_MAX / 2. A zero count or size gives a
  // header-only malloc block.
  if (size != 0 && count > SIZE_MAX / 2 / size) return nullptr;
  const std::size_t bytes = count * size;
  return bytes >= kHugeThreshold ? fromMap(bytes) : fromMalloc(bytes, true);
}

void hugeFree(void* p) {
  if (!p) return;
  Header* h = headerOf(p);
  if (h->magic != kMagic) std::abort();  // not one of ours: never guess
  h->magic = 0;
  if (h->kind == kFromMap) {
    munmap(h, h->capacity + sizeof(Header));
  } else {
    std::free(h);
  }
}

void* hugeRealloc(void* p, std::size_t size) {
  if (!p) return hugeMalloc(size);
  Header* h = headerOf(p);
  if (h->magic != kMagic) std::abort();
  // realloc moves the header along with the data, so only the size fields need updating.
  if (h->kind == kFromMalloc && size < kHugeThreshold) {
    void* raw = std::realloc(h, size + sizeof(Header));
    if (!raw) return nullptr;
    h = static_cast<Header*>(raw);
    h->size = size;
    h->capacity = size;
    return h + 1;
  }
  // The block stays in place while the new size is between half the capacity and the full
  // capacity. A larger shrink copies into a smaller block so that the mapping's memory is
  // released.
  if (h->kind == kFromMap && size <= h->capacity && size >= h->capacity / 2) {
    h->size = size;  // shrinks or grows within the mapping
    return p;
  }
  void* q = hugeMalloc(size);
  if (!q) return nullptr;  // the old block stays valid, as with realloc
  // Copies no more than the old requested size, which may be less than the mapping's capacity.
  std::memcpy(q, p, h->size < size ? h->size : size);
  hugeFree(p);
  return q;
}

void installHugeAllocator() {
#if SUITESPARSE_MAIN_VERSION >= 7
  SuiteSparse_config_malloc_func_set(hugeMalloc);
  SuiteSparse_config_calloc_func_set(hugeCalloc);
  SuiteSparse_config_realloc_func_set(hugeRealloc);
  SuiteSparse_config_free_func_set(hugeFree);
#else
  SuiteSparse_config.malloc_func = hugeMalloc;
  SuiteSparse_config.calloc_func = hugeCalloc;
  SuiteSparse_config.realloc_func = hugeRealloc;
  SuiteSparse_config.free_func = hugeFree;
#endif
}

bool hugeAllocatorInstalled() {
#if SUITESPARSE_MAIN_VERSION >= 7
  return SuiteSparse_config_malloc_func_get() == hugeMalloc && SuiteSparse_config_free_func_get() == hugeFree;
#else
  return SuiteSparse_config.malloc_func == hugeMalloc && SuiteSparse_config.free_func == hugeFree;
#endif
}

const char* transparentHugePageMode() {
  static char mode[16] = "unknown";
  std::FILE* f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
  if (!f) return mode;
  char line[128] = {};
  if (std::fgets(line, sizeof line, f)) {
    const char* open = std::strchr(line, '[');
    const char* close = open ? std::strchr(open, ']') : nullptr;
    // The bracketed word is copied only if it fits together with its terminator; otherwise
    // "unknown" or the earlier value stays.
    if (open && close && close - open - 1 < static_cast<long>(sizeof mode)) {
      std::memcpy(mode, open + 1, static_cast<std::size_t>(close - open - 1));
      mode[close - open - 1] = '\0';
    }
  }
  std::fclose(f);
  return mode;
}

}  // namespace solver
