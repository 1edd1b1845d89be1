#include "driver/face_checks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/stop.h"
#include "driver/check_words.h"
#include "driver/face_rings.h"
#include "elements/element_types.h"
#include "elements/face/face_elements.h"

namespace {

// The corners as a set: sorted, each once, padded with 0.
FaceKey cornerSet(const int32_t* corners, int count) {
  FaceKey k{0, 0, 0, 0};
  std::copy_n(corners, count, k.begin());
  sortFaceNodes(k.data(), count);
  const int distinct = int(std::unique(k.begin(), k.begin() + count) - k.begin());
  for (int i = distinct; i < 4; ++i) k[size_t(i)] = 0;
  return k;
}

// ---- the mapping of a face ------------------------------------------------------

// What the check of a face type needs of its element: its integration points
// (stored in the family's block by the family's init, as the element's first
// call stores them) and its map of the in-plane node coordinates.
struct FaceMapping {
  int nodes, points;
  const double* REFC;
  void (*map)(const double* X0, double* PT, const double* XL, double* RC);
};

FaceMapping faceMapping(int typeCode) {
  switch (typeCode) {
    case 5:
      initFaceElementQ8();
      return {8, faceQ8Family().POINTS, faceQ8Family().REFC, mapCoordinatesQ8};
    case 6:
      initFaceElementQ4();
      return {4, faceQ4Family().POINTS, faceQ4Family().REFC, mapCoordinatesQ4};
    case 7:
      initFaceElementT6();
      return {6, faceT6Family().POINTS, faceT6Family().REFC, mapCoordinatesT6};
    default:
      initFaceElementT3();
      return {3, faceT3Family().POINTS, faceT3Family().REFC, mapCoordinatesT3};
  }
}

// A normal within this fraction of the square of the face's extent is rounding
// of a zero one.
constexpr double kFlatNormal = 1.0e-12;

[[noreturn]] void refuseFace(int typeCode, int32_t entry, const int32_t* nodes, int count, const char* state,
                             const std::string& normal, const char* load) {
  model_check::refuse(std::string(elementType(typeCode).elementKeyword) + " entry " + std::to_string(entry) + " is " +
                      state + ": the normal of its nodes " + model_check::nodeList(nodes, count) + " " + normal +
                      " (nodes out of order round the face), so its load " + load);
}

// The face is mapped as its element maps it: onto the plane of its nodes 1, 2,
// 3, where the normal of the mapping at a point is the determinant of the
// in-plane Jacobian. The element inverts that Jacobian at each integration
// point and integrates the magnitude of its determinant: a singular one ends
// the element computation, and one that changes sign counts the part of the
// face turned over with the wrong sign.
void refuseUnmappableFace(const FaceMapping& f, int typeCode, int32_t entry, const int32_t* nodes,
                          const double* xyz) {
  double R[3 * 8], Y[2 * 8], Z[9];
  for (int k = 0; k < f.nodes; ++k)
    for (int c = 0; c < 3; ++c) R[3 * k + c] = xyz[3 * int64_t(nodes[k] - 1) + c];
  if (!facePlaneFrame(f.nodes, R, Y, Z)) return;
  double extent = 0.0;
  for (int k = 0; k < 2 * f.nodes; ++k) extent = std::max(extent, std::fabs(Y[k]));
  const double flat = kFlatNormal * extent * extent;
  bool positive = false, negative = false;
  for (int g = 1; g <= f.points; ++g) {
    double PT[2], RC[4], CR[4], DET;
    f.map(f.REFC + 2 * (g - 1), PT, Y, RC);
    if (invertJacobian(2, RC, 2, CR, 2, DET) != 0)
      refuseFace(typeCode, entry, nodes, f.nodes,
                 "singular", "vanishes at its integration point " + std::to_string(g), "cannot be computed");
    const double n = RC[0] * RC[3] - RC[2] * RC[1];
    if (n > flat) positive = true;
    if (n < -flat) negative = true;
  }
  if (positive && negative)
    refuseFace(typeCode, entry, nodes, f.nodes, "folded", "turns over between its integration points",
               "would be meaningless");
}

// ---- ways round a face -----------------------------------------------------------

FaceRing pressureRing(const PressureFace& f) {
  const int corners = (f.typeCode == 5 || f.typeCode == 6) ? 4 : 3;
  const bool midsides = f.typeCode == 5 || f.typeCode == 7;
  FaceRing r;
  r.count = corners;
  for (int k = 0; k < corners; ++k) {
    r.corner[k] = f.nodes[size_t(k)];
    r.midside[k] = midsides ? f.nodes[size_t(corners + k)] : -1;
  }
  collapseRing(r);
  return r;
}

// The triangle of a quadrilateral without its corner `left`: its diagonal has
// no mid-side node.
FaceRing halfRing(const FaceRing& quad, int left) {
  FaceRing r;
  r.count = 3;
  for (int k = 0; k < 3; ++k) {
    r.corner[k] = quad.corner[(left + 1 + k) % 4];
    r.midside[k] = k < 2 ? quad.midside[(left + 1 + k) % 4] : 0;
  }
  return r;
}

// A solid element a pressure face goes round a face of (type code 0: none).
struct Seat {
  int typeCode;
  int32_t entry;
};

}  // namespace

