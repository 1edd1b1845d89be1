// Shared solid-element helpers: elasticity matrix, Gauss-Jordan inverse,
// mapping with its two determinant conventions, B layout, Gauss rule and
// Gauss-to-corner extrapolation.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "solid/solid_test_util.h"

using namespace solid_test;

namespace {

TEST(ElasticityMatrix, ClosedFormEntriesAndZeros) {
  struct Case {
    double E, nu, d11, d12, g;
  };
  // Expected values follow from lambda = E nu/((1+nu)(1-2nu)) and G = E/(2(1+nu)), with d11 =
  // lambda + 2G and d12 = lambda. For E = 1 and nu = 0.25 this gives lambda = 0.4, G = 0.4 and d11
  // = 1.2. For E = 3 and nu = -0.5 it gives lambda = -1.5, G = 3 and d11 = 4.5.
  const Case cases[] = {{1.0, 0.25, 1.2, 0.4, 0.4}, {2.0, 0.0, 2.0, 0.0, 1.0}, {3.0, -0.5, 4.5, -1.5, 3.0}};
  for (const Case& c : cases) {
    double D[36];
    formElasticityMatrix(c.E, c.nu, D);
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 6; ++i) {
        double expected = 0.0;
        // The upper 3x3 block couples the normal components, only the shear diagonal holds G, and
        // every other entry must be zero.
        if (i < 3 && j < 3) expected = (i == j) ? c.d11 : c.d12;
        if (i >= 3 && i == j) expected = c.g;
        EXPECT_NEAR(D[i + 6 * j], expected, 1e-14) << "nu=" << c.nu << " (" << i + 1 << "," << j + 1 << ")";
      }
  }
}

TEST(ElasticityMatrix, AcceptsRatiosJustInsideTheRange) {
  double D[36];
  // Ratios just inside the open interval (-1, 0.5) must pass without stopping.
  formElasticityMatrix(1.0, 0.4999, D);
  formElasticityMatrix(1.0, -0.9999, D);
  EXPECT_TRUE(std::isfinite(D[0]));
}

TEST(ElasticityMatrixDeathTest, RatioOutOfRangeOrNaNStopsWithStatusOne) {
  // Both interval endpoints, values beyond them and NaN must each end the process.
  const double bad[] = {0.5, -1.0, 0.7, -3.0, std::numeric_limits<double>::quiet_NaN()};
  for (double nu : bad) {
    SCOPED_TRACE(nu);
    double D[36];
    // Each value runs in its own death-test child, which must exit with status 1 after printing
    // exactly the Poisson message.
    EXPECT_PLAIN_STOP(formElasticityMatrix(1.0, nu, D), kPoissonLine);
  }
}

// Inverts A (n x n, column-major) and returns it with flag and pivot records.
struct GJResult {
  Vec A;
  // L is 1 on success and 0 when a pivot is rejected, as the tests below show.
  int L;
  // IS and JS hold the one-based row and column of each step's pivot.
  std::vector<int> IS, JS;
  std::string out;
};
GJResult gaussJordan(Vec A, int n) {
  // The sentinels -5 and -7 reveal which entries the routine writes. max(n, 1) keeps the pivot
  // buffers non-empty even for n = 0.
  GJResult r{A, -5, std::vector<int>(std::max(n, 1), -7), std::vector<int>(std::max(n, 1), -7), {}};
  testing::internal::CaptureStdout();
  invertMatrixGaussJordan(r.A.data(), n, r.L, r.IS.data(), r.JS.data());
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

TEST(GaussJordan, InvertsGeneralMatricesWithPivoting) {
  for (int n : {3, 6, 13}) {
    Vec A(n * n);
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) A[i + n * j] = std::sin(1.3 * i + 0.7 * j * j + 0.1) + (i == (j + 1) % n ? 3.0 : 0.0);
    const GJResult r = gaussJordan(A, n);
    ASSERT_EQ(r.L, 1);
    EXPECT_EQ(r.out, "");
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        double s = 0.0;
        // A was passed by value, so the original is still here to multiply by the computed inverse
        // and check for the identity.
        for (int k = 0; k < n; ++k) s += A[i + n * k] * r.A[k + n * j];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << "n=" << n;
      }
  }
}

