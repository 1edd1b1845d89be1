// Frames of planar elements, the rotations back to global axes, and the frame
// utilities (stress transformation, orthonormalisation, augmented inversion).
#include "elements/face/local_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "face/face_test_util.h"

using namespace face_test;

namespace {

struct Frame {
  Vec R, Y, Z;
};

// buildLocalFrame on nodes given as a flat list of NDIM coordinates each.
Frame frameOf(int NDIM, int NREF, Vec R) {
  const int nnode = int(R.size()) / NDIM;
  Frame f{R, Vec(size_t(std::max(NREF, 1) * nnode), -7.0), Vec(size_t(NDIM * NDIM), -7.0)};
  const int NC[4] = {1, 2, 3, 4};
  buildLocalFrame(NDIM, NREF, nnode, f.R.data(), f.Y.data(), f.Z.data(), NC);
  return f;
}

// Z as its rows (the axes), for comparison.
Vec rowsOf(const Vec& Z, int n) {
  Vec rows;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) rows.push_back(Z[size_t(i + n * j)]);
  return rows;
}

TEST(LocalFrame, TrianglesGiveTheirFramesAndPlaneCoordinates) {
  struct Case {
    const char* name;
    Vec R, zRows, Y;
  };
  const Case cases[] = {
      {"identity", {0, 0, 0, 2, 0, 0, 0, 3, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 2, 0, 0, 3}},
      {"nodes 2 and 3 exchanged", {0, 0, 0, 0, 3, 0, 2, 0, 0}, {0, 1, 0, 1, 0, 0, 0, 0, -1}, {0, 0, 3, 0, 0, 2}},
      {"tilted", {1, 1, 1, 1, 1, 3, 2, 1, 1}, {0, 0, 1, 1, 0, 0, 0, 1, 0}, {0, 0, 2, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Frame f = frameOf(3, 2, c.R);
    EXPECT_VEC_NEAR(rowsOf(f.Z, 3), c.zRows, 1e-15);
    EXPECT_VEC_NEAR(f.Y, c.Y, 1e-15);
  }
  // R comes back relative to node 1.
  EXPECT_EQ(frameOf(3, 2, {1, 1, 1, 1, 1, 3, 2, 1, 1}).R, (Vec{0, 0, 0, 0, 0, 2, 1, 0, 0}));
}

TEST(LocalFrame, OutOfPlaneFourthNodeIsProjected) {
  // A tilted square, node 4 lifted 0.1 along the normal of nodes 1 to 3.
  const double c = std::cos(0.4), s = std::sin(0.4);
  const Vec n = {0.0, -s, c};
  Vec R = {0, 0, 0, 1, 0, 0, 1, c, s, 0, c, s};
  for (int k = 0; k < 3; ++k) R[size_t(9 + k)] += 0.1 * n[size_t(k)];
  const Frame f = frameOf(3, 2, R);
  EXPECT_NEAR(f.Y[6], 0.0, 1e-15);
  EXPECT_NEAR(f.Y[7], 1.0, 1e-15);
  EXPECT_VEC_NEAR(Vec(f.Z.begin(), f.Z.end()), rowsOf(Vec{1, 0, 0, 0, c, s, 0, -s, c}, 3), 1e-15);
}

TEST(LocalFrame, LinesInTwoAndThreeDimensions) {
  // Along z: axis 2 from the second choice.
  Frame f = frameOf(3, 2, {1, 2, 3, 1, 2, 8});
  EXPECT_VEC_NEAR(rowsOf(f.Z, 3), (Vec{0, 0, 1, -1, 0, 0, 0, -1, 0}), 0.0);
  EXPECT_EQ(f.Y[2], 5.0);
  // Along y: first choice.
  f = frameOf(3, 2, {0, 0, 0, 0, 4, 0});
  EXPECT_VEC_NEAR(rowsOf(f.Z, 3), (Vec{0, 1, 0, -1, 0, 0, 0, 0, 1}), 0.0);
  // The threshold is the single-precision 0.4: a squared second component
  // between 0.4 and 0.4000000059604645 takes the second choice.
  const double y = std::sqrt(0.4000000029802322), x = std::sqrt(1.0 - 0.4000000029802322);
  f = frameOf(3, 2, {0, 0, 0, x, y, 0});
  ASSERT_GT(f.Z[3] * f.Z[3], 0.4);
  ASSERT_LE(f.Z[3] * f.Z[3], 0.4000000059604645);
  EXPECT_EQ(f.Z[4], 0.0);  // axis 2 = (-Z(3,1), 0, Z(1,1)) normalised: no y component
  EXPECT_NEAR(f.Z[1], 0.0, 0.0);
  EXPECT_NEAR(f.Z[7], 1.0, 1e-15);
  // Two dimensions: axis 2 turned counter-clockwise; NC(3) is not read.
  Vec R = {1, 1, 1, 3};
  Vec Y(4, -7.0), Z(4, -7.0);
  const int NC[4] = {1, 2, 99, 99};
  buildLocalFrame(2, 2, 2, R.data(), Y.data(), Z.data(), NC);
  EXPECT_EQ(rowsOf(Z, 2), (Vec{0, 1, -1, 0}));
  EXPECT_EQ(Y[2], 2.0);
  EXPECT_EQ(Y[3], 0.0);
}

TEST(LocalFrameDeathTest, TooFewNodesOrTablesExceeded) {
  Vec R(12), Y(12), Z(16);
  const int NC[4] = {1, 2, 3, 4};
  for (int nnode : {1, 0, -3}) {
    SCOPED_TRACE(nnode);
    char count[16];
    std::snprintf(count, sizeof count, "%12d", nnode);
    EXPECT_STOP(buildLocalFrame(3, 2, nnode, R.data(), Y.data(), Z.data(), NC), 2222, "^2222\r\n$",
                " Number of Nodes = " + std::string(count) + "\r\n but expected more than 1\r\n");
  }
  EXPECT_EXIT(buildLocalFrame(4, 2, 3, R.data(), Y.data(), Z.data(), NC), ::testing::ExitedWithCode(408 & 0xFF),
              "R1, first index = 4, upper bound = 3");
  EXPECT_EXIT(buildLocalFrame(1, 1, 3, R.data(), Y.data(), Z.data(), NC), ::testing::ExitedWithCode(408 & 0xFF),
              "table Z");
  EXPECT_EXIT(buildLocalFrame(2, 3, 3, R.data(), Y.data(), Z.data(), NC), ::testing::ExitedWithCode(408 & 0xFF),
              "table Z");
  const int badNC[4] = {1, 4, 3, 4};
  EXPECT_EXIT(buildLocalFrame(3, 2, 3, R.data(), Y.data(), Z.data(), badNC), ::testing::ExitedWithCode(408 & 0xFF),
              "table R, second index = 4, upper bound = 3");
  Vec A(51 * 51), T(51 * 51), TAT(51 * 51);
  EXPECT_EXIT(rotateMatrix(3, 51, T.data(), A.data(), TAT.data()), ::testing::ExitedWithCode(408 & 0xFF), "TA");
  EXPECT_EXIT(rotateVector3(4, T.data(), R.data()), ::testing::ExitedWithCode(408 & 0xFF), "TF");
}

// A block-diagonal T of `nodes` copies of the rotation Z (rows = axes), as
// the face elements use it.
Vec blockRotation(const Vec& Z, int nodes) {
  const int n = 3 * nodes;
  Vec T(size_t(n * n), 0.0);
  for (int a = 0; a < nodes; ++a)
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) T[size_t(3 * a + r + n * (3 * a + k))] = Z[size_t(r + 3 * k)];
  return T;
}

TEST(Rotations, IdentityKeepsAndRotationCarriesBack) {
  const int n = 6;
  Vec I(36, 0.0), A(36), F(6);
  for (int k = 0; k < 6; ++k) I[size_t(k + 6 * k)] = 1.0;
  for (int k = 0; k < 36; ++k) A[size_t(k)] = std::sin(1.0 + k);
  for (int k = 0; k < 6; ++k) F[size_t(k)] = std::cos(2.0 + k);
  Vec TAT(36), TF(6);
  rotateMatrix(n, n, I.data(), A.data(), TAT.data());
  EXPECT_EQ(TAT, A);
  rotateLumpedVector(n, n, I.data(), F.data(), TF.data());
  EXPECT_EQ(TF, F);
  rotateVector(n, n, I.data(), F.data(), TF.data());
  EXPECT_EQ(TF, F);

  // A tilted triangle's frame: a local load (0, 0, p) at a node becomes p e3.
  const Frame f = frameOf(3, 2, {0.3, -1, 2, 1.1, 0.4, 2.5, -0.2, 0.9, 1.7});
  const Vec T = blockRotation(f.Z, 2);
  const Vec local = {0, 0, 0, 0, 0, 5.0};
  rotateVector(6, 6, T.data(), local.data(), TF.data());
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(TF[size_t(c)], 0.0);
    EXPECT_NEAR(TF[size_t(3 + c)], 5.0 * f.Z[size_t(2 + 3 * c)], 1e-15);
  }
  // Lumped (1, 1, 1) stays (1, 1, 1) under any rotation.
  const Vec ones = {1, 1, 1};
  Vec T3(f.Z.begin(), f.Z.end()), lumped(3);
  rotateLumpedVector(3, 3, T3.data(), ones.data(), lumped.data());
  EXPECT_VEC_NEAR(lumped, ones, 1e-15);
  // T^T A T against a direct product.
  Vec B(36);
  rotateMatrix(6, 6, T.data(), A.data(), B.data());
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      double s = 0.0;
      for (int k = 0; k < 6; ++k)
        for (int l = 0; l < 6; ++l) s += T[size_t(k + 6 * i)] * A[size_t(k + 6 * l)] * T[size_t(l + 6 * j)];
      EXPECT_NEAR(B[size_t(i + 6 * j)], s, 1e-14);
    }
}

