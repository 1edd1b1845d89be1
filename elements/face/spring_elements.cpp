#include "elements/face/spring_elements.h"

#include <charconv>
#include <cmath>
#include <string>

#include "elements/element_types.h"

namespace {

// The family data blocks of the two spring types.
SpringBlock g_hoop;
SpringBlock g_dir;

// One point at (1, 1, 1) with weight 1; shape function 1 belongs to the node.
constexpr FamilyConstants<1, 1, 3> kSpring = {{1.0, 1.0, 1.0}, {1.0}, {1}};

double unitShape(const double*, int) { return 1.0; }

// Mapped coordinate n (2 or 3; 1 for any other n) of the single node scaled by
// the reference point: with the node at (1, 1, 1) the map is the identity.
inline double springCoordinate(const double* XNODE, const double* P, int n) {
  const int c = (n == 2 || n == 3) ? n - 1 : 0;
  return XNODE[c] * P[c];
}

std::string shortest(double v) {
  char buffer[32];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
  return std::string(buffer, r.ptr);
}

// Steps 2 to 4 of the skeleton with a spring's direction ES and stiffness k:
// matrix(i, j) += ((ES(i) k) ES(j)) (DET GAUS(g)).
template <PointFunction COORD, class Direction>
void springKernel(SpringBlock& b, const FamilyRoutines& family, double k, const ElementInput& element,
                  const StiffnessOutput& out, Direction&& direction) {
  runFamilyKernel<COORD>(b, family, element, out, [&](int g, double DET) {
    double ES[3] = {0.0, 0.0, 0.0};
    direction(ES);
    const double w = DET * b.GAUS[g - 1];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) out.matrix[i + 3 * j] += ((ES[i] * k) * ES[j]) * w;
  });
}

}  // namespace

const SpringBlock& hoopSpringFamily() { return g_hoop; }
const SpringBlock& dirSpringFamily() { return g_dir; }

DEFINE_FAMILY_MEMBERS(HoopSpring, g_hoop, unitShape, springCoordinate)
DEFINE_FAMILY_MEMBERS(DirSpring, g_dir, unitShape, springCoordinate)

void initHoopSpring() { initFamily(g_hoop, kSpring); }
void initDirSpring() { initFamily(g_dir, kSpring); }

// Type codes 9 and 10 in the element type table.
constexpr FamilyRoutines kHoopRoutines{elementType(9).elementKeyword, initHoopSpring, tabulateShapeHoopSpringU,
                                       tabulateShapeHoopSpringV, tabulateShapeHoopSpringW};
constexpr FamilyRoutines kDirRoutines{elementType(10).elementKeyword, initDirSpring, tabulateShapeDirSpringU,
                                      tabulateShapeDirSpringV, tabulateShapeDirSpringW};

void formHoopSpringElement(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& /*workspace*/) {
  double* R = element.coordinates;
  const double x = R[0], y = R[1];
  const double r2 = x * x + y * y;
  if (!(r2 > 0.0))
    stopElementInput("\"" + std::string(kHoopRoutines.keyword) + "\" entry " + std::to_string(element.number) +
                     ": its node at x = " + shortest(x) + ", y = " + shortest(y) + ", z = " + shortest(R[2]) +
                     " lies on the z axis, where a hoop spring has no circumferential direction");
  const double m = 1.0 / std::sqrt(r2);
  // The node becomes the reference point of the one-point rule.
  R[0] = R[1] = R[2] = 1.0;
  springKernel<coordinateHoopSpring>(g_hoop, kHoopRoutines, kHoopSpringStiffness, element, out, [&](double* ES) {
    ES[g_hoop.KVORD[0] - 1] += (-(y * m)) * g_hoop.CU[0];
    ES[g_hoop.KVORD[3] - 1] += (g_hoop.CV[0] * x) * m;
  });
}

void formDirSpringElement(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& /*workspace*/) {
  const double kx = element.material[0], ky = element.material[1], kz = element.material[2];
  // The node becomes the reference point of the one-point rule; its
  // coordinates are not read.
  double* R = element.coordinates;
  R[0] = R[1] = R[2] = 1.0;
  springKernel<coordinateDirSpring>(g_dir, kDirRoutines, kDirSpringStiffness, element, out, [&](double* ES) {
    ES[g_dir.KVORD[0] - 1] += g_dir.CU[0] * kx;
    ES[g_dir.KVORD[3] - 1] += g_dir.CV[0] * ky;
    ES[g_dir.KVORD[6] - 1] += g_dir.CW[0] * kz;
  });
}
