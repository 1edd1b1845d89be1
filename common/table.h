#pragma once
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/stop.h"

// Checked, 1-based, column-major views over tables that live elsewhere. Every
// access tests its indices before touching memory; an index outside ends the run
// with the index diagnostic that names the table.
inline void checkIndex(std::string_view table, int position, int64_t value, int64_t upper) {
  if (value < 1) [[unlikely]]
    indexDiagnostic(table, position, value, false, 1);
  if (value > upper) [[unlikely]]
    indexDiagnostic(table, position, value, true, upper);
}

template <class T>
struct Table1 {
  T* base = nullptr;
  int64_t n = 0;
  const char* name = "";
  T& operator()(int64_t i) const {
    checkIndex(name, 1, i, n);
    return base[i - 1];
  }
  // Unchecked access for loops whose bounds were checked once beforehand.
  T& at(int64_t i) const { return base[i - 1]; }
  std::span<T> span() const { return std::span<T>(base, size_t(n)); }
};

template <class T>
struct Table2 {
  T* base = nullptr;
  int64_t n1 = 0, n2 = 0;
  const char* name = "";
  T& operator()(int64_t i, int64_t j) const {
    checkIndex(name, 1, i, n1);
    checkIndex(name, 2, j, n2);
    return base[(i - 1) + n1 * (j - 1)];
  }
  T& at(int64_t i, int64_t j) const { return base[(i - 1) + n1 * (j - 1)]; }
  // Column j as a contiguous run of n1 values.
  T* column(int64_t j) const {
    checkIndex(name, 2, j, n2);
    return base + n1 * (j - 1);
  }
  std::span<T> span() const { return std::span<T>(base, size_t(n1 * n2)); }
};

// Zero-filled storage for a table, reserved lazily: the pages of a large block
// are only touched (and only count as resident) once used. A failed allocation
// ends the run with the insufficient-memory diagnostic naming the table.
void* reserveZeroed(size_t bytes, std::string_view name);
// As reserveZeroed, but a failed allocation is reported back (nullptr).
void* tryReserveZeroed(size_t bytes);
void releaseZeroed(void* p);
// Gives back every block still reserved: for a run that was stopped inside a
// process that goes on (the fuzzing build).
void releaseAllTables();
// The stop of a table that cannot be had: the insufficient-memory diagnostic
// naming the table.
[[noreturn]] void stopForTable(std::string_view name);

template <class T>
T* reserveTable(int64_t count, std::string_view name) {
  if (count < 1) count = 1;
  if (uint64_t(count) > (uint64_t(1) << 60) / sizeof(T)) stopForTable(name);
  return static_cast<T*>(reserveZeroed(size_t(count) * sizeof(T), name));
}
template <class T>
T* tryReserveTable(int64_t count) {
  if (count < 1) count = 1;
  if (uint64_t(count) > (uint64_t(1) << 60) / sizeof(T)) return nullptr;
  return static_cast<T*>(tryReserveZeroed(size_t(count) * sizeof(T)));
}
template <class T>
void releaseTable(T*& p) {
  releaseZeroed(p);
  p = nullptr;
}

// One table with one owner: reserved through reserveTable (or handed over as a
// block reserved by other means), given back when the owner goes, or earlier by
// release(). A move hands the table on; there are no copies.
template <class T>
class OwnedTable {
 public:
  OwnedTable() = default;
  explicit OwnedTable(T* table) : table_(table) {}
  OwnedTable(int64_t count, std::string_view name) : table_(reserveTable<T>(count, name)) {}
  OwnedTable(OwnedTable&& other) noexcept : table_(std::exchange(other.table_, nullptr)) {}
  OwnedTable& operator=(OwnedTable&& other) noexcept {
    if (this != &other) {
      release();
      table_ = std::exchange(other.table_, nullptr);
    }
    return *this;
  }
  OwnedTable(const OwnedTable&) = delete;
  OwnedTable& operator=(const OwnedTable&) = delete;
  ~OwnedTable() { release(); }

  T* get() const { return table_; }
  explicit operator bool() const { return table_ != nullptr; }
  void release() { releaseTable(table_); }

 private:
  T* table_ = nullptr;
};
