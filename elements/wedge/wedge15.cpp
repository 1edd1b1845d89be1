// The 15-node wedge: stiffness by the nine-point rule; stress recovery at the
// six rule points nearest the corners, extrapolated to the corners with the
// linear wedge's functions and averaged onto the mid-edge nodes.
#include "common/stop.h"
#include "elements/element_interface.h"
#include "elements/solid/solid_helpers.h"
#include "elements/solid/solid_kernels.h"
#include "elements/wedge/wedge.h"
#include "elements/wedge/wedge_traits.h"

using solid_detail::requireSize;

namespace {
// Checked against NNODE by the shape and stress-point routines, and the row count of the local
// XI_P table in formWedge15ExtrapolationMatrix.
constexpr int kNodes = 15;
// Leading dimension of XI_INT(9, 3): the eta column starts 9 entries in, the zeta column 18.
constexpr int kPoints = 9;

// The triangle points of the rule, double values.
constexpr double kTwoThirds = 2.0 / 3.0;
constexpr double kOneSixth = 1.0 / 6.0;
// Each row is (L1, L2), with L3 = 1 - L1 - L2, so the three points lie nearest corners 1, 2 and 3
// in turn; (1/6, 1/6) gives L3 = 2/3.
constexpr double kTrianglePoint[3][2] = {{kTwoThirds, kOneSixth}, {kOneSixth, kTwoThirds}, {kOneSixth, kOneSixth}};
}  // namespace

// Kept whole: the fifteen functions and their derivatives read as one table.
void evalWedge15Shape(int NNODE, int MCRD, int /*NINT*/, const double* XI, double* SH, double* DSHXI) {
  // NNODE is the leading dimension of DSHXI, so a smaller value would make the eta and zeta
  // columns overlap the xi column.
  if (NNODE < kNodes) indexDiagnostic("SH", 1, kNodes, true, NNODE);
  if (MCRD < 3) indexDiagnostic("DSHXI", 2, 3, true, MCRD);
  const double z = XI[2];
  const double L1 = XI[0], L2 = XI[1], L3 = 1.0 - XI[0] - XI[1];
  const double zm = 1.0 - z, zp = 1.0 + z;
  double* N = SH;
  double* dxi = DSHXI;
  // DSHXI is column-major (NNODE, 3); rows past 15 are left untouched.
  double* deta = DSHXI + NNODE;
  double* dz = DSHXI + 2 * NNODE;
  // Corners, bottom then top.
  N[0] = 0.5 * L1 * ((2.0 * L1 - 1.0) * zm - (1.0 - z * z));
  dxi[0] = 0.5 * ((4.0 * L1 - 1.0) * zm - 1.0 + z * z);
  deta[0] = 0.0;
  dz[0] = 0.5 * L1 * (2.0 * z - 2.0 * L1 + 1.0);
  N[1] = 0.5 * L2 * ((2.0 * L2 - 1.0) * zm - (1.0 - z * z));
  dxi[1] = 0.0;
  deta[1] = 0.5 * ((4.0 * L2 - 1.0) * zm - 1.0 + z * z);
  dz[1] = 0.5 * L2 * (2.0 * z - 2.0 * L2 + 1.0);
  N[2] = 0.5 * L3 * ((2.0 * L3 - 1.0) * zm - (1.0 - z * z));
  // L3 falls by 1 as either xi or eta rises by 1, so the corner-3 function has the same derivative
  // in both; the next line reuses it.
  dxi[2] = 0.5 * ((1.0 - 4.0 * L3) * zm + 1.0 - z * z);
  deta[2] = dxi[2];
  dz[2] = 0.5 * L3 * (2.0 * z - 2.0 * L3 + 1.0);
  N[3] = 0.5 * L1 * ((2.0 * L1 - 1.0) * zp - (1.0 - z * z));
  dxi[3] = 0.5 * ((4.0 * L1 - 1.0) * zp - 1.0 + z * z);
  deta[3] = 0.0;
  dz[3] = 0.5 * L1 * (2.0 * L1 - 1.0 + 2.0 * z);
  N[4] = 0.5 * L2 * ((2.0 * L2 - 1.0) * zp - (1.0 - z * z));
  dxi[4] = 0.0;
  deta[4] = 0.5 * ((4.0 * L2 - 1.0) * zp - 1.0 + z * z);
  dz[4] = 0.5 * L2 * (2.0 * L2 - 1.0 + 2.0 * z);
  N[5] = 0.5 * L3 * ((2.0 * L3 - 1.0) * zp - (1.0 - z * z));
  dxi[5] = 0.5 * ((1.0 - 4.0 * L3) * zp + 1.0 - z * z);
  deta[5] = dxi[5];
  dz[5] = 0.5 * L3 * (2.0 * L3 - 1.0 + 2.0 * z);
  // Mid-edge nodes of the bottom triangle: edges 1-2, 2-3, 3-1.
  N[6] = 2.0 * L1 * L2 * zm;
  dxi[6] = 2.0 * L2 * zm;
  deta[6] = 2.0 * L1 * zm;
  dz[6] = -2.0 * L1 * L2;
  N[7] = 2.0 * L2 * L3 * zm;
  // The negative sign comes from dL3/dxi = -1.
  dxi[7] = -2.0 * L2 * zm;
  deta[7] = 2.0 * (L3 - L2) * zm;
  dz[7] = -2.0 * L2 * L3;
  N[8] = 2.0 * L3 * L1 * zm;
  dxi[8] = 2.0 * (L3 - L1) * zm;
  deta[8] = -2.0 * L1 * zm;
  dz[8] = -2.0 * L1 * L3;
  // Top triangle: edges 4-5, 5-6, 6-4.
  N[9] = 2.0 * L1 * L2 * zp;
  dxi[9] = 2.0 * L2 * zp;
  deta[9] = 2.0 * L1 * zp;
  dz[9] = 2.0 * L1 * L2;
  N[10] = 2.0 * L2 * L3 * zp;
  dxi[10] = -2.0 * L2 * zp;
  deta[10] = 2.0 * (L3 - L2) * zp;
  dz[10] = 2.0 * L2 * L3;
  N[11] = 2.0 * L3 * L1 * zp;
  dxi[11] = 2.0 * (L3 - L1) * zp;
  deta[11] = -2.0 * L1 * zp;
  dz[11] = 2.0 * L1 * L3;
  // Vertical edges 1-4, 2-5, 3-6.
  N[12] = L1 * (1.0 - z * z);
  dxi[12] = 1.0 - z * z;
  deta[12] = 0.0;
  dz[12] = -2.0 * z * L1;
  N[13] = L2 * (1.0 - z * z);
  dxi[13] = 0.0;
  deta[13] = 1.0 - z * z;
  dz[13] = -2.0 * z * L2;
  N[14] = L3 * (1.0 - z * z);
  // The negated 1 - z*z comes from dL3/dxi = dL3/deta = -1.
  dxi[14] = z * z - 1.0;
  deta[14] = z * z - 1.0;
  dz[14] = -2.0 * z * L3;
}

