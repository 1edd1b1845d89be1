#include "driver/element_shape_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "driver/check_words.h"
#include "elements/element_types.h"
#include "elements/solid/solid_helpers.h"

namespace {

// A determinant within this fraction of the cube of the element's extent is
// rounding of a flat (zero) one: a flat element in a plane that is not a
// coordinate plane gives determinants of either sign at that level.
constexpr double kFlatDeterminant = 1.0e-12;

// Whether the element's Jacobian determinant is positive at one of its points
// and negative at another. The coordinates are taken from its first node, so
// that the rounding scales with the element, not with its place in the model.
template <int NN, int NP>
bool isFoldedOf(const MappingPoints& m, const int32_t* nodes, const double* xyz) {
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
  return positive && negative;
}

bool isFolded(int typeCode, const MappingPoints& m, const int32_t* nodes, const double* xyz) {
  switch (typeCode) {
    case 1: return isFoldedOf<20, 8>(m, nodes, xyz);
    case 2: return isFoldedOf<8, 9>(m, nodes, xyz);
    case 3: return isFoldedOf<15, 9>(m, nodes, xyz);
    default: return isFoldedOf<6, 6>(m, nodes, xyz);
  }
}

}  // namespace

MappingPoints mappingPoints(int typeCode) {
  MappingPoints m;
  m.nodes = elementType(typeCode).nodes;
  double XI_INT[9 * 3], W[9], SH[20];
  auto point = [&](int p, int n) { return std::array<double, 3>{XI_INT[p], XI_INT[p + n], XI_INT[p + 2 * n]}; };
  switch (typeCode) {
    case 1:
    case 2:
      setHex8GaussPoints(XI_INT, W);
      m.count = 8;
      for (int p = 0; p < 8; ++p) {
        const auto XI = point(p, 8);
        if (typeCode == 1)
          evalHex20Shape(8, XI.data(), SH, m.DSHXI[p]);
        else
          evalHex8Shape(8, XI.data(), SH, m.DSHXI[p]);
      }
      if (typeCode == 2) {
        const double centre[3] = {0.0, 0.0, 0.0};
        evalHex8Shape(8, centre, SH, m.DSHXI[m.count++]);
      }
      break;
    case 3:
      setWedge15GaussPoints(XI_INT, W);
      m.count = 9;
      for (int p = 0; p < 9; ++p) evalWedge15Shape(15, 3, 9, point(p, 9).data(), SH, m.DSHXI[p]);
      break;
    default:
      setWedge6GaussPoints(XI_INT, W);
      m.count = 6;
      for (int p = 0; p < 6; ++p) evalWedge6Shape(6, 3, 6, point(p, 6).data(), SH, m.DSHXI[p]);
      break;
  }
  return m;
}

void refuseFoldedElement(int typeCode, const MappingPoints& points, int32_t entry, const int32_t* nodes,
                         const double* xyz) {
  if (!isFolded(typeCode, points, nodes, xyz)) return;
  model_check::refuse(std::string(elementType(typeCode).elementKeyword) + " entry " + std::to_string(entry) +
                      " is folded: the Jacobian determinant of its nodes " +
                      model_check::nodeList(nodes, elementType(typeCode).nodes) +
                      " changes sign between its integration points (a node pulled through a face, or nodes out of " +
                      "order), so its stiffness would be meaningless");
}
