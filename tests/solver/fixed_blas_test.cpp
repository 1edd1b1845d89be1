// The solver's dense kernels: the same bits on any number of threads, the
// right numbers, and LAPACK's report of a matrix that is not positive definite.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "solver/dense/fixed_blas.h"

namespace {


using Matrix = std::vector<double>;  // column-major

// Fills a rows-by-cols column-major matrix with values drawn uniformly from [-1, 1). The same seed
// always gives the same entries, so a kernel and its reference start from identical inputs.
Matrix randomMatrix(int rows, int cols, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix m(static_cast<std::size_t>(rows) * cols);
  for (double& x : m) x = u(rng);
  return m;
}

// A well conditioned symmetric positive definite matrix.
Matrix spdMatrix(int n, unsigned seed) {
  // Copies the lower triangle into the upper and adds 2n to each diagonal entry. Each off-diagonal
  // entry is below 1 in magnitude, so a row's off-diagonal sum stays below n-1 while its diagonal
  // is above 2n-1. For n = 900 that is below 899 against above 1799: strictly diagonally dominant,
  // hence positive definite.
  Matrix a = randomMatrix(n, n, seed);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) a[i + std::size_t(j) * n] = a[j + std::size_t(i) * n];
  for (int i = 0; i < n; ++i) a[i + std::size_t(i) * n] += 2.0 * n;
  return a;
}

// Returns entry (i, j) of a column-major matrix with leading dimension ld, read from index i +
// j*ld; j is widened first so that j*ld is computed in size_t.
double at(const Matrix& a, int ld, int i, int j) { return a[i + std::size_t(j) * ld]; }

// A named kernel call paired with a plain-loop reference. Both lambdas capture their inputs by
// value and copy them before writing, so every call starts from the same matrices.
struct Case {
  std::string name;
  std::function<Matrix()> run;       // the kernel on fresh inputs
  std::function<Matrix()> expected;  // the same in plain loops
};

std::vector<Case> cases() {
  std::vector<Case> list;
  // C = -A op(B)^T + C with tiles in both directions and a ragged edge.
  for (const char* t : {"NT", "NN", "TN"}) {
    // Each case computes C = -op(A)op(B) + C: alpha is -1 and beta is 1.
    const int m = 700, n = 530, k = 300;
    const bool ta = t[0] == 'T', tb = t[1] == 'T';
    // op(A) is m-by-k, so a transposed A is stored k-by-m with lda = k; "TN" stores A as 300x700
    // and B as 300x530.
    const int lda = ta ? k : m, ldb = tb ? n : k;
    auto a = randomMatrix(lda, ta ? m : k, 1), b = randomMatrix(ldb, tb ? k : n, 2), c = randomMatrix(m, n, 3);
    list.push_back({std::string("dgemm ") + t,
                    [=] {
                      Matrix r = c;
                      solver::fixedDgemm(t[0], t[1], m, n, k, -1.0, a.data(), lda, b.data(), ldb, 1.0, r.data(), m);
                      return r;
                    },
                    [=] {
                      Matrix r = c;
                      for (int j = 0; j < n; ++j)
                        for (int i = 0; i < m; ++i) {
                          // The reference sums in long double and rounds once to double, so it
                          // carries less rounding error than the kernel it checks.
                          long double s = 0;
                          for (int l = 0; l < k; ++l)
                            s += (long double)(ta ? at(a, lda, l, i) : at(a, lda, i, l)) *
                                 (tb ? at(b, ldb, j, l) : at(b, ldb, l, j));
                          r[i + std::size_t(j) * m] = double(r[i + std::size_t(j) * m] - s);
                        }
                      return r;
                    }});
  }
  // Lower triangle of C = -A A^T + C; the upper triangle must stay as it was.
  {
    const int n = 600, k = 200;
    auto a = randomMatrix(n, k, 4), c = randomMatrix(n, n, 5);
    list.push_back({"dsyrk L N",
                    [=] {
                      Matrix r = c;
                      solver::fixedDsyrk('L', 'N', n, k, -1.0, a.data(), n, 1.0, r.data(), n);
                      return r;
                    },
                    [=] {
                      Matrix r = c;
                      // Only i >= j is written, so the reference's upper triangle stays as c.
                      // Because the comparison covers the whole matrix, it fails if fixedDsyrk
                      // touches the upper triangle.
                      for (int j = 0; j < n; ++j)
                        for (int i = j; i < n; ++i) {
                          long double s = 0;
                          for (int l = 0; l < k; ++l) s += (long double)at(a, n, i, l) * at(a, n, j, l);
                          r[i + std::size_t(j) * n] = double(r[i + std::size_t(j) * n] - s);
                        }
                      return r;
                    }});
  }
  // B = B L^-T (rows of B solved apart) and B = L^-1 B (columns apart).
  for (const char side : {'R', 'L'}) {
    const int order = 400, other = 650;
    // With side R, B is 650x400 and each of its 650 rows is solved against L^T; with side L, B is
    // 400x650 and each of its 650 columns is solved against L.
    const int m = side == 'R' ? other : order, n = side == 'R' ? order : other;
    Matrix l = randomMatrix(order, order, 6);
    // The diagonal is 4 + i%7, between 4 and 10; row 9, for example, gets 6. The off-diagonals are
    // then scaled into (-0.05, 0.05). The upper triangle keeps its entries, but the reference
    // reads only q < p.
    for (int i = 0; i < order; ++i) l[i + std::size_t(i) * order] = 4.0 + i % 7;
    for (int j = 0; j < order; ++j)
      for (int i = 0; i < order; ++i)
        if (i != j) l[i + std::size_t(j) * order] *= 0.05;
    auto b = randomMatrix(m, n, 7);
    const char trans = side == 'R' ? 'T' : 'N';
    list.push_back({std::string("dtrsm ") + side,
                    [=] {
                      Matrix r = b;
                      solver::fixedDtrsm(side, 'L', trans, 'N', m, n, 1.0, l.data(), order, r.data(), m);
                      return r;
                    },
                    [=] {
                      // Substitution with the lower triangle of l.
                      Matrix r = b;
                      // v picks one row (R) or one column (L) of r; x(p) is that line's p-th
                      // unknown. Both sides reduce to the same forward substitution with L.
                      for (int v = 0; v < other; ++v) {
                        auto x = [&](int p) -> double& {
                          return side == 'R' ? r[v + std::size_t(p) * m] : r[p + std::size_t(v) * m];
                        };
                        for (int p = 0; p < order; ++p) {
                          long double s = x(p);
                          for (int q = 0; q < p; ++q) s -= (long double)at(l, order, p, q) * x(q);
                          x(p) = double(s / at(l, order, p, p));
                        }
                      }
                      return r;
                    }});
  }
  // The lower Cholesky factor, blocked.
  {
    const int n = 900;
    auto a = spdMatrix(n, 8);
    list.push_back({"dpotrf L",
                    [=] {
                      Matrix r = a;
                      // The expectation checks info 0 on every call, at each thread count.
                      EXPECT_EQ(solver::fixedDpotrf('L', n, r.data(), n), 0);
                      return r;
                    },
                    [=] {
                      Matrix r = a;
                      // An unblocked column-by-column Cholesky: L(j,j) = sqrt(a(j,j) - sum of
                      // L(j,q)^2), then each entry below it is divided by L(j,j). The upper
                      // triangle keeps a's values, so the kernel must also leave it unchanged.
                      for (int j = 0; j < n; ++j) {
                        long double d = at(r, n, j, j);
                        for (int q = 0; q < j; ++q) d -= (long double)at(r, n, j, q) * at(r, n, j, q);
                        const double ljj = std::sqrt(double(d));
                        r[j + std::size_t(j) * n] = ljj;
                        for (int i = j + 1; i < n; ++i) {
                          long double s = at(r, n, i, j);
                          for (int q = 0; q < j; ++q) s -= (long double)at(r, n, i, q) * at(r, n, j, q);
                          r[i + std::size_t(j) * n] = double(s / ljj);
                        }
                      }
                      return r;
                    }});
  }
  return list;
}

