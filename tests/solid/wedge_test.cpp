// The two wedges beyond the common element checks: the constants of their
// rules, the order of summation of the element matrix, closed-form matrix
// entries, the extrapolation matrices, closed-form stresses and degenerate
// elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/element_slots.h"
#include "elements/wedge/wedge.h"
#include "solid/solid_test_util.h"

using namespace solid_test;

namespace {

// The unit right wedge: corners (1,0,0), (0,1,0), (0,0,0) below, the same at
// z = 1 above; the 15-node one with every mid-edge node at its edge's middle.
Vec unitWedge(int nodes) {
  const double (*xi)[3] = nodes == 6 ? kWedge6Node : kWedge15Node;
  Vec R(3 * nodes);
  for (int n = 0; n < nodes; ++n) {
    R[3 * n] = xi[n][0];
    R[3 * n + 1] = xi[n][1];
    R[3 * n + 2] = 0.5 * (xi[n][2] + 1.0);
  }
  return R;
}

// The affine image x = x0 + A (xi, eta, zeta) of the reference wedge: the top
// triangle a translate of the bottom one.
Vec affineWedge(int nodes) {
  const double (*xi)[3] = nodes == 6 ? kWedge6Node : kWedge15Node;
  const double A[3][3] = {{2.0, 0.4, 0.2}, {-0.3, 1.5, 0.1}, {0.2, -0.1, 0.9}};
  const double x0[3] = {0.5, -0.2, 1.0};
  Vec R(3 * nodes);
  for (int n = 0; n < nodes; ++n)
    for (int c = 0; c < 3; ++c) R[3 * n + c] = x0[c] + A[c][0] * xi[n][0] + A[c][1] * xi[n][1] + A[c][2] * xi[n][2];
  return R;
}

Vec stiffness(int nodes, Vec R, double E, double nu) {
  const int n = 3 * nodes;
  Vec K(n * n, std::numeric_limits<double>::quiet_NaN()), load(n, 5.0), work(500), emass(n);
  const double prmt[2] = {E, nu};
  double spare = 0.0;
  const ElementSlotRoutine routine =
      nodes == 6 ? stiffnessOnSlots<formWedge6Element> : stiffnessOnSlots<formWedge15Element>;
  routine(R.data(), work.data(), prmt, K.data(), emass.data(), &spare, load.data(), 1, *newElementWorkspace());
  return K;
}

Vec stresses(int nodes, Vec R, const Vec& u, double E, double nu) {
  Vec coef(3 * nodes), emass(6 * nodes), eload(6 * nodes, 99.0), estif(1);
  for (int a = 0; a < nodes; ++a)
    for (int c = 0; c < 3; ++c) coef[a + nodes * c] = u[3 * a + c];
  const double prmt[2] = {E, nu};
  double spare = 0.0;
  const ElementSlotRoutine routine =
      nodes == 6 ? recoveryOnSlots<recoverWedge6Stress> : recoveryOnSlots<recoverWedge15Stress>;
  routine(R.data(), coef.data(), prmt, estif.data(), emass.data(), &spare, eload.data(), 1, *newElementWorkspace());
  return eload;
}

TEST(WedgeRules, SinglePrecisionConstantsWidenedAndDoubleTrianglePoints) {
  EXPECT_EQ(kWedge6PointA, double(2.0f / 3.0f));
  EXPECT_EQ(kWedge6PointB, double(1.0f / 6.0f));
  EXPECT_EQ(kWedge6Weight, double(1.0f / 3.0f));
  EXPECT_EQ(kWedge6Level, kHex8GaussCoord);
  EXPECT_NE(kWedge6Level, 1.0 / std::sqrt(3.0));
  for (double v : {kWedge15Level, kWedge15OuterWeight, kWedge15MiddleWeight}) EXPECT_EQ(v, double(float(v)));
  EXPECT_NE(kWedge15Level, std::sqrt(0.6));

  double X6[18], W6[6];
  setWedge6GaussPoints(X6, W6);
  const double a = kWedge6PointA, b = kWedge6PointB, g = kWedge6Level;
  const double p6[6][3] = {{a, b, -g}, {b, a, -g}, {b, b, -g}, {a, b, g}, {b, a, g}, {b, b, g}};
  for (int p = 0; p < 6; ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(X6[p + 6 * c], p6[p][c]) << "point " << p + 1;
    EXPECT_EQ(W6[p], kWedge6Weight);
  }
  double S6[7 * 4];
  setWedge6StressPoints(7, 4, S6);
  for (int p = 0; p < 7; ++p)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(S6[p + 7 * c], (p < 6 && c < 3) ? p6[p][c] : 0.0);

  double X15[27], W15[9];
  setWedge15GaussPoints(X15, W15);
  const double t[3][2] = {{2.0 / 3.0, 1.0 / 6.0}, {1.0 / 6.0, 2.0 / 3.0}, {1.0 / 6.0, 1.0 / 6.0}};
  const double level[3] = {-kWedge15Level, 0.0, kWedge15Level};
  const double weight[3] = {kWedge15OuterWeight, kWedge15MiddleWeight, kWedge15OuterWeight};
  double sum = 0.0;
  for (int p = 0; p < 9; ++p) {
    EXPECT_EQ(X15[p], t[p % 3][0]);
    EXPECT_EQ(X15[p + 9], t[p % 3][1]);
    EXPECT_EQ(X15[p + 18], level[p / 3]);
    EXPECT_EQ(W15[p], weight[p / 3]);
    sum += W15[p];
  }
  EXPECT_GT(sum, 2.0);
  EXPECT_LT(sum, 2.0 + 1e-7);
  // Stress points: the rule's outer levels, then the mid-edge nodes.
  double S15[15 * 3];
  setWedge15StressPoints(15, 3, S15);
  for (int r = 0; r < 15; ++r) {
    const int p = r < 3 ? r : r < 6 ? r + 3 : -1;
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(S15[r + 15 * c], p >= 0 ? X15[p + 9 * c] : kWedge15Node[r][c]) << "row " << r + 1;
  }
}

// The element matrix summed term by term as written out: S = D B over all six
// k, K(i,j) += ((detJ W) B(k,i)) S(k,j) over k, every entry, zeros included,
// and K halved once at the end.
Vec literalStiffness(int nodes, const Vec& R, double E, double nu) {
  const int n = 3 * nodes, NINT = nodes == 6 ? 6 : 9;
  double D[36], XI_INT[27], W[9];
  formElasticityMatrix(E, nu, D);
  if (nodes == 6)
    setWedge6GaussPoints(XI_INT, W);
  else
    setWedge15GaussPoints(XI_INT, W);
  Vec K(n * n, 0.0), B(6 * n), S(6 * n);
  for (int p = 0; p < NINT; ++p) {
    const double xi[3] = {XI_INT[p], XI_INT[p + NINT], XI_INT[p + 2 * NINT]};
    double SH[15], DSHXI[45], detJ;
    if (nodes == 6)
      evalWedge6Shape(6, 3, 6, xi, SH, DSHXI);
    else
      evalWedge15Shape(15, 3, 9, xi, SH, DSHXI);
    buildBMatrix(NINT, nodes, 3, DSHXI, R.data(), detJ, B.data());
    for (double& v : S) v = 0.0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 6; ++k) S[i + 6 * j] += D[i + 6 * k] * B[k + 6 * j];
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j)
        for (int k = 0; k < 6; ++k) K[i + n * j] += ((detJ * W[p]) * B[k + 6 * i]) * S[k + 6 * j];
  }
  for (double& v : K) v *= 0.5;
  return K;
}

