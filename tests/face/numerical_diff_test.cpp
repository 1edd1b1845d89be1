// Central differences of callbacks on the fixed stencil, and the carrying of
// shape derivatives to element coordinates.
#include "elements/face/numerical_diff.h"

#include <gtest/gtest.h>

#include <vector>

#include "face/face_test_util.h"

using namespace face_test;

namespace {

// Every call of the recording callbacks: the point and the index.
struct Call {
  double p[3];
  int n;
};
std::vector<Call> g_calls;

double affine(const double* P, int n) {
  g_calls.push_back({{P[0], P[1], P[2]}, n});
  return 0.5 + n * (1.5 * P[0] - 2.0 * P[1] + 0.25 * P[2]);
}
double square1(const double* P, int n) {
  g_calls.push_back({{P[0], 0.0, 0.0}, n});
  return P[0] * P[0];
}
double product13(const double* P, int) { return P[0] * P[2]; }
double product12(const double* P, int) { return P[0] * P[1]; }

TEST(NumericalDiff, AffineFunctionValuesAndDerivatives) {
  const double X[3] = {0.3, -0.7, 1.1};
  double D[10];
  int nval = 0;
  g_calls.clear();
  diffScalarFunction(affine, X, 3, D, 1, 1, nval);
  EXPECT_EQ(nval, 4);
  EXPECT_EQ(g_calls.size(), 7u);
  EXPECT_EQ(D[0], 0.5 + (1.5 * 0.3 - 2.0 * -0.7 + 0.25 * 1.1));
  EXPECT_NEAR(D[1], 1.5, 1e-12);
  EXPECT_NEAR(D[2], -2.0, 1e-12);
  EXPECT_NEAR(D[3], 0.25, 1e-12);
  g_calls.clear();
  diffScalarFunction(affine, X, 3, D, 2, 1, nval);
  EXPECT_EQ(nval, 10);
  EXPECT_EQ(g_calls.size(), 27u);
  for (int k = 4; k < 10; ++k) EXPECT_NEAR(D[k], 0.0, 1e-6) << k;

  // Several components: DC(i, d) of component i; the coarse step as well.
  double CC[2], DC[2 * 3];
  diffCoordinateMap(affine, X, CC, DC, 3, 2, 1);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(CC[i - 1], 0.5 + i * (1.5 * 0.3 - 2.0 * -0.7 + 0.25 * 1.1));
    EXPECT_NEAR(at(DC, 2, i, 1), 1.5 * i, 1e-12);
    EXPECT_NEAR(at(DC, 2, i, 2), -2.0 * i, 1e-12);
    EXPECT_NEAR(at(DC, 2, i, 3), 0.25 * i, 1e-12);
  }
  double SHAP[3 * 4];
  diffShapeFunctions(affine, X, SHAP, 3, 3, 1);
  for (int n = 1; n <= 3; ++n) EXPECT_NEAR(at(SHAP, 3, n, 3), -2.0 * n, 1e-12);
}

TEST(NumericalDiff, CallOrderCountAndStepNeighbours) {
  // First derivatives in three coordinates: -h along 3, 2, 1, the centre, +h along 1, 2, 3.
  const double X[3] = {0.5, 0.5, 0.5}, h = 0.0010000000474974513;
  double D[10];
  int nval = 0;
  g_calls.clear();
  diffScalarFunction(affine, X, 3, D, 1, 4, nval);
  const double expected[7][3] = {{0.5, 0.5, -h + 0.5}, {0.5, -h + 0.5, 0.5}, {-h + 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5},
                                 {h + 0.5, 0.5, 0.5},  {0.5, h + 0.5, 0.5},  {0.5, 0.5, h + 0.5}};
  ASSERT_EQ(g_calls.size(), 7u);
  for (int c = 0; c < 7; ++c) {
    EXPECT_EQ(g_calls[size_t(c)].n, 4);
    for (int d = 0; d < 3; ++d) EXPECT_TRUE(sameBits(g_calls[size_t(c)].p[d], expected[c][d])) << c << " " << d;
  }
  // The neighbours lie at 0.5 -+ the single-precision step, not at 0.499 and 0.501.
  EXPECT_NE(g_calls[2].p[0], 0.499);
  EXPECT_NE(g_calls[4].p[0], 0.501);

  // f = X1^2 in one coordinate with second derivatives: three calls.
  g_calls.clear();
  const double X1[1] = {0.8};
  diffScalarFunction(square1, X1, 1, D, 2, 1, nval);
  EXPECT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(nval, 3);
  EXPECT_EQ(D[0], 0.8 * 0.8);
  EXPECT_NEAR(D[1], 1.6, 1e-12);
  EXPECT_NEAR(D[2], 2.0, 1e-6);

  // The coarse variant keeps its stencil values in the caller's table.
  double FX[27];
  for (double& v : FX) v = -9.0;
  const double X2[2] = {0.25, 0.75};
  g_calls.clear();
  diffScalarFunctionCoarse(affine, X2, 2, D, FX, 1, 1, nval);
  EXPECT_EQ(g_calls.size(), 5u);
  EXPECT_EQ(g_calls[0].p[1], -0.019999999552965164 + 0.75);
  for (int p : {10, 12, 13, 14, 16}) EXPECT_NE(FX[p], -9.0) << p;
  for (int p : {0, 9, 11, 15, 17, 26}) EXPECT_EQ(FX[p], -9.0) << p;
}

