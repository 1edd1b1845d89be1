#include "analysis/principal.h"

#include <cmath>

#include "common/stop.h"

namespace {
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// The vectors are read and written up to `needed`; a shorter vector is a table
// too small for the state it must hold.
void requireLength(int32_t N, int32_t needed) {
  if (N < needed) indexDiagnostic("ESTR", 1, needed, true, N);
}

// Exchanges the pair only when the second value is strictly greater, so equal
// values keep their places.
void orderPair(double& first, double& second) {
  if (second > first) {
    double t = first;
    first = second;
    second = t;
  }
}
}  // namespace

namespace {
// Principal stresses, largest first, from the three invariants.
void principalFromInvariants(double i1, double i2, double i3, double* S) {
  // Depressed cubic x^3 + p x + q = 0 of the shifted stress x = sigma - I1/3.
  const double p = i2 - i1 * i1 / 3.0;
  const double q = i1 * i2 / 3.0 - i3 - 2.0 * (i1 * i1 * i1) / 27.0;
  // The discriminant of a symmetric tensor is never positive; rounding can make
  // it so, and taking -|K| keeps the square root real.
  double k = (0.5 * q) * (0.5 * q) + (p / 3.0) * (p / 3.0) * (p / 3.0);
  k = -std::fabs(k);
  const double theta = (q == 0.0) ? kHalfPi : std::atan2(2.0 * std::sqrt(-k), -q);
  const double r = 2.0 * std::sqrt(std::fabs(p) / 3.0);
  const double mean = i1 / 3.0;

  S[0] = r * std::cos(theta / 3.0) + mean;
  S[1] = r * std::cos((theta + kTwoPi) / 3.0) + mean;
  S[2] = r * std::cos((kTwoPi - theta) / 3.0) + mean;
  orderPair(S[0], S[1]);
  orderPair(S[1], S[2]);
  orderPair(S[0], S[1]);
}

// The evaluation order of every sum is fixed so that results agree bit for bit.
void invariants(const double* s, double& i1, double& i2, double& i3) {
  const double s11 = s[0], s22 = s[1], s33 = s[2];
  const double s12 = s[3], s13 = s[4], s23 = s[5];
  i1 = (s11 + s22) + s33;
  i2 = (s22 + s33) * s11 + s22 * s33 - s12 * s12 - s13 * s13 - s23 * s23;
  i3 = 2.0 * s12 * s13 * s23 + s11 * s22 * s33 - s23 * s23 * s11 - s13 * s13 * s22 - s12 * s12 * s33;
}

// The cubic takes sixth powers of the stress: stresses whose magnitude lies
// outside 2^-160..2^160 would overflow there, or vanish below the normal range.
constexpr int kSafeExponent = 160;

// The binary exponent that brings the largest magnitude of v to about 1 when
// it lies outside the safe range, else 0 (no scaling: the results stay those of
// the plain formula bit for bit).
int scaleExponent(const double* v, int count) {
  double largest = 0.0;
  for (int k = 0; k < count; ++k) largest = std::fmax(largest, std::fabs(v[k]));
  if (largest == 0.0 || !std::isfinite(largest)) return 0;
  const int e = std::ilogb(largest);
  return (e > kSafeExponent || e < -kSafeExponent) ? e : 0;
}
}  // namespace

void principalStresses3D(int32_t N, const double* ESTR, double* EMSTR) {
  requireLength(N, 6);
  double i1, i2, i3;
  invariants(ESTR, i1, i2, i3);
  EMSTR[0] = i1;
  EMSTR[1] = i2;
  EMSTR[2] = i3;

  // A very large or very small state is solved at a power-of-two scale, which
  // is exact, and scaled back.
  const int e = scaleExponent(ESTR, 6);
  if (e == 0) {
    principalFromInvariants(i1, i2, i3, EMSTR + 3);
    return;
  }
  double scaled[6];
  for (int k = 0; k < 6; ++k) scaled[k] = std::ldexp(ESTR[k], -e);
  invariants(scaled, i1, i2, i3);
  principalFromInvariants(i1, i2, i3, EMSTR + 3);
  for (int k = 3; k < 6; ++k) EMSTR[k] = std::ldexp(EMSTR[k], e);
}

double vonMisesStress(double s1, double s2, double s3) {
  const double d[3] = {s1 - s2, s2 - s3, s3 - s1};
  // Squares of differences beyond 2^500 would overflow; below 2^-500 they would
  // vanish. Such states are taken at a power-of-two scale.
  double largest = 0.0;
  for (double v : d) largest = std::fmax(largest, std::fabs(v));
  int e = 0;
  if (largest != 0.0 && std::isfinite(largest)) {
    const int x = std::ilogb(largest);
    if (x > 500 || x < -500) e = x;
  }
  const double a = std::ldexp(d[0], -e), b = std::ldexp(d[1], -e), c = std::ldexp(d[2], -e);
  return std::ldexp(std::sqrt(0.5 * ((a * a + b * b) + c * c)), e);
}

void principalStresses2D(int32_t N, const double* ESTR, double* EMSTR) {
  requireLength(N, 3);
  const double sx = ESTR[0], sy = ESTR[1], txy = ESTR[2];
  EMSTR[0] = sx + sy;
  const double b = -(sx + sy);
  const double root = std::sqrt(b * b - 4.0 * (sx * sy - txy * txy));
  EMSTR[1] = (root - b) * 0.5;
  EMSTR[2] = -(b + root) * 0.5;
  orderPair(EMSTR[1], EMSTR[2]);
}

void principalStressesAxisym(int32_t N, const double* ESTR, double* EMSTR) {
  requireLength(N, 4);
  const double s1 = ESTR[0], s2 = ESTR[1], s3 = ESTR[2], s4 = ESTR[3];
  EMSTR[0] = (s1 + s2) + s3;
  // The hoop stress is a principal stress as it stands.
  EMSTR[1] = s2;
  const double c = -(s1 + s3);
  const double root = std::sqrt(c * c - 4.0 * (s1 * s3 - s4 * s4));
  EMSTR[2] = (root - c) * 0.5;
  EMSTR[3] = -(c + root) * 0.5;
  orderPair(EMSTR[1], EMSTR[2]);
  orderPair(EMSTR[2], EMSTR[3]);
  orderPair(EMSTR[1], EMSTR[2]);
}
