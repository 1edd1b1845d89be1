/*
 * Reads "mat.dat" through a fixed chain of steps: open, header, allocation, row starts, columns,
 * values. Each step must succeed before the next, because later checks index arrays that earlier
 * steps filled and verified. A MatReader holds the open file, the arrays as they fill and the
 * caller's message string; the first step that fails sets the message, and its status ends the
 * read. The file's 32-bit integers pass through one reused buffer, block by block, and are widened
 * to 64 bits. The reals are read straight into place. A read hands its arrays to the caller, by
 * swap, only after every check has passed.
 */
#include "mat_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "huge_alloc.h"

namespace solver {
namespace {

// The length check (12 + 12*n + 12*m) and the raw reads assume these widths: 4 bytes for each
// count, row start and column, 8 for each value.
static_assert(sizeof(double) == 8 && sizeof(std::int32_t) == 4, "mat.dat needs 4-byte int and 8-byte real");

// The file is closed whenever the reader goes, on whichever path the read ends.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A short read counts as a failure whether it comes from end of file or from an error; the caller
// names the part that could not be read.
bool readBytes(std::FILE* f, void* dst, std::size_t bytes) {
  return std::fread(dst, 1, bytes, f) == bytes;
}

// The file is little-endian; so is every machine this runs on.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "mat.dat is read as little-endian");

std::string num(long long v) { return std::to_string(v); }

template <typename T>
T* allocArray(std::int64_t count) {
  // A count of zero or less asks for one element, so that with m = 0 the column and value arrays
  // are still requested with a non-zero size.
  std::size_t c = count > 0 ? static_cast<std::size_t>(count) : 1;
  return static_cast<T*>(hugeMalloc(c * sizeof(T)));
}

// The integer arrays are read in blocks of this many values and widened.
constexpr std::int64_t kBlock = 1 << 20;

// One read of the file: the open file, its name for the messages, the message
// of the first fault, and the arrays as they fill. Each step returns Ok or the
// status of the fault it found, with `message` set.
struct MatReader {
  // Both are the caller's strings and must outlive the reader; `message` is written only by
  // fault().
  const std::string& path;
  std::string& message;
  FilePtr file;
  MatData data;
  // Shared by the row starts and the column numbers, which are read one block at a time.
  std::vector<std::int32_t> buffer;

