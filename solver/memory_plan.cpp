#include "memory_plan.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/worker_pool.h"
#include "dense/fixed_blas.h"
#include "memory_limits.h"
#include "report.h"

namespace solver {

// The first call of the BLAS takes the library's work buffer for this
// thread; what that costs is what each further thread that calls it costs.
// Under a limit too tight for it the solver stops here: the library would ask
// for the buffer forever.
constexpr double kBlasBufferAllowance = 160.0 * 1024 * 1024;  // OpenBLAS: 128 MiB
double takeFirstBlasBuffer() {
  const solver::LimitRoom limit = solver::limitRoom();
  if (limit.limited && limit.room < kBlasBufferAllowance) {
    failNoMemory("for the work buffer of the BLAS", "It needs about " + gib(kBlasBufferAllowance) + ", but only " +
                                                        gib(limit.room) + " are free under that limit.");
  }
  const double size0 = solver::processBytes("VmSize:"), data0 = solver::processBytes("VmData:");
  solver::callBlasOnce();
  const double size1 = solver::processBytes("VmSize:"), data1 = solver::processBytes("VmData:");
  if (size0 >= 0 && data0 >= 0 && size1 >= 0 && data1 >= 0) return std::max({0.0, size1 - size0, data1 - data0});
  // Without /proc: what the first call took of the room under the limit (and
  // without a limit, what a buffer is known to cost).
  if (!limit.limited) return kBlasBufferAllowance;
  return std::max(0.0, limit.room - solver::limitRoom().room);
}

// Small blocks, stdio buffers, the rounding of mappings: room kept free under
// a limit beyond what is counted.
constexpr double kLimitSlack = 32.0 * 1024 * 1024;

// Will the factorisation fit, and on how many threads? The numeric factor's
// values (8 x xsize), its update workspace and a dozen vectors; the permuted
// matrix that the factorisation reads takes the place of the file's arrays,
// which are released before the factor grows (it is made while they are
// still held). Against the memory the machine has available, and under an
// address-space or data limit also against what is left of the limit, with
// the stack and BLAS buffer of every thread. Returns the most threads that
// fit (at most the cores); stops with status 4 when not even one does.
int threadsThatFit(const cholmod_factor& L, const MatData& a, double blasBuffer) {
  const std::int64_t n = a.n;
  const double factorBytes = 8.0 * static_cast<double>(L.xsize);
  const double workBytes = 8.0 * static_cast<double>(L.maxcsize) + 128.0 * n;
  // Allocator and page-rounding overhead came to about 2% of this on models of
  // a million equations: keep a margin above it.
  const double needed = 1.05 * (factorBytes + workBytes);
  const double available = memAvailable();
  if (available < 0) {
    say(" memory: needed for the factorisation %s (factor %s), available: unknown\n", gib(needed).c_str(),
        gib(factorBytes).c_str());
  } else {
    say(" memory: needed for the factorisation %s (factor %s), available %s\n", gib(needed).c_str(),
        gib(factorBytes).c_str(), gib(available).c_str());
    if (needed > available) {
      fail(solver_exit::kNoMemory, "not enough memory for the factorisation: it needs about " + gib(needed) +
                              " (the factor alone " + gib(factorBytes) + "), but only " + gib(available) +
                              " are available (MemAvailable in /proc/meminfo). Not factorised.");
    }
  }
  const int cores = usableCores();
  const solver::LimitRoom limit = solver::limitRoom();
  if (!limit.limited) return cores;

  const double matrixBytes = 16.0 * static_cast<double>(a.m) + 8.0 * static_cast<double>(n + 1);
  const double stack = solver::threadStackBytes();
  // This thread has its buffer; the core sampler needs a stack; each worker a
  // stack and a buffer.
  const double oneThread = std::max(needed, matrixBytes) + stack + kLimitSlack;
  const double perWorker = stack + blasBuffer;
  const int fit = limit.room < oneThread ? 0 : 1 + static_cast<int>(std::min((limit.room - oneThread) / perWorker, 4096.0));
  say(" memory under %s: %s free, %s needed on one thread, %s for each further thread\n", limit.name.c_str(),
      gib(limit.room).c_str(), gib(oneThread).c_str(), gib(perWorker).c_str());
  if (fit < 1) {
    failNoMemory("for the factorisation", "It needs about " + gib(oneThread) + " on one thread (the factor alone " +
                                              gib(factorBytes) + "), but only " + gib(limit.room) +
                                              " are free under that limit. Not factorised.");
  }
  return std::min(fit, cores);
}

}  // namespace solver