TEST(WedgeStiffness, BitIdenticalToTheLiteralSum) {
  for (int nodes : {6, 15}) {
    Vec R = affineWedge(nodes);
    // Non-affine: move a top corner (and its edges' middles) and bow a mid-edge node.
    R[3 * 4] += 0.3, R[3 * 4 + 2] -= 0.2;
    if (nodes == 15) {
      for (int c = 0; c < 3; ++c) {
        R[3 * 9 + c] = 0.5 * (R[3 * 3 + c] + R[3 * 4 + c]);
        R[3 * 13 + c] = 0.5 * (R[3 * 1 + c] + R[3 * 4 + c]) + 0.03 * c;
      }
    }
    for (double nu : {0.3, 0.0, -0.4}) {
      const Vec K = stiffness(nodes, R, 71000.0, nu), ref = literalStiffness(nodes, R, 71000.0, nu);
      for (size_t k = 0; k < K.size(); ++k)
        ASSERT_EQ(std::memcmp(&K[k], &ref[k], sizeof(double)), 0) << nodes << " nodes, entry " << k;
    }
  }
}

TEST(WedgeStiffness, UnitRightWedgeEntries) {
  const Vec K = stiffness(6, unitWedge(6), 1.0, 0.3);
  auto at = [&K](int i, int j) { return K[(i - 1) + 18 * (j - 1)]; };
  EXPECT_NEAR(at(1, 1), 10.0 / 39.0, 1e-7);
  EXPECT_NEAR(at(3, 3), 55.0 / 312.0, 1e-7);
  EXPECT_NEAR(at(3, 6), 35.0 / 624.0, 1e-7);
  EXPECT_NEAR(at(3, 12), -25.0 / 312.0, 1e-7);
  EXPECT_EQ(at(1, 2), 0.0);
  // The single-precision weights integrate a little too much.
  const Vec K0 = stiffness(6, unitWedge(6), 1.0, 0.0);
  EXPECT_GT(K0[0], 5.0 / 24.0);
  EXPECT_LT(K0[0], 5.0 / 24.0 + 1e-7);

  // 15 nodes: exchanging x and y maps the element and the rule onto themselves.
  const Vec K15 = stiffness(15, unitWedge(15), 1.0, 0.3);
  EXPECT_NEAR(K15[0 + 45 * 1], 0.0, 1e-15);
  EXPECT_NEAR(K15[0], K15[4 + 45 * 4], 1e-14);
  for (int i = 0; i < 45; ++i) EXPECT_GT(K15[i + 45 * i], 0.0);
}

