// Enhanced-strain 8-node hexahedron: centre data, enhanced modes, condensed
// element matrix (order of summation, null space, orientation, frame
// invariance, pure bending) and stress recovery.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/element_slots.h"
#include "elements/solid/eas_hex8.h"
#include "solid/solid_test_util.h"

using namespace solid_test;

namespace {

constexpr double kE = 70000.0, kNu = 0.3;
const double kPrmt[7] = {kE, kNu, 1.0, 1.0, 2.0, 1.0, 1.0};

// Runs the element routine through stiffnessOnSlots on a fresh workspace and returns the 24 x 24
// matrix. K starts as NaN so any entry the routine leaves unwritten shows up. The other slots hold
// distinct sentinels (load 5, work 7, emass 9, spare 11), and the checks afterwards require load
// to come back zeroed while work, emass and spare are untouched.
Vec stiffness8(Vec R, const double* prmt = kPrmt) {
  Vec K(576, std::numeric_limits<double>::quiet_NaN()), load(24, 5.0), work(500, 7.0), emass(48, 9.0);
  double spare = 11.0;
  stiffnessOnSlots<formEasHex8Element>(R.data(), work.data(), prmt, K.data(), emass.data(), &spare, load.data(), 3,
                                       *newElementWorkspace());
  for (double v : load) EXPECT_EQ(v, 0.0);
  for (double v : work) EXPECT_EQ(v, 7.0);
  for (double v : emass) EXPECT_EQ(v, 9.0);
  EXPECT_EQ(spare, 11.0);
  return K;
}

// The condensed matrix summed literally, every term of every sum in order.
Vec literalStiffness8(const Vec& R) {
  // The reference uses thirteen enhanced modes. The first nine are placed by the MXI pattern and
  // mapped through T0I. The last four are written straight onto the three normal strain rows.
  const int NEAS = 13;
  // XI_INT holds the eight Gauss points component-major: xi at p, eta at p + 8, zeta at p + 16.
  // T0I and detJ0 are the centre transformation and the Jacobian determinant at the centre.
  double D[36], XI_INT[24], W[8], T0I[36], detJ0;
  formElasticityMatrix(kE, kNu, D);
  setHex8GaussPoints(XI_INT, W);
  buildT0Matrix(8, 3, R.data(), T0I, detJ0);
  // K collects the compatible stiffness, H the mode-by-mode matrix and TAU the
  // mode-by-displacement coupling. All three are column-major and start at zero, so every term is
  // added in the same order the routine uses.
  Vec K(576, 0.0), H(NEAS * NEAS, 0.0), TAU(NEAS * 24, 0.0);
  for (int p = 0; p < 8; ++p) {
    const double xi[3] = {XI_INT[p], XI_INT[p + 8], XI_INT[p + 16]};
    double SH[8], DSHXI[24], DSH[24], MJ[9], MJI[9], detJ, B[144] = {}, MXI[6 * 13] = {}, M[6 * 13] = {};
    int stat;
    evalHex8Shape(8, xi, SH, DSHXI);
    mapShape3D(8, DSHXI, R.data(), DSH, detJ, MJ, MJI, stat);
    for (int a = 0; a < 8; ++a) {
      const double nx = DSH[a], ny = DSH[a + 8], nz = DSH[a + 16];
      const int u = 3 * a, v = u + 1, w = u + 2;
      // Strain rows 0-2 are the normal strains, row 3 is xy shear, row 4 is xz and row 5 is yz.
      // Node a owns columns 3a, 3a + 1 and 3a + 2.
      B[0 + 6 * u] = nx, B[1 + 6 * v] = ny, B[2 + 6 * w] = nz;
      B[3 + 6 * u] = ny, B[3 + 6 * v] = nx, B[4 + 6 * u] = nz;
      B[4 + 6 * w] = nx, B[5 + 6 * v] = nz, B[5 + 6 * w] = ny;
    }
    const int row[9] = {0, 1, 2, 3, 3, 4, 4, 5, 5}, var[9] = {0, 1, 2, 0, 1, 0, 2, 1, 2};
    // Mode k puts natural coordinate var[k] into strain row row[k]. For example, mode 4 (k = 3)
    // puts xi into row 3, and mode 5 puts eta into the same row.
    for (int k = 0; k < 9; ++k) MXI[row[k] + 6 * k] = xi[var[k]];
    // r scales the four extra modes by the ratio of the centre determinant to the local one. On a
    // box it is 1 at every point.
    const double r = detJ0 / detJ;
    for (int k = 0; k < 3; ++k) {
      M[k + 6 * 9] = (xi[0] * xi[1]) * r;
      M[k + 6 * 10] = (xi[0] * xi[2]) * r;
      M[k + 6 * 11] = (xi[1] * xi[2]) * r;
      M[k + 6 * 12] = (xi[0] * xi[1] * xi[2]) * r;
    }
    // The first nine columns of M are still zero here, so M becomes (detJ0 T0I) MXI / detJ. It is
    // grouped exactly this way, dividing by detJ rather than multiplying by r, because the
    // routine's M is compared bit for bit.
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 9; ++k)
        for (int l = 0; l < 6; ++l) M[i + 6 * k] += ((detJ0 * T0I[i + 6 * l]) * MXI[l + 6 * k]) / detJ;
    // The routine's own matrices must agree bit for bit.
    double Bl[144], Ml[6 * 13], detl;
    buildEasStrainMatrices(8, 3, DSHXI, R.data(), xi, NEAS, T0I, detJ0, detl, Bl, Ml);
    EXPECT_EQ(std::memcmp(Bl, B, sizeof B), 0);
    EXPECT_EQ(std::memcmp(Ml, M, sizeof M), 0);
    // S = D B and DM = D M, each entry summed over k in ascending order.
    double S[144] = {}, DM[6 * 13] = {};
    for (int j = 0; j < 24; ++j)
      for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 6; ++k) S[i + 6 * j] += D[i + 6 * k] * B[k + 6 * j];
    for (int j = 0; j < NEAS; ++j)
      for (int i = 0; i < 6; ++i)
        for (int k = 0; k < 6; ++k) DM[i + 6 * j] += D[i + 6 * k] * M[k + 6 * j];
    // The weight detJ * W[p] is formed first, then multiplied by B and then by S. Any other
    // grouping can change the last bit of an entry.
    for (int i = 0; i < 24; ++i)
      for (int j = 0; j < 24; ++j)
        for (int k = 0; k < 6; ++k) K[i + 24 * j] += ((detJ * W[p]) * B[k + 6 * i]) * S[k + 6 * j];
    // H accumulates M^T D M over the volume, and TAU accumulates M^T D B.
    for (int i = 0; i < NEAS; ++i)
      for (int j = 0; j < NEAS; ++j)
        for (int k = 0; k < 6; ++k) H[i + NEAS * j] += ((detJ * W[p]) * M[k + 6 * i]) * DM[k + 6 * j];
    for (int i = 0; i < NEAS; ++i)
      for (int j = 0; j < 24; ++j)
        for (int k = 0; k < 6; ++k) TAU[i + NEAS * j] += ((detJ * W[p]) * M[k + 6 * i]) * S[k + 6 * j];
  }
  Vec HI = H;
  int L = 1, IS[13], JS[13];
  // HI is inverted in place. L, IS and JS are the routine's flag and pivot records, and L is not
  // inspected here.
  invertMatrixGaussJordan(HI.data(), NEAS, L, IS, JS);
  Vec HTAU(NEAS * 24, 0.0), A(576);
  for (int i = 0; i < NEAS; ++i)
    for (int j = 0; j < 24; ++j)
      for (int k = 0; k < NEAS; ++k) HTAU[i + NEAS * j] += HI[i + NEAS * k] * TAU[k + NEAS * j];
  // Static condensation: A = K - TAU^T H^-1 TAU. Each entry's correction is summed into t first
  // and subtracted once, matching the routine's order.
  for (int i = 0; i < 24; ++i)
    for (int j = 0; j < 24; ++j) {
      double t = 0.0;
      for (int k = 0; k < NEAS; ++k) t += TAU[k + NEAS * i] * HTAU[k + NEAS * j];
      A[i + 24 * j] = K[i + 24 * j] - t;
    }
  return A;
}

