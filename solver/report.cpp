/*
 * Writes the solver's report and ends failed runs. fail removes any answer file, tells the message
 * on both standard output and standard error, and exits at once with the given status.
 * failNoMemory and failNotRestrained build the two common failure messages on top of fail, while
 * gib and seconds format sizes and times for the report.
 */
#include "report.h"

#include <cstdarg>
#include <cstdio>

#include <cholmod.h>

#include "blas_info.h"
#include "common/worker_pool.h"
#include "life_cycle.h"
#include "memory_limits.h"

namespace solver {

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

[[noreturn]] void fail(int code, const std::string& text) {
  // Both answer files are removed before anything is written, the partial one first, so that no
  // answer survives a failure.
  removeOwnAnswer(solver_exit::kPartialAnswerFile);
  removeOwnAnswer(solver_exit::kAnswerFile);
  std::string msg = " *** tolvemquinaxe: " + text;
  // A newline is added only when the text lacks one, so the closing status line always starts a
  // line of its own.
  if (msg.back() != '\n') msg += '\n';
  msg += std::string(" *** No solution written (no \"") + solver_exit::kAnswerFile + "\"); exit status " +
         std::to_string(code) + ".\n";
  std::fputs(msg.c_str(), stdout);
  std::fflush(stdout);
  std::fputs(msg.c_str(), stderr);
  std::fflush(stderr);
  _exit(code);
}

std::string gib(double bytes) {
  char b[64];
  // Below 1 GiB the size is given in MiB with one decimal, from there on in GiB with three:
  // 536870912 bytes gives "512.0 MiB", 1610612736 gives "1.500 GiB".
  if (bytes < 1024.0 * 1024.0 * 1024.0) {
    std::snprintf(b, sizeof b, "%.1f MiB", bytes / (1024.0 * 1024.0));
  } else {
    std::snprintf(b, sizeof b, "%.3f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
  }
  return b;
}

[[noreturn]] void failNoMemory(const std::string& what, const std::string& detail) {
  const solver::LimitRoom limit = solver::limitRoom();
  std::string where;
  // A process limit is named when one is set; otherwise the available memory is named if
  // memAvailable returns zero or more; otherwise the message names no limit at all.
  if (limit.limited) {
    where = " under " + limit.name;
  } else if (const double available = memAvailable(); available >= 0) {
    where = " (" + gib(available) + " available, MemAvailable in /proc/meminfo)";
  }
  fail(solver_exit::kNoMemory, "not enough memory " + what + where + "." + (detail.empty() ? "" : "\n " + detail));
}

[[noreturn]] void failNotRestrained(std::int64_t equation, const std::string& detail) {
  fail(solver_exit::kNotPositiveDefinite,
       "the stiffness matrix is not positive definite: " + std::string(solver_exit::kFailsAtEquation) +
           std::to_string(equation) + ".\n " + detail +
           "\n The model is probably not restrained against rigid motion (a free body or a mechanism),\n"
           " its elements are far longer than thick (a hundred times and more: their stiffness is lost to rounding),\n"
           " or equation " +
           std::to_string(equation) + " has no stiffness (a node that no element connects, a dof no element touches).");
}

void printBanner(const std::string& threadPolicy) {
  int version[3] = {0, 0, 0};
  cholmod_l_version(version);
  say(" tolvemquinaxe: sparse Cholesky solver, SuiteSparse CHOLMOD %d.%d.%d (64-bit integers, METIS ordering, supernodal)\n",
      version[0], version[1], version[2]);
  say(" BLAS: %s\n library threads: %s (the solver's own threads run the dense kernels)\n", blasDescription().c_str(),
      threadPolicy.c_str());
  say(" dense kernels: one partition of the work, fixed by the matrix sizes, on up to %d threads "
      "(the same bits on any number of threads)\n",
      usableCores());
}

}  // namespace solver
