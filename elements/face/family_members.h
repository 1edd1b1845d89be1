#pragma once
// Defines the members that every family has under its own names: the shape
// callbacks for the components u, v, w (all three the same function), the
// coordinate callback, the tabulation of each component's shape table, the
// map and the coordinate transform. Used once per family in its source file.
//   F        family name part (Q8, HoopSpring, ...)
//   BLOCK    the family's data block
//   SHAPE    double(const double* P, int n): shape function n at P
//   COORD    double(const double* XNODE, const double* P, int n): coordinate n
#include "elements/face/element_family.h"

#define DEFINE_FAMILY_MEMBERS(F, BLOCK, SHAPE, COORD)                                                             \
  double shape##F##U(const double* P, int n) { return SHAPE(P, n); }                                              \
  double shape##F##V(const double* P, int n) { return SHAPE(P, n); }                                              \
  double shape##F##W(const double* P, int n) { return SHAPE(P, n); }                                              \
  double coordinate##F(const double* P, int n) { return COORD(BLOCK.XNODE, P, n); }                               \
  void tabulateShape##F##U(const double* X0, double* SHAP) {                                                      \
    diffShapeFunctions(shape##F##U, X0, SHAP, decltype(BLOCK)::kDim, decltype(BLOCK)::kNodes, 1);                 \
  }                                                                                                               \
  void tabulateShape##F##V(const double* X0, double* SHAP) {                                                      \
    diffShapeFunctions(shape##F##V, X0, SHAP, decltype(BLOCK)::kDim, decltype(BLOCK)::kNodes, 1);                 \
  }                                                                                                               \
  void tabulateShape##F##W(const double* X0, double* SHAP) {                                                      \
    diffShapeFunctions(shape##F##W, X0, SHAP, decltype(BLOCK)::kDim, decltype(BLOCK)::kNodes, 1);                 \
  }                                                                                                               \
  void mapCoordinates##F(const double* X0, double* PT, const double* XL, double* RC) {                            \
    mapFamily<coordinate##F>(BLOCK, X0, PT, XL, RC);                                                              \
  }                                                                                                               \
  void transformCoordinates##F(int /*NODES*/, int RDIM, int CDIM, const double* X0, double* PT, const double* XL, \
                               double* RC, double* CR, double& DET) {                                             \
    transformFamily<coordinate##F>(BLOCK, RDIM, CDIM, X0, PT, XL, RC, CR, DET, nullptr, 0);                       \
  }

// Declarations of the same members.
#define DECLARE_FAMILY_MEMBERS(F)                                                                             \
  double shape##F##U(const double* P, int n);                                                                 \
  double shape##F##V(const double* P, int n);                                                                 \
  double shape##F##W(const double* P, int n);                                                                 \
  double coordinate##F(const double* P, int n);                                                               \
  void tabulateShape##F##U(const double* X0, double* SHAP);                                                   \
  void tabulateShape##F##V(const double* X0, double* SHAP);                                                   \
  void tabulateShape##F##W(const double* X0, double* SHAP);                                                   \
  void mapCoordinates##F(const double* X0, double* PT, const double* XL, double* RC);                         \
  void transformCoordinates##F(int NODES, int RDIM, int CDIM, const double* X0, double* PT, const double* XL, \
                               double* RC, double* CR, double& DET);