// For the 2 x 0.5 x 3 box the expected values work out to detJ0 = 3/8 = 0.375 and a T0I diagonal
// of 1/(4/4) = 1, 16, 4/9, 4, 2/3 and 8/3. The off-diagonal entries must be zero.
TEST(EasHex8CentreData, BoxGivesDiagonalT0) {
  struct Case {
    double a, b, c;
  };
  for (const Case& cs : {Case{1, 1, 1}, Case{2.0, 0.5, 3.0}}) {
    const Vec R = boxHex(8, cs.a, cs.b, cs.c);
    double T0I[36], detJ0;
    buildT0Matrix(8, 3, R.data(), T0I, detJ0);
    EXPECT_NEAR(detJ0, cs.a * cs.b * cs.c / 8, 1e-15);
    const double t0[6] = {cs.a * cs.a / 4, cs.b * cs.b / 4, cs.c * cs.c / 4,
                          cs.a * cs.b / 4, cs.a * cs.c / 4, cs.b * cs.c / 4};
    for (int j = 0; j < 6; ++j)
      for (int i = 0; i < 6; ++i) EXPECT_NEAR(T0I[i + 6 * j], i == j ? 1.0 / t0[i] : 0.0, 1e-13);
  }
}

// On the unit cube every t0 is 1/4, so T0I is 4 times the identity and detJ equals detJ0 = 0.125.
// The first nine modes therefore come out as 4 times a natural coordinate, e.g. mode 1, row 0 = 4
// * 0.3 = 1.2. The extra modes are the plain products, e.g. mode 10 = 0.3 * -0.6 = -0.18.
TEST(EasHex8Modes, UnitCubeModesAndSignedVariant) {
  const Vec R = boxHex(8, 1, 1, 1);
  double T0I[36], detJ0;
  buildT0Matrix(8, 3, R.data(), T0I, detJ0);
  const double xi[3] = {0.3, -0.6, 0.8};
  double SH[8], DSHXI[24], B[144], M[78], BS[144], MS[78], detJ, detS;
  evalHex8Shape(8, xi, SH, DSHXI);
  buildEasStrainMatrices(8, 3, DSHXI, R.data(), xi, 13, T0I, detJ0, detJ, B, M);
  buildEasStrainMatricesSigned(8, 3, DSHXI, R.data(), xi, 13, T0I, detJ0, detS, BS, MS);
  EXPECT_NEAR(detJ, 0.125, 1e-15);
  const int row[9] = {0, 1, 2, 3, 3, 4, 4, 5, 5}, var[9] = {0, 1, 2, 0, 1, 0, 2, 1, 2};
  for (int k = 0; k < 9; ++k)
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(M[i + 6 * k], i == row[k] ? 4 * xi[var[k]] : 0.0, 1e-14) << "mode " << k + 1;
  const double extra[4] = {xi[0] * xi[1], xi[0] * xi[2], xi[1] * xi[2], xi[0] * xi[1] * xi[2]};
  for (int k = 9; k < 13; ++k)
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(M[i + 6 * k], i < 3 ? extra[k - 9] : 0.0, 1e-14) << "mode " << k + 1;
  // Positive determinant: both variants agree bit for bit.
  EXPECT_EQ(detS, detJ);
  EXPECT_EQ(std::memcmp(B, BS, sizeof B), 0);
  EXPECT_EQ(std::memcmp(M, MS, sizeof M), 0);
}