void readFaceGroup(PressureFaces& faces, int typeCode, GrowingConnectivity& conn, ModelFile* elem0,
                   const double* xyz) {
  const GroupRecordCounts c = conn.read(elem0);
  skipGroupMaterials(elem0);
  if (c.items <= 0) return;
  const int nne = elementValues(typeCode), nodes = elementType(typeCode).nodes;
  const int corners = (typeCode == 5 || typeCode == 6) ? 4 : 3;
  const FaceMapping mapping = faceMapping(typeCode);
  namedAllocation([&] { faces.list.reserve(faces.list.size() + size_t(c.items)); },
                  "cannot reserve the pressure faces of the model checks");
  for (int32_t e = 0; e < c.items; ++e) {
    const int32_t* values = conn.values() + int64_t(e) * nne;
    refuseUnmappableFace(mapping, typeCode, e + 1, values, xyz);
    PressureFace f{cornerSet(values, corners), {}, typeCode, e + 1};
    std::copy_n(values, nodes, f.nodes.begin());
    faces.list.push_back(f);
    faces.lowestCorner[size_t(f.key[0])] = 1;
  }
}

void warnLooseFaces(const PressureFaces& faces, const SolidSections& solids) {
  const size_t count = faces.list.size();
  // The faces by their corner sets, and the ways round them.
  struct Keyed {
    FaceKey key;
    int32_t face;
  };
  std::vector<Keyed> byKey;
  std::vector<FaceRing> rings;
  std::vector<std::array<Seat, 2>> seats;  // the first two solid elements each face goes round a face of
  model_check::reserveFor(byKey, count, "the pressure faces of the model checks");
  model_check::reserveFor(rings, count, "the pressure faces of the model checks");
  model_check::reserveFor(seats, count, "the pressure faces of the model checks");
  bool triangles = false;  // only they look for half of a quadrilateral
  for (size_t f = 0; f < count; ++f) {
    byKey[f] = {faces.list[f].key, int32_t(f)};
    rings[f] = pressureRing(faces.list[f]);
    triangles = triangles || rings[f].count == 3;
  }
  const auto keyLess = [](const Keyed& a, const Keyed& b) { return a.key < b.key; };
  std::sort(byKey.begin(), byKey.end(), keyLess);
  const auto seat = [&](const FaceRing& solid, int typeCode, int32_t entry) {
    const Keyed wanted{cornerSet(solid.corner, solid.count), 0};
    if (!faces.lowestCorner[size_t(wanted.key[0])]) return;
    const auto [from, to] = std::equal_range(byKey.begin(), byKey.end(), wanted, keyLess);
    for (auto it = from; it != to; ++it) {
      if (!goesRound(rings[size_t(it->face)], solid)) continue;
      std::array<Seat, 2>& s = seats[size_t(it->face)];
      if (s[0].typeCode == 0)
        s[0] = {typeCode, entry};
      else if (s[1].typeCode == 0 && (s[0].typeCode != typeCode || s[0].entry != entry))
        s[1] = {typeCode, entry};
    }
  };
  for (int64_t i = 0, n = solidCount(solids); i < n; ++i) {
    const SolidElement e = solidElement(solids, i);
    const SolidFaces& solidFacesOfType = solidFaces(e.typeCode);
    for (int f = 0; f < solidFacesOfType.count; ++f) {
      const FaceRing ring = solidFaceRing(e.nodes, solidFacesOfType.face[f]);
      seat(ring, e.typeCode, e.entry + 1);
      if (triangles && ring.count == 4)
        for (int left = 0; left < 4; ++left) seat(halfRing(ring, left), e.typeCode, e.entry + 1);
    }
  }
  for (size_t f = 0; f < count; ++f) {
    const std::array<Seat, 2>& s = seats[f];
    if (s[0].typeCode != 0 && s[1].typeCode == 0) continue;  // on the surface of one solid
    const PressureFace& p = faces.list[f];
    const std::string named =
        std::string(elementType(p.typeCode).elementKeyword) + " entry " + std::to_string(p.entry);
    const std::string nodes = model_check::nodeList(p.nodes.data(), elementType(p.typeCode).nodes);
    if (s[0].typeCode == 0)
      model_check::warn(named + ": its nodes in order (" + nodes + ") do not go round a face of any solid element" +
                        (p.typeCode == 8   ? ", nor round three corners of a quadrilateral one"
                         : p.typeCode == 6 ? ""
                                           : ", corners and mid-side nodes alike"));
    else
      model_check::warn(named + " (nodes " + nodes + ") lies inside the body: it is a face of both " +
                        elementType(s[0].typeCode).elementKeyword + " entry " + std::to_string(s[0].entry) + " and " +
                        elementType(s[1].typeCode).elementKeyword + " entry " + std::to_string(s[1].entry));
  }
}
