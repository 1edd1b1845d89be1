// dgemm_rate: GFLOP/s of C = A B + C (DGEMM) for square matrices, with the BLAS
// library and thread count that the solver program gets (the libblas.so.3 of
// the system, OpenBLAS's own thread count or OPENBLAS_NUM_THREADS).
//
// Usage: dgemm_rate [n ...]   (default: 2000 3000 4000)
// Prints one line per size, then "best: <GFLOP/s>".

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dlfcn.h>
#include "../blas_info.h"

extern "C" void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                       const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                       const double* beta, double* c, const int* ldc, std::size_t transaLength,
                       std::size_t transbLength);

namespace {

using Clock = std::chrono::steady_clock;

// Seconds of one product C = A B + C of order n.
double timeProduct(int n, const std::vector<double>& a, const std::vector<double>& b, std::vector<double>& c) {
  const double one = 1.0;
  const Clock::time_point t0 = Clock::now();
  dgemm_("N", "N", &n, &n, &n, &one, a.data(), &n, b.data(), &n, &one, c.data(), &n, 1, 1);
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) {
    const int n = std::atoi(argv[i]);
    if (n <= 0 || n > 20000) {
      std::fprintf(stderr, "dgemm_rate: bad order \"%s\" (1..20000)\n", argv[i]);
      return 2;
    }
    sizes.push_back(n);
  }
  if (sizes.empty()) sizes = {2000, 3000, 4000};

  std::printf("BLAS: %s\n", blasDescription().c_str());
  double best = 0.0;
  for (int n : sizes) {
    const std::size_t count = std::size_t(n) * std::size_t(n);
    std::vector<double> a(count), b(count), c(count, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
      a[i] = double((i * 7919) % 1000) / 1000.0 - 0.5;
      b[i] = double((i * 104729) % 1000) / 1000.0 - 0.5;
    }
    timeProduct(n, a, b, c);  // warm-up: threads started, pages touched
    // Repeat for about two seconds; the fastest product counts (others share the machine).
    double fastest = 1e300, spent = 0.0;
    int runs = 0;
    while (runs < 4 || (spent < 2.0 && runs < 30)) {
      const double t = timeProduct(n, a, b, c);
      fastest = std::min(fastest, t);
      spent += t;
      ++runs;
    }
    const double rate = 2.0 * double(n) * double(n) * double(n) / fastest / 1e9;
    best = std::max(best, rate);
    std::printf("n = %5d: %8.1f GFLOP/s (fastest of %d products, %.3f s each)\n", n, rate, runs, fastest);
    std::fflush(stdout);
  }
  std::printf("best: %.1f GFLOP/s\n", best);
  return 0;
}