TEST(GaussJordan, PermutationMatrixInvertsExactlyToItsTranspose) {
  // Zero diagonal: every step needs a row and a column exchange.
  const int n = 4;
  // Column j has its 1 in row perm[j], and no perm[j] equals j, so every diagonal entry is zero.
  const int perm[n] = {2, 0, 3, 1};
  Vec P(n * n, 0.0);
  for (int j = 0; j < n; ++j) P[perm[j] + n * j] = 1.0;
  const GJResult r = gaussJordan(P, n);
  ASSERT_EQ(r.L, 1);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) EXPECT_EQ(r.A[i + n * j], P[j + n * i]);
}

TEST(GaussJordan, AbsoluteSingularityThreshold) {
  // The singularity cut lies between 2^-52 and 2^-53 in absolute terms and does not scale with the
  // matrix.
  const double tiny52 = std::ldexp(1.0, -52), tiny53 = std::ldexp(1.0, -53);
  {
    const GJResult r = gaussJordan({tiny52, 0, 0, 1}, 2);
    EXPECT_EQ(r.L, 1);
    // Step one takes the 1 and step two accepts 2^-52. Both are powers of two, so the inverse
    // diag(2^52, 1) comes out exactly.
    EXPECT_EQ(r.A, (Vec{std::ldexp(1.0, 52), 0, 0, 1}));
  }
  {
    // The first step takes the 1 (moved to (1,1)); the second finds 2^-53.
    const GJResult r = gaussJordan({tiny53, 0, 0, 1}, 2);
    EXPECT_EQ(r.L, 0);
    EXPECT_EQ(r.out, kNotInvLine);
    // After a failed step the matrix is left as that step found it, not restored to the input.
    EXPECT_EQ(r.A, (Vec{1, 0, 0, tiny53}));
    // Both steps record row and column 2: the first where the 1 was found, the second where the
    // rejected 2^-53 sits after the exchange.
    EXPECT_EQ(r.IS, (std::vector<int>{2, 2}));
    EXPECT_EQ(r.JS, (std::vector<int>{2, 2}));
  }
  {
    // Singular at the first step: nothing moved, the pivot found is recorded.
    const GJResult r = gaussJordan({1e-17, 0, 0, 1e-17}, 2);
    EXPECT_EQ(r.L, 0);
    EXPECT_EQ(r.out, kNotInvLine);
    EXPECT_EQ(r.A, (Vec{1e-17, 0, 0, 1e-17}));
    // With equal magnitudes the first found, (1,1), is recorded. The routine stops there, so the
    // second step keeps its sentinel.
    EXPECT_EQ(r.IS[0], 1);
    EXPECT_EQ(r.JS[0], 1);
    EXPECT_EQ(r.IS[1], -7);
  }
  {
    // An all-zero matrix records no pivot at all.
    const GJResult r = gaussJordan({0.0}, 1);
    EXPECT_EQ(r.L, 0);
    EXPECT_EQ(r.A, (Vec{0.0}));
    // A zero maximum leaves the pivot records untouched.
    EXPECT_EQ(r.IS[0], -7);
    EXPECT_EQ(r.JS[0], -7);
  }
  {
    const GJResult r = gaussJordan({}, 0);
    // An empty matrix counts as invertible and prints nothing.
    EXPECT_EQ(r.L, 1);
    EXPECT_EQ(r.out, "");
  }
}

TEST(GaussJordan, FirstLargestMagnitudeInRowOrderWinsTies) {
  // |A(1,2)| = |A(2,1)| = 3 is the largest; row 1 is scanned first.
  const GJResult r = gaussJordan({1, 3, -3, 2}, 2);
  ASSERT_EQ(r.L, 1);
  // A column-first scan would instead have picked (2,1), giving IS[0] = 2 and JS[0] = 1.
  EXPECT_EQ(r.IS[0], 1);
  EXPECT_EQ(r.JS[0], 2);
}

