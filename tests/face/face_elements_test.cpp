// Face-pressure elements: nodal forces of each type against closed forms, the
// frame and its rotation back, the slots, and the faces that cannot be formed.
#include "elements/face/face_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis/element_slots.h"
#include "elements/element_workspace.h"
#include "elements/face/local_frame.h"
#include "face/face_test_util.h"

using namespace face_test;

namespace {

// Starting estif, emass and eload as NaN means any entry the element leaves unwritten fails the
// checks instead of passing as a stale zero.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Pairs each face type's input keyword and node count with its two entry points: the slot routine,
// called the way the element loop calls it, and the bare kernel, which works on in-plane
// coordinates.
struct FaceType {
  const char* keyword;
  int nodes;
  ElementSlotRoutine element;  // as the element loop calls it
  FaceKernel* kernel;
};
const FaceType kQ8{"ELEMQ8", 8, stiffnessOnSlots<formFaceQ8Element>, formFaceQ8Kernel};
const FaceType kQ4{"ELEMQ4", 4, stiffnessOnSlots<formFaceQ4Element>, formFaceQ4Kernel};
const FaceType kT6{"ELEMT6", 6, stiffnessOnSlots<formFaceT6Element>, formFaceT6Kernel};
const FaceType kT3{"ELEMT3", 3, stiffnessOnSlots<formFaceT3Element>, formFaceT3Kernel};

// Holds every buffer the slot routine receives, so tests can check what it wrote and confirm that
// work and spare stay untouched.
struct FaceResult {
  Vec R, work, estif, emass, eload;
  double spare;
};

// One call of a face element as the element loop makes it: slots 4, 5, 7 full
// of leftovers, slot 2 and 6 marked.
FaceResult runFace(const FaceType& type, Vec R, double p, int elemno = 1) {
  // Three degrees of freedom per node, so a Q8 has n = 24 and a 576-entry stiffness.
  const int n = 3 * type.nodes;
  // The values 3.5 in work and 11.0 in spare are markers; the driver tests expect them back
  // unchanged.
  FaceResult r{R, Vec(500, 3.5), Vec(size_t(n * n), kNaN), Vec(size_t(n), kNaN), Vec(size_t(n), kNaN), 11.0};
  // The first parameter is the pressure; the element number also goes to the routine as its own
  // argument, which decides whether the element tabulates first.
  const double prmt[6] = {p, 1.0, 1.0, 1.0, double(elemno), 9.0};
  // Each call gets a fresh workspace from newElementWorkspace.
  type.element(r.R.data(), r.work.data(), prmt, r.estif.data(), r.emass.data(), &r.spare, r.eload.data(), elemno,
               *newElementWorkspace());
  return r;
}

// Expects node forces (fx, fy, fz) per node.
void expectForces(const Vec& eload, const std::vector<std::array<double, 3>>& f, double tol) {
  // eload is laid out node by node as (fx, fy, fz), so component c of node a is at 3a + c.
  for (size_t a = 0; a < f.size(); ++a)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(eload[3 * a + size_t(c)], f[a][size_t(c)], tol) << "node " << a + 1;
}

constexpr double p = 7.0;
// The single-precision Gauss weights of the T3 and T6 families; the expected loads use them
// instead of 1/6 and 1/24 so the match holds to rounding.
constexpr double t = 0.16666659712791443, s = 0.0416666716337204;

TEST(FaceLoads, ClosedFormsOfEachType) {
  // Q4 unit square: p/4 along +z; numbered the other way round, -p/4.
  expectForces(runFace(kQ4, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, p).eload,
               {{0, 0, p / 4}, {0, 0, p / 4}, {0, 0, p / 4}, {0, 0, p / 4}}, 4e-15);
  expectForces(runFace(kQ4, {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}, p).eload,
               {{0, 0, -p / 4}, {0, 0, -p / 4}, {0, 0, -p / 4}, {0, 0, -p / 4}}, 4e-15);
  // T3: the single-precision weight, not 1/6; in the yz plane e3 = +x.
  expectForces(runFace(kT3, {0, 0, 0, 1, 0, 0, 0, 1, 0}, p).eload, {{0, 0, t * p}, {0, 0, t * p}, {0, 0, t * p}},
               4e-15);
  expectForces(runFace(kT3, {0, 0, 0, 0, 1, 0, 0, 0, 1}, p).eload, {{t * p, 0, 0}, {t * p, 0, 0}, {t * p, 0, 0}},
               4e-15);
  // T6: corners s p, mid-side nodes p / 8.
  expectForces(runFace(kT6, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0.5, 0, 0, 0.5, 0.5, 0, 0, 0.5, 0}, p).eload,
               {{0, 0, s * p}, {0, 0, s * p}, {0, 0, s * p}, {0, 0, p / 8}, {0, 0, p / 8}, {0, 0, p / 8}}, 4e-15);
  // Q8 unit square: corners near -p/12, mid-sides near p/3, p in all.
  const Vec q8 =
      runFace(kQ8, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.5, 0, 0, 1, 0.5, 0, 0.5, 1, 0, 0, 0.5, 0}, p).eload;
  // The eight z forces must add up to p times the unit area.
  double sum = 0.0;
  for (int a = 0; a < 8; ++a) {
    // The face lies flat in the xy plane, so the in-plane components must be exactly zero, not
    // merely small.
    EXPECT_EQ(q8[size_t(3 * a)], 0.0);
    EXPECT_EQ(q8[size_t(3 * a + 1)], 0.0);
    // The relative tolerance is only 1e-8 because the Q8 points and weights are single precision.
    EXPECT_NEAR(q8[size_t(3 * a + 2)] / p, a < 4 ? -1.0 / 12 : 1.0 / 3, 1e-8) << a;
    sum += q8[size_t(3 * a + 2)];
  }
  EXPECT_NEAR(sum, p, 1e-14);
}

