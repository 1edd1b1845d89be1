// Hoop and direction springs: matrices against their closed forms, slots, and
// a hoop spring on the z axis.
#include "elements/face/spring_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/element_slots.h"
#include "elements/element_workspace.h"
#include "face/face_test_util.h"

using namespace face_test;

namespace {

// Copies of every array handed to the spring routine, kept so runSpring can check which of them
// the routine writes and which it leaves alone.
struct SpringResult {
  Vec R, estif, eload, work, emass;
  double spare;
};

// Calls one spring routine with a fresh workspace and returns all its arrays. It expects R to come
// back as (1, 1, 1), every eload entry to be a positive zero bit for bit, and work, emass and
// spare to keep their marker values.
SpringResult runSpring(ElementSlotRoutine routine, Vec R, Vec prmt, int elemno = 1) {
  // estif starts as NaN, so any stiffness entry the routine fails to write makes the caller's
  // equality check fail.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  SpringResult r{R, Vec(9, nan), Vec(3, nan), Vec(500, 2.5), Vec(3, 4.5), 6.5};
  // Parameters are padded to eight entries of 1.0: the hoop calls pass one value and the direction
  // calls pass three.
  prmt.resize(8, 1.0);
  routine(r.R.data(), r.work.data(), prmt.data(), r.estif.data(), r.emass.data(), &r.spare, r.eload.data(), elemno,
          *newElementWorkspace());
  EXPECT_EQ(r.R, (Vec{1.0, 1.0, 1.0}));
  for (double v : r.eload) EXPECT_TRUE(sameBits(v, 0.0));
  for (double v : r.work) EXPECT_EQ(v, 2.5);
  for (double v : r.emass) EXPECT_EQ(v, 4.5);
  EXPECT_EQ(r.spare, 6.5);
  return r;
}

Vec hoop(double x, double y, double z, int elemno = 1) {
  return runSpring(stiffnessOnSlots<formHoopSpringElement>, {x, y, z}, {0.0}, elemno).estif;
}
Vec direction(double kx, double ky, double kz, int elemno = 1) {
  return runSpring(stiffnessOnSlots<formDirSpringElement>, {9.0, -9.0, 9.0}, {kx, ky, kz}, elemno).estif;
}

TEST(HoopSpring, CircumferentialStiffnessAboutTheZAxis) {
  const double k = 4.0e7;
  // The radii include a negative and a tiny one. A node on the x axis has its tangent along y, so
  // only entry (2,2) is k; a node on the y axis gives only (1,1).
  for (double r : {2.0, -3.0, 1e-3, 250.0}) {
    EXPECT_EQ(hoop(r, 0.0, 5.0), (Vec{0, 0, 0, 0, k, 0, 0, 0, 0})) << r;
    EXPECT_EQ(hoop(0.0, r, -1.0), (Vec{k, 0, 0, 0, 0, 0, 0, 0, 0})) << r;
  }
  // At (3, 4) the radial unit vector is (0.6, 0.8) and the tangent is (-0.8, 0.6). So k t t^T
  // gives 0.64k, -0.48k and 0.36k.
  const Vec K = hoop(3.0, 4.0, 17.0);
  EXPECT_EQ(K[0], k * 0.64);
  const Vec expected = {0.64 * k, -0.48 * k, 0, -0.48 * k, 0.36 * k, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(K[size_t(i)], expected[size_t(i)], 4 * k * 1e-16) << i;
  // Only the direction of (x, y) counts; z and the material value do not.
  const Vec far = hoop(30.0, 40.0, -200.0);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(far[size_t(i)], K[size_t(i)], 4 * k * 1e-16) << i;
  EXPECT_EQ(runSpring(stiffnessOnSlots<formHoopSpringElement>, {3.0, 4.0, 17.0}, {123.0}).estif, K);
  // Later elements of the group, without the tabulation, agree.
  hoop(1.0, 0.0, 0.0, 1);
  EXPECT_EQ(hoop(3.0, 4.0, 17.0, 2), K);
}

TEST(DirectionSpring, StiffnessAlongTheGivenVectorNotNormalised) {
  const double k = 4.0e10;
  // The stiffness is k v v^T with v taken as given, so v = (2, 0, 0) gives 4k.
  EXPECT_EQ(direction(1, 0, 0), (Vec{k, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(direction(2, 0, 0), (Vec{4 * k, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(direction(0, 0, 0), Vec(9, 0.0));
  EXPECT_EQ(direction(1, 1, 0), (Vec{k, k, 0, k, k, 0, 0, 0, 0}));
  // With v = (0.5, -2, 3) the entries are 0.25k, -k, 1.5k, 4k, -6k and 9k, and element number 2 is
  // used.
  EXPECT_EQ(direction(0.5, -2, 3, 2), (Vec{0.25 * k, -k, 1.5 * k, -k, 4 * k, -6 * k, 1.5 * k, -6 * k, 9 * k}));
}

TEST(HoopSpringDeathTest, NodeOnTheZAxisNamesTheEntryAndCoordinates) {
  // Exits with status 1 and writes nothing to standard output.
  EXPECT_STOP(hoop(0.0, 0.0, 12.5, 4), 1,
              "^solid3d: \"RESTRN\" entry 4: its node at x = 0, y = 0, z = 12.5 lies on the z axis, where a hoop "
              "spring has no circumferential direction\r\n$",
              "");
  // Squares that vanish in double precision count as the axis too.
  EXPECT_STOP(hoop(1e-200, -0.0, -3.0, 1), 1, "\"RESTRN\" entry 1: its node at x = 1e-200, y = -0, z = -3 lies", "");
}

}  // namespace