TEST(NumericalDiff, MixedSecondDerivativesInPackedOrder) {
  const double X[3] = {0.2, 0.4, 0.6};
  double D[10];
  int nval = 0;
  diffScalarFunction(product13, X, 3, D, 0, 1, nval);
  ASSERT_EQ(nval, 10);
  const double expected[6] = {0, 0, 1, 0, 0, 0};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(D[4 + k], expected[k], 1e-6) << k;
  diffScalarFunction(product12, X, 2, D, 0, 1, nval);
  ASSERT_EQ(nval, 6);
  EXPECT_NEAR(D[3], 0.0, 1e-6);
  EXPECT_NEAR(D[4], 1.0, 1e-6);
  EXPECT_NEAR(D[5], 0.0, 1e-6);
  // The split variant with the fine step gives what diffScalarFunction gives.
  double CC[1], DC[5];
  diffShapeFunctionsSplit(product12, X, CC, DC, 2, 1, 0);
  for (int k = 0; k < 5; ++k) EXPECT_TRUE(sameBits(DC[k], D[k + 1])) << k;
}

TEST(NumericalDiff, EmptyRequestsCallNothingAndWriteNothing) {
  const double X[3] = {0, 0, 0};
  double out[4] = {7, 7, 7, 7};
  g_calls.clear();
  diffShapeFunctions(affine, X, out, 2, 0, 1);
  diffCoordinateMap(affine, X, out, out, 2, 0, 1);
  transformShapeDerivatives(2, 2, 0, out, out, out, 1, 3, 3);
  EXPECT_TRUE(g_calls.empty());
  for (double v : out) EXPECT_EQ(v, 7.0);
}

TEST(TransformShapeDerivatives, ChainRuleOnRows) {
  // CR = [[1, 2], [3, 4]] and a row (1, 4, 5): (1, 4*1 + 5*3, 4*2 + 5*4).
  const double CR[4] = {1, 3, 2, 4}, SHPR[3] = {1, 4, 5};
  double SHPC[3];
  transformShapeDerivatives(2, 2, 1, SHPR, SHPC, CR, 1, 3, 3);
  EXPECT_EQ(Vec(SHPC, SHPC + 3), (Vec{1, 19, 28}));
  // Identity CR keeps every column, second derivatives included.
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double R[2 * 10], C[2 * 10];
  for (int k = 0; k < 20; ++k) R[k] = 0.5 + k;
  transformShapeDerivatives(3, 3, 2, R, C, I, 2, 10, 10);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(C[k], R[k]) << k;
  // Second derivatives follow the chain rule of a linear map x = A xi
  // (CR = A^-1): d2N/dx_j dx_k = sum CR(l, j) CR(m, k) d2N/dxi_l dxi_m.
  const double cr[4] = {0.5, -0.25, 0.75, 2.0};  // CR(1,1), CR(2,1), CR(1,2), CR(2,2)
  const double H[3] = {1.5, -0.5, 3.0};          // xi-xi, xi-eta, eta-eta
  const double row[6] = {9, 1, 2, H[0], H[1], H[2]};
  double out[6];
  transformShapeDerivatives(2, 2, 1, row, out, cr, 0, 6, 6);
  auto c = [&](int l, int j) { return cr[(l - 1) + 2 * (j - 1)]; };
  auto h = [&](int l, int m) { return (l == 1 && m == 1) ? H[0] : (l == 2 && m == 2) ? H[2] : H[1]; };
  const int pairs[3][2] = {{1, 1}, {1, 2}, {2, 2}};
  for (int p = 0; p < 3; ++p) {
    double s = 0.0;
    for (int l = 1; l <= 2; ++l)
      for (int m = 1; m <= 2; ++m) s += c(l, pairs[p][0]) * c(m, pairs[p][1]) * h(l, m);
    EXPECT_NEAR(out[3 + p], s, 1e-15) << p;
  }
  // Without the value column.
  const double nv[2] = {4, 5};
  double nvOut[2];
  transformShapeDerivativesNoValue(2, 2, 1, nv, nvOut, CR, 1, 2, 2);
  EXPECT_EQ(Vec(nvOut, nvOut + 2), (Vec{19, 28}));
  // NCRD = 0 writes the value only; NREF = 0 gives zero derivatives.
  double v3[3] = {-1, -1, -1};
  transformShapeDerivatives(2, 0, 1, SHPR, v3, CR, 1, 3, 3);
  EXPECT_EQ(Vec(v3, v3 + 3), (Vec{1, -1, -1}));
  transformShapeDerivatives(0, 2, 1, SHPR, v3, CR, 1, 3, 3);
  EXPECT_EQ(Vec(v3, v3 + 3), (Vec{1, 0, 0}));
}

TEST(NumericalDiffDeathTest, DimensionsAndColumnsOutsideTheTables) {
  const double X[4] = {0, 0, 0, 0};
  double D[20], FX[27], S[40];
  int nval = 0;
  EXPECT_EXIT(diffScalarFunction(affine, X, 4, D, 1, 1, nval), ::testing::ExitedWithCode(408 & 0xFF), "FX");
  EXPECT_EXIT(diffScalarFunctionCoarse(affine, X, 0, D, FX, 1, 1, nval), ::testing::ExitedWithCode(408 & 0xFF),
              "table X");
  EXPECT_EXIT(diffShapeFunctions(affine, X, S, 4, 1, 1), ::testing::ExitedWithCode(408 & 0xFF), "FX");
  EXPECT_EXIT(transformShapeDerivatives(2, 2, 1, S, S, S, 1, 3, 2), ::testing::ExitedWithCode(408 & 0xFF),
              "SHPR, second index = 3, upper bound = 2");
  EXPECT_EXIT(transformShapeDerivatives(2, 2, 1, S, S, S, 0, 3, 6), ::testing::ExitedWithCode(408 & 0xFF),
              "SHPC, second index = 6, upper bound = 3");
}

}  // namespace