// A tilted plane through P0 with in-plane axes u, v: point (a, b) of the plane.
std::array<double, 3> onPlane(double a, double b) {
  // u and v are orthonormal (u·v = -c·sn + sn·c·(c2² + s2²) = 0), so (a, b) keeps lengths and
  // areas, and the shoelace area of the plane coordinates is the true 3D area.
  const double c = std::cos(0.7), sn = std::sin(0.7), c2 = std::cos(0.3), s2 = std::sin(0.3);
  const double u[3] = {c, sn * c2, sn * s2}, v[3] = {-sn, c * c2, c * s2}, P0[3] = {1.5, -2.0, 0.25};
  return {P0[0] + a * u[0] + b * v[0], P0[1] + a * u[1] + b * v[1], P0[2] + a * u[2] + b * v[2]};
}
Vec planeFace(const std::vector<std::array<double, 2>>& ab) {
  Vec R;
  for (auto [a, b] : ab) {
    auto x = onPlane(a, b);
    R.insert(R.end(), x.begin(), x.end());
  }
  return R;
}
// A general convex quadrilateral and triangle of the plane, straight sides.
const std::vector<std::array<double, 2>> kQuad = {{0, 0}, {3, 0.4}, {2.6, 2.2}, {-0.3, 1.7}};
// Appends the mid-side of side k to k+1 after the corners, matching the node order the T6 and Q8
// tests use, where the first mid-side lies between corners 1 and 2.
std::vector<std::array<double, 2>> withMidSides(std::vector<std::array<double, 2>> corners) {
  const size_t n = corners.size();
  for (size_t k = 0; k < n; ++k)
    corners.push_back({(corners[k][0] + corners[(k + 1) % n][0]) / 2, (corners[k][1] + corners[(k + 1) % n][1]) / 2});
  return corners;
}

TEST(FaceLoads, ResultantIsPressureTimesAreaAlongTheNormal) {
  // Signed area: positive when the corners run counterclockwise in (a, b).
  auto shoelace = [](const std::vector<std::array<double, 2>>& c) {
    double a = 0.0;
    for (size_t k = 0; k < c.size(); ++k) a += c[k][0] * c[(k + 1) % c.size()][1] - c[(k + 1) % c.size()][0] * c[k][1];
    return 0.5 * a;
  };
  const std::vector<std::array<double, 2>> tri = {{0, 0}, {2.5, 0.5}, {0.5, 1.8}};
  struct Case {
    const FaceType* type;
    Vec R;
    double area, factor, tol;
  };
  // factor corrects for the single-precision weights. For T3 the unit triangle gives 3tp against
  // the exact p/2, so the ratio is 6t. For T6 it gives 3sp + 3p/8 against p/2, so the ratio is 6s
  // + 0.75.
  const Case cases[] = {
      {&kQ4, planeFace(kQuad), shoelace(kQuad), 1.0, 1e-13},
      {&kQ8, planeFace(withMidSides(kQuad)), shoelace(kQuad), 1.0, 1e-7},
      {&kT3, planeFace(tri), shoelace(tri), 6 * t, 1e-13},
      {&kT6, planeFace(withMidSides(tri)), shoelace(tri), 6 * s + 0.75, 1e-13},
  };
  // e1 - e0 is u and e2 - e0 is v, so n = u × v is the unit normal, and its sign follows the
  // counterclockwise corner order.
  const auto e1 = onPlane(1, 0), e0 = onPlane(0, 0), e2 = onPlane(0, 1);
  double n[3];
  {
    const double u[3] = {e1[0] - e0[0], e1[1] - e0[1], e1[2] - e0[2]};
    const double v[3] = {e2[0] - e0[0], e2[1] - e0[1], e2[2] - e0[2]};
    n[0] = u[1] * v[2] - u[2] * v[1], n[1] = u[2] * v[0] - u[0] * v[2], n[2] = u[0] * v[1] - u[1] * v[0];
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type->keyword);
    const Vec f = runFace(*c.type, c.R, p).eload;
    for (int k = 0; k < 3; ++k) {
      double sum = 0.0;
      for (int a = 0; a < c.type->nodes; ++a) sum += f[size_t(3 * a + k)];
      EXPECT_NEAR(sum, p * c.area * c.factor * n[k], c.tol * p * c.area);
    }
    // Every node's force lies along the normal.
    for (int a = 0; a < c.type->nodes; ++a) {
      // Because n is unit length, along·n is the normal part of the force; equality with the full
      // force leaves no tangential part.
      const double* fa = &f[size_t(3 * a)];
      const double along = fa[0] * n[0] + fa[1] * n[1] + fa[2] * n[2];
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(fa[k], along * n[k], 1e-13 * p);
    }
  }
}

