/*
 * Evaluates the 20-node serendipity shape functions and fills the stress-point table. Stiffness,
 * stress recovery and the element entry points forward to the shared isoparametric kernels through
 * Hex20Traits, and those kernels call back into evalHex20Shape and setHex20StressPoints. The
 * fixed-size entry points check that NNODE, MCRD and NINT are exactly 20, 3 and 8.
 */
#include "elements/solid/hex20.h"

#include "elements/element_interface.h"
#include "elements/solid/hex_traits.h"
#include "elements/solid/solid_helpers.h"

using solid_detail::requireSize;

namespace {
constexpr int kNodes = 20;
}  // namespace

void evalHex20Shape(int /*unused*/, const double* XI, double* SH, double* DSHXI) {
  const double xi = XI[0], eta = XI[1], zeta = XI[2];
  for (int a = 0; a < kNodes; ++a) {
    const double xa = kHex20Node[a][0], ya = kHex20Node[a][1], za = kHex20Node[a][2];
    // Each factor is 1 plus the natural coordinate times the node's coordinate, so along an axis
    // where the node sits at ±1 it is 2 at the node and 0 on the opposite face.
    const double fx = 1.0 + xi * xa, fy = 1.0 + eta * ya, fz = 1.0 + zeta * za;
    double n, dxi, deta, dzeta;
    if (a < 8) {
      // For a corner, N = fx fy fz s / 8; at its own corner fx = fy = fz = 2 and s = 1, so N = 1,
      // and the product rule puts the extra term (s + f) into each derivative.
      const double s = xi * xa + eta * ya + zeta * za - 2.0;
      n = 0.125 * fx * fy * fz * s;
      dxi = 0.125 * xa * fy * fz * (s + fx);
      deta = 0.125 * ya * fx * fz * (s + fy);
      dzeta = 0.125 * za * fx * fy * (s + fz);
    } else if (xa == 0.0) {
      const double q = 1.0 - xi * xi;
      n = 0.25 * q * fy * fz;
      dxi = -0.5 * xi * fy * fz;
      deta = 0.25 * q * ya * fz;
      dzeta = 0.25 * q * fy * za;
    } else if (ya == 0.0) {
      const double q = 1.0 - eta * eta;
      n = 0.25 * q * fx * fz;
      dxi = 0.25 * q * xa * fz;
      deta = -0.5 * eta * fx * fz;
      dzeta = 0.25 * q * fx * za;
    } else {
      const double q = 1.0 - zeta * zeta;
      n = 0.25 * q * fx * fy;
      dxi = 0.25 * q * xa * fy;
      deta = 0.25 * q * fx * ya;
      dzeta = -0.5 * zeta * fx * fy;
    }
    SH[a] = n;
    // DSHXI is (20, 3) column-major, so node a's eta and zeta derivatives sit 20 and 40 entries
    // further on.
    DSHXI[a] = dxi;
    DSHXI[a + kNodes] = deta;
    DSHXI[a + 2 * kNodes] = dzeta;
  }
}

void formHex20Stiffness(double E, double nu, int NNODE, int MCRD, int NINT, const double* COORDS, double* K_MAT,
                        ElementWorkspace& workspace) {
  solid_detail::checkedIsoparametricStiffness<solid_detail::Hex20Traits>(E, nu, NNODE, MCRD, NINT, COORDS, K_MAT,
                                                                         workspace);
}

void formHex20Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace) {
  solid_detail::formIsoparametricElement<solid_detail::Hex20Traits>(element, out, workspace);
}

void setHex20StressPoints(int NNODE, int MCRD, double* XI) {
  requireSize("XI", 1, NNODE, kNodes);
  requireSize("XI", 2, MCRD, 3);
  for (int n = 0; n < kNodes; ++n)
    for (int c = 0; c < 3; ++c) XI[n + kNodes * c] = kHex20Node[n][c];
  // The corner rows become the Gauss points nearest each corner.
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 3; ++c) XI[n + kNodes * c] = XI[n + kNodes * c] * kHex8GaussCoord;
}

void computeHex20Stress(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS,
                        const double* ELEDISP, double* ELOAD) {
  solid_detail::checkedIsoparametricStress<solid_detail::Hex20Traits>("STRESS_MAT1", NNODE, MCRD, NINT, E, nu, COORDS,
                                                                      ELEDISP, ELOAD);
}

void recoverHex20Stress(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                        ElementWorkspace& /*workspace*/) {
  solid_detail::recoverIsoparametricStress<solid_detail::Hex20Traits>(element, displacements, out);
}
