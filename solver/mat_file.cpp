#include "mat_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

#include "huge_alloc.h"

namespace solver {
namespace {

static_assert(sizeof(double) == 8 && sizeof(std::int32_t) == 4, "mat.dat needs 4-byte int and 8-byte real");

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

bool readBytes(std::FILE* f, void* dst, std::size_t bytes) {
  return std::fread(dst, 1, bytes, f) == bytes;
}

// The file is little-endian; so is every machine this runs on.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "mat.dat is read as little-endian");

std::string num(long long v) { return std::to_string(v); }

template <typename T>
T* allocArray(std::int64_t count) {
  std::size_t c = count > 0 ? static_cast<std::size_t>(count) : 1;
  return static_cast<T*>(hugeMalloc(c * sizeof(T)));
}

}  // namespace

MatData::~MatData() { release(); }

void MatData::release() {
  hugeFree(rowStart);
  hugeFree(column);
  hugeFree(value);
  hugeFree(rhs);
  rowStart = column = nullptr;
  value = rhs = nullptr;
  n = m = 0;
}

ReadStatus readMatFile(const std::string& path, MatData& out, std::string& message) {
  out.release();
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    message = "cannot open \"" + path + "\": " + std::strerror(errno);
    return ReadStatus::CannotOpen;
  }
  std::FILE* f = file.get();
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) {
    message = "cannot read the size of \"" + path + "\": " + std::strerror(errno);
    return ReadStatus::ReadError;
  }
  const long long length = static_cast<long long>(st.st_size);
  if (length < 8) {
    message = "\"" + path + "\" is " + num(length) + " bytes long, shorter than its 8-byte header (equation count, entry count)";
    return ReadStatus::Malformed;
  }
  std::int32_t head[2];
  if (!readBytes(f, head, sizeof head)) {
    message = "cannot read the header of \"" + path + "\"";
    return ReadStatus::ReadError;
  }
  const std::int64_t n = head[0], m = head[1];
  if (n < 0 || m < 0) {
    message = "\"" + path + "\" gives a negative size: equation count n = " + num(n) + ", entry count m = " + num(m);
    return ReadStatus::Malformed;
  }
  const long long expected = 12 + 12 * static_cast<long long>(n) + 12 * static_cast<long long>(m);
  if (length != expected) {
    message = "\"" + path + "\" is " + num(length) + " bytes long, but n = " + num(n) + " equations and m = " + num(m) +
              " entries need 12 + 12*n + 12*m = " + num(expected) + " bytes";
    return ReadStatus::Malformed;
  }

  MatData d;
  d.n = n;
  d.m = m;
  d.rowStart = allocArray<std::int64_t>(n + 1);
  d.column = allocArray<std::int64_t>(m);
  d.value = allocArray<double>(m);
  d.rhs = allocArray<double>(n);
  if (!d.rowStart || !d.column || !d.value || !d.rhs) {
    message = "not enough memory to hold \"" + path + "\" (" + num(n) + " equations, " + num(m) + " entries)";
    return ReadStatus::OutOfMemory;
  }

  // Row starts, read in blocks and widened.
  constexpr std::int64_t kBlock = 1 << 20;
  std::vector<std::int32_t> buf(static_cast<std::size_t>(std::min<std::int64_t>(kBlock, std::max(n + 1, m) + 1)));
  for (std::int64_t done = 0; done < n + 1;) {
    const std::int64_t cnt = std::min<std::int64_t>(kBlock, n + 1 - done);
    if (!readBytes(f, buf.data(), static_cast<std::size_t>(cnt) * 4)) {
      message = "cannot read the row starts of \"" + path + "\"";
      return ReadStatus::ReadError;
    }
    for (std::int64_t k = 0; k < cnt; ++k) d.rowStart[done + k] = buf[static_cast<std::size_t>(k)];
    done += cnt;
  }
  if (d.rowStart[0] != 0) {
    message = "\"" + path + "\": the first row start is " + num(d.rowStart[0]) + ", not 0";
    return ReadStatus::Malformed;
  }
  for (std::int64_t i = 0; i < n; ++i) {
    if (d.rowStart[i + 1] < d.rowStart[i]) {
      message = "\"" + path + "\": row starts decrease at equation " + num(i + 1) + " (" + num(d.rowStart[i]) + " then " +
                num(d.rowStart[i + 1]) + ")";
      return ReadStatus::Malformed;
    }
  }
  if (d.rowStart[n] != m) {
    message = "\"" + path + "\": the last row start is " + num(d.rowStart[n]) + ", not the entry count m = " + num(m);
    return ReadStatus::Malformed;
  }

  // Column numbers: from 1, ascending within the row, at least the row number,
  // at most n; stored 0-based.
  std::int64_t row = 0;  // 0-based row of entry e
  for (std::int64_t done = 0; done < m;) {
    const std::int64_t cnt = std::min<std::int64_t>(kBlock, m - done);
    if (!readBytes(f, buf.data(), static_cast<std::size_t>(cnt) * 4)) {
      message = "cannot read the column numbers of \"" + path + "\"";
      return ReadStatus::ReadError;
    }
    for (std::int64_t k = 0; k < cnt; ++k) {
      const std::int64_t e = done + k;
      while (d.rowStart[row + 1] <= e) ++row;
      const std::int64_t c = buf[static_cast<std::size_t>(k)];
      auto where = [&] {
        return "\"" + path + "\": equation " + num(row + 1) + ", entry " + num(e - d.rowStart[row] + 1) + " of its row (entry " +
               num(e + 1) + " of " + num(m) + "): column " + num(c);
      };
      if (c < row + 1) {
        message = where() + " lies below the diagonal (columns must be at least the row number " + num(row + 1) +
                  "; the file holds the upper triangle)";
        return ReadStatus::Malformed;
      }
      if (c > n) {
        message = where() + " exceeds the equation count n = " + num(n);
        return ReadStatus::Malformed;
      }
      if (e > d.rowStart[row] && c - 1 <= d.column[e - 1]) {
        message = where() + " does not ascend (previous column " + num(d.column[e - 1] + 1) + ")";
        return ReadStatus::Malformed;
      }
      d.column[e] = c - 1;
    }
    done += cnt;
  }

  if (!readBytes(f, d.value, static_cast<std::size_t>(m) * 8) || !readBytes(f, d.rhs, static_cast<std::size_t>(n) * 8)) {
    message = "cannot read the values of \"" + path + "\"";
    return ReadStatus::ReadError;
  }
  row = 0;
  for (std::int64_t e = 0; e < m; ++e) {
    while (d.rowStart[row + 1] <= e) ++row;
    if (!std::isfinite(d.value[e])) {
      message = "\"" + path + "\": the matrix value at equation " + num(row + 1) + ", column " + num(d.column[e] + 1) +
                " is not a finite number";
      return ReadStatus::Malformed;
    }
  }
  for (std::int64_t i = 0; i < n; ++i) {
    if (!std::isfinite(d.rhs[i])) {
      message = "\"" + path + "\": the right-hand side of equation " + num(i + 1) + " is not a finite number";
      return ReadStatus::Malformed;
    }
  }

  out.n = d.n;
  out.m = d.m;
  out.rowStart = d.rowStart;
  out.column = d.column;
  out.value = d.value;
  out.rhs = d.rhs;
  d.rowStart = d.column = nullptr;
  d.value = d.rhs = nullptr;
  return ReadStatus::Ok;
}

}  // namespace solver
