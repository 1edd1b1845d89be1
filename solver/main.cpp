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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <system_error>

#include <cholmod.h>

#include "huge_alloc.h"
#include "mat_file.h"
#include "blas_info.h"
#include "dense/fixed_blas.h"
#include "core_share.h"
#include "life_cycle.h"
#include "memory_limits.h"
#include "test_point.h"

namespace {

using solver::MatData;
using solver::ReadStatus;
using Clock = std::chrono::steady_clock;

const char* const kMatFile = "mat.dat";
using solver::kResultFile;
using solver::kResultTemp;

// Exit statuses.
enum ExitCode : int {
  kExitOk = 0,
  kExitBadInput = 2,   // "mat.dat" missing, unreadable or malformed
  kExitNotPosDef = 3,  // not positive definite, or singular to working precision
  kExitNoMemory = 4,   // out of memory, or the factor cannot fit
  kExitFailure = 5,    // any other failure (library error, cannot write "U.res")
};

// Limits that tell a restrained model from a free body or a mechanism, measured
// on 3D elasticity matrices of 8-node hexahedra (2,000 to 28,000 equations;
// cubes, flat elements of aspect 10 and 50, steel on soft material, soft
// material (E = 1) on springs of 4e10, plates and cantilevers of L/h up to 2000):
// - softest mode (inverse iteration, see below), its stiffness relative to the
//   diagonal stiffness of the dofs that move: rigid motions and mechanisms that
//   factorise with a positive rounding pivot give -2e-17 to 6e-16; restrained
//   models 2e-12 (cantilever L/h = 2000) and above, cubes 1e-3 and above;
constexpr double kMinSoftRatio = 1e-13;
// - pivot relative to its own diagonal entry: rigid motions give 5e-15 to 2e-9
//   (the rounding grows with the element aspect ratio, so this alone cannot
//   decide), restrained models 1e-9 and above; a fallback only;
constexpr double kMinRelativePivot = 1e-14;
// - relative residual ||Ax - b|| / ||b|| after refinement: rigid motions under
//   an unbalanced load give 0.08 to 80, restrained models 1e-15 to 3e-5 (it
//   grows with the condition number); a fallback only.
constexpr double kMaxResidual = 1e-3;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

// Stops the run: the message goes to standard output ("solv.info") and to
// standard error; no "U.res" is left behind. The process ends at once, without
// the clean-up of exit(): that would wait for the libraries' threads, and a
// thread that waits for memory that never comes would hold the solver forever.
[[noreturn]] void fail(int code, const std::string& text) {
  std::remove(kResultTemp);
  std::remove(kResultFile);
  std::string msg = " *** tolvemquinaxe: " + text;
  if (msg.back() != '\n') msg += '\n';
  msg += " *** No solution written (no \"U.res\"); exit status " + std::to_string(code) + ".\n";
  std::fputs(msg.c_str(), stdout);
  std::fflush(stdout);
  std::fputs(msg.c_str(), stderr);
  std::fflush(stderr);
  _exit(code);
}

std::string gib(double bytes) {
  char b[64];
  if (bytes < 1024.0 * 1024.0 * 1024.0) {
    std::snprintf(b, sizeof b, "%.1f MiB", bytes / (1024.0 * 1024.0));
  } else {
    std::snprintf(b, sizeof b, "%.3f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
  }
  return b;
}

// MemAvailable of /proc/meminfo in bytes, or -1 when it cannot be read.
double memAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kb = 0;
  std::string unit;
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kb * 1024.0;
  }
  return -1.0;
}

// Every way of running out of memory ends here, with status 4 and the limit
// that was met: the address-space or data limit of the process where one is
// set, else the memory the machine has available.
[[noreturn]] void failNoMemory(const std::string& what, const std::string& detail = "") {
  const solver::LimitRoom limit = solver::limitRoom();
  std::string where;
  if (limit.limited) {
    where = " under " + limit.name;
  } else if (const double available = memAvailable(); available >= 0) {
    where = " (" + gib(available) + " available, MemAvailable in /proc/meminfo)";
  }
  fail(kExitNoMemory, "not enough memory " + what + where + "." + (detail.empty() ? "" : "\n " + detail));
}