// Negating every x reverses the orientation. The plain variant still reports a positive
// determinant. The signed variant returns exactly its negative and negates every entry of B and M.
TEST(EasHex8Modes, ReflectedElementSignedVariantNegates) {
  Vec R = distortedHex(8);
  for (int n = 0; n < 8; ++n) R[3 * n] = -R[3 * n];
  double T0I[36], detJ0;
  buildT0Matrix(8, 3, R.data(), T0I, detJ0);
  const double xi[3] = {-0.4, 0.7, 0.2};
  double SH[8], DSHXI[24], B[144], M[78], BS[144], MS[78], detJ, detS;
  evalHex8Shape(8, xi, SH, DSHXI);
  buildEasStrainMatrices(8, 3, DSHXI, R.data(), xi, 13, T0I, detJ0, detJ, B, M);
  buildEasStrainMatricesSigned(8, 3, DSHXI, R.data(), xi, 13, T0I, detJ0, detS, BS, MS);
  EXPECT_GT(detJ, 0.0);
  EXPECT_EQ(detS, -detJ);
  for (int k = 0; k < 144; ++k) EXPECT_EQ(BS[k], -B[k]);
  for (int k = 0; k < 78; ++k) EXPECT_EQ(MS[k], -M[k]);
}

TEST(EasHex8Modes, UnknownModeCountAndFlatPointGiveZeroModes) {
  const Vec R = distortedHex(8);
  double T0I[36], detJ0;
  buildT0Matrix(8, 3, R.data(), T0I, detJ0);
  const double xi[3] = {0.1, 0.2, 0.3};
  // M has room for 30 modes, so only the first 6 * 11 entries are checked.
  double SH[8], DSHXI[24], B[144], M[6 * 30], detJ;
  evalHex8Shape(8, xi, SH, DSHXI);
  testing::internal::CaptureStdout();
  // A mode count of 11 is rejected with a line on standard output, and its M columns are zeroed.
  buildEasStrainMatrices(8, 3, DSHXI, R.data(), xi, 11, T0I, detJ0, detJ, B, M);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " error: EAS is error\r\n");
  for (int k = 0; k < 6 * 11; ++k) EXPECT_EQ(M[k], 0.0);

  // A zero determinant gives no inf/NaN: B and M are zero.
  Vec F = R;
  // Zeroing every z flattens the element. DSHXI and T0I are reused from the regular element, so
  // only the Jacobian of F degenerates.
  for (int n = 0; n < 8; ++n) F[3 * n + 2] = 0.0;
  for (bool sgn : {false, true}) {
    testing::internal::CaptureStdout();
    if (sgn)
      buildEasStrainMatricesSigned(8, 3, DSHXI, F.data(), xi, 13, T0I, detJ0, detJ, B, M);
    else
      buildEasStrainMatrices(8, 3, DSHXI, F.data(), xi, 13, T0I, detJ0, detJ, B, M);
    // Only the plain variant prints the zero-determinant lines. Both variants return a zero
    // determinant and zero matrices with no inf or NaN.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), sgn ? "" : kZeroDetLines);
    EXPECT_EQ(detJ, 0.0);
    for (int k = 0; k < 144; ++k) EXPECT_EQ(B[k], 0.0);
    for (int k = 0; k < 78; ++k) EXPECT_EQ(M[k], 0.0);
  }
}

