// The checks every solid element type must pass, typed over the element's shape
// traits: a new type joins them with one line in kTypes.
//   - element matrix: every entry written, symmetric, rigid-body modes free,
//     the type's rank;
//   - a mirrored node numbering gives the permuted matrix and the same stresses
//     at the same physical nodes;
//   - a rotated element gives Q K Q^T;
//   - uniform strain gives D eps at every node, rigid motion no stress;
//   - the slots the routines must leave alone, and the Poisson's ratio stop;
//   - the workspace is room, not state: nothing that was in it shows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/element_slots.h"
#include "elements/element_types.h"
#include "elements/solid/hex_traits.h"
#include "elements/wedge/wedge_traits.h"
#include "solid/solid_test_util.h"

using namespace solid_test;

namespace {

template <class Traits, int Rank>
struct ElementCase {
  using T = Traits;
  static constexpr int kRank = Rank;  // of one element's matrix
};

using kTypes = ::testing::Types<ElementCase<solid_detail::Hex20Traits, 48>, ElementCase<solid_detail::Hex8Traits, 18>,
                                ElementCase<wedge_detail::Wedge15Traits, 39>, ElementCase<wedge_detail::Wedge6Traits, 12>>;

constexpr double kE = 150000.0, kNu = 0.27;
const double kPrmt[7] = {kE, kNu, 1.0, 1.0, 4.0, 2.0, 3.0};

template <class C>
class SolidElement : public ::testing::Test {
 protected:
  using T = typename C::T;
  static constexpr int N = T::kNodes;
  static constexpr int NDOF = 3 * N;
  static constexpr ElementType kType = elementType(T::kTypeCode);

  // A smooth non-affine image of the reference element (curved mid-edge
  // positions for the quadratic types), positive Jacobian everywhere.
  static Vec distorted() {
    Vec R(3 * N);
    for (int n = 0; n < N; ++n) {
      const double xi = T::kNodeXi[n][0], eta = T::kNodeXi[n][1], zeta = T::kNodeXi[n][2];
      R[3 * n + 0] = 1.0 + 2.0 * xi + 0.3 * eta - 0.2 * zeta + 0.12 * xi * eta + 0.05 * zeta * zeta;
      R[3 * n + 1] = -0.5 + 0.2 * xi + 1.7 * eta + 0.1 * zeta - 0.08 * xi * zeta;
      R[3 * n + 2] = 0.3 - 0.1 * xi + 0.15 * eta + 1.4 * zeta + 0.1 * eta * eta;
    }
    return R;
  }

  static Vec stiffness(Vec R, const double* prmt = kPrmt, ElementWorkspace& workspace = *newElementWorkspace()) {
    Vec K(NDOF * NDOF, std::numeric_limits<double>::quiet_NaN()), load(NDOF, 5.0), work(500, 7.0),
        emass(NDOF, 9.0);
    double spare = 11.0;
    stiffnessOnSlots<kType.stiffness>(R.data(), work.data(), prmt, K.data(), emass.data(), &spare, load.data(), 2,
                                      workspace);
    for (double v : load) EXPECT_EQ(v, 0.0);
    for (double v : work) EXPECT_EQ(v, 7.0);
    for (double v : emass) EXPECT_EQ(v, 9.0);
    EXPECT_EQ(spare, 11.0);
    for (double v : K) EXPECT_FALSE(std::isnan(v));
    return K;
  }

  // Nodal stresses from node-by-node displacements u (COEF is component-major).
  static Vec stresses(Vec R, const Vec& u, const double* prmt = kPrmt,
                      ElementWorkspace& workspace = *newElementWorkspace()) {
    Vec coef(3 * N), estif(NDOF * NDOF, 13.0), emass(6 * N, 0.0), eload(6 * N, 99.0);
    for (int n = 0; n < N; ++n)
      for (int c = 0; c < 3; ++c) coef[n + N * c] = u[3 * n + c];
    double spare = 11.0;
    recoveryOnSlots<kType.recovery>(R.data(), coef.data(), prmt, estif.data(), emass.data(), &spare, eload.data(), 2,
                                    workspace);
    for (double v : emass) EXPECT_EQ(v, 1.0);
    for (double v : estif) EXPECT_EQ(v, 13.0);
    EXPECT_EQ(spare, 11.0);
    return eload;
  }