const char* orderingName(int ordering) {
  switch (ordering) {
    case CHOLMOD_NATURAL: return "natural";
    case CHOLMOD_GIVEN: return "given";
    case CHOLMOD_AMD: return "AMD";
    case CHOLMOD_METIS: return "METIS";
    case CHOLMOD_NESDIS: return "NESDIS";
    case CHOLMOD_COLAMD: return "COLAMD";
    case CHOLMOD_POSTORDERED: return "natural, postordered";
    default: return "unknown";
  }
}

// The last error CHOLMOD reported through its handler.
std::string lastCholmodMessage;
void cholmodErrorHandler(int status, const char* file, int line, const char* message) {
  char b[512];
  std::snprintf(b, sizeof b, "CHOLMOD status %d: %s (%s:%d)", status, message ? message : "", file ? file : "?", line);
  lastCholmodMessage = b;
}

std::string cholmodFailure(const cholmod_common& c, const char* phase) {
  std::string s = std::string("CHOLMOD failed during ") + phase + " (status " + std::to_string(c.status) + ")";
  if (!lastCholmodMessage.empty()) s += ": " + lastCholmodMessage;
  return s;
}

// A phase of CHOLMOD that failed: out of memory (whatever CHOLMOD's own words,
// such as "all methods failed" when no ordering got its workspace) or another
// failure.
[[noreturn]] void failCholmod(const cholmod_common& c, const char* phase) {
  if (c.status == CHOLMOD_OUT_OF_MEMORY) failNoMemory(std::string("for ") + phase, cholmodFailure(c, phase));
  fail(kExitFailure, cholmodFailure(c, phase));
}

[[noreturn]] void failNotRestrained(std::int64_t equation, const std::string& detail) {
  fail(kExitNotPosDef,
       "the stiffness matrix is not positive definite: it fails at equation " + std::to_string(equation) + ".\n " + detail +
           "\n The model is probably not restrained against rigid motion (a free body or a mechanism), or\n"
           " equation " +
           std::to_string(equation) +
           " has no stiffness (a node that no element connects, a dof no element touches).");
}

// The matrix as the factorisation reads it: S = P A P' (S(k, l) = A(perm(k),
// perm(l))), its lower triangle by columns. Once S is made the file's arrays
// are released, so that the matrix is held once while the factor grows; the
// products below use S with the permutation.
struct SparseFree {
  cholmod_common* c;
  void operator()(cholmod_sparse* s) const { cholmod_l_free_sparse(&s, c); }
};
using SparsePtr = std::unique_ptr<cholmod_sparse, SparseFree>;

struct PermutedMatrix {
  SparsePtr S{nullptr, SparseFree{nullptr}};
  const SuiteSparse_long* perm = nullptr;  // perm[k]: equation of S's row k (0-based)
  std::vector<double> xp, yp;              // permuted vectors
};

// y = A x: a stored entry (i, j), i > j, acts twice.
void multiply(PermutedMatrix& a, const double* x, double* y) {
  const std::int64_t n = static_cast<std::int64_t>(a.S->nrow);
  const SuiteSparse_long* sp = static_cast<const SuiteSparse_long*>(a.S->p);
  const SuiteSparse_long* si = static_cast<const SuiteSparse_long*>(a.S->i);
  const double* sx = static_cast<const double*>(a.S->x);
  for (std::int64_t k = 0; k < n; ++k) {
    a.xp[k] = x[a.perm ? a.perm[k] : k];
    a.yp[k] = 0.0;
  }
  for (std::int64_t l = 0; l < n; ++l) {
    double yl = 0.0;
    const double xl = a.xp[l];
    for (std::int64_t p = sp[l]; p < sp[l + 1]; ++p) {
      const std::int64_t k = si[p];
      const double v = sx[p];
      yl += v * a.xp[k];
      if (k != l) a.yp[k] += v * xl;
    }
    a.yp[l] += yl;
  }
  for (std::int64_t k = 0; k < n; ++k) y[a.perm ? a.perm[k] : k] = a.yp[k];
}

// The Euclidean norm, summed at the power-of-two scale of the largest entry so
// that no square overflows or vanishes (the scaling itself is exact).
double norm2(const double* v, std::int64_t n) {
  double big = 0.0;
  for (std::int64_t i = 0; i < n; ++i) big = std::fmax(big, std::fabs(v[i]));
  if (big == 0.0 || !std::isfinite(big)) return big;
  const int e = std::ilogb(big);
  double s = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    const double t = std::ldexp(v[i], -e);
    s += t * t;
  }
  return std::ldexp(std::sqrt(s), e);
}

