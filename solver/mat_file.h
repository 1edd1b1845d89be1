// Reader and checker of "mat.dat", the solution pass's hand-over to the solver:
// values back to back, little-endian, no padding:
//   int32 n, int32 m, int32 rowStart[n+1] (from 0, last = m),
//   int32 column[m] (from 1, ascending in each row, row <= column <= n),
//   float64 value[m], float64 rhs[n]
// that is the upper triangle with the diagonal, row by row. Read as compressed
// columns, the same arrays are the lower triangle, column by column.
#pragma once

#include <cstdint>
#include <string>

namespace solver {

struct MatData {
  std::int64_t n = 0;               // equations
  std::int64_t m = 0;               // stored entries (upper triangle with diagonal)
  std::int64_t* rowStart = nullptr;  // n+1 entries, from 0
  std::int64_t* column = nullptr;    // m entries, converted to 0-based
  double* value = nullptr;           // m entries
  double* rhs = nullptr;             // n entries

  MatData() = default;
  MatData(const MatData&) = delete;
  MatData& operator=(const MatData&) = delete;
  ~MatData();
  void release();
  // Exchanges the arrays (and sizes) of the two, so that a finished read hands
  // its arrays over without copying them.
  void swap(MatData& other) noexcept;
};

enum class ReadStatus { Ok, CannotOpen, ReadError, Malformed, OutOfMemory };

// Reads and checks the whole file. On any status but Ok, `message` says what
// is wrong (file offsets and 1-based equation numbers) and `out` is empty.
ReadStatus readMatFile(const std::string& path, MatData& out, std::string& message);

}  // namespace solver
