#include "factorisation.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <cholmod.h>

#include "common/worker_pool.h"
#include "core_share.h"
#include "huge_alloc.h"
#include "life_cycle.h"
#include "memory_plan.h"
#include "report.h"

namespace solver {
namespace {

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
  fail(solver_exit::kFailure, cholmodFailure(c, phase));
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
  if (c.status < 0) fail(solver_exit::kFailure, cholmodFailure(c, "the factorisation"));
}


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

}  // namespace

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

void cholmodVersion(int version[3]) { cholmod_l_version(version); }

}  // namespace solver
