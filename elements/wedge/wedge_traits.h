#pragma once
// The two wedges as shape traits of the isoparametric kernels (see
// elements/solid/isoparametric.h).
#include "elements/solid/isoparametric.h"
#include "elements/wedge/wedge.h"

namespace wedge_detail {

// MP_MAT(6,6): the inverse of the six 6-node wedge functions at the six points
// of rows 1-6 of XI_P(ld, 3) (row i holds the functions at point i before the
// inversion), so that MP_MAT times six point values gives the six corner values.
void formLinearWedgeExtrapolation(const double* XI_P, int ld, int NINT, double* MP_MAT);

// Replaces the six point columns of ELESTRESS_MAT(6, *) by the corner values.
// The matrix is the same for every element: FORM builds it once.
template <void (*FORM)(int, int, int, double*), int NNODE, int NINT>
void extrapolateToCorners(double* ELESTRESS_MAT) {
  struct Matrix {
    double MP_MAT[36];
  };
  static const Matrix mp = [] {
    Matrix m;
    FORM(NNODE, 3, NINT, m.MP_MAT);
    return m;
  }();
  solid_detail::extrapolateWithMatrix<6>(mp.MP_MAT, ELESTRESS_MAT);
}

// What both wedges share: six recovery points, the final halving.
struct WedgeRecoveryPoints {
  static constexpr int kStressPoints = 6;
  static constexpr bool kHalfWeights = true;
};

struct Wedge6Traits : WedgeRecoveryPoints {
  static constexpr int kTypeCode = 4;
  static constexpr const double (*kNodeXi)[3] = kWedge6Node;
  static constexpr int kNodes = 6, kPoints = 6;
  static void shape(const double* XI, double* SH, double* DSHXI) { evalWedge6Shape(6, 3, kPoints, XI, SH, DSHXI); }
  static void rule(double* XI_INT, double* W) { setWedge6GaussPoints(XI_INT, W); }
  static void stressPoints(double* XI) { setWedge6StressPoints(kNodes, 3, XI); }
  static void extrapolate(double* ELESTRESS_MAT) {
    extrapolateToCorners<formWedge6ExtrapolationMatrix, kNodes, kPoints>(ELESTRESS_MAT);
  }
};

struct Wedge15Traits : WedgeRecoveryPoints {
  static constexpr int kTypeCode = 3;
  static constexpr const double (*kNodeXi)[3] = kWedge15Node;
  static constexpr int kNodes = 15, kPoints = 9;
  static void shape(const double* XI, double* SH, double* DSHXI) { evalWedge15Shape(15, 3, kPoints, XI, SH, DSHXI); }
  static void rule(double* XI_INT, double* W) { setWedge15GaussPoints(XI_INT, W); }
  static void stressPoints(double* XI) { setWedge15StressPoints(kNodes, 3, XI); }
  static void extrapolate(double* ELESTRESS_MAT) {
    extrapolateToCorners<formWedge15ExtrapolationMatrix, kNodes, kPoints>(ELESTRESS_MAT);
  }
  // The linear wedge's functions of the corners.
  static void cornerShape(const double* XI, double* N) {
    double DN[18];
    evalWedge6Shape(6, 3, kPoints, XI, N, DN);
  }
};

}  // namespace wedge_detail
