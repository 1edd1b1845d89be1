#pragma once
#include <cstddef>
#include <cstdint>

#include "common/table.h"

// The large input tables are reserved without being touched, and their pages
// become resident one page fault at a time as rows are filled. For models of a
// million nodes those faults cost more than reading the numbers, so the readers
// make the rows ahead of them resident in blocks: one call per block, backed by
// large pages where a block allows. Blocks double in size, so a small model
// touches little more than it uses.
struct ResidentRows {
  int64_t ready = 0;  // rows 1..ready of the tracked columns are resident
};

// Makes a byte range of a table resident in one go (a hint: failures are ignored).
void makeResident(void* begin, size_t bytes);

void growResidentRows(ResidentRows& rows, char* base, size_t valueBytes, int64_t columnRows, int firstCol,
                      int lastCol, int64_t row);

// Makes rows up to at least `row` of columns firstCol..lastCol resident.
template <class T>
inline void ensureResidentRows(ResidentRows& rows, const Table2<T>& t, int firstCol, int lastCol, int64_t row) {
  if (row <= rows.ready) return;
  growResidentRows(rows, reinterpret_cast<char*>(t.base), sizeof(T), t.n1, firstCol, lastCol, row);
}
