#pragma once
// Wedge (triangular prism) solid elements: the 6-node linear wedge (type code
// 4, "ELEMW6") and the 15-node quadratic wedge (type code 3, "ELEM15").
//
// Reference element: xi and eta are the first two area coordinates of the
// triangle (L1 = xi, L2 = eta, L3 = 1 - xi - eta), zeta runs from -1 at the
// bottom triangle (nodes 1-3) to +1 at the top triangle (nodes 4-6); node n + 3
// lies above node n. The 15-node wedge adds the mid-edge nodes 7, 8, 9 on the
// bottom edges 1-2, 2-3, 3-1, nodes 10, 11, 12 on the top edges 4-5, 5-6, 6-4
// and nodes 13, 14, 15 on the vertical edges 1-4, 2-5, 3-6.
//
// Matrices are column-major: COORDS(3, NNODE), DSHXI(NNODE, 3), XI_INT(NINT, 3),
// K_MAT(3 NNODE, 3 NNODE), ELEDISP(NNODE, 3) component-major, ELOAD(6 NNODE).
#include "elements/element_interface.h"

// The element routines of the 15-node (type code 3) and 6-node (type code 4) wedge.
void formWedge15Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);
void recoverWedge15Stress(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                          ElementWorkspace& workspace);
void formWedge6Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);
void recoverWedge6Stress(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                         ElementWorkspace& workspace);

// Natural coordinates of the nodes.
inline constexpr double kWedge6Node[6][3] = {{1, 0, -1}, {0, 1, -1}, {0, 0, -1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}};
inline constexpr double kWedge15Node[15][3] = {
    {1, 0, -1},  {0, 1, -1},   {0, 0, -1},  {1, 0, 1},   {0, 1, 1},   {0, 0, 1},   {0.5, 0.5, -1}, {0, 0.5, -1},
    {0.5, 0, -1}, {0.5, 0.5, 1}, {0, 0.5, 1}, {0.5, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}};

// The two corners of each mid-edge node 7..15 of the 15-node wedge.
inline constexpr int kWedge15EdgeCorners[9][2] = {{1, 2}, {2, 3}, {3, 1}, {4, 5}, {5, 6}, {6, 4}, {1, 4}, {2, 5}, {3, 6}};

// Six-point rule of the 6-node wedge: the three interior points of the triangle
// (a, b), (b, a), (b, b) on the levels zeta = -g then +g, every weight w. a, b and
// w are 2/3, 1/6 and 1/3 rounded to single precision and widened; g is the
// double nearest 1/sqrt(3). The weights sum to twice the reference volume (up to
// their rounding): the element matrix is halved at the end.
inline constexpr double kWedge6PointA = 0.666666686534881591796875;
inline constexpr double kWedge6PointB = 0.16666667163372039794921875;
inline constexpr double kWedge6Weight = 0.3333333432674407958984375;
inline constexpr double kWedge6Level = 0.5773502691896257;

// Nine-point rule of the 15-node wedge: the triangle points (2/3, 1/6),
// (1/6, 2/3), (1/6, 1/6) (double values) on the levels zeta = -g, 0, +g; g and
// the two weights are single-precision values widened to double.
inline constexpr double kWedge15Level = 0.7745966911315918;
inline constexpr double kWedge15OuterWeight = 0.18518519401550293;
inline constexpr double kWedge15MiddleWeight = 0.29629629850387573;

// Shape functions SH(6) and natural derivatives DSHXI(6,3) of the 6-node wedge
// at XI_INT(3). NINT is not read; NNODE and MCRD must be at least 6 and 3.
void evalWedge6Shape(int NNODE, int MCRD, int NINT, const double* XI_INT, double* SH, double* DSHXI);
// The six-point rule XI_INT(6,3), W(6).
void setWedge6GaussPoints(double* XI_INT, double* W);
// XI(N, MCRD) zeroed, then rows 1-6 the stress points: the six rule points.
void setWedge6StressPoints(int N, int MCRD, double* XI);
// MP_MAT(6,6): the inverse of the six shape functions at the six stress points
// (row i holds the functions at point i before the inversion).
void formWedge6ExtrapolationMatrix(int NNODE, int MCRD, int NINT, double* MP_MAT);
// K_MAT(18,18) = 0.5 sum |detJ| w B^T D B over the six points, summed in the
// workspace. Accepts NNODE = 6, MCRD = 3, NINT = 6 only.
void formWedge6Stiffness(double E, double nu, int NNODE, int MCRD, int NINT, const double* COORDS, double* K_MAT,
                         ElementWorkspace& workspace);
// Nodal stresses ELOAD(36) from ELEDISP(6,3). Accepts NNODE = 6, MCRD = 3, NINT = 6 only.
void computeWedge6Stress(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS,
                         const double* ELEDISP, double* ELOAD);

// Shape functions SH(15) and natural derivatives DSHXI(15,3) of the 15-node
// wedge at XI(3). NINT is not read; NNODE and MCRD must be at least 15 and 3.
void evalWedge15Shape(int NNODE, int MCRD, int NINT, const double* XI, double* SH, double* DSHXI);
// The nine-point rule XI_INT(9,3), W(9).
void setWedge15GaussPoints(double* XI_INT, double* W);
// XI_P(NNODE, MCRD) zeroed, then rows 1-6 the rule points 1-3 and 7-9 (nearest
// the corners), rows 7-15 the natural coordinates of nodes 7-15.
void setWedge15StressPoints(int NNODE, int MCRD, double* XI_P);
// MP_MAT(6,6): the inverse of the 6-node wedge functions at stress points 1-6.
void formWedge15ExtrapolationMatrix(int NNODE, int MCRD, int NINT, double* MP_MAT);
// K_MAT(45,45) = 0.5 sum |detJ| W B^T D B over the nine points, summed in the
// workspace. Accepts NNODE = 15, MCRD = 3, NINT = 9 only.
void formWedge15Stiffness(double E, double nu, int NNODE, int MCRD, int NINT, const double* COORDS,
                          double* K_MAT, ElementWorkspace& workspace);
// Nodal stresses ELOAD(90) from ELEDISP(15,3). Accepts NNODE = 15, MCRD = 3, NINT = 9 only.
void computeWedge15Stress(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS,
                          const double* ELEDISP, double* ELOAD);
