// tolvemquinaxe.exe: the external sparse solver of the solution pass.
//
// Reads "mat.dat" from the working directory (upper triangle with diagonal and
// right-hand side, see mat_file.h), solves the symmetric positive definite
// system with a supernodal Cholesky factorisation (SuiteSparse CHOLMOD, 64-bit
// interface, METIS ordering) and writes "U.res" (n float64 values, nothing
// else) only when the solution is trustworthy. Standard output (the caller's
// "solv.info") gets the sizes, the ordering, the factor statistics, the time of
// each phase and the relative residual; every failure is told on standard
// output and standard error and ends with a non-zero exit status and no "U.res".
//
// main() is the sequence: the life cycle (life_cycle.h), the input
// (mat_file.h), the checks (checks.h), the memory it needs (memory_plan.h), the
// CHOLMOD session (factorisation.h), the answer (answer.h) and the report
// (report.h).

#include <malloc.h>

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "answer.h"
#include "common/process/process_limit.h"
#include "checks.h"
#include "dense/fixed_blas.h"
#include "factorisation.h"
#include "life_cycle.h"
#include "mat_file.h"
#include "memory_plan.h"
#include "report.h"
#include "test_point.h"

namespace {

using namespace solver;

const char* const kMatFile = "mat.dat";

void readInput(MatData& a) {
  std::string message;
  const Clock::time_point t0 = Clock::now();
  const ReadStatus rs = solver::readMatFile(kMatFile, a, message);
  switch (rs) {
    case ReadStatus::Ok: break;
    case ReadStatus::OutOfMemory: failNoMemory("for \"mat.dat\"", message);
    default: fail(solver_exit::kBadInput, "invalid input: " + message);
  }
  const Clock::time_point t1 = Clock::now();
  say(" equations                          n = %15" PRId64 "\n", a.n);
  say(" stored entries (upper + diagonal)  m = %15" PRId64 "\n", a.m);
  say(" entries of the full matrix           = %15" PRId64 "\n", 2 * a.m - a.n);
  say(" time: read and check \"mat.dat\"       %12.3f s\n", seconds(t0, t1));
}

int solveMatFile(const std::string& threadPolicy, const std::string& watchProblems) {
  const Clock::time_point tStart = Clock::now();
  // A result left over from an earlier run must not pass for this run's. A
  // solver of a run finds them removed by its run, which holds the directory;
  // the solver itself removes no file that it did not write.
  if (!belongsToARun()) {
    std::remove(solver_exit::kPartialAnswerFile);
    std::remove(solver_exit::kAnswerFile);
  }
  if (!solver::loadSequentialBlas())
    fail(solver_exit::kFailure, "the BLAS and LAPACK routines dgemm_, dsyrk_, dtrsm_ and dpotrf_ cannot be found");
  printBanner(threadPolicy);
  if (!watchProblems.empty()) say(" warning: %s\n", watchProblems.c_str());
  const double blasBuffer = takeFirstBlasBuffer();

  MatData a;
  readInput(a);
  const std::int64_t n = a.n;
  if (n == 0) {
    writeResult(nullptr, 0);
    say(" no equations: empty \"%s\" written\n time: total %12.3f s\n", solver_exit::kAnswerFile,
        seconds(tStart, Clock::now()));
    return solver_exit::kOk;
  }
  checkDiagonal(a);
  const int solutionExponent = scaleIntoSafeRange(a);

  Outcome out = factoriseAndSolve(a, blasBuffer);
  checkTrustworthy(out);
  std::vector<double>& x = out.solution.x;
  unscale(x, solutionExponent);
  const Clock::time_point t9 = Clock::now();
  writeResult(x.data(), n);
  const Clock::time_point t10 = Clock::now();
  say(" time: write \"%s\"                  %12.3f s\n", solver_exit::kAnswerFile, seconds(t9, t10));
  say(" time: total                          %12.3f s\n", seconds(tStart, t10));
  say(" solution written to \"%s\" (%" PRId64 " values)\n", solver_exit::kAnswerFile, n);
  return solver_exit::kOk;
}

}  // namespace

int main() {
  solver::testPoint("main");
  // A file size limit must end in a diagnostic, not a silent kill.
  std::signal(SIGXFSZ, SIG_IGN);
  // The solver's threads allocate little; with one arena none of them reserves
  // 64 MiB of address space of its own.
  mallopt(M_ARENA_MAX, 1);
  const std::string watchProblems = solver::startLifelineWatch();
  solver::restoreGivenSignalMask();
  solver::testPoint("at-work");
  const std::string threadPolicy = solver::librarySettings();
  try {
    return solveMatFile(threadPolicy, watchProblems);
  } catch (const std::bad_alloc&) {
    failNoMemory("(a block could not be allocated)");
  } catch (const std::system_error& e) {
    // A thread that cannot start (the solver's own work on as many as start):
    // the limit of processes, or under a memory limit its stack does not fit.
    if (e.code() == std::errc::resource_unavailable_try_again) {
      if (processLimitSet())
        fail(solver_exit::kFailure,
             std::string("a thread could not be started (") + startFailureText(EAGAIN) + ")");
      failNoMemory("to start a thread", e.what());
    }
    fail(solver_exit::kFailure, std::string("unexpected failure: ") + e.what());
  } catch (const std::exception& e) {
    fail(solver_exit::kFailure, std::string("unexpected failure: ") + e.what());
  }
}