// Matrices and loads whose magnitudes lie within 2^-300..2^300 are solved as
// they stand. Beyond that, products in the residual and the softest-mode check
// could overflow (or vanish), and a valid system would be taken for a failed
// one: such a system is solved at a power-of-two scale, which changes no digit.
constexpr int kSafeExponent = 300;

// The binary exponent of the largest magnitude when it lies outside the safe
// range, else 0.
int scaleExponent(const double* v, std::int64_t n) {
  double big = 0.0;
  for (std::int64_t i = 0; i < n; ++i) big = std::fmax(big, std::fabs(v[i]));
  if (big == 0.0 || !std::isfinite(big)) return 0;
  const int e = std::ilogb(big);
  return (e > kSafeExponent || e < -kSafeExponent) ? e : 0;
}

// r = b - A x; returns ||r|| / ||b|| (||r|| when b = 0).
double residual(PermutedMatrix& a, const double* b, const double* x, double* r, std::int64_t n, double normB) {
  multiply(a, x, r);
  for (std::int64_t i = 0; i < n; ++i) r[i] = b[i] - r[i];
  const double nr = norm2(r, n);
  return normB > 0.0 ? nr / normB : nr;
}

// S = P A P' from the file's rows (the upper triangle by rows is the lower
// triangle by columns): every entry moves to the column of the smaller of its
// two new indices. nullptr when CHOLMOD has no memory for it.
cholmod_sparse* permutedLower(const MatData& a, const SuiteSparse_long* perm, cholmod_common& c) {
  const std::int64_t n = a.n;
  std::vector<std::int64_t> inverse(static_cast<std::size_t>(n));
  for (std::int64_t k = 0; k < n; ++k) inverse[static_cast<std::size_t>(perm ? perm[k] : k)] = k;
  cholmod_sparse* S = cholmod_l_allocate_sparse(static_cast<std::size_t>(n), static_cast<std::size_t>(n),
                                                static_cast<std::size_t>(a.m), 0, 1, -1, CHOLMOD_REAL, &c);
  if (!S) return nullptr;
  SuiteSparse_long* sp = static_cast<SuiteSparse_long*>(S->p);
  SuiteSparse_long* si = static_cast<SuiteSparse_long*>(S->i);
  double* sx = static_cast<double*>(S->x);
  for (std::int64_t l = 0; l <= n; ++l) sp[l] = 0;
  for (std::int64_t j = 0; j < n; ++j)
    for (std::int64_t p = a.rowStart[j]; p < a.rowStart[j + 1]; ++p)
      ++sp[std::min(inverse[static_cast<std::size_t>(j)], inverse[static_cast<std::size_t>(a.column[p])]) + 1];
  for (std::int64_t l = 0; l < n; ++l) sp[l + 1] += sp[l];
  std::vector<SuiteSparse_long> next(sp, sp + n);
  for (std::int64_t j = 0; j < n; ++j)
    for (std::int64_t p = a.rowStart[j]; p < a.rowStart[j + 1]; ++p) {
      const std::int64_t k1 = inverse[static_cast<std::size_t>(j)], k2 = inverse[static_cast<std::size_t>(a.column[p])];
      const SuiteSparse_long q = next[static_cast<std::size_t>(std::min(k1, k2))]++;
      si[q] = std::max(k1, k2);
      sx[q] = a.value[p];
    }
  return S;
}

cholmod_dense wrapVector(double* v, std::int64_t n) {
  cholmod_dense d{};
  d.nrow = static_cast<std::size_t>(n);
  d.ncol = 1;
  d.nzmax = static_cast<std::size_t>(n);
  d.d = static_cast<std::size_t>(n);
  d.x = v;
  d.z = nullptr;
  d.xtype = CHOLMOD_REAL;
  d.dtype = CHOLMOD_DOUBLE;
  return d;
}