  ReadStatus fault(ReadStatus status, std::string text) {
    message = std::move(text);
    return status;
  }
  ReadStatus open();
  ReadStatus readHeader();
  ReadStatus allocate();
  ReadStatus readRowStarts();
  ReadStatus checkRowStarts();
  ReadStatus readColumns();
  ReadStatus checkColumn(std::int64_t row, std::int64_t entry, std::int64_t column);
  ReadStatus readValues();
  ReadStatus checkValues();
};

ReadStatus MatReader::open() {
  file.reset(std::fopen(path.c_str(), "rb"));
  if (!file) return fault(ReadStatus::CannotOpen, "cannot open \"" + path + "\": " + std::strerror(errno));
  return ReadStatus::Ok;
}

// The sizes, checked against each other and against the file's length.
ReadStatus MatReader::readHeader() {
  // The length is known before anything is read, so a file of the wrong size is refused before any
  // array is allocated.
  struct stat st {};
  if (fstat(fileno(file.get()), &st) != 0) {
    return fault(ReadStatus::ReadError, "cannot read the size of \"" + path + "\": " + std::strerror(errno));
  }
  const long long length = static_cast<long long>(st.st_size);
  if (length < 8) {
    return fault(ReadStatus::Malformed, "\"" + path + "\" is " + num(length) +
                                            " bytes long, shorter than its 8-byte header (equation count, entry count)");
  }
  std::int32_t head[2];
  if (!readBytes(file.get(), head, sizeof head)) {
    return fault(ReadStatus::ReadError, "cannot read the header of \"" + path + "\"");
  }
  // The sizes are widened to 64 bits at once; a negative int32 here means a corrupt header.
  const std::int64_t n = head[0], m = head[1];
  if (n < 0 || m < 0) {
    return fault(ReadStatus::Malformed,
                 "\"" + path + "\" gives a negative size: equation count n = " + num(n) + ", entry count m = " + num(m));
  }
  // The header takes 8 bytes, the row starts 4*(n+1), the columns 4*m, the values 8*m and the
  // right-hand side 8*n. With n = 2 and m = 3 that is 12 + 24 + 36 = 72 bytes; long long holds the
  // sum even at the int32 maximum.
  const long long expected = 12 + 12 * static_cast<long long>(n) + 12 * static_cast<long long>(m);
  if (length != expected) {
    return fault(ReadStatus::Malformed, "\"" + path + "\" is " + num(length) + " bytes long, but n = " + num(n) +
                                            " equations and m = " + num(m) + " entries need 12 + 12*n + 12*m = " +
                                            num(expected) + " bytes");
  }
  data.n = n;
  data.m = m;
  return ReadStatus::Ok;
}

ReadStatus MatReader::allocate() {
  const std::int64_t n = data.n, m = data.m;
  data.rowStart = allocArray<std::int64_t>(n + 1);
  data.column = allocArray<std::int64_t>(m);
  data.value = allocArray<double>(m);
  data.rhs = allocArray<double>(n);
  if (!data.rowStart || !data.column || !data.value || !data.rhs) {
    return fault(ReadStatus::OutOfMemory,
                 "not enough memory to hold \"" + path + "\" (" + num(n) + " equations, " + num(m) + " entries)");
  }
  // The buffer is only as large as the longer integer array needs, capped at kBlock values (4
  // MiB). For example, n = 3 and m = 5 give 6 values.
  buffer.resize(static_cast<std::size_t>(std::min<std::int64_t>(kBlock, std::max(n + 1, m) + 1)));
  return ReadStatus::Ok;
}

ReadStatus MatReader::readRowStarts() {
  const std::int64_t n = data.n;
  for (std::int64_t done = 0; done < n + 1;) {
    // The last block is shorter; every block is widened value by value into its place in rowStart.
    const std::int64_t cnt = std::min<std::int64_t>(kBlock, n + 1 - done);
    if (!readBytes(file.get(), buffer.data(), static_cast<std::size_t>(cnt) * 4)) {
      return fault(ReadStatus::ReadError, "cannot read the row starts of \"" + path + "\"");
    }
    for (std::int64_t k = 0; k < cnt; ++k) data.rowStart[done + k] = buffer[static_cast<std::size_t>(k)];
    done += cnt;
  }
  return checkRowStarts();
}

// From 0, never decreasing, ending at m.
ReadStatus MatReader::checkRowStarts() {
  const std::int64_t n = data.n, m = data.m;
  const std::int64_t* rowStart = data.rowStart;
  if (rowStart[0] != 0) {
    return fault(ReadStatus::Malformed, "\"" + path + "\": the first row start is " + num(rowStart[0]) + ", not 0");
  }
  for (std::int64_t i = 0; i < n; ++i) {
    if (rowStart[i + 1] < rowStart[i]) {
      return fault(ReadStatus::Malformed, "\"" + path + "\": row starts decrease at equation " + num(i + 1) + " (" +
                                              num(rowStart[i]) + " then " + num(rowStart[i + 1]) + ")");
    }
  }
  // Together these checks keep every row start within [0, m]. readColumns and checkValues rely on
  // that when they walk the rows, since rowStart[n] = m stops their inner loops.
  if (rowStart[n] != m) {
    return fault(ReadStatus::Malformed, "\"" + path + "\": the last row start is " + num(rowStart[n]) +
                                            ", not the entry count m = " + num(m));
  }
  return ReadStatus::Ok;
}

// Column numbers: from 1, ascending within the row, at least the row number,
// at most n; stored 0-based.
ReadStatus MatReader::readColumns() {
  const std::int64_t m = data.m;
  // The row is found by advancing while the next row's start is not past e, which skips empty
  // rows. With rowStart {0,2,2,3}, entry 2 moves row from 0 past row 1 (empty) to row 2.
  std::int64_t row = 0;  // 0-based row of entry e
  for (std::int64_t done = 0; done < m;) {
    const std::int64_t cnt = std::min<std::int64_t>(kBlock, m - done);
    if (!readBytes(file.get(), buffer.data(), static_cast<std::size_t>(cnt) * 4)) {
      return fault(ReadStatus::ReadError, "cannot read the column numbers of \"" + path + "\"");
    }
    for (std::int64_t k = 0; k < cnt; ++k) {
      const std::int64_t e = done + k;
      while (data.rowStart[row + 1] <= e) ++row;
      const std::int64_t c = buffer[static_cast<std::size_t>(k)];
      if (const ReadStatus s = checkColumn(row, e, c); s != ReadStatus::Ok) return s;
      // Stored 0-based, so the ascending test for the next entry compares c - 1 with this stored
      // value.
      data.column[e] = c - 1;
    }
    done += cnt;
  }
  return ReadStatus::Ok;
}

// Column `c` (1-based, as in the file) of entry `e`, which lies in `row` (0-based).
ReadStatus MatReader::checkColumn(std::int64_t row, std::int64_t e, std::int64_t c) {
  const std::int64_t n = data.n, m = data.m;
  auto where = [&] {
    return "\"" + path + "\": equation " + num(row + 1) + ", entry " + num(e - data.rowStart[row] + 1) + " of its row (entry " +
           num(e + 1) + " of " + num(m) + "): column " + num(c);
  };
  if (c < row + 1) {
    return fault(ReadStatus::Malformed, where() + " lies below the diagonal (columns must be at least the row number " +
                                            num(row + 1) + "; the file holds the upper triangle)");
  }
  if (c > n) return fault(ReadStatus::Malformed, where() + " exceeds the equation count n = " + num(n));
  // Only an entry that is not the first of its row has a predecessor to compare with. Equal
  // columns fail as well, so a duplicate entry is refused.
  if (e > data.rowStart[row] && c - 1 <= data.column[e - 1]) {
    return fault(ReadStatus::Malformed, where() + " does not ascend (previous column " + num(data.column[e - 1] + 1) + ")");
  }
  return ReadStatus::Ok;
}

ReadStatus MatReader::readValues() {
  // The reals need no widening: the static_assert guarantees the file's byte order matches the
  // machine's, so they go straight into their arrays.
  if (!readBytes(file.get(), data.value, static_cast<std::size_t>(data.m) * 8) ||
      !readBytes(file.get(), data.rhs, static_cast<std::size_t>(data.n) * 8)) {
    return fault(ReadStatus::ReadError, "cannot read the values of \"" + path + "\"");
  }
  return checkValues();
}

// Every matrix value and every load finite.
ReadStatus MatReader::checkValues() {
  // The row is tracked only so that a message can name the equation of a bad value.
  std::int64_t row = 0;
  for (std::int64_t e = 0; e < data.m; ++e) {
    while (data.rowStart[row + 1] <= e) ++row;
    // isfinite refuses NaN and both infinities.
    if (!std::isfinite(data.value[e])) {
      return fault(ReadStatus::Malformed, "\"" + path + "\": the matrix value at equation " + num(row + 1) + ", column " +
                                              num(data.column[e] + 1) + " is not a finite number");
    }
  }
  for (std::int64_t i = 0; i < data.n; ++i) {
    if (!std::isfinite(data.rhs[i])) {
      return fault(ReadStatus::Malformed,
                   "\"" + path + "\": the right-hand side of equation " + num(i + 1) + " is not a finite number");
    }
  }
  return ReadStatus::Ok;
}

}  // namespace

MatData::~MatData() { release(); }

// Leaves the empty state, with zero sizes and null pointers. A failed read leaves `out` in this
// state.
void MatData::release() {
  hugeFree(rowStart);
  hugeFree(column);
  hugeFree(value);
  hugeFree(rhs);
  rowStart = column = nullptr;
  value = rhs = nullptr;
  n = m = 0;
}

// Swapping rather than moving lets the reader's own MatData take over whatever the target held,
// and its destructor then frees it.
void MatData::swap(MatData& other) noexcept {
  std::swap(n, other.n);
  std::swap(m, other.m);
  std::swap(rowStart, other.rowStart);
  std::swap(column, other.column);
  std::swap(value, other.value);
  std::swap(rhs, other.rhs);
}

ReadStatus readMatFile(const std::string& path, MatData& out, std::string& message) {
  // Emptied first, so that on any failure `out` holds nothing, whatever it held before.
  out.release();
  MatReader reader{path, message, nullptr, {}, {}};
  using Step = ReadStatus (MatReader::*)();
  // The order is required: allocate needs the header's sizes, and the column and value walks index
  // rowStart, which checkRowStarts has already verified.
  for (const Step step : {&MatReader::open, &MatReader::readHeader, &MatReader::allocate, &MatReader::readRowStarts,
                          &MatReader::readColumns, &MatReader::readValues}) {
    if (const ReadStatus s = (reader.*step)(); s != ReadStatus::Ok) return s;
  }
  // The reader ends up with out's empty arrays, so its destructor frees none of the result. On an
  // early return it frees whatever was allocated.
  out.swap(reader.data);
  return ReadStatus::Ok;
}

}  // namespace solver
