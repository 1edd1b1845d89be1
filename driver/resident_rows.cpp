/*
 * growResidentRows extends the resident rows of each tracked column by a doubling block; the
 * columns lie one after another, each columnRows values long. makeResident rounds each range out
 * to whole pages, asks for large pages on its 2 MiB-aligned middle and prefaults it for writing,
 * where the platform defines those advice flags.
 */
#include "driver/resident_rows.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace {
constexpr int64_t kFirstBlockRows = 16384;
constexpr uintptr_t kLargePage = uintptr_t(2) << 20;
}  // namespace

void makeResident(void* begin, size_t bytes) {
#ifdef SOLID3D_FUZZ
  // The fuzzing build runs the reader on tiny inputs many thousand times: the
  // hint would cost more than the whole read.
  (void)begin;
  (void)bytes;
  return;
#endif
  const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
  uintptr_t b = reinterpret_cast<uintptr_t>(begin), e = b + bytes;
  b &= ~(page - 1);
  e = (e + page - 1) & ~(page - 1);
  if (e <= b) return;
#ifdef MADV_HUGEPAGE
  const uintptr_t lb = (b + kLargePage - 1) & ~(kLargePage - 1), le = e & ~(kLargePage - 1);
  if (le > lb) ::madvise(reinterpret_cast<void*>(lb), le - lb, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
  ::madvise(reinterpret_cast<void*>(b), e - b, MADV_POPULATE_WRITE);
#endif
}

void growResidentRows(ResidentRows& rows, char* base, size_t valueBytes, int64_t columnRows, int firstCol,
                      int lastCol, int64_t row) {
  if (row < 1 || row > columnRows) return;  // the table's own check reports it
  // Example: with 0 rows ready, row 5 gives 16384 rows; with 16384 ready, row 16385 gives 32768;
  // columnRows caps the block.
  int64_t target = std::max<int64_t>(row, std::max<int64_t>(kFirstBlockRows, 2 * rows.ready));
  target = std::min(target, columnRows);
  for (int c = firstCol; c <= lastCol; ++c) {
    char* column = base + size_t(c - 1) * size_t(columnRows) * valueBytes;
    makeResident(column + size_t(rows.ready) * valueBytes, size_t(target - rows.ready) * valueBytes);
  }
  rows.ready = target;
}
