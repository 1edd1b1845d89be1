#pragma once
#include <cstdint>
#include <string_view>
#include <utility>

#include "common/table.h"

// One table reserved through reserveTable, given back when its owner goes (or
// earlier, by release()). A move hands the table on; there are no copies.
template <class T>
class OwnedTable {
 public:
  OwnedTable() = default;
  OwnedTable(int64_t count, std::string_view name) : base_(reserveTable<T>(count, name)) {}
  OwnedTable(OwnedTable&& other) noexcept : base_(std::exchange(other.base_, nullptr)) {}
  OwnedTable& operator=(OwnedTable&& other) noexcept {
    if (this != &other) {
      releaseTable(base_);
      base_ = std::exchange(other.base_, nullptr);
    }
    return *this;
  }
  OwnedTable(const OwnedTable&) = delete;
  OwnedTable& operator=(const OwnedTable&) = delete;
  ~OwnedTable() { releaseTable(base_); }

  T* get() const { return base_; }
  void release() { releaseTable(base_); }

 private:
  T* base_ = nullptr;
};
