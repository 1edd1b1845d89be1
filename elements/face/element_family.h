#pragma once
// The skeleton shared by the six element families of the face-pressure and
// spring elements: the family data block, the type constants stored by a
// family's init, the coordinate transform at an integration point with its
// Gauss-Jordan inversion, and the kernel steps common to every family.
//
// A family's block outlives its calls: the call for element number 1 stores
// the type constants, the calls for numbers below 2 (the same call) tabulate
// the shape functions, and every later element of the group reuses both. This
// relies on the element-group loop passing a group's elements in order from 1,
// with no element of another type in between. The blocks are the only state of these
// families that lives past a call; the routines are therefore not reentrant.
#include <cstdint>
#include <string>

#include "elements/element_interface.h"
#include "elements/face/numerical_diff.h"
#include "elements/face/numerical_diff_core.h"

// One family's data block. Tables are column-major with index 1 at [0]:
//   XNODE(NODES, CDIM)  node coordinates of the current element, node first
//   REFC(RDIM, POINTS)  reference coordinates of the integration points
//   KVORD(NDOF, 3)      element dof of shape function j, component c
//   RC(CDIM, RDIM)      Jacobian at the current point, CR(RDIM, CDIM) its inverse
//   RU, RV, RW(NODES, (RDIM + 1) POINTS)  shape tables per component: point g
//                       owns columns (RDIM + 1)(g - 1) + 1 .. + RDIM (value,
//                       reference derivatives)
//   CU, CV, CW(NODES, CDIM + 1)  at the current point: value, element-coordinate
//                       derivatives
// Every family has CDIM = RDIM = DIM.
template <int NODES_, int POINTS_, int DIM_>
struct FamilyBlock {
  static constexpr int kNodes = NODES_, kPoints = POINTS_, kDim = DIM_, kDofs = 3 * NODES_;
  static constexpr int kColumns = DIM_ + 1;
  double XNODE[NODES_ * DIM_];
  double REFC[DIM_ * POINTS_];
  double GAUS[POINTS_];
  int32_t NODES, POINTS, COMPS, RDIM, CDIM, NDOF;
  int32_t COMPNODES[3], COMPORDER[3];
  int32_t KVORD[kDofs * 3];
  double RC[DIM_ * DIM_], CR[DIM_ * DIM_];
  double RU[NODES_ * kColumns * POINTS_], RV[NODES_ * kColumns * POINTS_], RW[NODES_ * kColumns * POINTS_];
  double CU[NODES_ * kColumns], CV[NODES_ * kColumns], CW[NODES_ * kColumns];
};

using FaceQ8Block = FamilyBlock<8, 9, 2>;
using FaceQ4Block = FamilyBlock<4, 4, 2>;
using FaceT6Block = FamilyBlock<6, 6, 2>;
using FaceT3Block = FamilyBlock<3, 3, 2>;
using SpringBlock = FamilyBlock<1, 1, 3>;

// Read access to the blocks (for tests and checks; the families own them).
const FaceQ8Block& faceQ8Family();
const FaceQ4Block& faceQ4Family();
const FaceT6Block& faceT6Family();
const FaceT3Block& faceT3Family();
const SpringBlock& hoopSpringFamily();
const SpringBlock& dirSpringFamily();

// The constants a family's init stores: the integration points and weights and
// the element node (1-based) that carries each shape function.
template <int NODES_, int POINTS_, int DIM_>
struct FamilyConstants {
  double REFC[DIM_ * POINTS_];
  double GAUS[POINTS_];
  int nodeOf[NODES_];
};

template <int NODES_, int POINTS_, int DIM_>
void initFamily(FamilyBlock<NODES_, POINTS_, DIM_>& b, const FamilyConstants<NODES_, POINTS_, DIM_>& c) {
  b.NODES = NODES_;
  b.POINTS = POINTS_;
  b.COMPS = 3;
  b.RDIM = DIM_;
  b.CDIM = DIM_;
  b.NDOF = 3 * NODES_;
  for (int k = 0; k < 3; ++k) {
    b.COMPNODES[k] = NODES_;
    b.COMPORDER[k] = 1;
  }
  for (int k = 0; k < DIM_ * POINTS_; ++k) b.REFC[k] = c.REFC[k];
  for (int g = 0; g < POINTS_; ++g) b.GAUS[g] = c.GAUS[g];
  for (int j = 0; j < NODES_; ++j)
    for (int comp = 1; comp <= 3; ++comp) b.KVORD[j + 3 * NODES_ * (comp - 1)] = 3 * (c.nodeOf[j] - 1) + comp;
}

