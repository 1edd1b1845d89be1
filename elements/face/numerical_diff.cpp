/*
 * Turns callback functions into values and derivatives by central differences, and carries shape
 * derivatives from reference to element coordinates. Each differentiating entry checks ND, then
 * calls stencilDifference once per function with the fine or the coarse step. It then scatters the
 * result, either as whole rows into SHAP or as the value into CC and the derivatives into DC.
 * transformRows serves both shape-table transforms, which differ only in whether column 1 holds
 * the value.
 */
#include "elements/face/numerical_diff.h"

#include "common/stop.h"
#include "elements/face/numerical_diff_core.h"

using face_detail::stencilDifference;

namespace {

// ND must address the stencil: below 1 there is no X(1) to differentiate
// along, above 3 the first difference along coordinate 4 would lie beyond the
// 27 stencil entries.
void checkDimension(int ND) {
  if (ND < 1) indexDiagnostic("X", 1, 1, true, ND);
  if (ND > 3) indexDiagnostic("FX", 1, 14 + 27, true, 27);
}

// Position of the pair (a, b), a <= b, in packed upper-triangle order of n.
inline int packed(int n, int a, int b) { return b + (a - 1) * (2 * n - a) / 2; }

// For component i the first result, its value, goes to CC(i), and the remaining NVAL - 1 go to row
// i of DC, whose leading dimension is NCOMP.
void differentiateComponents(PointFunction FN, const double* X, double* CC, double* DC, int ND, int NCOMP, int IFLAG,
                             double h, double h2) {
  if (NCOMP < 1) return;
  checkDimension(ND);
  // DFDX holds 10 entries, the most one call gives: with ND = 3 and second derivatives that is 1
  // value, 3 first and 6 packed second derivatives.
  double FX[27], DFDX[10];
  for (int i = 1; i <= NCOMP; ++i) {
    const int NVAL = stencilDifference(FN, X, ND, IFLAG, i, h, h2, FX, DFDX);
    CC[i - 1] = DFDX[0];
    for (int k = 1; k < NVAL; ++k) DC[(i - 1) + int64_t(NCOMP) * (k - 1)] = DFDX[k];
  }
}

void checkColumns(const char* table, int needed, int columns) {
  // A table with fewer columns than the transform uses ends the run with the index diagnostic on
  // its second index.
  if (needed > columns) indexDiagnostic(table, 2, needed, true, columns);
}

}  // namespace

void diffShapeFunctions(PointFunction FN, const double* X, double* SHAP, int ND, int NF, int IFLAG) {
  if (NF < 1) return;
  checkDimension(ND);
  double FX[27], DFDX[10];
  for (int n = 1; n <= NF; ++n) {
    const int NVAL = stencilDifference(FN, X, ND, IFLAG, n, kFineStep, kFineStep2, FX, DFDX);
    // SHAP has NF rows. With ND = 2 and IFLAG = 1 each row gets 3 columns (value and two slopes);
    // any other IFLAG gives 6.
    for (int k = 1; k <= NVAL; ++k) SHAP[(n - 1) + int64_t(NF) * (k - 1)] = DFDX[k - 1];
  }
}

void diffCoordinateMap(PointFunction FN, const double* X, double* CC, double* DC, int ND, int NCOMP, int IFLAG) {
  differentiateComponents(FN, X, CC, DC, ND, NCOMP, IFLAG, kCoarseStep, kCoarseStep2);
}

void diffShapeFunctionsSplit(PointFunction FN, const double* X, double* CC, double* DC, int ND, int NCOMP, int IFLAG) {
  differentiateComponents(FN, X, CC, DC, ND, NCOMP, IFLAG, kFineStep, kFineStep2);
}

void diffScalarFunction(PointFunction FN, const double* X, int ND, double* DFDX, int IFLAG, int IFN, int& NVAL) {
  checkDimension(ND);
  // FX here is scratch and is dropped; the coarse variant below leaves it in the caller's array.
  double FX[27];
  NVAL = stencilDifference(FN, X, ND, IFLAG, IFN, kFineStep, kFineStep2, FX, DFDX);
}

void diffScalarFunctionCoarse(PointFunction FN, const double* X, int ND, double* DFDX, double* FX, int IFLAG, int IFN,
                              int& NVAL) {
  checkDimension(ND);
  NVAL = stencilDifference(FN, X, ND, IFLAG, IFN, kCoarseStep, kCoarseStep2, FX, DFDX);
}

namespace {

// Both transformations: `first` is the column of SHPR/SHPC that holds the
// first derivative along coordinate 1 (2 with a value column, 1 without).
void transformRows(int NREF, int NCRD, int NP, const double* SHPR, double* SHPC, const double* CR, int IFLAG, int NCOLC,
                   int NCOLR, int first) {
  if (NP < 1) return;
  const bool second = IFLAG != 1;
  // Example: NREF = 2, NCRD = 3, second derivatives and a value column need 1 + 2 + 3 = 6 columns
  // of SHPR and 1 + 3 + 6 = 10 of SHPC.
  const int refCols = first - 1 + NREF + (second ? NREF * (NREF + 1) / 2 : 0);
  const int crdCols = first - 1 + NCRD + (second ? NCRD * (NCRD + 1) / 2 : 0);
  checkColumns("SHPR", refCols, NCOLR);
  checkColumns("SHPC", crdCols, NCOLC);
  const int64_t np = NP;
  auto cr = [&](int k, int j) { return CR[(k - 1) + int64_t(NREF) * (j - 1)]; };
  for (int64_t i = 0; i < np; ++i) {
    auto r = [&](int col) { return SHPR[i + np * (col - 1)]; };
    auto c = [&](int col) -> double& { return SHPC[i + np * (col - 1)]; };
    if (first == 2) c(1) = r(1);
    for (int j = 1; j <= NCRD; ++j) {
      double s = 0.0;
      // Chain rule: dN/dx_j is the sum over k of dN/dr_k times CR(k, j).
      for (int k = 1; k <= NREF; ++k) s += r(first - 1 + k) * cr(k, j);
      c(first - 1 + j) = s;
    }
    if (!second) continue;
    for (int j = 1; j <= NCRD; ++j)
      for (int k = j; k <= NCRD; ++k) {
        double s = 0.0;
        for (int l = 1; l <= NREF; ++l)
          for (int m = l; m <= NREF; ++m) {
            const double S = r(first - 1 + NREF + packed(NREF, l, m));
            s += (cr(l, j) * S) * cr(m, k);
            // The packed table stores each mixed pair l < m once, so both the term CR(l, j) S
            // CR(m, k) and its swap CR(l, k) S CR(m, j) are added.
            if (l < m) s += (cr(l, k) * S) * cr(m, j);
          }
        c(first - 1 + NCRD + packed(NCRD, j, k)) = s;
      }
  }
}

}  // namespace

void transformShapeDerivatives(int NREF, int NCRD, int NP, const double* SHPR, double* SHPC, const double* CR,
                               int IFLAG, int NCOLC, int NCOLR) {
  transformRows(NREF, NCRD, NP, SHPR, SHPC, CR, IFLAG, NCOLC, NCOLR, 2);
}

void transformShapeDerivativesNoValue(int NREF, int NCRD, int NP, const double* SHPR, double* SHPC, const double* CR,
                                      int IFLAG, int NCOLC, int NCOLR) {
  transformRows(NREF, NCRD, NP, SHPR, SHPC, CR, IFLAG, NCOLC, NCOLR, 1);
}