TEST(Hex8GaussPoints, ValueAndXiFastestOrder) {
  double XI[24], W[8];
  setHex8GaussPoints(XI, W);
  // XI stores point p's coordinate c at p + 8*c, so XI[1] is the xi of point 2, which is +g.
  const double g = XI[1];
  // The exact bit pattern is pinned, and the value is checked to differ from the double-precision
  // 1/sqrt(3).
  EXPECT_EQ(std::bit_cast<uint64_t>(g), 0x3FE279A74590331Cull);
  EXPECT_NE(g, 1.0 / std::sqrt(3.0));
  const int sign[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                          {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
  double wsum = 0.0;
  for (int p = 0; p < 8; ++p) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(XI[p + 8 * c], sign[p][c] * g) << "point " << p + 1;
    wsum += W[p];
  }
  // The weights must sum exactly to 8, the volume of the reference cube.
  EXPECT_EQ(wsum, 8.0);
}

TEST(ExtrapolateHex8Corners, MatrixEntriesByCornerRelation) {
  // Extrapolating a unit value at Gauss point j gives column j of the matrix.
  const double same = 2.549038105676658, edge = -0.6830127018922193, face = 0.1830127018922193,
               opposite = -0.049038105676658006;
  for (int j = 0; j < 8; ++j) {
    double v[8] = {};
    v[j] = 1.0;
    extrapolateHex8Corners(8, v);
    for (int i = 0; i < 8; ++i) {
      int differ = 0;
      // Gauss point j sits at corner j divided by sqrt(3). differ counts how many coordinates of
      // corner i have the opposite sign, from 0 (same) to 3 (opposite), and selects the entry.
      for (int c = 0; c < 3; ++c) differ += kHex8Corner[i][c] != kHex8Corner[j][c];
      const double expected[4] = {same, edge, face, opposite};
      EXPECT_EQ(v[i], expected[differ]) << "corner " << i + 1 << ", point " << j + 1;
    }
  }
}

TEST(ExtrapolateHex8Corners, ReproducesTrilinearFieldsAtTheCorners) {
  // Every trilinear term, the xi*eta one included (it tells corners 3 and 4 apart).
  auto f = [](double x, double y, double z) {
    // f contains all eight trilinear monomials, which the extrapolation must reproduce exactly.
    return 1.5 - 0.3 * x + 0.7 * y + 0.2 * z + 2.0 * x * y - 0.9 * x * z + 0.4 * y * z + 1.1 * x * y * z;
  };
  const double s3 = std::sqrt(3.0);
  double v[8];
  for (int j = 0; j < 8; ++j) v[j] = f(kHex8Corner[j][0] / s3, kHex8Corner[j][1] / s3, kHex8Corner[j][2] / s3);
  extrapolateHex8Corners(8, v);
  for (int i = 0; i < 8; ++i)
    EXPECT_NEAR(v[i], f(kHex8Corner[i][0], kHex8Corner[i][1], kHex8Corner[i][2]), 1e-13) << "corner " << i + 1;

  // Each row sums to one: 2.549 - 3×0.683 + 3×0.183 - 0.049 = 1. So a constant field must stay
  // unchanged.
  double constant[8] = {3, 3, 3, 3, 3, 3, 3, 3};
  extrapolateHex8Corners(8, constant);
  for (double c : constant) EXPECT_NEAR(c, 3.0, 1e-14);
}

TEST(ExtrapolateHex8CornersDeathTest, FewerThanEightPointsIsAnIndexError) {
  double v[8] = {};
  // Exit statuses keep only their low 8 bits, so code 408 arrives as 152. Standard error must
  // mention STRESS_MAT.
  EXPECT_EXIT(extrapolateHex8Corners(7, v), ::testing::ExitedWithCode(408 & 0xFF), "STRESS_MAT");
}

// Maps the 8 corners of R with both conventions at a point.
struct Mapping {
  double DSH[24], detJ, MAPJ[9], MAPJ_INV[9];
  // stat is 1 on success. It is 0 only when the absolute variant meets a zero determinant.
  int stat;
  std::string out;
};
Mapping map8(const Vec& R, const double* xi, bool signedDet) {
  double SH[8], DSHXI[24];
  evalHex8Shape(8, xi, SH, DSHXI);
  // Value-initialising zeroes every field, so untouched entries read as zero.
  Mapping m{};
  testing::internal::CaptureStdout();
  if (signedDet)
    mapShape3DSigned(8, DSHXI, R.data(), m.DSH, m.detJ, m.MAPJ, m.MAPJ_INV, m.stat);
  else
    mapShape3D(8, DSHXI, R.data(), m.DSH, m.detJ, m.MAPJ, m.MAPJ_INV, m.stat);
  m.out = testing::internal::GetCapturedStdout();
  return m;
}

// sum_k DSH(k, j) x_m(k): the derivative of coordinate m with respect to x_j.
double coordinateDerivative(const Mapping& m, const Vec& R, int j, int coord) {
  double s = 0.0;
  // Node k's coordinate sits at R[3k + coord], and DSH holds the derivative of shape function k
  // along x_j at k + 8j.
  for (int k = 0; k < 8; ++k) s += m.DSH[k + 8 * j] * R[3 * k + coord];
  return s;
}

TEST(MapShape3D, ReferenceCubeIsTheIdentity) {
  Vec R(24);
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 3; ++c) R[3 * n + c] = kHex8Corner[n][c];
  const double xi[3] = {0.3, -0.6, 0.1};
  for (bool sgn : {false, true}) {
    const Mapping m = map8(R, xi, sgn);
    EXPECT_EQ(m.stat, 1);
    EXPECT_NEAR(m.detJ, 1.0, 1e-15);
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(m.MAPJ[i + 3 * j], i == j, 1e-15);
        EXPECT_NEAR(m.MAPJ_INV[i + 3 * j], i == j, 1e-15);
      }
    double SH[8], DSHXI[24];
    evalHex8Shape(8, xi, SH, DSHXI);
    // With the identity mapping, the physical derivatives equal the natural ones.
    for (int k = 0; k < 24; ++k) EXPECT_NEAR(m.DSH[k], DSHXI[k], 1e-15);
  }
}

