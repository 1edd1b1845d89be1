// The family skeleton: Jacobian inversion, transforms of each kind of family,
// type constants and the first-element protocol.
#include "elements/face/element_family.h"

#include <gtest/gtest.h>

#include "elements/face/face_elements.h"
#include "elements/face/spring_elements.h"
#include "face/face_test_util.h"

using namespace face_test;

namespace {

TEST(JacobianInversion, TwoByTwoTable) {
  struct Case {
    const char* name;
    Vec RC, CR;
    double det;
  };
  // Column-major: RC = {RC(1,1), RC(2,1), RC(1,2), RC(2,2)}.
  const Case cases[] = {
      {"diagonal", {2, 0, 0, 3}, {0.5, 0, 0, 1.0 / 3.0}, 6.0},
      {"exchanged rows: orientation reversed, DET still positive", {0, 1, 1, 0}, {0, 1, 1, 0}, 1.0},
      {"equal magnitudes: the upper row stays", {1, -1, 1, 1}, {0.5, 0.5, -0.5, 0.5}, 2.0},
      {"general", {3, 1, 1, 2}, {0.4, -0.2, -0.2, 0.6}, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vec CR(4, -7.0);
    double det = -7.0;
    ASSERT_EQ(invertJacobian(2, c.RC.data(), 2, CR.data(), 2, det), 0);
    EXPECT_VEC_NEAR(CR, c.CR, 1e-15);
    EXPECT_EQ(det, c.det);
  }
  for (Vec RC : {Vec{1, 0, 0, 0}, Vec{1, 2, 2, 4}}) {
    Vec CR(4, -7.0);
    double det = -7.0;
    EXPECT_EQ(invertJacobian(2, RC.data(), 2, CR.data(), 2, det), 2);
  }
}

TEST(JacobianInversionDeathTest, SingularMapEndsWithTheIndexDiagnostic) {
  // Through a face transform: every node on one line of the plane.
  const double X0[2] = {0.1, 0.2}, XL[8] = {0, 0, 1, 0, 2, 0, 3, 0};
  double PT[2], RC[4], CR[4], det;
  EXPECT_EXIT(transformCoordinatesQ4(4, 2, 2, X0, PT, XL, RC, CR, det), ::testing::ExitedWithCode(408 & 0xFF),
              "error 408.*table A, first index = 0, lower bound = 1");
  const ElementContext who{"ELEMT6", 17};
  EXPECT_EXIT(singularMap(&who, 3), ::testing::ExitedWithCode(408 & 0xFF),
              "error 408.*\"ELEMT6\" element 17: .*singular at integration point 3");
}

TEST(FamilyTransform, FaceAndSpringJacobians) {
  // A 2 x 1 rectangle as a Q4 face: RC = diag(1, 0.5), DET a quarter of the area.
  const double Y4[8] = {0, 0, 2, 0, 2, 1, 0, 1};
  initFaceElementQ4();
  const FaceQ4Block& q4 = faceQ4Family();
  for (int g = 0; g < 4; ++g) {
    double PT[2], RC[4], CR[4], det;
    transformCoordinatesQ4(99, 2, 2, q4.REFC + 2 * g, PT, Y4, RC, CR, det);
    EXPECT_VEC_NEAR(Vec(RC, RC + 4), (Vec{1, 0, 0, 0.5}), 1e-14);
    EXPECT_VEC_NEAR(Vec(CR, CR + 4), (Vec{1, 0, 0, 2}), 1e-13);
    EXPECT_NEAR(det, 0.5, 1e-14);
    // The first argument and the mapped point have no effect.
    double PT2[2], RC2[4], CR2[4], det2;
    transformCoordinatesQ4(-5, 2, 2, q4.REFC + 2 * g, PT2, Y4, RC2, CR2, det2);
    EXPECT_TRUE(sameBits(det, det2));
  }
  // A T3 face of area 1: DET = 2 at each node point.
  const double Y3[6] = {0, 0, 2, 0, 0, 1};
  initFaceElementT3();
  for (int g = 0; g < 3; ++g) {
    double PT[2], RC[4], CR[4], det;
    transformCoordinatesT3(3, 2, 2, faceT3Family().REFC + 2 * g, PT, Y3, RC, CR, det);
    EXPECT_NEAR(det, 2.0, 1e-14);
  }
  // A spring: node (1, 1, 1) at the point (1, 1, 1) maps exactly as the identity.
  const double one[3] = {1, 1, 1};
  double PT[3], RC[9], CR[9], det;
  transformCoordinatesHoopSpring(1, 3, 3, one, PT, one, RC, CR, det);
  EXPECT_EQ(Vec(RC, RC + 9), (Vec{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(Vec(CR, CR + 9), (Vec{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(det, 1.0);
  transformCoordinatesDirSpring(1, 3, 3, one, PT, one, RC, CR, det);
  EXPECT_EQ(det, 1.0);
}

TEST(FamilyConstants, CountsPointsAndDofMaps) {
  initFaceElementQ8();
  initFaceElementQ4();
  initFaceElementT6();
  initFaceElementT3();
  initHoopSpring();
  const FaceQ8Block& q8 = faceQ8Family();
  EXPECT_EQ(q8.NODES, 8);
  EXPECT_EQ(q8.POINTS, 9);
  EXPECT_EQ(q8.NDOF, 24);
  EXPECT_EQ(q8.RDIM, 2);
  EXPECT_EQ(q8.CDIM, 2);
  EXPECT_EQ(q8.COMPS, 3);
  // Point 2 is (a, 0), point 9 (-a, -a); the weights c, b, ..., d in the middle.
  EXPECT_EQ(q8.REFC[2], 0.774596691131591796875);
  EXPECT_EQ(q8.REFC[3], 0.0);
  EXPECT_EQ(q8.REFC[16], -0.774596691131591796875);
  EXPECT_EQ(q8.GAUS[4], 0.790123462677001953125);
  EXPECT_EQ(faceT3Family().GAUS[1], 0.16666659712791443);
  EXPECT_EQ(faceQ4Family().REFC[0], 0.5773502588272095);
  // The 6-node triangle: shape function 2 (mid-side 1-2) at node 4, function 3
  // (corner 2) at node 2.
  const FaceT6Block& t6 = faceT6Family();
  const int expected[3][6] = {{1, 10, 4, 13, 7, 16}, {2, 11, 5, 14, 8, 17}, {3, 12, 6, 15, 9, 18}};
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 6; ++j) EXPECT_EQ(t6.KVORD[j + 18 * c], expected[c][j]);
  EXPECT_EQ(t6.GAUS[0], 0.0416666716337204);
  EXPECT_EQ(t6.GAUS[1], 0.125);
  for (int c = 0; c < 3; ++c)
    for (int j = 0; j < 8; ++j) EXPECT_EQ(q8.KVORD[j + 24 * c], 3 * j + c + 1);
  const SpringBlock& hoop = hoopSpringFamily();
  EXPECT_EQ(hoop.KVORD[0], 1);
  EXPECT_EQ(hoop.KVORD[3], 2);
  EXPECT_EQ(hoop.KVORD[6], 3);
  EXPECT_EQ(hoop.KVORD[1], 0);
  EXPECT_EQ(hoop.GAUS[0], 1.0);
}

// Local loads of one Q4 kernel call.
Vec q4Loads(const double* Y, int elemno) {
  Vec K(144, -1.0), F(12, -1.0);
  const double prmt[6] = {10.0, 1, 1, 1, 1, 1};
  formFaceQ4Kernel(ElementInput{const_cast<double*>(Y), prmt, elemno}, StiffnessOutput{K.data(), F.data(), nullptr});
  for (double v : K) EXPECT_EQ(v, 0.0);
  return F;
}

TEST(FirstElementProtocol, OnlyTheFirstElementTabulates) {
  const double A[8] = {0, 0, 2, 0, 2.5, 1, 0.2, 1.4}, B[8] = {0, 0, 1, 0, 1.3, 0.9, -0.1, 0.7};
  q4Loads(A, 1);
  const Vec bAsFirst = q4Loads(B, 1);
  q4Loads(A, 1);
  const Vec bAsSecond = q4Loads(B, 2);
  for (int k = 0; k < 12; ++k) EXPECT_TRUE(sameBits(bAsFirst[size_t(k)], bAsSecond[size_t(k)])) << k;

  // A later element reuses the tables: spoil them and it follows; the next
  // first element tabulates them afresh.
  FaceQ4Block& block = const_cast<FaceQ4Block&>(faceQ4Family());
  const Vec saved(block.RW, block.RW + 12 * 4);
  for (double& v : block.RW) v *= 2.0;
  const Vec spoiled = q4Loads(B, 3);
  for (int k = 2; k < 12; k += 3) EXPECT_NEAR(spoiled[size_t(k)], 2.0 * bAsFirst[size_t(k)], 1e-12) << k;
  EXPECT_EQ(q4Loads(B, 1), bAsFirst);
  EXPECT_EQ(Vec(block.RW, block.RW + 48), saved);
}

}  // namespace