TEST(WedgeStiffness, FlatWedgesWarnAtEveryPointAndContributeNothing) {
  for (int nodes : {6, 15}) {
    Vec R = affineWedge(nodes);
    for (int a = 0; a < nodes; ++a) R[3 * a + 2] = 0.0;
    testing::internal::CaptureStdout();
    const Vec K = stiffness(nodes, R, 1000.0, 0.3);
    std::string expected;
    for (int p = 0; p < (nodes == 6 ? 6 : 9); ++p) expected += kZeroDetLines;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    for (double v : K) EXPECT_EQ(v, 0.0);

    // The recovery keeps finite (zero) stresses and says nothing.
    Vec u(3 * nodes);
    for (int k = 0; k < 3 * nodes; ++k) u[k] = 1e-3 * std::cos(k);
    testing::internal::CaptureStdout();
    const Vec s = stresses(nodes, R, u, 1000.0, 0.3);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (double v : s) EXPECT_EQ(v, 0.0);
  }
}

TEST(WedgeStiffnessDeathTest, PoissonRatioRange) {
  for (int nodes : {6, 15}) {
    for (double nu : {0.5, -1.0, std::numeric_limits<double>::quiet_NaN()})
      EXPECT_PLAIN_STOP(stiffness(nodes, unitWedge(nodes), 1.0, nu), kPoissonLine);
    for (double nu : {0.4999999, -0.9999999}) {
      const Vec K = stiffness(nodes, unitWedge(nodes), 1.0, nu);
      EXPECT_TRUE(std::isfinite(K[0]));
    }
  }
}

