#include "elements/face/face_elements.h"

#include <cmath>

#include "elements/element_types.h"
#include "elements/face/local_frame.h"

namespace {

// The family data blocks of the four face types.
FaceQ8Block g_q8;
FaceQ4Block g_q4;
FaceT6Block g_t6;
FaceT3Block g_t3;

constexpr double a = kGaussQ8, q = kGaussQ4, t = kWeightT3, s = kWeightT6Corner;
constexpr double wc = kWeightQ8Corner, ws = kWeightQ8Side, wd = kWeightQ8Centre;

// 3 x 3 Gauss points, the first coordinate descending and within it the second.
constexpr FamilyConstants<8, 9, 2> kQ8 = {{a, a, a, 0.0, a, -a, 0.0, a, 0.0, 0.0, 0.0, -a, -a, a, -a, 0.0, -a, -a},
                                          {wc, ws, wc, ws, wd, ws, wc, ws, wc},
                                          {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr FamilyConstants<4, 4, 2> kQ4 = {{q, q, q, -q, -q, q, -q, -q}, {1.0, 1.0, 1.0, 1.0}, {1, 2, 3, 4}};
// One point at each node, in the order of the shape functions, which run
// around the triangle: corner 1, mid-side 1-2, corner 2, mid-side 2-3, corner
// 3, mid-side 3-1, while the element's nodes come as corners, then mid-sides.
constexpr FamilyConstants<6, 6, 2> kT6 = {
    {1.0, 0.0, 0.5, 0.5, 0.0, 1.0, 0.0, 0.5, 0.0, 0.0, 0.5, 0.0}, {s, 0.125, s, 0.125, s, 0.125}, {1, 4, 2, 5, 3, 6}};
constexpr FamilyConstants<3, 3, 2> kT3 = {{1.0, 0.0, 0.0, 1.0, 0.0, 0.0}, {t, t, t}, {1, 2, 3}};

// Corner positions of the quadrilaterals.
constexpr double kCornerXi[4] = {-1.0, 1.0, 1.0, -1.0};
constexpr double kCornerEta[4] = {-1.0, -1.0, 1.0, 1.0};

inline double q4Shape(double xi, double eta, int a1) {
  return ((1.0 + kCornerXi[a1] * xi) * (1.0 + kCornerEta[a1] * eta)) / 4.0;
}

// Node a (0-based) of the 8-node serendipity quadrilateral.
inline double q8Shape(double xi, double eta, int a0) {
  switch (a0) {
    case 4:
      return ((1.0 - xi * xi) * (1.0 - eta)) / 2.0;
    case 5:
      return ((1.0 + xi) * (1.0 - eta * eta)) / 2.0;
    case 6:
      return ((1.0 - xi * xi) * (1.0 + eta)) / 2.0;
    case 7:
      return ((1.0 - xi) * (1.0 - eta * eta)) / 2.0;
    default: {
      const double u = kCornerXi[a0] * xi, v = kCornerEta[a0] * eta;
      return ((1.0 + u) * (1.0 + v)) * ((u + v) - 1.0) / 4.0;
    }
  }
}

// Shape function j (0-based) of the 6-node triangle in shape-function order.
inline double t6Shape(double xi, double eta, int j0) {
  const double L = (1.0 - xi) - eta;
  switch (j0) {
    case 1:
      return (4.0 * xi) * eta;
    case 2:
      return eta * (2.0 * eta - 1.0);
    case 3:
      return (4.0 * eta) * L;
    case 4:
      return L * (2.0 * L - 1.0);
    case 5:
      return (4.0 * xi) * L;
    default:
      return xi * (2.0 * xi - 1.0);
  }
}

// Shape callbacks: any number outside 1..NODES gives N_1.
inline int shapeIndex(int n, int nodes) { return (n >= 1 && n <= nodes) ? n - 1 : 0; }
double q8ShapeAt(const double* P, int n) { return q8Shape(P[0], P[1], shapeIndex(n, 8)); }
double q4ShapeAt(const double* P, int n) { return q4Shape(P[0], P[1], shapeIndex(n, 4)); }
double t6ShapeAt(const double* P, int n) { return t6Shape(P[0], P[1], shapeIndex(n, 6)); }
double t3ShapeAt(const double* P, int n) {
  switch (shapeIndex(n, 3)) {
    case 1:
      return P[1];
    case 2:
      return (1.0 - P[0]) - P[1];
    default:
      return P[0];
  }
}

// Coordinate callbacks: in-plane coordinate 2 for n = 2, coordinate 1 for any
// other n, from XNODE(NODES, 2).
inline int coordinateColumn(int n) { return n == 2 ? 1 : 0; }

inline double q8CoordinateAt(const double* XNODE, const double* P, int n) {
  const double* x = XNODE + 8 * coordinateColumn(n);
  double sum = 0.0;
  for (int k = 0; k < 8; ++k) sum += q8Shape(P[0], P[1], k) * x[k];
  return sum;
}
inline double q4CoordinateAt(const double* XNODE, const double* P, int n) {
  const double* x = XNODE + 4 * coordinateColumn(n);
  double sum = 0.0;
  for (int k = 0; k < 4; ++k) sum += q4Shape(P[0], P[1], k) * x[k];
  return sum;
}
// The 6-node triangle's functions in connectivity order: corners 1, 2, 3,
// then mid-sides 1-2, 2-3, 3-1.
inline double t6CoordinateAt(const double* XNODE, const double* P, int n) {
  const double* x = XNODE + 6 * coordinateColumn(n);
  const double xi = P[0], eta = P[1], L = (1.0 - xi) - eta;
  return xi * (2.0 * xi - 1.0) * x[0] + eta * (2.0 * eta - 1.0) * x[1] + L * (2.0 * L - 1.0) * x[2] +
         4.0 * xi * eta * x[3] + 4.0 * eta * L * x[4] + 4.0 * xi * L * x[5];
}
inline double t3CoordinateAt(const double* XNODE, const double* P, int n) {
  const double* x = XNODE + 3 * coordinateColumn(n);
  const double xi = P[0], eta = P[1], L = (1.0 - xi) - eta;
  return xi * x[0] + eta * x[1] + L * x[2];
}

}  // namespace

const FaceQ8Block& faceQ8Family() { return g_q8; }
const FaceQ4Block& faceQ4Family() { return g_q4; }
const FaceT6Block& faceT6Family() { return g_t6; }
const FaceT3Block& faceT3Family() { return g_t3; }

DEFINE_FAMILY_MEMBERS(Q8, g_q8, q8ShapeAt, q8CoordinateAt)
DEFINE_FAMILY_MEMBERS(Q4, g_q4, q4ShapeAt, q4CoordinateAt)
DEFINE_FAMILY_MEMBERS(T6, g_t6, t6ShapeAt, t6CoordinateAt)
DEFINE_FAMILY_MEMBERS(T3, g_t3, t3ShapeAt, t3CoordinateAt)

void initFaceElementQ8() { initFamily(g_q8, kQ8); }
void initFaceElementQ4() { initFamily(g_q4, kQ4); }
void initFaceElementT6() { initFamily(g_t6, kT6); }
void initFaceElementT3() { initFamily(g_t3, kT3); }

bool facePlaneFrame(int nodes, double* coordinates, double* Y, double* Z) {
  static constexpr int NC[4] = {1, 2, 3, 4};
  // The frame leaves the coordinates relative to node 1.
  buildLocalFrame(3, 2, nodes, coordinates, Y, Z, NC);
  bool finite = true;
  for (int k = 0; k < 9; ++k) finite = finite && std::isfinite(Z[k]);
  for (int k = 0; k < 2 * nodes; ++k) finite = finite && std::isfinite(Y[k]);
  return finite;
}

namespace {

// The face kernel: the skeleton with the pressure load as its family step.
// Only the third local component of a node is loaded; the matrix stays zero.
template <PointFunction COORD, class Block>
void faceKernel(Block& b, const FamilyRoutines& family, const ElementInput& element, const StiffnessOutput& out) {
  const double p = element.material[0];
  runFamilyKernel<COORD>(b, family, element, out, [&](int g, double DET) {
    const double f = DET * b.GAUS[g - 1];
    const int32_t* w = b.KVORD + 2 * Block::kDofs;
    for (int j = 0; j < b.NODES; ++j) out.load[w[j] - 1] += (b.CW[j] * p) * f;
  });
}

// The driver: frame of the face's plane, the kernel on the in-plane
// coordinates, results back to global axes.
//
// The rotation back is the block-diagonal T^T (.) T with the frame Z in every
// diagonal block. With a finite frame it comes to plain zeros for the kernel's
// zero matrix and for the zeroed lumped vector, and for the load to the three
// products of each node's block summed onto zero: the terms of the other blocks
// are zeros that leave every such sum unchanged, so these are the values of the
// full products, bit for bit.
template <int NODES>
void formFaceElement(const char* keyword, FaceKernel* kernel, const ElementInput& element, const StiffnessOutput& out) {
  constexpr int ndof = 3 * NODES;
  double Y[2 * NODES], Z[9];
  if (!facePlaneFrame(NODES, element.coordinates, Y, Z))
    stopElementInput("\"" + std::string(keyword) + "\" element " + std::to_string(element.number) +
                     ": the face has no plane frame (node 2 on node 1, or node 3 on the line through nodes 1 "
                     "and 2)");

  // The kernels leave the lumped weights alone; the face's own come out zero.
  double localMatrix[ndof * ndof], localLoad[ndof], localWeights[ndof] = {};
  kernel(ElementInput{Y, element.material, element.number}, StiffnessOutput{localMatrix, localLoad, localWeights});

  for (int k = 0; k < ndof * ndof; ++k) out.matrix[k] = 0.0;
  for (int k = 0; k < ndof; ++k) out.weights[k] = 0.0;
  for (int n = 0; n < NODES; ++n) {
    const double* f = localLoad + 3 * n;
    for (int c = 0; c < 3; ++c)
      out.load[3 * n + c] = ((0.0 + Z[c * 3] * f[0]) + Z[1 + c * 3] * f[1]) + Z[2 + c * 3] * f[2];
  }
}

}  // namespace

#define DEFINE_FACE_ROUTINES(F, BLOCK, KEYWORD)                                                                   \
  void formFace##F##Kernel(const ElementInput& element, const StiffnessOutput& out) {                             \
    static constexpr FamilyRoutines family{KEYWORD, initFaceElement##F, tabulateShape##F##U, tabulateShape##F##V, \
                                           tabulateShape##F##W};                                                  \
    faceKernel<coordinate##F>(BLOCK, family, element, out);                                                       \
  }                                                                                                               \
  void formFace##F##Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace&) {         \
    formFaceElement<decltype(BLOCK)::kNodes>(KEYWORD, formFace##F##Kernel, element, out);                         \
  }

DEFINE_FACE_ROUTINES(Q8, g_q8, elementType(5).elementKeyword)
DEFINE_FACE_ROUTINES(Q4, g_q4, elementType(6).elementKeyword)
DEFINE_FACE_ROUTINES(T6, g_t6, elementType(7).elementKeyword)
DEFINE_FACE_ROUTINES(T3, g_t3, elementType(8).elementKeyword)
