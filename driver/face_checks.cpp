#include "driver/face_checks.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/stop.h"
#include "driver/check_words.h"
#include "elements/element_types.h"
#include "elements/face/face_elements.h"
#include "elements/solid_faces.h"

namespace {

// The corners as a set: sorted, each once, padded with 0.
FaceKey cornerSet(const int32_t* corners, int count) {
  FaceKey k{0, 0, 0, 0};
  std::copy_n(corners, count, k.begin());
  // Sorted by insertion: std::sort on at most four values draws a false
  // array-bounds warning from the compiler.
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && k[size_t(j - 1)] > k[size_t(j)]; --j) std::swap(k[size_t(j - 1)], k[size_t(j)]);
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

// A way round a face: its corners in order and the mid-side node of each side
// k, from corner k to corner k + 1: 0 for a side without one, -1 where it is
// not compared (a pressure face of corners only).
struct Ring {
  int count;
  int32_t corner[4];
  int32_t midside[4];
};

// A side whose ends are one node (its mid-side node too, if it has one) is no
// side: a quadrilateral collapsed onto a triangle goes round that triangle.
void collapse(Ring& r) {
  for (int k = 0; r.count == 4 && k < 4; ++k) {
    if (r.corner[k] != r.corner[(k + 1) % 4] || (r.midside[k] > 0 && r.midside[k] != r.corner[k])) continue;
    for (int j = k; j < 3; ++j) {
      r.corner[j] = r.corner[j + 1];
      r.midside[j] = r.midside[j + 1];
    }
    r.count = 3;
  }
}

Ring pressureRing(const PressureFace& f) {
  const int corners = (f.typeCode == 5 || f.typeCode == 6) ? 4 : 3;
  const bool midsides = f.typeCode == 5 || f.typeCode == 7;
  Ring r{corners, {}, {}};
  for (int k = 0; k < corners; ++k) {
    r.corner[k] = f.nodes[size_t(k)];
    r.midside[k] = midsides ? f.nodes[size_t(corners + k)] : -1;
  }
  collapse(r);
  return r;
}

Ring solidRing(const int32_t* nodes, const SolidFace& face) {
  Ring r{face.corners, {}, {}};
  for (int k = 0; k < face.corners; ++k) {
    r.corner[k] = nodes[face.corner[k]];
    r.midside[k] = face.midside[k] >= 0 ? nodes[face.midside[k]] : 0;
  }
  collapse(r);
  return r;
}

// The triangle of a quadrilateral without its corner `left`: its diagonal has
// no mid-side node.
Ring halfRing(const Ring& quad, int left) {
  Ring r{3, {}, {}};
  for (int k = 0; k < 3; ++k) {
    r.corner[k] = quad.corner[(left + 1 + k) % 4];
    r.midside[k] = k < 2 ? quad.midside[(left + 1 + k) % 4] : 0;
  }
  return r;
}

// Whether the pressure face goes round the solid's: from any corner, in either
// sense, each compared mid-side node on the same side.
bool goesRound(const Ring& p, const Ring& s) {
  const int n = s.count;
  if (p.count != n) return false;
  for (int start = 0; start < n; ++start)
    for (int sense = 1; sense >= -1; sense -= 2) {
      bool same = true;
      for (int k = 0; k < n && same; ++k) {
        const int corner = ((start + sense * k) % n + n) % n;
        const int side = sense > 0 ? corner : (corner + n - 1) % n;
        same = p.corner[k] == s.corner[corner] && (p.midside[k] < 0 || p.midside[k] == s.midside[side]);
      }
      if (same) return true;
    }
  return false;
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

void warnLooseFaces(const PressureFaces& faces) {
  const size_t count = faces.list.size();
  // The faces by their corner sets, and the ways round them.
  struct Keyed {
    FaceKey key;
    int32_t face;
  };
  std::vector<Keyed> byKey;
  std::vector<Ring> rings;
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
  const auto seat = [&](const Ring& solid, int typeCode, int32_t entry) {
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
  OwnedFile elem0(openExisting("elem0"));
  GrowingConnectivity conn(1, "elem0");
  for (int t = 1; t <= kSolidTypeCount; ++t) {
    const GroupRecordCounts c = conn.read(elem0.get());
    skipGroupMaterials(elem0.get());
    const SolidFaces& solidFacesOfType = solidFaces(t);
    const int nne = elementValues(t);
    for (int32_t e = 0; e < c.items; ++e) {
      const int32_t* nodes = conn.values() + int64_t(e) * nne;
      for (int f = 0; f < solidFacesOfType.count; ++f) {
        const Ring ring = solidRing(nodes, solidFacesOfType.face[f]);
        seat(ring, t, e + 1);
        if (triangles && ring.count == 4)
          for (int left = 0; left < 4; ++left) seat(halfRing(ring, left), t, e + 1);
      }
    }
  }
  elem0.close();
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
