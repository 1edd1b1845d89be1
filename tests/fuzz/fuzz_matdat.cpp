// The solver program's reader of "mat.dat". It reports every failure back as a
// status with a message; a file it accepts must hold a well-formed upper
// triangle.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "solver/mat_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeWholeFile("mat.dat", data, size);
  solver::MatData a;
  std::string message;
  const solver::ReadStatus status = solver::readMatFile("mat.dat", a, message);
  if (status != solver::ReadStatus::Ok) {
    if (message.empty()) std::abort();
    return 0;
  }
  if (a.rowStart[0] != 0 || a.rowStart[a.n] != a.m) std::abort();
  for (int64_t i = 0; i < a.n; ++i)
    for (int64_t p = a.rowStart[i]; p < a.rowStart[i + 1]; ++p) {
      if (a.column[p] < i || a.column[p] >= a.n) std::abort();
      if (p > a.rowStart[i] && a.column[p] <= a.column[p - 1]) std::abort();
      if (!std::isfinite(a.value[p])) std::abort();
    }
  for (int64_t i = 0; i < a.n; ++i)
    if (!std::isfinite(a.rhs[i])) std::abort();
  return 0;
}
