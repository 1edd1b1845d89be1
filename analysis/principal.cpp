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

void principalStresses3D(int32_t N, const double* ESTR, double* EMSTR) {
  requireLength(N, 6);
  const double s11 = ESTR[0], s22 = ESTR[1], s33 = ESTR[2];
  const double s12 = ESTR[3], s13 = ESTR[4], s23 = ESTR[5];

  // The evaluation order of every sum is fixed so that results agree bit for bit.
  const double i1 = (s11 + s22) + s33;
  const double i2 = (s22 + s33) * s11 + s22 * s33 - s12 * s12 - s13 * s13 - s23 * s23;
  const double i3 = 2.0 * s12 * s13 * s23 + s11 * s22 * s33 - s23 * s23 * s11 - s13 * s13 * s22 - s12 * s12 * s33;
  EMSTR[0] = i1;
  EMSTR[1] = i2;
  EMSTR[2] = i3;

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

  EMSTR[3] = r * std::cos(theta / 3.0) + mean;
  EMSTR[4] = r * std::cos((theta + kTwoPi) / 3.0) + mean;
  EMSTR[5] = r * std::cos((kTwoPi - theta) / 3.0) + mean;
  orderPair(EMSTR[3], EMSTR[4]);
  orderPair(EMSTR[4], EMSTR[5]);
  orderPair(EMSTR[3], EMSTR[4]);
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
