// 20-node hexahedron: element matrix (order of summation, null space, rank,
// orientation) and stress recovery against closed-form fields.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/element_slots.h"
#include "solid/solid_test_util.h"

using namespace solid_test;

namespace {

constexpr double kE = 210000.0, kNu = 0.3;
const double kPrmt[7] = {kE, kNu, 1.0, 1.0, 3.0, 1.0, 1.0};

// Uses the same slot sentinels as the other element tests, for a 60 x 60 matrix. K starts as NaN,
// load must come back zero, and work, emass and spare must be untouched.
Vec stiffness20(Vec R, const double* prmt = kPrmt) {
  Vec K(3600, std::numeric_limits<double>::quiet_NaN()), load(60, 5.0), work(500, 7.0), emass(120, 9.0);
  double spare = 11.0;
  stiffnessOnSlots<formHex20Element>(R.data(), work.data(), prmt, K.data(), emass.data(), &spare, load.data(), 4,
                                     *newElementWorkspace());
  for (double v : load) EXPECT_EQ(v, 0.0);
  for (double v : work) EXPECT_EQ(v, 7.0);
  for (double v : emass) EXPECT_EQ(v, 9.0);
  EXPECT_EQ(spare, 11.0);
  return K;
}

// The element matrix summed literally: every k of every entry, zeros included.
Vec literalStiffness20(const Vec& R) {
  double D[36], XI_INT[24], W[8];
  formElasticityMatrix(kE, kNu, D);
  // The 20-node element is summed over the eight-point 2 x 2 x 2 rule, which is why its rank stops
  // at 48.
  setHex8GaussPoints(XI_INT, W);
  Vec K(3600, 0.0);
  for (int p = 0; p < 8; ++p) {
    const double xi[3] = {XI_INT[p], XI_INT[p + 8], XI_INT[p + 16]};
    double SH[20], DSHXI[60], B[360], S[360] = {}, detJ;
    evalHex20Shape(8, xi, SH, DSHXI);
    // buildBMatrix returns the 6 x 60 strain matrix and the point's determinant.
    buildBMatrix(8, 20, 3, DSHXI, R.data(), detJ, B);
    for (int j = 0; j < 60; ++j)
      for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 6; ++k) S[i + 6 * j] += D[i + 6 * k] * B[k + 6 * j];
    // The weight is formed first, then multiplied by B and by S, each entry summed over k in
    // ascending order, to match the routine bit for bit.
    for (int i = 0; i < 60; ++i)
      for (int j = 0; j < 60; ++j)
        for (int k = 0; k < 6; ++k) K[i + 60 * j] += ((detJ * W[p]) * B[k + 6 * i]) * S[k + 6 * j];
  }
  return K;
}

TEST(Hex20Stiffness, BitIdenticalToTheLiteralSumAndUntouchedSlots) {
  // Both a distorted element and a 2 x 1 x 3 box must match the reference bit for bit.
  for (const Vec& R : {distortedHex(20), boxHex(20, 2.0, 1.0, 3.0)}) {
    const Vec K = stiffness20(R);
    const Vec ref = literalStiffness20(R);
    for (int k = 0; k < 3600; ++k) ASSERT_EQ(std::memcmp(&K[k], &ref[k], sizeof(double)), 0) << "entry " << k;
  }
}

TEST(Hex20Stiffness, SymmetricRigidModesFreeAndRank48) {
  const Vec R = distortedHex(20);
  const Vec K = stiffness20(R);
  const double scale = maxAbs(K);
  for (int j = 0; j < 60; ++j)
    for (int i = 0; i < j; ++i) EXPECT_NEAR(K[i + 60 * j], K[j + 60 * i], 1e-12 * scale);
  for (const Vec& mode : rigidModes(R)) EXPECT_LT(maxAbs(matVec(K, mode)), 1e-10 * scale);
  // Six rigid-body modes and six zero-energy modes of the reduced rule.
  EXPECT_EQ(numericalRank(K, 60), 48);
}

TEST(Hex20Stiffness, MirroredNumberingGivesThePermutedMatrix) {
  // Bottom and top faces exchanged: corners 1-4 <-> 5-8, edges 9-12 <-> 13-16,
  // the vertical edges 17-20 keep their nodes.
  const int perm[20] = {5, 6, 7, 8, 1, 2, 3, 4, 13, 14, 15, 16, 9, 10, 11, 12, 17, 18, 19, 20};
  const Vec R = distortedHex(20);
  Vec M(60);
  for (int n = 0; n < 20; ++n)
    for (int c = 0; c < 3; ++c) M[3 * n + c] = R[3 * (perm[n] - 1) + c];
  const Vec K = stiffness20(R), KM = stiffness20(M);
  const double tol = 1e-11 * maxAbs(K);
  for (int n = 0; n < 20; ++n)
    for (int m = 0; m < 20; ++m)
      for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
          EXPECT_NEAR(KM[(3 * n + c) + 60 * (3 * m + d)], K[(3 * (perm[n] - 1) + c) + 60 * (3 * (perm[m] - 1) + d)], tol);
}

