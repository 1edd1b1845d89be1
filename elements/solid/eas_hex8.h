#pragma once
// 8-node hexahedron with enhanced assumed strains (type code 2, "ELEMC8").
// The strain is the compatible strain B u plus M alpha with NEAS = 13 internal
// parameters alpha per element, condensed out statically:
//   K = sum |detJ| B^T D B,  H = sum |detJ| M^T D M,  TAU = sum |detJ| M^T D B,
//   element matrix = K - TAU^T H^-1 TAU,  alpha = -H^-1 TAU u.
// M maps the natural enhanced modes to physical strains with the strain
// transformation T0^-1 and the scale detJ0/detJ of the element centre (T0^-1
// itself, not its transpose: the transpose breaks frame invariance).
//
// Matrices are column-major; sizes: COORDS(3,8), T0_MAT_INV(6,6),
// B_MATRIX(6,24), M_MAT(6,NEAS), HTAU_MAT(NEAS,24), AMATRX(24,24).

#include "elements/element_interface.h"

// The element routines (type code 2), with 13 enhanced modes.
void formEasHex8Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);
void recoverEasHex8Stress(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                          ElementWorkspace& workspace);

// Most enhanced modes the work arrays hold.
inline constexpr int kMaxEasModes = 30;

// The element's matrices, in its thread's element workspace: the centre data
// T0_MAT_INV(6,6), one point's B_MATRIX and M_MAT and their products with D
// (S_MAT(6,24), DM_MAT(6,NEAS)), the sums H_MAT(NEAS,NEAS) and TAU_MAT(NEAS,24),
// HTAU_MAT(NEAS,24) = H^-1 TAU, H inverted in a copy (H_INV) and TAU
// transposed (TAU_T(24,NEAS)).
struct EasWorkspace {
  double T0_MAT_INV[36];
  double B_MAT[6 * 24], M_MAT[6 * kMaxEasModes];
  double S_MAT[6 * 24], DM_MAT[6 * kMaxEasModes];
  double H_MAT[kMaxEasModes * kMaxEasModes], TAU_MAT[kMaxEasModes * 24];
  double HTAU_MAT[kMaxEasModes * 24];
  double H_INV[kMaxEasModes * kMaxEasModes];
  double TAU_T[24 * kMaxEasModes];
};

// Element matrix AMATRX(NNODE*MCRD)^2, its sums in the workspace. Accepts NNODE =
// 8, MCRD = 3, NINT = 8 and NEAS 9 or 13 (other values up to 30 run with zero
// natural modes). A singular H prints its messages and ends the run with status 1.
void formEasHex8Stiffness(double E, double nu, int NNODE, int MCRD, int NINT, int NEAS, const double* COORDS,
                          double* AMATRX, ElementWorkspace& workspace);

// The natural point where the element takes its centre data: besides its
// integration points, a point where its stiffness maps it.
inline constexpr double kEasHex8Centre[3] = {0.0, 0.0, 0.0};

// Centre data: T0_MAT_INV(6,6) and detJ0 = |det MAPJ0| at kEasHex8Centre. A
// singular T0 prints its messages and ends the run with status 1.
void buildT0Matrix(int NNODE, int MCRD, const double* COORDS, double* T0_MAT_INV, double& detJ0);

// B_MATRIX and M_MAT at the point XI with its natural derivatives DSHXI(NNODE,3):
// absolute determinant (stiffness) or signed determinant (recovery). A zero
// determinant gives zero B and M.
void buildEasStrainMatrices(int NNODE, int MCRD, const double* DSHXI, const double* COORDS, const double* XI,
                            int NEAS, const double* T0_MAT_INV, double detJ0, double& detJ, double* B_MATRIX,
                            double* M_MAT);
void buildEasStrainMatricesSigned(int NNODE, int MCRD, const double* DSHXI, const double* COORDS,
                                  const double* XI, int NEAS, const double* T0_MAT_INV, double detJ0, double& detJ,
                                  double* B_MATRIX, double* M_MAT);

// HTAU_MAT(NEAS, 24) = H^-1 TAU with signed determinants, summed in `room`
// (its B, M, S, DM, H, TAU and H_INV; T0_MAT_INV and HTAU_MAT may be the room's
// own). A singular H prints its message and the routine goes on with the partly
// inverted matrix.
void computeEasCondensation(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS, int NEAS,
                            const double* T0_MAT_INV, double detJ0, double* HTAU_MAT, EasWorkspace& room);

// Nodal stresses ELOAD(6*8) from the displacements ELEDISP(8,3) (component-major).
void computeEasHex8Stress(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS, int NEAS,
                          const double* ELEDISP, double* ELOAD, ElementWorkspace& workspace);

// Stress points XI(8,3): the corner coordinates divided by 1.7320508075688772,
// in corner order (coordinates +-0.5773502691896258).
void setHex8StressPoints(int NNODE, int MCRD, double* XI);