  // Mirrored numbering: new node n is the old node at the reflection of node
  // n's natural position across the plane xi = eta (for the wedges the
  // exchange of the first two area coordinates), which reverses the orientation.
  static std::array<int, N> mirror() {
    std::array<int, N> perm{};
    for (int n = 0; n < N; ++n) {
      perm[n] = -1;
      for (int m = 0; m < N; ++m)
        if (T::kNodeXi[m][0] == T::kNodeXi[n][1] && T::kNodeXi[m][1] == T::kNodeXi[n][0] &&
            T::kNodeXi[m][2] == T::kNodeXi[n][2])
          perm[n] = m;
    }
    return perm;
  }

  // A displacement field with varying strain: u = G x + quadratic terms.
  static Vec varyingField(const Vec& R) {
    Vec u(3 * N);
    for (int n = 0; n < N; ++n) {
      const double x = R[3 * n], y = R[3 * n + 1], z = R[3 * n + 2];
      u[3 * n + 0] = 1e-3 * (x + 0.4 * y - 0.2 * z) + 2e-4 * x * y;
      u[3 * n + 1] = 1e-3 * (-0.3 * x + 0.5 * y) - 1e-4 * z * z;
      u[3 * n + 2] = 1e-3 * (0.2 * x + 0.1 * y + 0.7 * z) + 3e-4 * x * z;
    }
    return u;
  }
};

TYPED_TEST_SUITE(SolidElement, kTypes);

TYPED_TEST(SolidElement, MatrixIsSymmetricFreeOfRigidModesAndOfItsRank) {
  constexpr int n = TestFixture::NDOF;
  const Vec R = TestFixture::distorted();
  const Vec K = TestFixture::stiffness(R);
  const double scale = maxAbs(K);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < j; ++i) EXPECT_NEAR(K[i + n * j], K[j + n * i], 1e-12 * scale);
  for (const Vec& mode : rigidModes(R)) EXPECT_LT(maxAbs(matVec(K, mode)), 1e-10 * scale);
  EXPECT_EQ(numericalRank(K, n), TypeParam::kRank);
  for (int i = 0; i < n; ++i) EXPECT_GT(K[i + n * i], 0.0);
}

TYPED_TEST(SolidElement, MirroredNumberingPermutesTheMatrixAndKeepsTheStresses) {
  constexpr int nodes = TestFixture::N, n = TestFixture::NDOF;
  const auto perm = TestFixture::mirror();
  for (int a = 0; a < nodes; ++a) ASSERT_GE(perm[a], 0) << "node " << a + 1 << " has no mirror image";
  const Vec R = TestFixture::distorted();
  Vec RM(3 * nodes);
  for (int a = 0; a < nodes; ++a)
    for (int c = 0; c < 3; ++c) RM[3 * a + c] = R[3 * perm[a] + c];
  const Vec K = TestFixture::stiffness(R), KM = TestFixture::stiffness(RM);
  const double tol = 1e-11 * maxAbs(K);
  for (int a = 0; a < nodes; ++a)
    for (int b = 0; b < nodes; ++b)
      for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
          EXPECT_NEAR(KM[(3 * a + c) + n * (3 * b + d)], K[(3 * perm[a] + c) + n * (3 * perm[b] + d)], tol);

  const Vec u = TestFixture::varyingField(R);
  Vec uM(3 * nodes);
  for (int a = 0; a < nodes; ++a)
    for (int c = 0; c < 3; ++c) uM[3 * a + c] = u[3 * perm[a] + c];
  const Vec s = TestFixture::stresses(R, u), sM = TestFixture::stresses(RM, uM);
  const double stol = 1e-10 * maxAbs(s);
  for (int a = 0; a < nodes; ++a)
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(sM[6 * a + c], s[6 * perm[a] + c], stol) << "node " << a + 1;
}