TEST(Rotations, CopiesAndInPlaceRotations) {
  const Vec A = {1, 2, 3, 4}, F = {5, 6};
  Vec TAT(4, 0.0), TF(3, -1.0);
  copyMatrixUnrotated(2, 2, nullptr, A.data(), TAT.data());
  EXPECT_EQ(TAT, A);
  copyLumpedVectorUnrotated(3, 2, nullptr, F.data(), TF.data());
  EXPECT_EQ(TF, (Vec{5, 6, -1}));
  copyVectorUnrotated(2, 2, nullptr, F.data(), TF.data());
  EXPECT_EQ(TF, (Vec{5, 6, -1}));
  // A quarter turn about z: rows (0, 1, 0), (-1, 0, 0), (0, 0, 1).
  const Vec T = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  Vec v = {1, 2, 3};
  rotateVector3(3, T.data(), v.data());
  EXPECT_EQ(v, (Vec{2, -1, 3}));
  rotateVectorTransposed3(3, T.data(), v.data());
  EXPECT_EQ(v, (Vec{1, 2, 3}));
}

TEST(StressTransform, IdentityAndTurnAboutAxis3) {
  Vec I = {1, 0, 0, 0, 1, 0, 0, 0, 1}, E(36);
  buildStressTransform(I.data(), E.data());
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(E[size_t(i + 6 * j)], i == j ? 1.0 : 0.0);
  const double c = std::cos(0.3), s = std::sin(0.3);
  const Vec etr = {c, -s, 0, s, c, 0, 0, 0, 1};  // rows (c, s, 0), (-s, c, 0), (0, 0, 1)
  buildStressTransform(etr.data(), E.data());
  // A pure 12 shear (component 6 in the order 11, 22, 33, 23, 31, 12).
  const Vec expected = {2 * c * s, -2 * c * s, 0, 0, 0, c * c - s * s};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(E[size_t(i + 6 * 5)], expected[size_t(i)], 1e-15) << i;
}