TEST(MapShape3D, MirroredElementAbsoluteAndSignedConventions) {
  const Vec R = distortedHex(8);
  Vec M(24);  // bottom and top faces exchanged: negative determinant
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 3; ++c) M[3 * n + c] = R[3 * ((n + 4) % 8) + c];
  const double xi[3] = {0.2, 0.4, -0.5};
  const Mapping abs = map8(M, xi, false), sgn = map8(M, xi, true);
  EXPECT_GT(abs.detJ, 0.0);
  EXPECT_EQ(sgn.detJ, -abs.detJ);
  EXPECT_EQ(abs.out, "");
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) {
      // True derivatives reproduce the identity; the absolute variant negates them.
      EXPECT_NEAR(coordinateDerivative(sgn, M, j, c), j == c, 1e-13);
      // The absolute variant divides by |detJ|, so for a negative determinant its derivatives come
      // out negated and sum to minus the identity.
      EXPECT_NEAR(coordinateDerivative(abs, M, j, c), -(j == c), 1e-13);
    }
  for (int k = 0; k < 24; ++k) EXPECT_EQ(abs.DSH[k], -sgn.DSH[k]);
}

TEST(MapShape3D, ZeroDeterminantWarnsAndGivesZeroDerivatives) {
  Vec R = distortedHex(8);
  for (int n = 0; n < 8; ++n) R[3 * n + 2] = 0.0;  // flat: all nodes in z = 0
  const double xi[3] = {0.1, 0.2, 0.3};
  const Mapping abs = map8(R, xi, false);
  EXPECT_EQ(abs.detJ, 0.0);
  EXPECT_EQ(abs.stat, 0);
  // Only the absolute variant reports the zero determinant and returns stat 0. The signed one
  // stays silent with stat 1.
  EXPECT_EQ(abs.out, kZeroDetLines);
  const Mapping sgn = map8(R, xi, true);
  EXPECT_EQ(sgn.detJ, 0.0);
  EXPECT_EQ(sgn.stat, 1);
  EXPECT_EQ(sgn.out, "");
  for (int k = 0; k < 24; ++k) {
    EXPECT_EQ(abs.DSH[k], 0.0);
    EXPECT_EQ(sgn.DSH[k], 0.0);
  }

  double inv[9], det = -1.0;
  int stat = -1;
  // The third row is zero, so the determinant is exactly 0.
  const double flat[9] = {1, 2, 0, 3, 4, 0, 5, 6, 0};
  testing::internal::CaptureStdout();
  matInv3D(flat, inv, det, stat);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " WARNING: subroutine matInv3D:\r\n WARNING: det of mat=  0.000000000000000E+000\r\n");
  EXPECT_EQ(stat, 0);
}