TYPED_TEST(SolidElement, RotatedElementGivesQKQt) {
  constexpr int nodes = TestFixture::N, n = TestFixture::NDOF;
  const Vec R = TestFixture::distorted();
  const auto Q = rotation(1.1, -0.4, 0.7, 0.6);
  Vec RR(3 * nodes);
  for (int a = 0; a < nodes; ++a)
    for (int i = 0; i < 3; ++i)
      RR[3 * a + i] = 3.0 + Q[i][0] * R[3 * a] + Q[i][1] * R[3 * a + 1] + Q[i][2] * R[3 * a + 2];
  const Vec K = TestFixture::stiffness(R), KR = TestFixture::stiffness(RR);
  const double tol = 1e-10 * maxAbs(K);
  for (int a = 0; a < nodes; ++a)
    for (int b = 0; b < nodes; ++b)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          double s = 0.0;
          for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) s += Q[i][k] * K[(3 * a + k) + n * (3 * b + l)] * Q[j][l];
          EXPECT_NEAR(KR[(3 * a + i) + n * (3 * b + j)], s, tol);
        }
}

TYPED_TEST(SolidElement, UniformStrainGivesItsStressAtEveryNodeAndRigidMotionNone) {
  constexpr int nodes = TestFixture::N;
  const double G[3][3] = {{1e-3, 4e-4, -2e-4}, {-3e-4, -5e-4, 6e-4}, {7e-4, 1e-4, 2e-4}};
  const double eps[6] = {G[0][0], G[1][1], G[2][2], G[0][1] + G[1][0], G[0][2] + G[2][0], G[1][2] + G[2][1]};
  double sig[6];
  isotropicStress(kE, kNu, eps, sig);
  const Vec R = TestFixture::distorted();
  Vec u(3 * nodes);
  for (int a = 0; a < nodes; ++a)
    for (int i = 0; i < 3; ++i) u[3 * a + i] = G[i][0] * R[3 * a] + G[i][1] * R[3 * a + 1] + G[i][2] * R[3 * a + 2];
  const Vec s = TestFixture::stresses(R, u);
  for (int a = 0; a < nodes; ++a)
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(s[6 * a + c], sig[c], 1e-9 * kE * 1e-3) << "node " << a + 1;
  for (const Vec& mode : rigidModes(R)) EXPECT_LT(maxAbs(TestFixture::stresses(R, mode)), 1e-9 * kE);
}

// The routines write every value of the workspace they read: in a workspace
// full of NaNs, or of what the type's routines left of another element (the
// rotated one), they give the bits they give in a fresh one.
TYPED_TEST(SolidElement, WorkspaceCarriesNothingOver) {
  const Vec R = TestFixture::distorted(), u = TestFixture::varyingField(R);
  const Vec K = TestFixture::stiffness(R), s = TestFixture::stresses(R, u);
  const auto sameBits = [](const Vec& a, const Vec& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
  };
  const auto workspace = newElementWorkspace();
  std::memset(static_cast<void*>(workspace.get()), 0xFF, sizeof(ElementWorkspace));  // all NaN
  EXPECT_TRUE(sameBits(TestFixture::stiffness(R, kPrmt, *workspace), K));
  std::memset(static_cast<void*>(workspace.get()), 0xFF, sizeof(ElementWorkspace));
  EXPECT_TRUE(sameBits(TestFixture::stresses(R, u, kPrmt, *workspace), s));

  const auto Q = rotation(0.9, 0.3, -0.5, 0.8);
  Vec other(R.size());
  for (size_t a = 0; a < R.size(); a += 3)
    for (int i = 0; i < 3; ++i) other[a + i] = 2.0 + Q[i][0] * R[a] + Q[i][1] * R[a + 1] + Q[i][2] * R[a + 2];
  const Vec otherStresses = TestFixture::stresses(other, TestFixture::varyingField(other), kPrmt, *workspace);
  EXPECT_TRUE(sameBits(TestFixture::stiffness(R, kPrmt, *workspace), K));
  TestFixture::stiffness(other, kPrmt, *workspace);
  EXPECT_TRUE(sameBits(TestFixture::stresses(R, u, kPrmt, *workspace), s));
  EXPECT_FALSE(sameBits(otherStresses, s));
}

TYPED_TEST(SolidElement, PoissonRatioOutOfRangeOrNotANumberStops) {
  const double half[2] = {kE, 0.5};
  EXPECT_PLAIN_STOP(TestFixture::stiffness(TestFixture::distorted(), half), kPoissonLine);
  const double nan[2] = {kE, std::numeric_limits<double>::quiet_NaN()};
  EXPECT_PLAIN_STOP(TestFixture::stresses(TestFixture::distorted(), Vec(TestFixture::NDOF, 0.0), nan), kPoissonLine);
}

}  // namespace
