#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "analysis/principal.h"

namespace {
struct StressCase {
  const char* name;
  std::array<double, 6> stress;     // xx yy zz xy xz yz
  std::array<double, 3> principal;  // largest first
  std::array<double, 3> invariants;
};

// Principal stresses of states whose answers are known in closed form.
TEST(PrincipalStresses3D, ClosedFormStates) {
  const double s = 120.0, t = 35.0, h = -7.5;
  const StressCase cases[] = {
      {"zero", {0, 0, 0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"hydrostatic", {h, h, h, 0, 0, 0}, {h, h, h}, {3 * h, 3 * h * h, h * h * h}},
      {"pure shear xy", {0, 0, 0, t, 0, 0}, {t, 0, -t}, {0, -t * t, 0}},
      {"pure shear yz", {0, 0, 0, 0, 0, -t}, {t, 0, -t}, {0, -t * t, 0}},
      {"uniaxial tension", {s, 0, 0, 0, 0, 0}, {s, 0, 0}, {s, 0, 0}},
      {"uniaxial compression", {0, 0, -s, 0, 0, 0}, {0, 0, -s}, {-s, 0, 0}},
      // Plane shear plus a normal stress: eigenvalues 5 +- sqrt(25 + 144) = 18, -8, and 4 out of plane.
      {"mixed", {10, 0, 4, 12, 0, 0}, {18, 4, -8}, {14, 40 - 144 + 0, -576}},
  };
  for (const StressCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<double, 6> out{};
    const std::array<double, 6> in = c.stress;
    principalStresses3D(6, in.data(), out.data());
    EXPECT_EQ(in, c.stress) << "the stress vector is left unchanged";
    const double scale = 1e-13 * (1.0 + std::fabs(c.principal[0]) + std::fabs(c.principal[2]));
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(out[3 + k], c.principal[k], scale) << "principal " << k + 1;
      EXPECT_NEAR(out[k], c.invariants[k], 1e-12 * (1.0 + std::fabs(c.invariants[k]))) << "invariant " << k + 1;
    }
    EXPECT_GE(out[3], out[4]);
    EXPECT_GE(out[4], out[5]);
  }
}

TEST(PrincipalStresses3D, ZeroStateIsExactlyZero) {
  std::array<double, 6> in{}, out;
  out.fill(99.0);
  principalStresses3D(6, in.data(), out.data());
  for (double v : out) EXPECT_EQ(v, 0.0);
}

// A rotated tensor of known eigenvalues: Q diag(9, 2, -4) Q^T with Q a rotation
// about an oblique axis.
TEST(PrincipalStresses3D, RotatedTensorKeepsItsEigenvalues) {
  const double c = std::cos(0.7), sn = std::sin(0.7);
  // Rotation about z by 0.7, then about x by 0.7.
  const double qz[3][3] = {{c, -sn, 0}, {sn, c, 0}, {0, 0, 1}};
  const double qx[3][3] = {{1, 0, 0}, {0, c, -sn}, {0, sn, c}};
  double q[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) q[i][j] += qx[i][k] * qz[k][j];
  const double d[3] = {2.0, -4.0, 9.0};
  double a[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) a[i][j] += q[i][k] * d[k] * q[j][k];
  const std::array<double, 6> in = {a[0][0], a[1][1], a[2][2], a[0][1], a[0][2], a[1][2]};
  std::array<double, 6> out{};
  principalStresses3D(6, in.data(), out.data());
  EXPECT_NEAR(out[3], 9.0, 1e-12);
  EXPECT_NEAR(out[4], 2.0, 1e-12);
  EXPECT_NEAR(out[5], -4.0, 1e-12);
  EXPECT_NEAR(out[0], 7.0, 1e-12);
  EXPECT_NEAR(out[1], 2.0 * -4.0 + -4.0 * 9.0 + 9.0 * 2.0, 1e-11);
  EXPECT_NEAR(out[2], -72.0, 1e-11);
}

TEST(PrincipalStressVariants, PlaneAndAxisymmetric) {
  std::array<double, 3> plane{};
  const double pin[3] = {3.0, 1.0, 0.0};
  principalStresses2D(3, pin, plane.data());
  EXPECT_EQ(plane, (std::array<double, 3>{4.0, 3.0, 1.0}));
  const double shear[3] = {0.0, 0.0, 2.0};
  principalStresses2D(3, shear, plane.data());
  EXPECT_EQ(plane, (std::array<double, 3>{0.0, 2.0, -2.0}));

  // The hoop stress (second value) lies between the in-plane pair and is ordered in.
  std::array<double, 4> axi{};
  const double ain[4] = {1.0, 2.0, 3.0, 0.0};
  principalStressesAxisym(4, ain, axi.data());
  EXPECT_EQ(axi, (std::array<double, 4>{6.0, 3.0, 2.0, 1.0}));
  const double ain2[4] = {2.0, -5.0, 2.0, 3.0};
  principalStressesAxisym(4, ain2, axi.data());
  EXPECT_EQ(axi, (std::array<double, 4>{-1.0, 5.0, -1.0, -5.0}));
}

TEST(PrincipalStressesDeathTest, ShortVectorsEndWithTheIndexDiagnostic) {
  double in[6] = {}, out[6];
  EXPECT_EXIT(principalStresses3D(5, in, out), ::testing::ExitedWithCode(408 & 0xFF), "ESTR.*6.*upper.*5");
  EXPECT_EXIT(principalStresses2D(2, in, out), ::testing::ExitedWithCode(408 & 0xFF), "ESTR.*3.*upper.*2");
  EXPECT_EXIT(principalStressesAxisym(3, in, out), ::testing::ExitedWithCode(408 & 0xFF), "ESTR.*4.*upper.*3");
}
}  // namespace