// Who the transform works for, so that a singular map names the element.
struct ElementContext {
  const char* keyword;
  int element;
};

// Inverts RC(n, n) (leading dimension ldRC) into CR(n, n) (leading dimension
// ldCR) by Gauss-Jordan elimination with row pivoting on [RC | I]; DET = |det|.
// Returns 0, or the first column without a non-zero pivot candidate (CR and
// DET are then not set).
int invertJacobian(int n, const double* RC, int ldRC, double* CR, int ldCR, double& DET);

// Ends the run for a singular map: the index diagnostic for the work matrix A
// (first index 0, exit status 408), naming the element when it is known.
[[noreturn]] void singularMap(const ElementContext* who, int point);

// A model the element cannot be formed for: one line on standard error,
// "solid3d: " and the text, then exit status 1.
[[noreturn]] void stopElementInput(const std::string& text);

// The map of a family: XNODE from XL(CDIM, NODES), then the mapped point PT and
// the Jacobian RC by central differences of the coordinate callback.
template <PointFunction COORD, class Block>
inline void mapFamily(Block& b, const double* X0, double* PT, const double* XL, double* RC) {
  constexpr int nodes = Block::kNodes, dim = Block::kDim;
  for (int j = 0; j < nodes; ++j)
    for (int m = 0; m < dim; ++m) b.XNODE[j + nodes * m] = XL[m + dim * j];
  face_detail::coordinateMapCoarse(COORD, X0, PT, RC, dim, dim);
}

// The transform of a family at one point: the map, then CR = RC^-1 and
// DET = |det RC|.
template <PointFunction COORD, class Block>
inline void transformFamily(Block& b, int RDIM, int CDIM, const double* X0, double* PT, const double* XL, double* RC,
                            double* CR, double& DET, const ElementContext* who, int point) {
  mapFamily<COORD>(b, X0, PT, XL, RC);
  if (invertJacobian(RDIM, RC, CDIM, CR, RDIM, DET) != 0) singularMap(who, point);
}

// What a family's kernel needs besides its block: its input keyword (for the
// diagnostics), the init that stores its type constants and the tabulation of
// each component's shape table at a reference point.
struct FamilyRoutines {
  const char* keyword;
  void (*init)();
  void (*tabulateU)(const double* X0, double* SHAP);
  void (*tabulateV)(const double* X0, double* SHAP);
  void (*tabulateW)(const double* X0, double* SHAP);
};

// Steps 2 to 4 of every kernel: init for element number 1, the matrix and the
// load zeroed, then at each integration point the transform of the element's
// coordinates, the tabulation (element numbers below 2), the shape derivatives
// CU, CV, CW and the family step step(g, DET).
template <PointFunction COORD, class Block, class Step>
inline void runFamilyKernel(Block& b, const FamilyRoutines& family, const ElementInput& element,
                            const StiffnessOutput& out, Step&& step) {
  const int number = element.number;
  if (number == 1) family.init();
  const int64_t ndof = b.NDOF;
  for (int64_t i = 0; i < ndof; ++i) {
    out.load[i] = 0.0;
    for (int64_t j = 0; j < ndof; ++j) out.matrix[i + ndof * j] = 0.0;
  }
  const ElementContext who{family.keyword, number};
  const double* XL = element.coordinates;
  const int rdim = b.RDIM, cols = b.RDIM + 1;
  for (int g = 1; g <= b.POINTS; ++g) {
    double PT[Block::kDim], DET;
    const double* X0 = b.REFC + rdim * (g - 1);
    transformFamily<COORD>(b, b.RDIM, b.CDIM, X0, PT, XL, b.RC, b.CR, DET, &who, g);
    const int64_t c0 = int64_t(cols) * (g - 1) + 1;
    const int64_t offset = int64_t(b.NODES) * (c0 - 1);
    if (number < 2) {
      family.tabulateU(X0, b.RU + offset);
      family.tabulateV(X0, b.RV + offset);
      family.tabulateW(X0, b.RW + offset);
    }
    transformShapeDerivatives(b.RDIM, b.CDIM, b.NODES, b.RU + offset, b.CU, b.CR, 1, cols, cols);
    transformShapeDerivatives(b.RDIM, b.CDIM, b.NODES, b.RV + offset, b.CV, b.CR, 1, cols, cols);
    transformShapeDerivatives(b.RDIM, b.CDIM, b.NODES, b.RW + offset, b.CW, b.CR, 1, cols, cols);
    step(g, DET);
  }
}