// memcmp compares raw bits, so a changed summation order, or -0.0 against 0.0, fails this test
// even where EXPECT_NEAR would pass.
TEST(EasHex8Stiffness, BitIdenticalToTheLiteralSumAndUntouchedSlots) {
  for (const Vec& R : {distortedHex(8), boxHex(8, 2.0, 1.0, 0.5)}) {
    const Vec K = stiffness8(R);
    const Vec ref = literalStiffness8(R);
    for (int k = 0; k < 576; ++k) ASSERT_EQ(std::memcmp(&K[k], &ref[k], sizeof(double)), 0) << "entry " << k;
  }
}

// Rank 18 is 24 dofs minus the six rigid-body modes, so the condensed matrix has no extra
// zero-energy modes. The tolerances are relative to the largest entry.
TEST(EasHex8Stiffness, SymmetricRigidModesFreeAndRank18) {
  const Vec R = distortedHex(8);
  const Vec K = stiffness8(R);
  const double scale = maxAbs(K);
  for (int j = 0; j < 24; ++j)
    for (int i = 0; i < j; ++i) EXPECT_NEAR(K[i + 24 * j], K[j + 24 * i], 1e-12 * scale);
  for (const Vec& mode : rigidModes(R)) EXPECT_LT(maxAbs(matVec(K, mode)), 1e-10 * scale);
  EXPECT_EQ(numericalRank(K, 24), 18);
}

TEST(EasHex8Stiffness, ReversedOrientationGivesThePermutedMatrix) {
  const Vec R = distortedHex(8);
  Vec M(24);
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 3; ++c) M[3 * n + c] = R[3 * ((n + 4) % 8) + c];
  const Vec K = stiffness8(R), KM = stiffness8(M);
  const double tol = 1e-11 * maxAbs(K);
  // Entry (n, m) of KM must equal entry ((n + 4) % 8, (m + 4) % 8) of K. For example, node 0's
  // block rows in KM are node 4's in K.
  for (int n = 0; n < 8; ++n)
    for (int m = 0; m < 8; ++m)
      for (int c = 0; c < 3; ++c)
        for (int d = 0; d < 3; ++d)
          EXPECT_NEAR(KM[(3 * n + c) + 24 * (3 * m + d)], K[(3 * ((n + 4) % 8) + c) + 24 * (3 * ((m + 4) % 8) + d)], tol);
}