// States far outside the range where the cubic's sixth powers stay finite give
// the principal stresses of the state at unit scale, scaled (a power-of-two
// scale: exactly), and SP4 stays finite wherever the differences are.
TEST(PrincipalStresses3D, ExtremeScalesDoNotOverflowOrVanish) {
  const std::array<double, 6> unit = {10, 0, 4, 12, 0, 0};
  double base[6];
  principalStresses3D(6, unit.data(), base);
  for (int e : {-900, -400, -170, 170, 400, 900}) {
    SCOPED_TRACE(e);
    double scaled[6], out[6];
    for (int k = 0; k < 6; ++k) scaled[k] = std::ldexp(unit[size_t(k)], e);
    principalStresses3D(6, scaled, out);
    for (int k = 3; k < 6; ++k) EXPECT_EQ(out[k], std::ldexp(base[k], e));
  }
  // Decimal scales: to the rounding of the scaled input.
  for (double f : {1e60, 1e150, 1e300, 1e-60, 1e-300}) {
    SCOPED_TRACE(f);
    double scaled[6], out[6];
    for (int k = 0; k < 6; ++k) scaled[k] = unit[size_t(k)] * f;
    principalStresses3D(6, scaled, out);
    EXPECT_NEAR(out[3] / f, 18.0, 1e-12);
    EXPECT_NEAR(out[4] / f, 4.0, 1e-12);
    EXPECT_NEAR(out[5] / f, -8.0, 1e-12);
  }
  // Within the plain range nothing is scaled: the results are those of the
  // formula as it stands (equal to the unit state's at an exact scale).
  EXPECT_DOUBLE_EQ(base[3], 18.0);

  EXPECT_DOUBLE_EQ(vonMisesStress(1e200, 0.0, -1e200), std::sqrt(3.0) * 1e200);
  EXPECT_DOUBLE_EQ(vonMisesStress(1e-200, 0.0, -1e-200), std::sqrt(3.0) * 1e-200);
  EXPECT_EQ(vonMisesStress(18.0, 4.0, -8.0), std::sqrt(0.5 * ((14.0 * 14.0 + 12.0 * 12.0) + 26.0 * 26.0)));
}