TEST(WedgeExtrapolation, ClosedFormEntriesAndRowsSumToOne) {
  for (int nodes : {6, 15}) {
    double MP[36];
    if (nodes == 6)
      formWedge6ExtrapolationMatrix(6, 3, 6, MP);
    else
      formWedge15ExtrapolationMatrix(15, 3, 9, MP);
    const double g = nodes == 6 ? kWedge6Level : kWedge15Level;
    // 2/3 and 1/6 in single precision shift the 6-node entries by about 1e-7.
    const double tol = nodes == 6 ? 1e-6 : 1e-13;
    for (int n = 0; n < 6; ++n) {
      double row = 0.0;
      for (int k = 0; k < 6; ++k) {
        const double m = (n % 3 == k % 3) ? 5.0 / 3.0 : -1.0 / 3.0;
        const bool sameLevel = (n < 3) == (k < 3);
        const double expected = sameLevel ? (1.0 + g) / (2.0 * g) * m : -(1.0 - g) / (2.0 * g) * m;
        EXPECT_NEAR(MP[n + 6 * k], expected, tol) << nodes << " nodes (" << n + 1 << ", " << k + 1 << ")";
        row += MP[n + 6 * k];
      }
      EXPECT_NEAR(row, 1.0, 1e-14);
    }
  }
}

// The nodal stresses computed step by step as written out: strains B u with
// the signed determinant summed over all dofs, stresses D eps over k, corner
// values MP_MAT times the point values, mid-edge nodes the linear wedge's
// interpolation of the corners, every sum from zero in ascending order.
Vec literalStresses(int nodes, const Vec& R, const Vec& u, double E, double nu) {
  const int n = 3 * nodes, NINT = nodes == 6 ? 6 : 9;
  Vec XI_P(nodes * 3), B(6 * n), strain(6 * nodes, 0.0), stress(6 * nodes, 0.0);
  double D[36], MP[36];
  formElasticityMatrix(E, nu, D);
  if (nodes == 6) {
    setWedge6StressPoints(6, 3, XI_P.data());
    formWedge6ExtrapolationMatrix(6, 3, 6, MP);
  } else {
    setWedge15StressPoints(15, 3, XI_P.data());
    formWedge15ExtrapolationMatrix(15, 3, 9, MP);
  }
  for (int p = 0; p < 6; ++p) {
    const double xi[3] = {XI_P[p], XI_P[p + nodes], XI_P[p + 2 * nodes]};
    double SH[15], DSHXI[45], detJ;
    if (nodes == 6)
      evalWedge6Shape(6, 3, NINT, xi, SH, DSHXI);
    else
      evalWedge15Shape(15, 3, NINT, xi, SH, DSHXI);
    buildBMatrixSigned(NINT, nodes, 3, DSHXI, R.data(), detJ, B.data());
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < n; ++j) strain[i + 6 * p] += B[i + 6 * j] * u[j];
  }
  for (int i = 0; i < 6; ++i)
    for (int p = 0; p < 6; ++p)
      for (int k = 0; k < 6; ++k) stress[i + 6 * p] += D[i + 6 * k] * strain[k + 6 * p];
  for (int c = 0; c < 6; ++c) {
    double v[6];
    for (int m = 0; m < 6; ++m) {
      v[m] = 0.0;
      for (int k = 0; k < 6; ++k) v[m] += MP[m + 6 * k] * stress[c + 6 * k];
    }
    for (int m = 0; m < 6; ++m) stress[c + 6 * m] = v[m];
  }
  for (int a = 6; a < nodes; ++a) {
    const double xi[3] = {XI_P[a], XI_P[a + nodes], XI_P[a + 2 * nodes]};
    double N6[6], DN6[18];
    evalWedge6Shape(6, 3, NINT, xi, N6, DN6);
    for (int c = 0; c < 6; ++c)
      for (int k = 0; k < 6; ++k) stress[c + 6 * a] += N6[k] * stress[c + 6 * k];
  }
  return stress;
}

TEST(WedgeRecovery, BitIdenticalToTheStepByStepComputation) {
  for (int nodes : {6, 15}) {
    Vec R = affineWedge(nodes);
    R[3 * 5] += 0.4, R[3 * 5 + 1] -= 0.1;  // tapered
    if (nodes == 15) R[3 * 14] += 0.05;     // and a bowed vertical edge
    Vec u(3 * nodes);
    for (int k = 0; k < 3 * nodes; ++k) u[k] = 1e-3 * std::sin(1.3 * k + 0.4);
    const Vec s = stresses(nodes, R, u, 71000.0, 0.3), ref = literalStresses(nodes, R, u, 71000.0, 0.3);
    for (size_t k = 0; k < s.size(); ++k)
      ASSERT_EQ(std::memcmp(&s[k], &ref[k], sizeof(double)), 0) << nodes << " nodes, value " << k;
  }
}