TEST(MatInv3D, InverseAndSignConventions) {
  // This matrix has a negative determinant.
  const double J[9] = {2.0, 0.3, -0.4, 0.1, -1.5, 0.2, 0.6, 0.25, 1.2};  // negative determinant
  double invA[9], invS[9], detA, detS;
  int stat;
  matInv3D(J, invA, detA, stat);
  matInv3DSigned(J, invS, detS, stat);
  EXPECT_LT(detS, 0.0);
  EXPECT_EQ(detA, -detS);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += J[i + 3 * k] * invS[k + 3 * j];
      EXPECT_NEAR(s, i == j, 1e-14);
      // The absolute-determinant inverse is the exact negative of the signed one.
      EXPECT_EQ(invA[i + 3 * j], -invS[i + 3 * j]);
    }
}

TEST(BuildBMatrix, LayoutFromPhysicalDerivatives) {
  const Vec R = distortedHex(20);
  const double xi[3] = {0.3, -0.2, 0.7};
  double SH[20], DSHXI[60];
  evalHex20Shape(8, xi, SH, DSHXI);
  double DSH[60], detJ, MAPJ[9], INV[9], B[6 * 60], BS[6 * 60], detB, detBS;
  int stat;
  mapShape3D(20, DSHXI, R.data(), DSH, detJ, MAPJ, INV, stat);
  // Filling B with 99 first proves that every entry is written, structural zeros included.
  for (double& b : B) b = 99.0;
  buildBMatrix(8, 20, 3, DSHXI, R.data(), detB, B);
  buildBMatrixSigned(8, 20, 3, DSHXI, R.data(), detBS, BS);
  // Both builders must reproduce mapShape3D's determinant exactly.
  EXPECT_EQ(detB, detJ);
  EXPECT_EQ(detBS, detJ);  // positive element: both conventions agree
  // Which derivative (1 x, 2 y, 3 z) sits at (row, component); 0 = structural zero.
  const int layout[6][3] = {{1, 0, 0}, {0, 2, 0}, {0, 0, 3}, {2, 1, 0}, {3, 0, 1}, {0, 3, 2}};
  for (int a = 0; a < 20; ++a)
    for (int c = 0; c < 3; ++c)
      for (int row = 0; row < 6; ++row) {
        const int d = layout[row][c];
        const double expected = d ? DSH[a + 20 * (d - 1)] : 0.0;
        // Column 3a + c belongs to node a's displacement component c. Rows 4 to 6 pair the y and
        // x, z and x, and z and y derivatives, as the layout table gives them.
        EXPECT_EQ(B[row + 6 * (3 * a + c)], expected) << "node " << a + 1 << " row " << row + 1;
        EXPECT_EQ(BS[row + 6 * (3 * a + c)], expected);
      }
}

}  // namespace
