// The 6-node wedge: stiffness by the six-point rule, stress recovery at the same
// points extrapolated to the six nodes.
#include "common/stop.h"
#include "elements/element_interface.h"
#include "elements/solid/solid_helpers.h"
#include "elements/solid/solid_kernels.h"
#include "elements/wedge/wedge.h"
#include "elements/wedge/wedge_traits.h"

using solid_detail::requireSize;

namespace {
constexpr int kNodes = 6;
constexpr int kPoints = 6;

// The six points in order: point p lies nearest node p.
void writeWedge6Points(int ld, double* XI) {
  const double a = kWedge6PointA, b = kWedge6PointB, g = kWedge6Level;
  const double point[6][3] = {{a, b, -g}, {b, a, -g}, {b, b, -g}, {a, b, g}, {b, a, g}, {b, b, g}};
  for (int p = 0; p < 6; ++p)
    for (int c = 0; c < 3; ++c) XI[p + ld * c] = point[p][c];
}
}  // namespace

// Each function is a triangle area coordinate times half of (1 - zeta) or (1 + zeta). At node 1
// (1, 0, -1), below = 2 gives SH = 1, and the six functions sum to 0.5 * (xi + eta + l3) * 2 = 1.
void evalWedge6Shape(int NNODE, int MCRD, int /*NINT*/, const double* XI_INT, double* SH, double* DSHXI) {
  if (NNODE < kNodes) indexDiagnostic("SH", 1, kNodes, true, NNODE);
  if (MCRD < 3) indexDiagnostic("DSHXI", 2, 3, true, MCRD);
  const double xi = XI_INT[0], eta = XI_INT[1], zeta = XI_INT[2];
  const double l3 = 1.0 - xi - eta;
  const double below = 1.0 - zeta, above = 1.0 + zeta;
  SH[0] = below * (0.5 * xi);
  SH[1] = below * (0.5 * eta);
  SH[2] = below * (0.5 * l3);
  SH[3] = (0.5 * xi) * above;
  SH[4] = above * (0.5 * eta);
  SH[5] = above * (0.5 * l3);
  double* dxi = DSHXI;
  double* deta = DSHXI + NNODE;
  double* dzeta = DSHXI + 2 * NNODE;
  // The xi and eta derivatives of nodes 3 and 6 are both negative because l3 falls by 1 as either
  // coordinate rises.
  dxi[0] = 0.5 * below, deta[0] = 0.0, dzeta[0] = -0.5 * xi;
  dxi[1] = 0.0, deta[1] = 0.5 * below, dzeta[1] = -0.5 * eta;
  dxi[2] = -0.5 * below, deta[2] = -0.5 * below, dzeta[2] = -0.5 * l3;
  dxi[3] = 0.5 * above, deta[3] = 0.0, dzeta[3] = 0.5 * xi;
  dxi[4] = 0.0, deta[4] = 0.5 * above, dzeta[4] = 0.5 * eta;
  dxi[5] = -0.5 * above, deta[5] = -0.5 * above, dzeta[5] = 0.5 * l3;
}

// The six equal weights sum to about 2, twice the reference volume, which the header's halving of
// the element matrix offsets.
void setWedge6GaussPoints(double* XI_INT, double* W) {
  writeWedge6Points(kPoints, XI_INT);
  for (int p = 0; p < kPoints; ++p) W[p] = kWedge6Weight;
}

void setWedge6StressPoints(int N, int MCRD, double* XI) {
  if (N < kNodes) indexDiagnostic("XI", 1, kNodes, true, N);
  if (MCRD < 3) indexDiagnostic("XI", 2, 3, true, MCRD);
  // Every entry is zeroed first, so rows past 6 and columns past 3 read as zero.
  for (int k = 0; k < N * MCRD; ++k) XI[k] = 0.0;
  writeWedge6Points(N, XI);
}

// Row i holds the six functions at point i, stored column-major at i + 6k. Gauss-Jordan inversion
// then turns the matrix in place into the map from point values to corner values.
void wedge_detail::formLinearWedgeExtrapolation(const double* XI_P, int ld, int NINT, double* MP_MAT) {
  for (int i = 0; i < 6; ++i) {
    // Reads point i from the three columns of XI_P, which are ld entries apart.
    const double XI[3] = {XI_P[i], XI_P[i + ld], XI_P[i + 2 * ld]};
    double SH[kNodes], DSHXI[kNodes * 3];
    // NNODE is fixed at 6 here, so the derivative columns stay inside the local 18-entry DSHXI.
    evalWedge6Shape(kNodes, 3, NINT, XI, SH, DSHXI);
    for (int k = 0; k < 6; ++k) MP_MAT[i + 6 * k] = SH[k];
  }
  // A constant regular matrix: the flag is not looked at.
  int L = 1, IS[6], JS[6];
  invertMatrixGaussJordan(MP_MAT, 6, L, IS, JS);
}

void formWedge6ExtrapolationMatrix(int NNODE, int MCRD, int NINT, double* MP_MAT) {
  // The exact sizes are required because the local XI_P holds only 6 * 3 values and is filled with
  // NNODE as its leading dimension.
  requireSize("XI_P", 1, NNODE, kNodes);
  requireSize("XI_P", 2, MCRD, 3);
  double XI_P[kNodes * 3];
  setWedge6StressPoints(NNODE, MCRD, XI_P);
  wedge_detail::formLinearWedgeExtrapolation(XI_P, kNodes, NINT, MP_MAT);
}

void formWedge6Stiffness(double E, double nu, int NNODE, int MCRD, int NINT, const double* COORDS, double* K_MAT,
                         ElementWorkspace& workspace) {
  // The shared kernel gets the shape, rule and point count from Wedge6Traits.
  solid_detail::checkedIsoparametricStiffness<wedge_detail::Wedge6Traits>(E, nu, NNODE, MCRD, NINT, COORDS, K_MAT,
                                                                          workspace);
}

void formWedge6Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace) {
  solid_detail::formIsoparametricElement<wedge_detail::Wedge6Traits>(element, out, workspace);
}

void computeWedge6Stress(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS,
                         const double* ELEDISP, double* ELOAD) {
  solid_detail::checkedIsoparametricStress<wedge_detail::Wedge6Traits>("STRESS_MAT1", NNODE, MCRD, NINT, E, nu, COORDS,
                                                                       ELEDISP, ELOAD);
}

void recoverWedge6Stress(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                         ElementWorkspace& /*workspace*/) {
  solid_detail::recoverIsoparametricStress<wedge_detail::Wedge6Traits>(element, displacements, out);
}