TEST(Hex20Stiffness, ReflectedElementFlipsOnlyTheXCouplings) {
  const Vec R = distortedHex(20);
  Vec M = R;
  for (int n = 0; n < 20; ++n) M[3 * n] = -M[3 * n];  // determinant negative everywhere
  const Vec K = stiffness20(R), KM = stiffness20(M);
  const double tol = 1e-11 * maxAbs(K);
  for (int j = 0; j < 60; ++j)
    for (int i = 0; i < 60; ++i) {
      // An entry changes sign only when exactly one of its two dofs is an x component. There is no
      // overall sign flip, so the negative determinant does not make the matrix negative.
      const double sign = ((i % 3 == 0) != (j % 3 == 0)) ? -1.0 : 1.0;
      EXPECT_NEAR(KM[i + 60 * j], sign * K[i + 60 * j], tol);
    }
  for (int i = 0; i < 60; ++i) EXPECT_GT(KM[i + 60 * i], 0.0);
}

TEST(Hex20Stiffness, FlatElementWarnsAndContributesNothing) {
  Vec R = distortedHex(20);
  for (int n = 0; n < 20; ++n) R[3 * n + 2] = 0.0;
  testing::internal::CaptureStdout();
  const Vec K = stiffness20(R);
  const std::string out = testing::internal::GetCapturedStdout();
  std::string expected;
  // Each of the eight Gauss points prints the zero-determinant lines once, and the matrix stays
  // zero rather than NaN.
  for (int p = 0; p < 8; ++p) expected += kZeroDetLines;
  EXPECT_EQ(out, expected);
  for (double v : K) EXPECT_EQ(v, 0.0);
}

TEST(Hex20StiffnessDeathTest, PoissonRatioOutOfRangeStops) {
  const double prmt[2] = {kE, 0.5};
  // nu = 0.5 lies outside the accepted range and stops the run.
  EXPECT_PLAIN_STOP(stiffness20(distortedHex(20), prmt), kPoissonLine);
}

// Recovery through the element routine; checks the untouched slots.
Vec recover20(const Vec& R, const Vec& nodalDisp) {
  Vec coef(60), estif(3600, 13.0), emass(120, 0.0), eload(120, 99.0);
  // COEF is component-major: all x, then all y, then all z.
  for (int n = 0; n < 20; ++n)
    for (int c = 0; c < 3; ++c) coef[n + 20 * c] = nodalDisp[3 * n + c];
  double spare = 11.0;
  Vec Rc = R;
  const ElementSlotRoutine recover = recoveryOnSlots<recoverHex20Stress>;
  // Recovery must set every emass entry to 1.0 and leave estif (13) and spare (11) as they were.
  recover(Rc.data(), coef.data(), kPrmt, estif.data(), emass.data(), &spare, eload.data(), 2, *newElementWorkspace());
  for (double v : emass) EXPECT_EQ(v, 1.0);
  for (double v : estif) EXPECT_EQ(v, 13.0);
  EXPECT_EQ(spare, 11.0);
  return eload;
}

// Displacement u_i = sum_j G(i,j) x_j + sum_jk Q(i,j,k) x_j x_k at every node.
Vec displacementField(const Vec& R, const double G[3][3], const double (*Q)[3][3] = nullptr) {
  // The node count comes from R's size, so the same helper serves any element. Q may be null,
  // giving a purely linear field.
  const int nodes = int(R.size()) / 3;
  Vec u(3 * nodes);
  for (int n = 0; n < nodes; ++n) {
    const double* x = &R[3 * n];
    for (int i = 0; i < 3; ++i) {
      double s = 0.0;
      for (int j = 0; j < 3; ++j) {
        s += G[i][j] * x[j];
        if (Q)
          for (int k = 0; k < 3; ++k) s += Q[i][j][k] * x[j] * x[k];
      }
      u[3 * n + i] = s;
    }
  }
  return u;
}

TEST(Hex20Recovery, UniformStrainGivesUniformStressAtAllNodes) {
  const double G[3][3] = {{1e-3, 4e-4, -2e-4}, {-3e-4, -5e-4, 6e-4}, {7e-4, 1e-4, 2e-4}};
  const double eps[6] = {G[0][0], G[1][1], G[2][2], G[0][1] + G[1][0], G[0][2] + G[2][0], G[1][2] + G[2][1]};
  double sig[6];
  isotropicStress(kE, kNu, eps, sig);
  const Vec R = distortedHex(20);
  const Vec s = recover20(R, displacementField(R, G));
  for (int n = 0; n < 20; ++n)
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(s[6 * n + c], sig[c], 1e-9 * kE * 1e-3) << "node " << n + 1 << " comp " << c + 1;
}

