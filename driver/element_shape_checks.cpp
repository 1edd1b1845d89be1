#include "driver/element_shape_checks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "driver/check_words.h"
#include "elements/element_types.h"
#include "elements/solid/hex_traits.h"
#include "elements/solid/solid_helpers.h"
#include "elements/solid_faces.h"
#include "elements/wedge/wedge_traits.h"

namespace {

using solid_detail::Hex20Traits;
using solid_detail::Hex8Traits;
using wedge_detail::Wedge15Traits;
using wedge_detail::Wedge6Traits;

// A determinant (or a triple product of edges) within this fraction of the
// cube of the element's extent is rounding of a flat (zero) one: a flat element
// in a plane that is not a coordinate plane gives determinants of either sign at
// that level.
constexpr double kFlatDeterminant = 1.0e-12;

// The points where the stiffness of a type maps an element: its rule, and the
// centre where the enhanced brick takes its strain transformation.
template <class T>
constexpr int kMappedPoints = T::kPoints + (requires { T::kCentreXi; } ? 1 : 0);

// The types whose corners are judged: the quadratic ones (more nodes than
// corners), which stay positive at every point with two corners swapped. A
// linear element with corners out of order folds at its points already, and a
// sound one may have a face pushed in at a corner (a negative product of edges
// there) while positive wherever its stiffness maps it.
template <class T>
constexpr bool kQuadratic = T::kNodes > T::kStressPoints;

// Calls f with a value of the traits of the solid type.
template <class F>
decltype(auto) withTraits(int typeCode, F&& f) {
  switch (typeCode) {
    case Hex20Traits::kTypeCode: return f(Hex20Traits{});
    case Hex8Traits::kTypeCode: return f(Hex8Traits{});
    case Wedge15Traits::kTypeCode: return f(Wedge15Traits{});
    default: return f(Wedge6Traits{});
  }
}

// (b - o) . ((c - o) x (d - o)) of three-vectors.
double tripleProduct(const double* o, const double* b, const double* c, const double* d) {
  const double u[3] = {b[0] - o[0], b[1] - o[1], b[2] - o[2]};
  const double v[3] = {c[0] - o[0], c[1] - o[1], c[2] - o[2]};
  const double w[3] = {d[0] - o[0], d[1] - o[1], d[2] - o[2]};
  return u[0] * (v[1] * w[2] - v[2] * w[1]) - u[1] * (v[0] * w[2] - v[2] * w[0]) + u[2] * (v[0] * w[1] - v[1] * w[0]);
}

// Each corner of the type with the corners at the far ends of its three edges,
// the sides of its faces that run from it; the three taken in the order in
// which their natural coordinates, seen from the corner, form a right-handed
// triple. Returns the number of corners.
template <class T>
int cornerEdgesOf(int (*edges)[4]) {
  const SolidFaces& faces = solidFaces(T::kTypeCode);
  int found[8] = {};
  for (int c = 0; c < T::kStressPoints; ++c) edges[c][0] = c;
  const auto join = [&](int a, int b) {
    int* far = edges[a] + 1;
    if (std::find(far, far + found[a], b) == far + found[a]) far[found[a]++] = b;
  };
  for (int f = 0; f < faces.count; ++f) {
    const SolidFace& face = faces.face[f];
    for (int k = 0; k < face.corners; ++k) {
      const int a = face.corner[k], b = face.corner[(k + 1) % face.corners];
      join(a, b);
      join(b, a);
    }
  }
  for (int c = 0; c < T::kStressPoints; ++c) {
    const int* e = edges[c];
    if (tripleProduct(T::kNodeXi[c], T::kNodeXi[e[1]], T::kNodeXi[e[2]], T::kNodeXi[e[3]]) < 0.0)
      std::swap(edges[c][2], edges[c][3]);
  }
  return T::kStressPoints;
}

template <class T>
MappingPoints mappingPointsOf() {
  static_assert(kMappedPoints<T> <= 9 && T::kNodes <= 20 && T::kStressPoints <= 8, "a solid type beyond MappingPoints");
  MappingPoints m;
  m.nodes = T::kNodes;
  double XI_INT[T::kPoints * 3], W[T::kPoints], SH[T::kNodes];
  T::rule(XI_INT, W);
  for (int p = 0; p < T::kPoints; ++p) {
    const double XI[3] = {XI_INT[p], XI_INT[p + T::kPoints], XI_INT[p + 2 * T::kPoints]};
    T::shape(XI, SH, m.DSHXI[p]);
  }
  m.count = T::kPoints;
  if constexpr (requires { T::kCentreXi; }) T::shape(T::kCentreXi, SH, m.DSHXI[m.count++]);
  if constexpr (kQuadratic<T>) m.corners = cornerEdgesOf<T>(m.cornerEdges);
  return m;
}

enum class Shape { sound, folded, cornersDisagree };

// Whether the element's Jacobian determinant is positive at one of its points
// and negative at another (folded), else whether the triple product of the
// three edges at a corner is positive at one corner and negative at another.
// The coordinates are taken from its first node, so that the rounding scales
// with the element, not with its place in the model.
template <int NN, int NP>
Shape shapeOf(const MappingPoints& m, const int32_t* nodes, const double* xyz) {
  double COORDS[NN * 3];
  const double* origin = xyz + 3 * int64_t(nodes[0] - 1);
  double extent = 0.0;
  for (int k = 0; k < NN; ++k)
    for (int c = 0; c < 3; ++c) {
      COORDS[3 * k + c] = xyz[3 * int64_t(nodes[k] - 1) + c] - origin[c];
      extent = std::max(extent, std::fabs(COORDS[3 * k + c]));
    }
  const double flat = kFlatDeterminant * extent * extent * extent;
  bool positive = false, negative = false;
  for (int p = 0; p < NP; ++p) {
    // The Jacobian MAPJ(i, j) = sum over the nodes of DSHXI(k, i) COORDS(j, k),
    // each entry summed in node order as the mapping of the element routines
    // sums it, but the nine sums side by side in registers: summed one at a
    // time they would take most of the time of the whole check.
    const double* d = m.DSHXI[p];
    double j11 = 0.0, j21 = 0.0, j31 = 0.0, j12 = 0.0, j22 = 0.0, j32 = 0.0, j13 = 0.0, j23 = 0.0, j33 = 0.0;
    for (int k = 0; k < NN; ++k) {
      const double d1 = d[k], d2 = d[k + NN], d3 = d[k + 2 * NN];
      const double x = COORDS[3 * k], y = COORDS[3 * k + 1], z = COORDS[3 * k + 2];
      j11 += d1 * x;
      j21 += d2 * x;
      j31 += d3 * x;
      j12 += d1 * y;
      j22 += d2 * y;
      j32 += d3 * y;
      j13 += d1 * z;
      j23 += d2 * z;
      j33 += d3 * z;
    }
    const double MAPJ[9] = {j11, j21, j31, j12, j22, j32, j13, j23, j33};
    double MAPJ_INV[9], detJ = 0.0;
    int stat = 0;
    matInv3DSigned(MAPJ, MAPJ_INV, detJ, stat);
    if (detJ > flat) positive = true;
    if (detJ < -flat) negative = true;
  }
  if (positive && negative) return Shape::folded;
  positive = negative = false;
  for (int c = 0; c < m.corners; ++c) {
    const int* e = m.cornerEdges[c];
    const double t = tripleProduct(COORDS + 3 * e[0], COORDS + 3 * e[1], COORDS + 3 * e[2], COORDS + 3 * e[3]);
    if (t > flat) positive = true;
    if (t < -flat) negative = true;
  }
  return positive && negative ? Shape::cornersDisagree : Shape::sound;
}

}  // namespace