TEST(EasHex8Stiffness, RotatedElementGivesQKQt) {
  // Frame invariance fails if the modes are mapped with the transpose of T0^-1.
  const Vec R = distortedHex(8);
  const auto Q = rotation(0.9, 0.3, -0.5, 0.8);
  Vec RR(24);
  for (int n = 0; n < 8; ++n)
    for (int i = 0; i < 3; ++i)
      RR[3 * n + i] = 5.0 + Q[i][0] * R[3 * n] + Q[i][1] * R[3 * n + 1] + Q[i][2] * R[3 * n + 2];
  const Vec K = stiffness8(R), KR = stiffness8(RR);
  const double tol = 1e-10 * maxAbs(K);
  for (int n = 0; n < 8; ++n)
    for (int m = 0; m < 8; ++m)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          double s = 0.0;
          for (int k = 0; k < 3; ++k)
            for (int l = 0; l < 3; ++l) s += Q[i][k] * K[(3 * n + k) + 24 * (3 * m + l)] * Q[j][l];
          EXPECT_NEAR(KR[(3 * n + i) + 24 * (3 * m + j)], s, tol);
        }
}

// Pure bending of a box a x b x c about y: u = k x z, v = -nu k y z, w = 0 at
// the corners (the rest of the exact field is rigid at the nodes).
Vec bendingDisplacements(const Vec& R, double kappa) {
  Vec u(24, 0.0);
  for (int n = 0; n < 8; ++n) {
    const double x = R[3 * n], y = R[3 * n + 1], z = R[3 * n + 2];
    // Only u and v are set, and w stays zero. Node 0 at height z therefore moves kappa x z along
    // x.
    u[3 * n] = kappa * x * z;
    u[3 * n + 1] = -kNu * kappa * y * z;
  }
  return u;
}

TEST(EasHex8Stiffness, PureBendingEnergyIsExact) {
  const double a = 4.0, b = 1.0, c = 0.5, kappa = 1e-3;
  const Vec R = boxHex(8, a, b, c);
  const Vec K = stiffness8(R);
  const Vec u = bendingDisplacements(R, kappa);
  const Vec f = matVec(K, u);
  double energy = 0.0;
  for (int k = 0; k < 24; ++k) energy += 0.5 * u[k] * f[k];
  // The exact energy is E kappa^2 (b c^3 / 12) a / 2 = 0.5 * 70000 * 1e-6 * 4 * 1 * 0.125 / 12,
  // about 1.458e-3. Poisson's ratio drops out because the transverse contraction is imposed.
  const double exact = 0.5 * kE * kappa * kappa * a * b * c * c * c / 12.0;
  EXPECT_NEAR(energy, exact, 1e-10 * exact);
}

TEST(EasHex8StiffnessDeathTest, SingularCentreOrModeMatrixStops) {
  Vec coincident(24, 1.5);
  // With all nodes coinciding, the routine prints the zero-determinant lines, then fails to invert
  // T0 and stops. The expected text is those lines in that order.
  EXPECT_PLAIN_STOP(stiffness8(coincident), kZeroDetLines + kNotInvLine + kT0Line);
  const double noStiffness[2] = {0.0, kNu};  // H = 0
  // E = 0 makes D, and with it H, zero, so the mode matrix cannot be inverted.
  EXPECT_PLAIN_STOP(stiffness8(distortedHex(8), noStiffness), kNotInvLine + kHLine);
  const double badRatio[2] = {kE, -1.0};
  // nu = -1 stops at the Poisson check before any matrix is built.
  EXPECT_PLAIN_STOP(stiffness8(distortedHex(8), badRatio), kPoissonLine);
}

Vec recover8(const Vec& R, const Vec& nodalDisp, const double* prmt = kPrmt) {
  // COEF must be component-major: x of all nodes, then y, then z. eload returns six stresses per
  // node. emass must come back all 1.0, while estif and spare must stay untouched.
  Vec coef(24), estif(576, 13.0), emass(48, 0.0), eload(48, 99.0);
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 3; ++c) coef[n + 8 * c] = nodalDisp[3 * n + c];
  double spare = 11.0;
  Vec Rc = R;
  const ElementSlotRoutine recover = recoveryOnSlots<recoverEasHex8Stress>;
  recover(Rc.data(), coef.data(), prmt, estif.data(), emass.data(), &spare, eload.data(), 2, *newElementWorkspace());
  for (double v : emass) EXPECT_EQ(v, 1.0);
  for (double v : estif) EXPECT_EQ(v, 13.0);
  EXPECT_EQ(spare, 11.0);
  return eload;
}

TEST(EasHex8Recovery, StressPointsAreTheOtherRoundingOfOneOverRootThree) {
  double XI[24];
  // The stress points must be the corners scaled by the literal 0.5773502691896258. The next check
  // pins that this literal differs from kHex8GaussCoord.
  setHex8StressPoints(8, 3, XI);
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(XI[n + 8 * c], kHex8Corner[n][c] * 0.5773502691896258);
  EXPECT_NE(0.5773502691896258, kHex8GaussCoord);
}

