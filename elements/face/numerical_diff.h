#pragma once
// Central-difference derivatives of shape and coordinate functions given as
// callbacks, and the carrying of shape derivatives from reference to element
// coordinates.
//
// A callback FN(P, n) returns function number n at the point P; only the first
// ND components of P are set. Derivatives come from a stencil of at most 27
// points around X (offsets -1, 0, +1 steps along each of ND coordinates,
// coordinate 1 running fastest, centre = point 14). IFLAG = 1 asks for values
// and first derivatives (2 ND + 1 calls of FN per function); any other IFLAG
// adds the second derivatives in packed upper-triangle order (11, 12, .., 1n,
// 22, .., nn), evaluating all 3^ND points.
//
// The steps are single-precision constants widened to double: the results of
// the element families depend on their last bits.
//
// Arrays are column-major, index 1 of the design at [0]:
//   SHAP(NF, *)   row n: value, first derivatives, packed second derivatives
//   CC(NCOMP)     values of the components at X
//   DC(NCOMP, *)  DC(i, d): derivative of component i along d, then the packed
//                 second derivatives of component i
//   SHPR(NP, NCOLR), SHPC(NP, NCOLC): shape tables (value column first, except
//                 in the NoValue variant)
//   CR(NREF, NCRD): CR(k, j) = d(reference k) / d(element coordinate j)
// An index outside one of these tables (ND outside 1..3, NCOLR or NCOLC too
// small) ends the run with the index diagnostic; NF, NCOMP or NP below 1 does
// nothing at all.

using PointFunction = double (*)(const double* P, int n);

// Fine step (shape functions) and coarse step (coordinate maps), with their
// doubles, exactly twice the step.
inline constexpr double kFineStep = 0.0010000000474974513;
inline constexpr double kFineStep2 = 0.0020000000949949026;
inline constexpr double kCoarseStep = 0.019999999552965164;
inline constexpr double kCoarseStep2 = 0.03999999910593033;
static_assert(kFineStep == double(0.001f) && kFineStep2 == 2.0 * kFineStep);
static_assert(kCoarseStep == double(0.02f) && kCoarseStep2 == 2.0 * kCoarseStep);

// Row n of SHAP for n = 1..NF (fine step).
void diffShapeFunctions(PointFunction FN, const double* X, double* SHAP, int ND, int NF, int IFLAG);
// CC(i) and DC(i, :) for i = 1..NCOMP (coarse step).
void diffCoordinateMap(PointFunction FN, const double* X, double* CC, double* DC, int ND, int NCOMP, int IFLAG);
// The outputs of diffCoordinateMap with the fine step.
void diffShapeFunctionsSplit(PointFunction FN, const double* X, double* CC, double* DC, int ND, int NCOMP, int IFLAG);
// One function, number IFN: DFDX(1..NVAL) with the fine step.
void diffScalarFunction(PointFunction FN, const double* X, int ND, double* DFDX, int IFLAG, int IFN, int& NVAL);
// As diffScalarFunction with the coarse step; the stencil values stay in the
// caller's FX(27) (entries of points not evaluated keep their contents).
void diffScalarFunctionCoarse(PointFunction FN, const double* X, int ND, double* DFDX, double* FX, int IFLAG, int IFN,
                              int& NVAL);

// SHPC(i, :) from SHPR(i, :) and CR for every row i = 1..NP: the value is
// copied, first derivatives by the chain rule, second derivatives (IFLAG != 1)
// without the map's own second derivatives.
void transformShapeDerivatives(int NREF, int NCRD, int NP, const double* SHPR, double* SHPC, const double* CR,
                               int IFLAG, int NCOLC, int NCOLR);
// The same for tables that start with the first derivatives.
void transformShapeDerivativesNoValue(int NREF, int NCRD, int NP, const double* SHPR, double* SHPC, const double* CR,
                                      int IFLAG, int NCOLC, int NCOLR);