TEST(FaceLoads, OffPlaneNodeIsProjectedAndPressureScales) {
  Vec flat = planeFace(kQuad), lifted = flat;
  // A T3 over the first three corners has its node-1 force along the face normal, which gives the
  // direction in which node 4 is lifted 0.1.
  const auto e3 = runFace(kT3, Vec(flat.begin(), flat.begin() + 9), 1.0).eload;  // force along e3 at node 1
  const double norm = std::sqrt(e3[0] * e3[0] + e3[1] * e3[1] + e3[2] * e3[2]);
  for (int k = 0; k < 3; ++k) lifted[size_t(9 + k)] += 0.1 * e3[size_t(k)] / norm;
  const Vec a = runFace(kQ4, flat, p).eload, b = runFace(kQ4, lifted, p).eload;
  EXPECT_VEC_NEAR(b, a, 1e-14);
  // Zero pressure must give exact zeros, and negating the pressure must negate every force bit for
  // bit.
  for (double v : runFace(kQ4, flat, 0.0).eload) EXPECT_EQ(v, 0.0);
  const Vec neg = runFace(kQ4, flat, -p).eload;
  for (size_t k = 0; k < a.size(); ++k) EXPECT_EQ(neg[k], -a[k]);
}

// The driver with the general rotations: T block-diagonal with the frame in
// every block, rotateMatrix, rotateLumpedVector of the zeroed lumped vector,
// rotateVector of the kernel's loads.
FaceResult literalDriver(const FaceType& type, Vec R, double pressure, int elemno) {
  const int nodes = type.nodes, n = 3 * nodes;
  Vec Y(size_t(2 * nodes)), Z(9);
  const int NC[4] = {1, 2, 3, 4};
  // The local frame gives two plane coordinates per node in Y and the 3x3 frame in Z, which the
  // rotation blocks below are built from.
  buildLocalFrame(3, 2, nodes, R.data(), Y.data(), Z.data(), NC);
  // M starts at zero, so rotateLumpedVector rotates a zero lumped vector.
  Vec K(size_t(n * n)), M(size_t(n), 0.0), F(size_t(n), 0.0);
  const double prmt[6] = {pressure, 1, 1, 1, 1, 1};
  type.kernel(ElementInput{Y.data(), prmt, elemno}, StiffnessOutput{K.data(), F.data(), M.data()});
  Vec T(size_t(n * n), 0.0);
  // Column-major with leading dimension n: entry (3a+r, 3a+k) of T is Z(r, k), so T is
  // block-diagonal.
  for (int a = 0; a < nodes; ++a)
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) T[size_t(3 * a + r + n * (3 * a + k))] = Z[size_t(r + 3 * k)];
  FaceResult out{R, {}, Vec(size_t(n * n)), Vec(size_t(n)), Vec(size_t(n)), 0.0};
  rotateMatrix(n, n, T.data(), K.data(), out.estif.data());
  rotateLumpedVector(n, n, T.data(), M.data(), out.emass.data());
  rotateVector(n, n, T.data(), F.data(), out.eload.data());
  return out;
}