TEST(EasHex8Recovery, UniformStrainAndRigidMotion) {
  const double G[3][3] = {{1e-3, 4e-4, -2e-4}, {-3e-4, -5e-4, 6e-4}, {7e-4, 1e-4, 2e-4}};
  // Engineering shears are G01 + G10 and so on, so the stress is the same at every node. The
  // tolerance 1e-9 * E * 1e-3 is relative to stresses of order E times 1e-3.
  const double eps[6] = {G[0][0], G[1][1], G[2][2], G[0][1] + G[1][0], G[0][2] + G[2][0], G[1][2] + G[2][1]};
  double sig[6];
  isotropicStress(kE, kNu, eps, sig);
  const Vec R = distortedHex(8);
  Vec u(24);
  for (int n = 0; n < 8; ++n)
    for (int i = 0; i < 3; ++i) u[3 * n + i] = G[i][0] * R[3 * n] + G[i][1] * R[3 * n + 1] + G[i][2] * R[3 * n + 2];
  const Vec s = recover8(R, u);
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 6; ++c) EXPECT_NEAR(s[6 * n + c], sig[c], 1e-9 * kE * 1e-3) << "node " << n + 1;
  for (const Vec& mode : rigidModes(R)) EXPECT_LT(maxAbs(recover8(R, mode)), 1e-9 * kE);
}

TEST(EasHex8Recovery, PureBendingStressIncludesTheEnhancedStrain) {
  // Without the enhanced part the corners would show parasitic shear and
  // transverse stresses; with it the exact beam stress comes back.
  const double a = 4.0, b = 1.0, c = 0.5, kappa = 1e-3;
  const Vec R = boxHex(8, a, b, c);
  const Vec s = recover8(R, bendingDisplacements(R, kappa));
  for (int n = 0; n < 8; ++n) {
    const double z = R[3 * n + 2];
    // The exact stress is sigma_xx = E kappa z, e.g. 70000 * 1e-3 * 0.25 = 17.5 at z = 0.25. Every
    // other component must vanish.
    EXPECT_NEAR(s[6 * n], kE * kappa * z, 1e-9) << "node " << n + 1;
    for (int comp = 1; comp < 6; ++comp) EXPECT_NEAR(s[6 * n + comp], 0.0, 1e-9) << "node " << n + 1;
  }
}

TEST(EasHex8Recovery, ReflectedElementGivesTheMirroredStresses) {
  const Vec R = distortedHex(8);
  Vec u(24);
  for (int k = 0; k < 24; ++k) u[k] = 1e-3 * std::cos(1.7 * k + 0.3);
  Vec RM = R, uM = u;
  for (int n = 0; n < 8; ++n) RM[3 * n] = -RM[3 * n], uM[3 * n] = -uM[3 * n];
  const Vec s = recover8(R, u), sM = recover8(RM, uM);
  // Mirroring x keeps the normal stresses and the yz shear, and flips the sign of the xy and xz
  // shears. Equality is exact, not within a tolerance.
  const double sign[6] = {1, 1, 1, -1, -1, 1};
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 6; ++c) EXPECT_EQ(sM[6 * n + c], sign[c] * s[6 * n + c]) << "node " << n + 1;
}

TEST(EasHex8Recovery, SingularModeMatrixIsReportedAndTheRunGoesOn) {
  const double noStiffness[2] = {0.0, kNu};
  Vec u(24);
  for (int k = 0; k < 24; ++k) u[k] = 1e-3 * std::sin(k);
  testing::internal::CaptureStdout();
  // With E = 0, H is singular. Recovery reports the singularity on standard output instead of
  // stopping, and all stresses come back zero.
  const Vec s = recover8(distortedHex(8), u, noStiffness);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), kNotInvLine + kHLine);
  for (double v : s) EXPECT_EQ(v, 0.0);
}

TEST(EasHex8RecoveryDeathTest, PoissonRatioOutOfRangeStops) {
  const double nan[2] = {kE, std::numeric_limits<double>::quiet_NaN()};
  // A NaN ratio stops recovery with the same line as an out-of-range one.
  EXPECT_PLAIN_STOP(recover8(distortedHex(8), Vec(24, 0.0), nan), kPoissonLine);
}

}  // namespace