TEST(Wedge6Recovery, ClosedFormFieldsOnTheUnitWedge) {
  const double lambda = 15.0 / 26.0, G = 5.0 / 13.0;
  const Vec R = unitWedge(6);
  Vec u(18, 0.0);
  for (int a = 0; a < 6; ++a) u[3 * a] = 0.001 * R[3 * a];  // (0.001 x, 0, 0)
  Vec s = stresses(6, R, u, 1.0, 0.3);
  for (int a = 0; a < 6; ++a) {
    const double expected[6] = {0.001 * (lambda + 2 * G), 0.001 * lambda, 0.001 * lambda, 0, 0, 0};
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(s[6 * a + c], expected[c], 1e-15) << "node " << a + 1;
  }
  // (0, 0, 0.001 x z): zz = 0.001 x and xz = 0.001 z vary inside the element.
  for (int a = 0; a < 6; ++a) u[3 * a] = 0.0, u[3 * a + 2] = 0.001 * R[3 * a] * R[3 * a + 2];
  s = stresses(6, R, u, 1.0, 0.3);
  for (int a = 0; a < 6; ++a) {
    const double x = R[3 * a], z = R[3 * a + 2];
    const double expected[6] = {0.001 * lambda * x, 0.001 * lambda * x, 0.001 * (lambda + 2 * G) * x, 0, 0.001 * G * z, 0};
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(s[6 * a + c], expected[c], 1e-12) << "node " << a + 1 << " comp " << c + 1;
  }
}

// Quadratic displacements of an affine wedge: the strain is linear, exact at
// the points, and the linear wedge's extrapolation and interpolation keep it
// exact at all 15 nodes. (A tapered wedge has no such property.)
TEST(Wedge15Recovery, QuadraticFieldOnAnAffineWedgeIsExactAtEveryNode) {
  const double E = 200000.0, nu = 0.3;
  const Vec R = affineWedge(15);
  Vec u(45);
  for (int a = 0; a < 15; ++a) {
    const double x = R[3 * a], y = R[3 * a + 1], z = R[3 * a + 2];
    u[3 * a] = 1e-3 * x + 2e-3 * x * y;
    u[3 * a + 1] = -1e-3 * z * z + 5e-4 * y;
    u[3 * a + 2] = 1.5e-3 * x * x - 4e-4 * y * z;
  }
  const Vec s = stresses(15, R, u, E, nu);
  for (int a = 0; a < 15; ++a) {
    const double x = R[3 * a], y = R[3 * a + 1], z = R[3 * a + 2];
    const double eps[6] = {1e-3 + 2e-3 * y, 5e-4, -4e-4 * y, 2e-3 * x, 3e-3 * x, -2e-3 * z - 4e-4 * z};
    double sig[6];
    isotropicStress(E, nu, eps, sig);
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(s[6 * a + c], sig[c], 1e-9) << "node " << a + 1 << " comp " << c + 1;
  }
}

TEST(Wedge15Recovery, MidEdgeValuesAreExactCornerMeans) {
  Vec R = affineWedge(15);
  R[3 * 5] += 0.4;  // a tapered, non-affine wedge
  Vec u(45);
  for (int k = 0; k < 45; ++k) u[k] = 1e-3 * std::sin(0.9 * k + 0.2);
  const Vec s = stresses(15, R, u, 1000.0, 0.25);
  for (int m = 0; m < 9; ++m) {
    const int a = kWedge15EdgeCorners[m][0] - 1, b = kWedge15EdgeCorners[m][1] - 1;
    const int first = std::min(a, b), second = std::max(a, b);
    for (int c = 0; c < 6; ++c)
      EXPECT_EQ(s[6 * (6 + m) + c], 0.5 * s[6 * first + c] + 0.5 * s[6 * second + c]) << "node " << 7 + m;
  }
}

}  // namespace
