#pragma once
// Isoparametric helpers shared by every solid element (hexahedra and wedges).
//
// Conventions: all arrays belong to the caller and are plain pointers to their
// first value; a matrix A(m, n) is stored column-major, entry (i, j) (1-based)
// at A[(i-1) + m*(j-1)]. Strains and stresses are ordered xx, yy, zz, xy, xz, yz
// with engineering shear strains. Element dofs run node by node, x y z per node.
//
//   COORDS(3, NNODE)  x, y, z of element node k in column k
//   DSHXI(NNODE, 3)   dN_k/dxi, dN_k/deta, dN_k/dzeta in columns 1..3
//   DSH(NNODE, 3)     dN_k/dx, dN_k/dy, dN_k/dz in columns 1..3
//   MAPJ(3, 3)        MAPJ(i, j) = dx_j / dxi_i
//   B_MATRIX(6, 3*NNODE)
//
// The stiffness side (mapShape3D, matInv3D, buildBMatrix) uses the absolute
// Jacobian determinant: a mirrored element gets negated derivatives and B, and
// therefore the same B^T D B |detJ|. The recovery side (the *Signed variants)
// keeps the sign so that the derivatives are the true ones.
//
// A Jacobian determinant of exactly zero gives a zero inverse in every variant,
// so the point's derivatives and B are zero and it contributes nothing; the
// stiffness side also prints its warning lines.

// Largest node count the mapping helpers accept (their work arrays live on the stack).
inline constexpr int kMaxSolidNodes = 27;

// Isotropic elasticity matrix D_MAT(6,6). A Poisson's ratio outside -1 < nu < 0.5
// (or not a number) prints the range message and ends the run with status 1.
void formElasticityMatrix(double E, double nu, double* D_MAT);

// In-place inverse of A(N,N) by Gauss-Jordan elimination with full pivoting.
// L = 1 on success; L = 0 when a pivot magnitude D satisfies D + 1.0 == 1.0,
// after printing " ERR**NOT INV"; A, IS, JS are then left as the failing step
// found them. IS(N), JS(N) record the pivot row and column of each step.
void invertMatrixGaussJordan(double* A, int N, int& L, int* IS, int* JS);

// 3x3 inverse with the absolute determinant (MAPJ_INV = adjugate / |det|).
// Zero determinant: two warning lines, stat = 0, MAPJ_INV set to zero.
void matInv3D(const double* MAPJ, double* MAPJ_INV, double& detJ, int& stat);
// Signed determinant, no test and no message; a zero determinant gives a zero
// inverse. stat is always 1.
void matInv3DSigned(const double* MAPJ, double* MAPJ_INV, double& detJ, int& stat);

// Jacobian, determinant, inverse and physical derivatives DSH = DSHXI * MAPJ_INV^T.
// mapShape3D adds "Problem: detF.lt.zero in mapShape3D" after matInv3D's lines.
void mapShape3D(int NNODE, const double* DSHXI, const double* COORDS, double* DSH, double& detJ, double* MAPJ,
                double* MAPJ_INV, int& stat);
void mapShape3DSigned(int NNODE, const double* DSHXI, const double* COORDS, double* DSH, double& detJ,
                      double* MAPJ, double* MAPJ_INV, int& stat);

// Strain-displacement matrix B_MATRIX(6, MCRD*NNODE) at one point, through the
// matching mapping. NINT is not read; MCRD must be at least 3 (column 3 of
// DSHXI is read) and three columns per node are filled.
void buildBMatrix(int NINT, int NNODE, int MCRD, const double* DSHXI, const double* COORDS, double& detJ,
                  double* B_MATRIX);
void buildBMatrixSigned(int NINT, int NNODE, int MCRD, const double* DSHXI, const double* COORDS, double& detJ,
                        double* B_MATRIX);

// Trilinear shape functions SH(8) and natural derivatives DSHXI(8,3) of the
// 8-node hexahedron at XI(3). The first argument is not read.
// Corner order: 1(-1,-1,-1) 2(1,-1,-1) 3(1,1,-1) 4(-1,1,-1) 5(-1,-1,1) 6(1,-1,1)
// 7(1,1,1) 8(-1,1,1).
void evalHex8Shape(int unused, const double* XI, double* SH, double* DSHXI);

// 2x2x2 Gauss rule XI(8,3), W(8): xi runs fastest, so point 3 is (-g, +g, -g)
// (not the corner order); g = 0.5773502691896257, weights 1.0.
void setHex8GaussPoints(double* XI, double* W);
inline constexpr double kHex8GaussCoord = 0.5773502691896257;

// Replaces the Gauss-point values STRESS_MAT(1..8) of one stress component, given
// in CORNER order (value j at the Gauss point nearest corner j), by the trilinear
// extrapolation to the eight corners. NGP below 8 is an index error; entries
// beyond the eighth are left untouched.
void extrapolateHex8Corners(int NGP, double* STRESS_MAT);
// OUT(6, NCOL) = D(6, 6) x A(6, NCOL); every entry summed over k = 1..6 in
// ascending order from zero.
void multiplyElasticity(const double* D, const double* A, int NCOL, double* OUT);

// Element displacements node by node (DISP_MAT(3(n-1)+c)) from COEF's
// component-major order (all x, then all y, then all z) of NNODE nodes.
void gatherNodeDisplacements(int NNODE, const double* ELEDISP, double* DISP_MAT);

// Replaces the first eight columns of ELESTRESS_MAT(6, *), the stresses at the
// Gauss points in corner order, by the extrapolated corner stresses, component
// by component.
void extrapolateHex8StressColumns(int NGP, double* ELESTRESS_MAT);

// Natural coordinates of the eight corners, in corner order.
inline constexpr double kHex8Corner[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                             {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