TEST(FaceDriver, SameBitsAsTheGeneralRotationsAndSlotsAsAgreed) {
  const std::vector<std::array<double, 2>> tri = {{0, 0}, {2.5, 0.5}, {0.5, 1.8}};
  Vec bent = planeFace(withMidSides(kQuad));
  // Raises the z coordinate of the sixth node, a mid-side node, so the frame projection must
  // handle a node off the plane.
  bent[size_t(3 * 5 + 2)] += 0.3;  // a mid-side node off the plane
  const std::pair<const FaceType*, Vec> faces[] = {
      {&kQ8, bent},
      {&kQ4, planeFace(kQuad)},
      {&kT6, planeFace(withMidSides(tri))},
      {&kT3, planeFace(tri)},
      {&kQ4, {0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0}},  // axis-parallel: zero frame entries
  };
  for (const auto& [type, R] : faces) {
    SCOPED_TRACE(type->keyword);
    for (double pressure : {p, -p, 0.0}) {
      const FaceResult got = runFace(*type, R, pressure);
      const FaceResult ref = literalDriver(*type, R, pressure, 1);
      for (size_t k = 0; k < ref.estif.size(); ++k) ASSERT_TRUE(sameBits(got.estif[k], ref.estif[k])) << k;
      for (size_t k = 0; k < ref.eload.size(); ++k) ASSERT_TRUE(sameBits(got.eload[k], ref.eload[k])) << k;
      for (size_t k = 0; k < ref.emass.size(); ++k) ASSERT_TRUE(sameBits(got.emass[k], ref.emass[k])) << k;
      // sameBits against 0.0 also rejects -0.0, so face elements must produce no stiffness or mass
      // at all.
      for (double v : got.estif) EXPECT_TRUE(sameBits(v, 0.0));
      for (double v : got.emass) EXPECT_TRUE(sameBits(v, 0.0));
      // Slot 1 relative to node 1; slots 2 and 6 untouched.
      for (size_t k = 0; k < R.size(); ++k) EXPECT_EQ(got.R[k], R[k] - R[k % 3]);
      for (double v : got.work) EXPECT_EQ(v, 3.5);
      EXPECT_EQ(got.spare, 11.0);
    }
  }
}

TEST(FaceDriver, LaterElementsOfAGroupGetTheirOwnLoads) {
  const Vec first = planeFace(withMidSides(kQuad));
  Vec second = first;
  // Reshapes the second face so that reusing the first element's geometry would give different
  // loads.
  for (size_t k = 0; k < second.size(); ++k) second[k] = 1.3 * second[k] + 0.1 * std::sin(double(k));
  const Vec alone = runFace(kQ8, second, p, 1).eload;
  // Element 1 tabulates the family tables, so element 2 reuses them; its loads must equal those it
  // gets when run alone as a first element.
  runFace(kQ8, first, p, 1);
  const Vec inGroup = runFace(kQ8, second, p, 2).eload;
  for (size_t k = 0; k < alone.size(); ++k) EXPECT_TRUE(sameBits(alone[k], inGroup[k])) << k;
}

TEST(FaceDriverDeathTest, FaceWithoutAFrameStopsWithItsKeywordAndNumber) {
  // In coincident, node 2 sits on node 1. In collinear, node 3 lies on the line through nodes 1
  // and 2.
  const Vec coincident = {1, 1, 1, 1, 1, 1, 2, 3, 1, 0, 3, 1};
  const Vec collinear = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0};
  EXPECT_STOP(runFace(kQ4, coincident, p, 5), 1,
              "^solid3d: \"ELEMQ4\" element 5: the face has no plane frame \\(node 2 on node 1, or node 3 on the "
              "line through nodes 1 and 2\\)\r\n$",
              "");
  EXPECT_STOP(runFace(kQ4, collinear, p, 12), 1, "^solid3d: \"ELEMQ4\" element 12: the face has no plane frame", "");
  EXPECT_STOP(runFace(kT3, {0, 0, 0, 0, 2, 0, 0, 5, 0}, p, 2), 1, "\"ELEMT3\" element 2: the face has no plane frame",
              "");
  EXPECT_STOP(runFace(kT6, Vec(18, 0.0), p, 1), 1, "\"ELEMT6\" element 1: the face has no plane frame", "");
  // Only node 2 is moved, to (1, 0, 0), so node 3 at the origin lies on the line through nodes 1
  // and 2.
  Vec q8(24, 0.0);
  q8[3] = 1.0;
  EXPECT_STOP(runFace(kQ8, q8, p, 3), 1, "\"ELEMQ8\" element 3: the face has no plane frame", "");
}

TEST(FaceDriverDeathTest, SingularJacobianKeepsStatus408AndNamesTheFace) {
  // Mid-side nodes of the sides at corner 3 at the quarter points: no area at
  // that corner, which is integration point 5.
  const Vec quarter = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 0.5, 0, 0, 0.25, 0, 0.25, 0, 0};
  const Vec straight = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0.5, 0.5, 0, 0, 0.5, 0, 0.5, 0, 0};
  // The comma runs both calls in one death-test process. The straight face, as element 1,
  // tabulates the tables, so element 9 is a later element, yet the diagnostic must still name 9
  // and keep status 408.
  EXPECT_STOP((runFace(kT6, straight, p, 1), runFace(kT6, quarter, p, 9)), 408,
              "^solid3d: error 408: .*\"ELEMT6\" element 9: its Jacobian is singular at integration point 5 "
              "\\(table A, first index = 0, lower bound = 1\\)\r\n$",
              "");
}

}  // namespace
