#pragma once
// 20-node serendipity hexahedron (type code 1, "ELEM20"): stiffness by the
// 2x2x2 Gauss rule and stress recovery at the same points, extrapolated to the
// corners and averaged onto the mid-edge nodes.
//
// Node order: corners 1-8 as the 8-node hexahedron; mid-edge nodes 9-12 on the
// bottom edges 1-2, 2-3, 3-4, 4-1, 13-16 on the top edges 5-6, 6-7, 7-8, 8-5,
// and 17-20 on the vertical edges 1-5, 2-6, 3-7, 4-8.
#include "elements/element_interface.h"

// The element routines (type code 1).
void formHex20Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace);
void recoverHex20Stress(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                        ElementWorkspace& workspace);

// Natural coordinates of the 20 nodes.
inline constexpr double kHex20Node[20][3] = {
    {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
    {-1, 1, 1},   {0, -1, -1}, {1, 0, -1}, {0, 1, -1},  {-1, 0, -1}, {0, -1, 1}, {1, 0, 1},
    {0, 1, 1},    {-1, 0, 1},  {-1, -1, 0}, {1, -1, 0}, {1, 1, 0},   {-1, 1, 0}};

// Shape functions SH(20) and natural derivatives DSHXI(20,3) at XI(3); the first
// argument is not read.
void evalHex20Shape(int unused, const double* XI, double* SH, double* DSHXI);

// K_MAT(60,60) = sum over the eight Gauss points of |detJ| B^T D B (both
// triangles accumulated), summed in the workspace. Accepts NNODE = 20, MCRD = 3,
// NINT = 8 only.
void formHex20Stiffness(double E, double nu, int NNODE, int MCRD, int NINT, const double* COORDS, double* K_MAT,
                        ElementWorkspace& workspace);

// Nodal stresses ELOAD(6*20) of one element from its displacements
// ELEDISP(20,3) (component-major). Accepts NNODE = 20, MCRD = 3, NINT = 8 only.
void computeHex20Stress(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS,
                        const double* ELEDISP, double* ELOAD);

// Stress points XI(NNODE,MCRD): rows 1-8 the Gauss points in corner order,
// rows 9-20 the mid-edge node positions.
void setHex20StressPoints(int NNODE, int MCRD, double* XI);
