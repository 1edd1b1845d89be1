#pragma once
// The two wedges as shape traits of the isoparametric kernels (see
// elements/solid/isoparametric.h).
#include "elements/solid/isoparametric.h"
#include "elements/wedge/wedge.h"

namespace wedge_detail {

// A 6 x 6 extrapolation matrix, built and inverted once: it depends on no
// element data.
struct ExtrapolationMatrix {
  double MP_MAT[36];
};

struct Wedge6Traits {
  static constexpr int kTypeCode = 4;
  static constexpr const double (*kNodeXi)[3] = kWedge6Node;
  static constexpr int kNodes = 6, kPoints = 6, kStressPoints = 6;
  static constexpr bool kHalfWeights = true;
  static void shape(const double* XI, double* SH, double* DSHXI) { evalWedge6Shape(6, 3, kPoints, XI, SH, DSHXI); }
  static void rule(double* XI_INT, double* W) { setWedge6GaussPoints(XI_INT, W); }
  static void stressPoints(double* XI) { setWedge6StressPoints(kNodes, 3, XI); }
  static void extrapolate(double* ELESTRESS_MAT) {
    static const ExtrapolationMatrix mp = [] {
      ExtrapolationMatrix m;
      formWedge6ExtrapolationMatrix(kNodes, 3, kPoints, m.MP_MAT);
      return m;
    }();
    solid_detail::extrapolateWithMatrix<6>(mp.MP_MAT, ELESTRESS_MAT);
  }
};

struct Wedge15Traits {
  static constexpr int kTypeCode = 3;
  static constexpr const double (*kNodeXi)[3] = kWedge15Node;
  static constexpr int kNodes = 15, kPoints = 9, kStressPoints = 6;
  static constexpr bool kHalfWeights = true;
  static void shape(const double* XI, double* SH, double* DSHXI) { evalWedge15Shape(15, 3, kPoints, XI, SH, DSHXI); }
  static void rule(double* XI_INT, double* W) { setWedge15GaussPoints(XI_INT, W); }
  static void stressPoints(double* XI) { setWedge15StressPoints(kNodes, 3, XI); }
  static void extrapolate(double* ELESTRESS_MAT) {
    static const ExtrapolationMatrix mp = [] {
      ExtrapolationMatrix m;
      formWedge15ExtrapolationMatrix(kNodes, 3, kPoints, m.MP_MAT);
      return m;
    }();
    solid_detail::extrapolateWithMatrix<6>(mp.MP_MAT, ELESTRESS_MAT);
  }
  // The linear wedge's functions of the corners.
  static void cornerShape(const double* XI, double* N) {
    double DN[18];
    evalWedge6Shape(6, 3, kPoints, XI, N, DN);
  }
};

}  // namespace wedge_detail