// Point p = 3l + t: points 1-3 lie on level -g, 4-6 on level 0, 7-9 on +g. The weights sum to 6 *
// 0.18518519 + 3 * 0.2962963, about 2, which is twice the reference volume of 1/2 * 2 = 1.
void setWedge15GaussPoints(double* XI_INT, double* W) {
  const double level[3] = {-kWedge15Level, 0.0, kWedge15Level};
  const double weight[3] = {kWedge15OuterWeight, kWedge15MiddleWeight, kWedge15OuterWeight};
  for (int l = 0; l < 3; ++l)
    for (int t = 0; t < 3; ++t) {
      const int p = 3 * l + t;
      XI_INT[p] = kTrianglePoint[t][0];
      XI_INT[p + kPoints] = kTrianglePoint[t][1];
      XI_INT[p + 2 * kPoints] = level[l];
      W[p] = weight[l];
    }
}

void setWedge15StressPoints(int NNODE, int MCRD, double* XI_P) {
  if (NNODE < kNodes) indexDiagnostic("XI_P", 1, kNodes, true, NNODE);
  if (MCRD < 3) indexDiagnostic("XI_P", 2, 3, true, MCRD);
  // Every entry is zeroed first, so rows past 15 and columns past 3 read as zero.
  for (int k = 0; k < NNODE * MCRD; ++k) XI_P[k] = 0.0;
  // Rows 1-6: the rule points of the two outer levels, nearest corners 1-6.
  for (int l = 0; l < 2; ++l)
    for (int t = 0; t < 3; ++t) {
      const int p = 3 * l + t;
      XI_P[p] = kTrianglePoint[t][0];
      XI_P[p + NNODE] = kTrianglePoint[t][1];
      XI_P[p + 2 * NNODE] = l == 0 ? -kWedge15Level : kWedge15Level;
    }
  // Rows 7-15: the mid-edge nodes.
  for (int n = 6; n < kNodes; ++n)
    for (int c = 0; c < 3; ++c) XI_P[n + NNODE * c] = kWedge15Node[n][c];
}

void formWedge15ExtrapolationMatrix(int NNODE, int MCRD, int NINT, double* MP_MAT) {
  // The exact sizes are required because the local XI_P holds only 15 * 3 values and is filled
  // with NNODE as its leading dimension.
  requireSize("XI_P", 1, NNODE, kNodes);
  requireSize("XI_P", 2, MCRD, 3);
  double XI_P[kNodes * 3];
  setWedge15StressPoints(NNODE, MCRD, XI_P);
  // With ld = 15, only rows 1-6 of each column are read; rows 7-15 do not enter the matrix.
  wedge_detail::formLinearWedgeExtrapolation(XI_P, kNodes, NINT, MP_MAT);
}

void formWedge15Stiffness(double E, double nu, int NNODE, int MCRD, int NINT, const double* COORDS,
                          double* K_MAT, ElementWorkspace& workspace) {
  // The shared kernel gets the shape, rule and point count from Wedge15Traits.
  solid_detail::checkedIsoparametricStiffness<wedge_detail::Wedge15Traits>(E, nu, NNODE, MCRD, NINT, COORDS, K_MAT,
                                                                           workspace);
}

void formWedge15Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace) {
  solid_detail::formIsoparametricElement<wedge_detail::Wedge15Traits>(element, out, workspace);
}

void computeWedge15Stress(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS,
                          const double* ELEDISP, double* ELOAD) {
  solid_detail::checkedIsoparametricStress<wedge_detail::Wedge15Traits>("XI_INT", NNODE, MCRD, NINT, E, nu, COORDS,
                                                                        ELEDISP, ELOAD);
}

void recoverWedge15Stress(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                          ElementWorkspace& /*workspace*/) {
  solid_detail::recoverIsoparametricStress<wedge_detail::Wedge15Traits>(element, displacements, out);
}
