#include "checks.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <string>

#include "report.h"

namespace solver {
namespace {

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

}  // namespace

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
      fail(solver_exit::kFailure, "the solution at equation " + std::to_string(i + 1) +
                             " lies beyond the range of a double (the loads are too large for the stiffness)");
  }
}

}  // namespace solver