void writeResult(const double* x, std::int64_t n) {
  {
    solver::AnswerLock answer;
    std::FILE* f = std::fopen(kResultTemp, "wb");
    if (!f) fail(kExitFailure, std::string("cannot create \"") + kResultTemp + "\": " + std::strerror(errno));
    const std::size_t count = static_cast<std::size_t>(n);
    bool ok = count == 0 || std::fwrite(x, sizeof(double), count, f) == count;
    solver::testPoint("writing");
    ok = (std::fflush(f) == 0) && ok;
    ok = (fsync(fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) fail(kExitFailure, std::string("cannot write \"") + kResultTemp + "\": " + std::strerror(errno));
    if (const int error = answer.putInPlace(); error != 0) {
      fail(kExitFailure,
           std::string("cannot rename \"") + kResultTemp + "\" to \"" + kResultFile + "\": " + std::strerror(error));
    }
  }
  solver::testPoint("placed");
}

// Owns CHOLMOD's common block, set for a supernodal factorisation in METIS
// order; finished when it goes. Everything CHOLMOD allocates through it must be
// released first (the owners below are declared after it).
class CholmodSession {
 public:
  CholmodSession() {
    solver::installHugeAllocator();  // before CHOLMOD allocates anything
    cholmod_l_start(&c_);
    c_.print = 0;
    c_.error_handler = cholmodErrorHandler;
    c_.nmethods = 1;
    c_.method[0].ordering = CHOLMOD_METIS;
    c_.postorder = 1;
    c_.supernodal = CHOLMOD_SUPERNODAL;
    c_.quick_return_if_not_posdef = 1;
  }
  CholmodSession(const CholmodSession&) = delete;
  CholmodSession& operator=(const CholmodSession&) = delete;
  ~CholmodSession() { cholmod_l_finish(&c_); }
  cholmod_common& common() { return c_; }

 private:
  cholmod_common c_;
};

struct FactorFree {
  cholmod_common* c;
  void operator()(cholmod_factor* f) const { cholmod_l_free_factor(&f, c); }
};
using FactorPtr = std::unique_ptr<cholmod_factor, FactorFree>;

struct DenseFree {
  cholmod_common* c;
  void operator()(cholmod_dense* d) const { cholmod_l_free_dense(&d, c); }
};
using DensePtr = std::unique_ptr<cholmod_dense, DenseFree>;

// The file's equation (1-based) of the factor's step k (0-based).
std::int64_t originalEquation(const cholmod_factor& L, std::int64_t k) {
  const SuiteSparse_long* perm = static_cast<const SuiteSparse_long*>(L.Perm);
  return (perm ? perm[k] : k) + 1;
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

void readInput(MatData& a) {
  std::string message;
  const Clock::time_point t0 = Clock::now();
  const ReadStatus rs = solver::readMatFile(kMatFile, a, message);
  switch (rs) {
    case ReadStatus::Ok: break;
    case ReadStatus::OutOfMemory: failNoMemory("for \"mat.dat\"", message);
    default: fail(kExitBadInput, "invalid input: " + message);
  }
  const Clock::time_point t1 = Clock::now();
  say(" equations                          n = %15" PRId64 "\n", a.n);
  say(" stored entries (upper + diagonal)  m = %15" PRId64 "\n", a.m);
  say(" entries of the full matrix           = %15" PRId64 "\n", 2 * a.m - a.n);
  say(" time: read and check \"mat.dat\"       %12.3f s\n", seconds(t0, t1));
}

// Every equation needs a positive diagonal entry (its first stored).
void checkDiagonal(const MatData& a) {
  std::int64_t bad = 0, first = -1;
  for (std::int64_t i = 0; i < a.n; ++i) {
    const std::int64_t p = a.rowStart[i];
    const bool ok = p < a.rowStart[i + 1] && a.column[p] == i && a.value[p] > 0.0;
    if (!ok && bad++ == 0) first = i;
  }
  if (bad == 0) return;
  const std::int64_t p = a.rowStart[first];
  std::string what;
  if (p == a.rowStart[first + 1]) {
    what = "its row is empty";
  } else if (a.column[p] != first) {
    what = "it has no diagonal entry";
  } else {
    char b[80];
    std::snprintf(b, sizeof b, "its diagonal entry is %.6e", a.value[p]);
    what = b;
  }
  failNotRestrained(first + 1, "Equation " + std::to_string(first + 1) + ": " + what + " (" + std::to_string(bad) +
                                   " equation(s) without a positive diagonal entry).");
}

// Brings a system beyond the safe range into it. The matrix by 4^-k keeps its
// square roots exact; x = 2^(eb - 2k) x_scaled. Returns the exponent that
// turns the scaled solution back into the true one.
int scaleIntoSafeRange(MatData& a) {
  const int matrixHalfExponent = scaleExponent(a.value, a.m) / 2;
  const int rhsExponent = scaleExponent(a.rhs, a.n);
  if (matrixHalfExponent != 0 || rhsExponent != 0) {
    for (std::int64_t p = 0; p < a.m; ++p) a.value[p] = std::ldexp(a.value[p], -2 * matrixHalfExponent);
    for (std::int64_t i = 0; i < a.n; ++i) a.rhs[i] = std::ldexp(a.rhs[i], -rhsExponent);
    say(" scaling: matrix by 2^%d, right-hand side by 2^%d (magnitudes beyond 2^%d)\n", -2 * matrixHalfExponent,
        -rhsExponent, kSafeExponent);
  }
  return rhsExponent - 2 * matrixHalfExponent;
}

// The rows of the upper triangle, read as compressed columns, are the lower
// triangle (stype -1): no copy, no transpose. The view borrows `a`'s arrays.
cholmod_sparse lowerTriangleView(const MatData& a) {
  cholmod_sparse A{};
  A.nrow = static_cast<std::size_t>(a.n);
  A.ncol = static_cast<std::size_t>(a.n);
  A.nzmax = static_cast<std::size_t>(a.m);
  static_assert(sizeof(SuiteSparse_long) == sizeof(std::int64_t), "SuiteSparse_long must be 64 bits");
  A.p = a.rowStart;
  A.i = a.column;
  A.nz = nullptr;
  A.x = a.value;
  A.z = nullptr;
  A.stype = -1;
  A.itype = CHOLMOD_LONG;
  A.xtype = CHOLMOD_REAL;
  A.dtype = CHOLMOD_DOUBLE;
  A.sorted = 1;
  A.packed = 1;
  return A;
}

// The ordering library catches SIGTERM for its own errors while it runs: a
// cancellation in that moment would only make it give up, and CHOLMOD would
// fall back to another ordering. The signals wait until the ordering is done
// and then take their usual course (no other thread takes them: the
// libraries' threads started with them held, the solver's own start later).
FactorPtr orderWithoutInterruption(cholmod_sparse& A, cholmod_common& c) {
  const solver::CancelSignalsHeld held;
  return FactorPtr(cholmod_l_analyze(&A, &c), FactorFree{&c});
}

// The ordering and the symbolic factor.
FactorPtr analyse(const MatData& a, cholmod_common& c) {
  cholmod_sparse A = lowerTriangleView(a);
  const Clock::time_point t2 = Clock::now();
  FactorPtr L = orderWithoutInterruption(A, c);
  if (!L) {
    failCholmod(c, "the analysis (ordering)");
  }
  const Clock::time_point t3 = Clock::now();
  say(" ordering                             : %s%s\n", orderingName(L->ordering), c.postorder ? ", postordered" : "");
  say(" entries of the factor L              = %15.0f (supernodal storage %" PRIu64 ", %" PRIu64 " supernodes)\n", c.lnz,
      static_cast<std::uint64_t>(L->xsize), static_cast<std::uint64_t>(L->nsuper));
  say(" flops of the factorisation           = %15.6e\n", c.fl);
  say(" time: analysis (ordering)            %12.3f s\n", seconds(t2, t3));
  return L;
}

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
      fail(kExitNoMemory, "not enough memory for the factorisation: it needs about " + gib(needed) +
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

// What the steps after the factorisation need of the matrix once the file's
// arrays are gone: A in the factor's order, its diagonal and the loads.
struct System {
  PermutedMatrix pm;
  std::vector<double> diagA, rhs;
  double normB = 0.0;
  std::int64_t n = 0;
};

// Makes the permuted matrix from `a`, then releases `a`.
void takePermuted(MatData& a, const cholmod_factor& L, cholmod_common& c, System& s) {
  const SuiteSparse_long* perm = static_cast<const SuiteSparse_long*>(L.Perm);
  s.n = a.n;
  s.normB = norm2(a.rhs, a.n);
  s.diagA.resize(static_cast<std::size_t>(a.n));
  s.rhs.assign(a.rhs, a.rhs + a.n);
  for (std::int64_t i = 0; i < a.n; ++i) s.diagA[i] = a.value[a.rowStart[i]];
  s.pm.S = SparsePtr(permutedLower(a, perm, c), SparseFree{&c});
  if (!s.pm.S) failCholmod(c, "the permutation of the matrix");
  s.pm.perm = perm;
  s.pm.xp.resize(static_cast<std::size_t>(a.n));
  s.pm.yp.resize(static_cast<std::size_t>(a.n));
  a.release();
}

void factorise(System& s, cholmod_factor& L, cholmod_common& c) {
  const std::int64_t n = s.n;
  const Clock::time_point t4 = Clock::now();
  double noShift[2] = {0.0, 0.0};
  cholmod_l_super_numeric(s.pm.S.get(), nullptr, noShift, &L, &c);
  const Clock::time_point t5 = Clock::now();
  say(" time: factorisation                  %12.3f s\n", seconds(t4, t5));
  if (c.status == CHOLMOD_OUT_OF_MEMORY) failCholmod(c, "the factorisation");
  if (c.status == CHOLMOD_NOT_POSDEF || static_cast<std::int64_t>(L.minor) < n) {
    const std::int64_t k = static_cast<std::int64_t>(L.minor);
    const std::int64_t eq = originalEquation(L, k < n ? k : n - 1);
    failNotRestrained(eq, "Cholesky found a pivot that is not positive at step " + std::to_string(k + 1) + " of " +
                              std::to_string(n) + " (equation " + std::to_string(eq) + " in the file's numbering).");
  }
  if (c.status < 0) fail(kExitFailure, cholmodFailure(c, "the factorisation"));
}

// Pivots: the smallest relative to its own diagonal entry and to the largest.
struct PivotSummary {
  double minRel = HUGE_VAL, minPivot = HUGE_VAL, maxPivot = 0.0;
  std::int64_t minRelStep = 0;
};

PivotSummary scanPivots(const cholmod_factor& L, const std::vector<double>& diagA) {
  PivotSummary ps;
  const SuiteSparse_long* perm = static_cast<const SuiteSparse_long*>(L.Perm);
  auto visit = [&](std::int64_t k, double pivot) {
    const std::int64_t j = perm ? perm[k] : k;
    const double rel = pivot / diagA[static_cast<std::size_t>(j)];
    if (rel < ps.minRel) {
      ps.minRel = rel;
      ps.minRelStep = k;
    }
    ps.minPivot = std::min(ps.minPivot, pivot);
    ps.maxPivot = std::max(ps.maxPivot, pivot);
  };
  const double* lx = static_cast<const double*>(L.x);
  if (L.is_super) {
    const SuiteSparse_long* super = static_cast<const SuiteSparse_long*>(L.super);
    const SuiteSparse_long* pi = static_cast<const SuiteSparse_long*>(L.pi);
    const SuiteSparse_long* px = static_cast<const SuiteSparse_long*>(L.px);
    for (std::size_t s = 0; s < L.nsuper; ++s) {
      const std::int64_t k1 = super[s], k2 = super[s + 1], nsrow = pi[s + 1] - pi[s];
      for (std::int64_t k = k1; k < k2; ++k) {
        const double d = lx[px[s] + (k - k1) * nsrow + (k - k1)];
        visit(k, d * d);
      }
    }
  } else {
    const SuiteSparse_long* lp = static_cast<const SuiteSparse_long*>(L.p);
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(L.n); ++k) {
      const double d = lx[lp[k]];
      visit(k, L.is_ll ? d * d : d);
    }
  }
  return ps;
}

void reportPivots(const PivotSummary& ps, cholmod_factor& L, cholmod_common& c) {
  const double rcond = cholmod_l_rcond(&L, &c);
  say(" pivots: smallest/largest             = %15.6e\n", ps.maxPivot > 0 ? ps.minPivot / ps.maxPivot : 0.0);
  say(" pivots: smallest relative to its diagonal = %10.6e (equation %" PRId64 ")\n", ps.minRel,
      originalEquation(L, ps.minRelStep));
  say(" reciprocal condition estimate (CHOLMOD)   = %10.6e\n", rcond);
}

// A^-1 v with the factor; empty when CHOLMOD fails.
DensePtr solveWith(cholmod_factor& L, cholmod_common& c, double* v, std::int64_t n) {
  cholmod_dense V = wrapVector(v, n);
  return DensePtr(cholmod_l_solve(CHOLMOD_A, &L, &V, &c), DenseFree{&c});
}

struct Solution {
  std::vector<double> x;
  double residual = 0.0;
};

// The solution, its residual and up to two steps of refinement.
Solution solveAndRefine(System& s, cholmod_factor& L, cholmod_common& c) {
  const std::int64_t n = s.n;
  const Clock::time_point t6 = Clock::now();
  Solution sol;
  std::vector<double> r;
  try {
    sol.x.resize(static_cast<std::size_t>(n));
    r.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    failNoMemory("for the solution vectors");
  }
  {
    DensePtr X = solveWith(L, c, s.rhs.data(), n);
    if (!X) failCholmod(c, "the solution");
    std::memcpy(sol.x.data(), X->x, sizeof(double) * static_cast<std::size_t>(n));
  }
  const Clock::time_point t7 = Clock::now();
  say(" time: forward and back substitution  %12.3f s\n", seconds(t6, t7));

  double& res = sol.residual;
  res = residual(s.pm, s.rhs.data(), sol.x.data(), r.data(), n, s.normB);
  say(" relative residual ||Ax-b||/||b||     = %15.6e\n", res);
  for (int step = 1; step <= 2 && res > 1e-14 && std::isfinite(res); ++step) {
    std::vector<double> trial(sol.x);
    {
      DensePtr D = solveWith(L, c, r.data(), n);
      if (!D) break;
      const double* dx = static_cast<const double*>(D->x);
      for (std::int64_t i = 0; i < n; ++i) trial[i] += dx[i];
    }
    std::vector<double> rt(static_cast<std::size_t>(n));
    const double resTrial = residual(s.pm, s.rhs.data(), trial.data(), rt.data(), n, s.normB);
    say(" refinement step %d: relative residual = %15.6e\n", step, resTrial);
    if (!(resTrial < res)) break;
    const bool halved = resTrial < 0.5 * res;
    sol.x.swap(trial);
    r.swap(rt);
    res = resTrial;
    if (!halved) break;  // at the rounding floor: another step would not help
  }
  const Clock::time_point t8 = Clock::now();
  say(" time: residual and refinement        %12.3f s\n", seconds(t7, t8));
  return sol;
}

// Softest mode: two steps of inverse iteration.
// A rigid body mode or mechanism may factorise with a small positive rounding
// pivot instead of failing. Inverse iteration with the factor turns a fixed
// start vector into the softest mode v; its stiffness v'Av is then computed
// with the matrix itself (not the factor) and compared with the diagonal
// stiffness of the dofs that move, v'diag(A)v. A rigid motion leaves only
// rounding (1e-16 to 1e-14); a restrained model keeps its softest mode well
// above that.
double softestModeRatio(System& s, cholmod_factor& L, cholmod_common& c) {
  const std::int64_t n = s.n;
  std::vector<double> v(static_cast<std::size_t>(n)), w(static_cast<std::size_t>(n));
  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  for (std::int64_t i = 0; i < n; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    v[i] = static_cast<double>(seed >> 11) / 9007199254740992.0 - 0.5;
  }
  for (int step = 0; step < 2; ++step) {
    {
      DensePtr Y = solveWith(L, c, v.data(), n);
      if (!Y) failCholmod(c, "the solution");
      std::memcpy(v.data(), Y->x, sizeof(double) * static_cast<std::size_t>(n));
    }
    double big = 0.0;
    for (std::int64_t i = 0; i < n; ++i) big = std::max(big, std::fabs(v[i]));
    if (!(big > 0.0 && std::isfinite(big))) return 0.0;
    for (std::int64_t i = 0; i < n; ++i) v[i] /= big;
  }
  multiply(s.pm, v.data(), w.data());
  double vav = 0.0, vdv = 0.0;
  for (std::int64_t i = 0; i < n; ++i) {
    vav += v[i] * w[i];
    vdv += s.diagA[static_cast<std::size_t>(i)] * v[i] * v[i];
  }
  return vdv > 0.0 ? vav / vdv : 0.0;
}

// What the factorisation tells of the system, once CHOLMOD is done.
struct Outcome {
  Solution solution;
  PivotSummary pivots;
  double softRatio = 0.0;
  std::int64_t weakEquation = 0;  // the file's equation of the smallest relative pivot
};

// Orders, factorises and solves. CHOLMOD's memory is all released on return.
Outcome factoriseAndSolve(MatData& a, double blasBuffer) {
  CholmodSession session;
  cholmod_common& c = session.common();
  say(" large blocks: %s (transparent huge pages: %s)\n",
      solver::hugeAllocatorInstalled() ? "own 2 MiB-aligned mappings, advised as huge pages" : "C library",
      solver::transparentHugePageMode());
  FactorPtr L = analyse(a, c);
  const int threads = threadsThatFit(*L, a, blasBuffer);

  // The dense kernels get the cores that other programs leave free, measured
  // as it goes, on at most the threads that fit. Their BLAS buffers are taken
  // now, before the factor's memory.
  solver::CoreShare cores;
  cores.start(threads);
  say(" BLAS threads: %d of %d cores at the start (the cores that other programs leave free%s)%s\n", cores.threadsNow(),
      usableCores(), threads < usableCores() ? (", at most " + std::to_string(threads) + " for the memory limit").c_str() : "",
      cores.active() ? ", then following them" : "");
  System s;  // after L: its permutation points into L
  takePermuted(a, *L, c, s);
  factorise(s, *L, c);
  Outcome out;
  out.pivots = scanPivots(*L, s.diagA);
  reportPivots(out.pivots, *L, c);
  out.solution = solveAndRefine(s, *L, c);
  const Clock::time_point t8 = Clock::now();
  out.softRatio = softestModeRatio(s, *L, c);
  const Clock::time_point t8b = Clock::now();
  cores.stop();
  say(" softest mode: stiffness / diagonal stiffness = %10.6e\n", out.softRatio);
  say(" BLAS threads while factorising and solving: %d to %d\n", cores.fewest(), cores.most());
  say(" time: softest-mode check             %12.3f s\n", seconds(t8, t8b));
  say(" peak memory of CHOLMOD               : %s\n", gib(static_cast<double>(c.memory_usage)).c_str());
  out.weakEquation = originalEquation(*L, out.pivots.minRelStep);
  return out;
}

// Is the solution trustworthy?
void checkTrustworthy(const Outcome& out) {
  const double minRel = out.pivots.minRel, res = out.solution.residual;
  if (minRel < kMinRelativePivot || !(out.softRatio >= kMinSoftRatio) || !(res <= kMaxResidual)) {
    char b[600];
    std::snprintf(b, sizeof b,
                  "The matrix is singular to working precision: its softest mode has %.3e of the diagonal stiffness "
                  "(limit %.0e),\n the smallest pivot, at equation %" PRId64
                  ", is %.3e of its diagonal entry (limit %.0e), the relative residual is %.3e (limit %.0e).",
                  out.softRatio, kMinSoftRatio, out.weakEquation, minRel, kMinRelativePivot, res, kMaxResidual);
    failNotRestrained(out.weakEquation, b);
  }
}

// Undoes the scaling of a system beyond the safe range.
void unscale(std::vector<double>& x, int solutionExponent) {
  if (solutionExponent == 0) return;
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = std::ldexp(x[i], solutionExponent);
    if (!std::isfinite(x[i]))
      fail(kExitFailure, "the solution at equation " + std::to_string(i + 1) +
                             " lies beyond the range of a double (the loads are too large for the stiffness)");
  }
}

int solveMatFile(const std::string& threadPolicy, const std::string& watchProblems) {
  const Clock::time_point tStart = Clock::now();
  // A result left over from an earlier run must not pass for this run's.
  std::remove(kResultTemp);
  std::remove(kResultFile);
  if (!solver::loadSequentialBlas())
    fail(kExitFailure, "the BLAS and LAPACK routines dgemm_, dsyrk_, dtrsm_ and dpotrf_ cannot be found");
  printBanner(threadPolicy);
  if (!watchProblems.empty()) say(" warning: %s\n", watchProblems.c_str());
  const double blasBuffer = takeFirstBlasBuffer();

  MatData a;
  readInput(a);
  const std::int64_t n = a.n;
  if (n == 0) {
    writeResult(nullptr, 0);
    say(" no equations: empty \"U.res\" written\n time: total %12.3f s\n", seconds(tStart, Clock::now()));
    return kExitOk;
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
  say(" time: write \"U.res\"                  %12.3f s\n", seconds(t9, t10));
  say(" time: total                          %12.3f s\n", seconds(tStart, t10));
  say(" solution written to \"U.res\" (%" PRId64 " values)\n", n);
  return kExitOk;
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
    // A thread that cannot start: under a memory limit its stack does not fit.
    if (e.code() == std::errc::resource_unavailable_try_again) failNoMemory("to start a thread", e.what());
    fail(kExitFailure, std::string("unexpected failure: ") + e.what());
  } catch (const std::exception& e) {
    fail(kExitFailure, std::string("unexpected failure: ") + e.what());
  }
}
