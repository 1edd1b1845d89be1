#pragma once
// The two hexahedra as shape traits of the isoparametric kernels (see
// elements/solid/isoparametric.h).
#include "elements/solid/eas_hex8.h"
#include "elements/solid/hex20.h"
#include "elements/solid/isoparametric.h"
#include "elements/solid/solid_helpers.h"

namespace solid_detail {

// What both hexahedra share: the 2x2x2 rule, recovery at the same points in
// corner order, trilinear extrapolation.
struct HexGaussPoints {
  static constexpr int kPoints = 8, kStressPoints = 8;
  static constexpr bool kHalfWeights = false;
  static void rule(double* XI_INT, double* W) { setHex8GaussPoints(XI_INT, W); }
  static void extrapolate(double* ELESTRESS_MAT) { extrapolateHex8StressColumns(kPoints, ELESTRESS_MAT); }
};

struct Hex20Traits : HexGaussPoints {
  static constexpr int kTypeCode = 1;
  static constexpr int kNodes = 20;
  static constexpr const double (*kNodeXi)[3] = kHex20Node;
  static void shape(const double* XI, double* SH, double* DSHXI) { evalHex20Shape(kPoints, XI, SH, DSHXI); }
  static void stressPoints(double* XI) { setHex20StressPoints(kNodes, 3, XI); }
  // The trilinear functions of the corners.
  static void cornerShape(const double* XI, double* N) {
    double DN[24];
    evalHex8Shape(kPoints, XI, N, DN);
  }
};

// The trilinear brick of the enhanced 8-node hexahedron (the enhancement itself
// is the kernels' second argument).
struct Hex8Traits : HexGaussPoints {
  static constexpr int kTypeCode = 2;
  static constexpr int kNodes = 8;
  static constexpr const double (*kNodeXi)[3] = kHex8Corner;
  // Where the enhancement maps the element besides the rule's points.
  static constexpr const double* kCentreXi = kEasHex8Centre;
  static void shape(const double* XI, double* SH, double* DSHXI) { evalHex8Shape(kPoints, XI, SH, DSHXI); }
  static void stressPoints(double* XI) { setHex8StressPoints(kNodes, 3, XI); }
};

}  // namespace solid_detail
