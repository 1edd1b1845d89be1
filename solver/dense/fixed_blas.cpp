#include "fixed_blas.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace solver {

// ---------------------------------------------------------------------------
// The sequential BLAS underneath

namespace {


using GemmFn = void (*)(const char*, const char*, const int*, const int*, const int*, const double*, const double*,
                        const int*, const double*, const int*, const double*, double*, const int*);
using SyrkFn = void (*)(const char*, const char*, const int*, const int*, const double*, const double*, const int*,
                        const double*, double*, const int*);
using TrsmFn = void (*)(const char*, const char*, const char*, const char*, const int*, const int*, const double*,
                        const double*, const int*, double*, const int*);
using PotrfFn = void (*)(const char*, const int*, double*, const int*, int*);

GemmFn g_gemm = nullptr;
SyrkFn g_syrk = nullptr;
TrsmFn g_trsm = nullptr;
PotrfFn g_potrf = nullptr;

void gemm(char ta, char tb, int m, int n, int k, double alpha, const double* a, int lda, const double* b, int ldb,
          double beta, double* c, int ldc) {
  g_gemm(&ta, &tb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

void syrk(char uplo, char trans, int n, int k, double alpha, const double* a, int lda, double beta, double* c,
          int ldc) {
  g_syrk(&uplo, &trans, &n, &k, &alpha, a, &lda, &beta, c, &ldc);
}

void trsm(char side, char uplo, char ta, char diag, int m, int n, double alpha, const double* a, int lda, double* b,
          int ldb) {
  g_trsm(&side, &uplo, &ta, &diag, &m, &n, &alpha, a, &lda, b, &ldb);
}

int potrf(char uplo, int n, double* a, int lda) {
  int info = 0;
  g_potrf(&uplo, &n, a, &lda, &info);
  return info;
}

// The partition: square tiles of kTile rows and columns of the result. A call
// of fewer than kMinParallelWork multiply-adds is one tile.
constexpr int kTile = 256;
constexpr double kMinParallelWork = 4.0 * 1024 * 1024;
// The dense Cholesky factorises blocks of kTile columns one after another.

int tiles(int n) { return (n + kTile - 1) / kTile; }
int tileSize(int n, int t) { return std::min(kTile, n - t * kTile); }

bool transposed(char t) { return t == 'T' || t == 't' || t == 'C' || t == 'c'; }
bool lower(char uplo) { return uplo == 'L' || uplo == 'l'; }
bool right(char side) { return side == 'R' || side == 'r'; }

// Rows i0.. of op(A) (op(A) has the rows to split): the start of that panel.
const double* rowPanel(const double* a, int lda, bool trans, int i0) {
  return trans ? a + static_cast<std::ptrdiff_t>(i0) * lda : a + i0;
}

bool loadOnce() {
  g_gemm = reinterpret_cast<GemmFn>(dlsym(RTLD_NEXT, "dgemm_"));
  g_syrk = reinterpret_cast<SyrkFn>(dlsym(RTLD_NEXT, "dsyrk_"));
  g_trsm = reinterpret_cast<TrsmFn>(dlsym(RTLD_NEXT, "dtrsm_"));
  g_potrf = reinterpret_cast<PotrfFn>(dlsym(RTLD_NEXT, "dpotrf_"));
  using SetFn = void (*)(int);
  if (auto set = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) set(1);
  if (auto set = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "MKL_Set_Num_Threads"))) set(1);
  return g_gemm && g_syrk && g_trsm && g_potrf;
}

}  // namespace

bool loadSequentialBlas() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] { loaded = loadOnce(); });
  return loaded;
}

namespace {

// The solver checks the BLAS before its first call; this guards other callers.
void needBlas() {
  if (loadSequentialBlas()) return;
  std::fputs("the BLAS routines dgemm_, dsyrk_, dtrsm_ and dpotrf_ cannot be found\n", stderr);
  std::abort();
}

}  // namespace

// ---------------------------------------------------------------------------
// The library's work buffers

// OpenBLAS's own entries for its buffers, when the library has them: a buffer
// taken there is held until it is given back, so that all threads can hold
// one at the same moment.
using BufferAllocFn = void* (*)(int);
using BufferFreeFn = void (*)(void*);

void callBlasOnce() {
  needBlas();
  // Large enough for the library's general path (small products may take a
  // path of their own that needs no buffer).
  constexpr int n = 128;
  std::vector<double> a(n * n, 1.0), b(n * n, 1.0), c(n * n, 0.0);
  gemm('N', 'N', n, n, n, 1.0, a.data(), n, b.data(), n, 0.0, c.data(), n);
}