MappingPoints mappingPoints(int typeCode) {
  return withTraits(typeCode, [](auto traits) { return mappingPointsOf<decltype(traits)>(); });
}

void refuseMisshapenElement(int typeCode, const MappingPoints& points, int32_t entry, const int32_t* nodes,
                            const double* xyz) {
  const Shape shape = withTraits(typeCode, [&](auto traits) {
    using T = decltype(traits);
    return shapeOf<T::kNodes, kMappedPoints<T>>(points, nodes, xyz);
  });
  if (shape == Shape::sound) return;
  const std::string named = std::string(elementType(typeCode).elementKeyword) + " entry " + std::to_string(entry);
  const std::string nodeList = model_check::nodeList(nodes, elementType(typeCode).nodes);
  // The enhanced brick is mapped at its centre as well as at its integration points.
  const char* mapped = points.count > withTraits(typeCode, [](auto traits) { return decltype(traits)::kPoints; })
                           ? "its integration points and its centre"
                           : "its integration points";
  if (shape == Shape::folded)
    model_check::refuse(named + " is folded: the Jacobian determinant of its nodes " + nodeList +
                        " changes sign between " + mapped +
                        " (a node pulled through a face, or nodes out of order), so its stiffness would be "
                        "meaningless");
  model_check::refuse(named + " has corners that turn different ways: at some corners of its nodes " + nodeList +
                      " the three edges that meet there are right-handed, at others left-handed (nodes out of order, "
                      "or a corner pushed in past its neighbours), so its stiffness would be meaningless");
}