TEST(OrthonormalizeFrame, RightHandedFramesFromOneOrTwoDirections) {
  struct Case {
    Vec in, out;
  };
  const Case cases[] = {
      {{2, 0, 0, 1, 1, 0, 9, 9, 9}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
      // One direction: it becomes axis 3; the first frame is left-handed, so column 2 flips.
      {{0, 0, 1, 0, 0, 0, 9, 9, 9}, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
      {{1, 0, 0, 0, -1, 0, 9, 9, 9}, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    Vec T = c.in;
    orthonormalizeFrame(T.data());
    EXPECT_VEC_NEAR(T, c.out, 1e-15);
  }
  // Any frame: orthonormal, right-handed, column 1 along the given direction.
  Vec T = {0.3, -1.2, 0.8, 1.0, 0.4, 0.2, 0, 0, 0};
  orthonormalizeFrame(T.data());
  auto col = [&](int k, int i) { return T[size_t(i + 3 * k)]; };
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double d = 0.0;
      for (int i = 0; i < 3; ++i) d += col(a, i) * col(b, i);
      EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-15);
    }
  EXPECT_NEAR(col(0, 1) * col(1, 2) - col(0, 2) * col(1, 1), col(2, 0), 1e-15);
  const double len = std::sqrt(0.3 * 0.3 + 1.2 * 1.2 + 0.8 * 0.8);
  EXPECT_VEC_NEAR((Vec{col(0, 0), col(0, 1), col(0, 2)}), (Vec{0.3 / len, -1.2 / len, 0.8 / len}), 1e-15);
}

// The inverse in room of its own, as a caller gives it.
void invert(int N, double* RC, double& DET) {
  Vec room(size_t(2 * N * N));
  invertMatrixAugmented(N, RC, DET, room.data());
}

TEST(InvertMatrixAugmented, ModesDeterminantAndSingularMatrix) {
  // Determinant only: one row exchange, RC unchanged.
  Vec P = {0, 1, 0, 1, 0, 0, 0, 0, 1};
  double det = -1.0;
  EXPECT_EQ(captureStdout([&] { invert(3, P.data(), det); }), "");
  EXPECT_EQ(det, -1.0);
  EXPECT_EQ(P, (Vec{0, 1, 0, 1, 0, 0, 0, 0, 1}));
  // Silent inverse, and the inverse with its residual line.
  Vec D = {2, 0, 0, 4};
  det = 0.0;
  EXPECT_EQ(captureStdout([&] { invert(2, D.data(), det); }), "");
  EXPECT_EQ(D, (Vec{0.5, 0, 0, 0.25}));
  EXPECT_EQ(det, 8.0);
  D = {2, 0, 0, 4};
  det = 2.0;
  EXPECT_EQ(captureStdout([&] { invert(2, D.data(), det); }), " ERROR =   0.000000000000000E+000\r\n");
  EXPECT_EQ(det, 8.0);
  // A general matrix: inverse and determinant.
  Vec G = {3, 1, 0.5, 1, 2, -1, 0.5, -1, 4}, G0 = G;
  det = 0.0;
  invert(3, G.data(), det);
  EXPECT_NEAR(det, 3 * (8 - 1) - 1 * (4 + 0.5) + 0.5 * (-1 - 1), 1e-13);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < 3; ++k) s += G[size_t(i + 3 * k)] * G0[size_t(k + 3 * j)];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
    }
  // N of 0: nothing computed, DET = 1, residual 0 in the printing mode.
  det = 2.0;
  EXPECT_EQ(captureStdout([&] { invert(0, nullptr, det); }), " ERROR =   0.000000000000000E+000\r\n");
  EXPECT_EQ(det, 1.0);
  // Singular: determinant 0.0 without a division by zero, RC left as it was,
  // no console line, in every mode.
  for (double mode : {2.0, 0.0, -1.0}) {
    for (Vec S : {Vec{1, 2, 2, 4}, Vec{1, 0, 0, 0}, Vec{0, 0, 0, 0}}) {
      const Vec S0 = S;
      det = mode;
      EXPECT_EQ(captureStdout([&] { invert(2, S.data(), det); }), "");
      EXPECT_TRUE(sameBits(det, 0.0));
      EXPECT_EQ(S, S0);
    }
  }
}

TEST(InvertMatrixAugmentedDeathTest, OrderAboveThirty) {
  Vec A(31 * 31, 1.0);
  double det = 0.0;
  EXPECT_EXIT(invert(31, A.data(), det), ::testing::ExitedWithCode(408 & 0xFF),
              "table A, first index = 31, upper bound = 30");
}

}  // namespace