void callBlasOnEveryThread() {
  needBlas();
  const auto take = reinterpret_cast<BufferAllocFn>(dlsym(RTLD_DEFAULT, "blas_memory_alloc"));
  const auto giveBack = reinterpret_cast<BufferFreeFn>(dlsym(RTLD_DEFAULT, "blas_memory_free"));
  WorkerPool& pool = WorkerPool::instance();
  const int threads = pool.threads(), before = pool.participants();
  pool.setParticipants(threads);
  // Each thread holds its buffer until all hold one, so that none takes a
  // second task; the wait is bounded in case a thread does not come.
  std::atomic<int> holding{0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto hold = [&](int) {
    void* buffer = take && giveBack ? take(0) : nullptr;
    if (!buffer) callBlasOnce();
    holding.fetch_add(1);
    while (holding.load() < threads && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (buffer) giveBack(buffer);
  };
  pool.forEach(threads, hold);
  pool.setParticipants(before);
}

// ---------------------------------------------------------------------------
// The kernels

void fixedDgemm(char transa, char transb, int m, int n, int k, double alpha, const double* a, int lda, const double* b,
                int ldb, double beta, double* c, int ldc) {
  needBlas();
  if (m <= 0 || n <= 0) return;
  if (double(m) * n * k < kMinParallelWork) return gemm(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
  const bool ta = transposed(transa), tb = !transposed(transb);  // tb: B's columns are op(B)'s columns
  const int mt = tiles(m), nt = tiles(n);
  auto tile = [&](int t) {
    const int i = t % mt, j = t / mt, i0 = i * kTile, j0 = j * kTile;
    // op(B)'s columns j0.. are B's columns (no transpose) or B's rows (transpose).
    const double* bj = tb ? b + static_cast<std::ptrdiff_t>(j0) * ldb : b + j0;
    gemm(transa, transb, tileSize(m, i), tileSize(n, j), k, alpha, rowPanel(a, lda, ta, i0), lda, bj, ldb, beta,
         c + i0 + static_cast<std::ptrdiff_t>(j0) * ldc, ldc);
  };
  WorkerPool::instance().forEach(mt * nt, tile);
}

void fixedDsyrk(char uplo, char trans, int n, int k, double alpha, const double* a, int lda, double beta, double* c,
                int ldc) {
  needBlas();
  if (n <= 0) return;
  if (0.5 * n * n * k < kMinParallelWork) return syrk(uplo, trans, n, k, alpha, a, lda, beta, c, ldc);
  const bool ta = transposed(trans), low = lower(uplo);
  const int nt = tiles(n);
  // Tiles of the stored triangle, numbered column by column of tiles.
  std::vector<std::pair<int, int>> list;
  list.reserve(static_cast<std::size_t>(nt) * (nt + 1) / 2);
  for (int j = 0; j < nt; ++j)
    for (int i = low ? j : 0; i < (low ? nt : j + 1); ++i) list.emplace_back(i, j);
  auto tile = [&](int t) {
    const auto [i, j] = list[static_cast<std::size_t>(t)];
    const int i0 = i * kTile, j0 = j * kTile, mi = tileSize(n, i), nj = tileSize(n, j);
    double* cij = c + i0 + static_cast<std::ptrdiff_t>(j0) * ldc;
    if (i == j) return syrk(uplo, trans, mi, k, alpha, rowPanel(a, lda, ta, i0), lda, beta, cij, ldc);
    // C_ij = alpha op(A)_i op(A)_j^T + beta C_ij
    gemm(ta ? 'T' : 'N', ta ? 'N' : 'T', mi, nj, k, alpha, rowPanel(a, lda, ta, i0), lda, rowPanel(a, lda, ta, j0),
         lda, beta, cij, ldc);
  };
  WorkerPool::instance().forEach(static_cast<int>(list.size()), tile);
}

void fixedDtrsm(char side, char uplo, char transa, char diag, int m, int n, double alpha, const double* a, int lda,
                double* b, int ldb) {
  needBlas();
  if (m <= 0 || n <= 0) return;
  const bool r = right(side);
  // The rows of B (A on the right) or its columns (A on the left) are solved
  // independently of one another.
  const int order = r ? n : m, free = r ? m : n;
  if (0.5 * order * order * free < kMinParallelWork)
    return trsm(side, uplo, transa, diag, m, n, alpha, a, lda, b, ldb);
  auto tile = [&](int t) {
    const int f0 = t * kTile, size = tileSize(free, t);
    if (r) return trsm(side, uplo, transa, diag, size, n, alpha, a, lda, b + f0, ldb);
    trsm(side, uplo, transa, diag, m, size, alpha, a, lda, b + static_cast<std::ptrdiff_t>(f0) * ldb, ldb);
  };
  WorkerPool::instance().forEach(tiles(free), tile);
}

// Right-looking blocked Cholesky of the lower triangle: factorise a block of
// kTile columns, solve the panel below it, update the trailing matrix.
int fixedDpotrf(char uplo, int n, double* a, int lda) {
  needBlas();
  if (n <= 2 * kTile || !lower(uplo)) return potrf(uplo, n, a, lda);
  for (int j = 0; j < n; j += kTile) {
    const int jb = std::min(kTile, n - j), rest = n - j - jb;
    double* ajj = a + j + static_cast<std::ptrdiff_t>(j) * lda;
    if (const int info = potrf('L', jb, ajj, lda); info != 0) return info > 0 ? info + j : info;
    if (rest == 0) break;
    double* below = ajj + jb;
    fixedDtrsm('R', 'L', 'T', 'N', rest, jb, 1.0, ajj, lda, below, lda);
    fixedDsyrk('L', 'N', rest, jb, -1.0, below, lda, 1.0, below + static_cast<std::ptrdiff_t>(jb) * lda, lda);
  }
  return 0;
}

}  // namespace solver
