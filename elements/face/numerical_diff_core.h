#pragma once
// The stencil difference behind every operation of numerical_diff.h, as an
// inline template so that a family's own callback can be inlined into its hot
// coordinate map. Callers check ND (1..3) first.
#include "elements/face/numerical_diff.h"

namespace face_detail {

// Stride of coordinate d (1-based) in the 27-point stencil.
inline constexpr int kStride[4] = {0, 1, 3, 9};

// Evaluates FN(., index) at the stencil points the request needs, in
// increasing point number, into FX(27), and forms DFDX; returns NVAL.
template <class Fn>
inline int stencilDifference(Fn&& FN, const double* X, int ND, int IFLAG, int index, double h, double h2, double* FX,
                             double* DFDX) {
  double P[3] = {0.0, 0.0, 0.0};
  if (IFLAG == 1) {
    // The centre and its axis neighbours, in point order: -h along ND .. 1,
    // the centre, +h along 1 .. ND.
    for (int d = ND; d >= 1; --d) {
      for (int c = 0; c < ND; ++c) P[c] = (c == d - 1 ? -1.0 : 0.0) * h + X[c];
      FX[13 - kStride[d]] = FN(P, index);
    }
    for (int c = 0; c < ND; ++c) P[c] = 0.0 * h + X[c];
    FX[13] = FN(P, index);
    for (int d = 1; d <= ND; ++d) {
      for (int c = 0; c < ND; ++c) P[c] = (c == d - 1 ? 1.0 : 0.0) * h + X[c];
      FX[13 + kStride[d]] = FN(P, index);
    }
  } else {
    for (int p = 0; p < 27; ++p) {
      const int o[3] = {p % 3 - 1, (p / 3) % 3 - 1, p / 9 - 1};
      if ((ND < 2 && o[1] != 0) || (ND < 3 && o[2] != 0)) continue;
      for (int c = 0; c < ND; ++c) P[c] = double(o[c]) * h + X[c];
      FX[p] = FN(P, index);
    }
  }
  DFDX[0] = FX[13];
  for (int d = 1; d <= ND; ++d) DFDX[d] = (FX[13 + kStride[d]] - FX[13 - kStride[d]]) / h2;
  int NVAL = ND + 1;
  if (IFLAG == 1) return NVAL;
  for (int a = 1; a <= ND; ++a)
    for (int b = a; b <= ND; ++b) {
      const int sa = kStride[a], sb = kStride[b];
      double v;
      if (a == b)
        v = ((FX[13 + sa] - 2.0 * FX[13]) + FX[13 - sa]) / h / h;
      else
        v = (((FX[13 + sa + sb] - FX[13 + sa - sb]) + FX[13 - sa - sb]) - FX[13 - sa + sb]) / h2 / h2;
      DFDX[NVAL++] = v;
    }
  return NVAL;
}

// diffCoordinateMap with the coarse step for a callback known at compile time.
template <class Fn>
inline void coordinateMapCoarse(Fn&& FN, const double* X, double* CC, double* DC, int ND, int NCOMP) {
  double FX[27], DFDX[10];
  for (int i = 1; i <= NCOMP; ++i) {
    stencilDifference(FN, X, ND, 1, i, kCoarseStep, kCoarseStep2, FX, DFDX);
    CC[i - 1] = DFDX[0];
    for (int k = 1; k <= ND; ++k) DC[(i - 1) + NCOMP * (k - 1)] = DFDX[k];
  }
}

}  // namespace face_detail