class FixedBlas : public testing::Test {
 protected:
  // The pool is started once with 8 threads; the tests then choose how many of them take part
  // through setParticipants.
  static void SetUpTestSuite() {
    ASSERT_TRUE(solver::loadSequentialBlas());
    WorkerPool::instance().start(8);
  }
  static void TearDownTestSuite() { WorkerPool::instance().stop(); }
};

TEST_F(FixedBlas, SameBitsOnAnyNumberOfThreadsAndTheRightNumbers) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // The one-participant result is the baseline. The runs on 2, 3 and 8 participants must match
    // it bit for bit (memcmp), not merely within a tolerance.
    WorkerPool::instance().setParticipants(1);
    const Matrix one = c.run();
    for (int threads : {2, 3, 8}) {
      WorkerPool::instance().setParticipants(threads);
      const Matrix many = c.run();
      ASSERT_EQ(many.size(), one.size());
      EXPECT_EQ(std::memcmp(many.data(), one.data(), one.size() * sizeof(double)), 0) << threads << " threads";
    }
    const Matrix want = c.expected();
    // Compares the worst absolute error with the largest reference entry; if that entry is 300,
    // every error must stay below 3e-9.
    double worst = 0, scale = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      worst = std::max(worst, std::abs(one[i] - want[i]));
      scale = std::max(scale, std::abs(want[i]));
    }
    EXPECT_LT(worst, 1e-11 * scale);
  }
}

TEST_F(FixedBlas, CholeskyReportsTheFirstMinorThatIsNotPositive) {
  WorkerPool::instance().setParticipants(4);
  const int n = 800;
  // Covers the first and last columns and the neighbouring columns 255 and 256. The expected
  // result follows LAPACK's info convention: the 1-based order of the failing minor, so bad 255
  // gives 256.
  for (int bad : {0, 255, 256, 601, n - 1}) {
    SCOPED_TRACE(bad);
    // A fresh matrix each time, because fixedDpotrf overwrites it.
    Matrix a = spdMatrix(n, 9);
    // A diagonal entry below the sum of squares above it: the minor of order bad+1 fails.
    a[bad + std::size_t(bad) * n] = -1.0;
    EXPECT_EQ(solver::fixedDpotrf('L', n, a.data(), n), bad + 1);
  }
}

TEST_F(FixedBlas, PoolRunsEveryIndexOnceWhileTheThreadCountChanges) {
  std::vector<std::atomic<int>> hits(5000);
  for (int job = 0; job < 400; ++job) {
    // The participant count cycles through 1..8, so it changes between any two forEach calls.
    WorkerPool::instance().setParticipants(1 + job % 8);
    // count runs over 1..5000; job 1 gives 38 and job 135 gives 4996.
    const int count = 1 + (job * 37) % 5000;
    for (int i = 0; i < count; ++i) hits[i] = 0;
    auto task = [&](int i) { hits[i].fetch_add(1); };
    WorkerPool::instance().forEach(count, task);
    // A 0 means an index was skipped and a 2 means it ran twice.
    for (int i = 0; i < count; ++i) ASSERT_EQ(hits[i].load(), 1) << "job " << job << " index " << i;
  }
}

}  // namespace