TEST(Hex20Recovery, RigidMotionGivesZeroStress) {
  const Vec R = distortedHex(20);
  for (const Vec& mode : rigidModes(R)) {
    const Vec s = recover20(R, mode);
    // Each of the six rigid-body modes must give stresses below 1e-9 E.
    EXPECT_LT(maxAbs(s), 1e-9 * kE);
  }
}

TEST(Hex20Recovery, LinearStressFieldIsExactAtCornersAndMidEdges) {
  // Quadratic displacements on a parallelepiped: the strain is linear, exact at
  // the Gauss points, and its trilinear extrapolation is exact at every node.
  const double A[3][3] = {{1.0, 0.2, -0.1}, {0.1, 0.8, 0.15}, {-0.2, 0.1, 1.3}};
  const double x0[3] = {0.4, -0.3, 0.2};
  const Vec R = affineHex(20, A, x0);
  const double G[3][3] = {{1e-3, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  double Q[3][3][3] = {};
  Q[0][0][1] = 2e-3;   // u += 2e-3 x y
  Q[1][2][2] = -1e-3;  // v -= 1e-3 z^2
  Q[2][0][0] = 1.5e-3; // w += 1.5e-3 x^2
  const Vec s = recover20(R, displacementField(R, G, Q));
  for (int n = 0; n < 20; ++n) {
    const double x = R[3 * n], y = R[3 * n + 1], z = R[3 * n + 2];
    // Differentiating gives du/dx = 1e-3 + 2e-3 y and dv/dy = dw/dz = 0. The shears are du/dy +
    // dv/dx = 2e-3 x, du/dz + dw/dx = 3e-3 x and dv/dz + dw/dy = -2e-3 z.
    const double eps[6] = {1e-3 + 2e-3 * y, 0.0, 0.0, 2e-3 * x, 3e-3 * x, -2e-3 * z};
    double sig[6];
    isotropicStress(kE, kNu, eps, sig);
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(s[6 * n + c], sig[c], 1e-8) << "node " << n + 1 << " comp " << c + 1;
  }
}

TEST(Hex20Recovery, MidEdgeValuesAreExactCornerMeans) {
  const double G[3][3] = {{1e-3, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  double Q[3][3][3] = {};
  Q[0][1][2] = 3e-3;
  Q[2][0][1] = -1e-3;
  const Vec R = distortedHex(20);
  const Vec s = recover20(R, displacementField(R, G, Q));
  // Edges are listed in mid-edge node order: node 9 + m lies on edge m, whose one-based corners
  // are edge[m].
  const int edge[12][2] = {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {5, 6}, {6, 7}, {7, 8}, {8, 5}, {1, 5}, {2, 6}, {3, 7}, {4, 8}};
  for (int m = 0; m < 12; ++m)
    for (int c = 0; c < 6; ++c) {
      const int a = edge[m][0] - 1, b = edge[m][1] - 1;
      // The lower-numbered corner comes first in the sum.
      const double first = std::min(a, b), second = std::max(a, b);
      // Equality is exact, so the routine must form 0.5 * lower + 0.5 * higher in exactly this
      // order.
      EXPECT_EQ(s[6 * (8 + m) + c], 0.5 * s[6 * int(first) + c] + 0.5 * s[6 * int(second) + c]) << "node " << 9 + m;
    }
}

TEST(Hex20Recovery, ReflectedElementGivesTheMirroredStresses) {
  const double G[3][3] = {{1e-3, 4e-4, -2e-4}, {-3e-4, -5e-4, 6e-4}, {7e-4, 1e-4, 2e-4}};
  double Q[3][3][3] = {};
  Q[0][1][2] = 3e-3;
  Q[1][0][0] = -2e-3;
  const Vec R = distortedHex(20);
  const Vec u = displacementField(R, G, Q);
  Vec RM = R, uM = u;
  for (int n = 0; n < 20; ++n) RM[3 * n] = -RM[3 * n], uM[3 * n] = -uM[3 * n];
  const Vec s = recover20(R, u), sM = recover20(RM, uM);
  // Mirroring x keeps the normal stresses and the yz shear, and flips the sign of the xy and xz
  // shears, exactly.
  const double sign[6] = {1, 1, 1, -1, -1, 1};
  for (int n = 0; n < 20; ++n)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(sM[6 * n + c], sign[c] * s[6 * n + c]) << "node " << n + 1;
}

TEST(Hex20Recovery, FlatElementGivesFiniteZeroStress) {
  Vec R = distortedHex(20);
  for (int n = 0; n < 20; ++n) R[3 * n + 2] = 0.0;
  Vec u(60);
  for (int k = 0; k < 60; ++k) u[k] = 1e-3 * std::cos(k);
  testing::internal::CaptureStdout();
  const Vec s = recover20(R, u);
  // Unlike the matrix routine, recovery on a flat element prints nothing. Every stress must be a
  // finite zero.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  for (double v : s) EXPECT_EQ(v, 0.0);
}

}  // namespace
