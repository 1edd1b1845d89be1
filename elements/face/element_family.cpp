/*
 * Inverts a face or spring family's Jacobian by Gauss-Jordan elimination, and ends the run with a
 * diagnostic when that map is singular or the element cannot be formed.
 */
#include "elements/face/element_family.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "common/stop.h"

int invertJacobian(int n, const double* RC, int ldRC, double* CR, int ldCR, double& DET) {
  constexpr int kRows = 5, kCols = 10;
  // A holds at most five rows and ten columns, the augmented [RC | I] for n up to 5.
  if (n > kRows) indexDiagnostic("A", 1, kRows + 1, true, kRows);
  double A[kRows * kCols];
  auto a = [&](int i, int j) -> double& { return A[(i - 1) + kRows * (j - 1)]; };
  DET = 1.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      a(i, j) = RC[(i - 1) + ldRC * (j - 1)];
      a(i, n + j) = (i == j) ? 1.0 : 0.0;
    }
  double det = 1.0;
  for (int i = 1; i <= n; ++i) {
    int p = 0;
    double best = 0.0;
    for (int k = i; k <= n; ++k)
      if (std::fabs(a(k, i)) > best) best = std::fabs(a(k, i)), p = k;
    // No non-zero candidate in column i at or below row i: i is returned, CR untouched and DET
    // left at 1.0.
    if (p == 0) return i;
    if (p != i)
      for (int j = 1; j <= 2 * n; ++j) std::swap(a(p, j), a(i, j));
    // The product of the pivots, not negated for an exchange: only its
    // magnitude is returned.
    det = det * a(i, i);
    const double pivot = a(i, i);
    // Column i of the pivot row is not rewritten, because no later step reads it.
    for (int j = i + 1; j <= 2 * n; ++j) a(i, j) = a(i, j) / pivot;
    for (int k = 1; k <= n; ++k) {
      if (k == i) continue;
      const double f = a(k, i);
      // Clearing column i from every other row leaves the inverse in columns n + 1 to 2n once the
      // last pivot is done.
      for (int j = i + 1; j <= 2 * n; ++j) a(k, j) = a(k, j) - f * a(i, j);
    }
  }
  for (int k = 1; k <= n; ++k)
    for (int m = 1; m <= n; ++m) CR[(k - 1) + ldCR * (m - 1)] = a(k, n + m);
  if (det < 0.0) det = 0.0 - det;
  DET = det;
  return 0;
}

void singularMap(const ElementContext* who, int point) {
  if (who == nullptr) indexDiagnostic("A", 1, 0, false, 1);
  runtimeDiagnostic(kIndexOutOfBounds, "\"" + std::string(who->keyword) + "\" element " + std::to_string(who->element) +
                                           ": its Jacobian is singular at integration "
                                           "point " +
                                           std::to_string(point) + " (table A, first index = 0, lower bound = 1)");
}

void stopElementInput(const std::string& text) { stopRunSaying("solid3d: " + text); }
