#include "driver/model_checks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "analysis/group_records.h"
#include "common/files.h"
#include "common/stop.h"
#include "common/table.h"
#include "elements/element_types.h"
#include "elements/solid/solid_helpers.h"

namespace {

// Shortest text that reads back as the value ("210000", "-1", "0.5").
std::string realText(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string nodeList(const int32_t* nodes, int count) {
  std::string s;
  for (int k = 0; k < count; ++k) s += (k ? " " : "") + std::to_string(nodes[k]);
  return s;
}

std::string counted(int64_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

[[noreturn]] void refuseModel(const std::string& text) { stopRunSaying("solid3d: " + text); }
void warnModel(const std::string& text) { warnRun(text); }

template <class T>
void reserveFor(std::vector<T>& v, size_t n, const char* what) {
  namedAllocation([&] { v.assign(n, T{}); },
                  [&] { return "cannot reserve " + std::to_string(n * sizeof(T)) + " bytes for " + what; });
}

// ---- folded elements ---------------------------------------------------------

// The natural derivatives of a solid type's shape functions at the points where
// its stiffness maps it: the points of its rule and, for the enhanced brick,
// the centre as well (its enhanced modes are scaled there).
struct MappingPoints {
  int nodes = 0, count = 0;
  double DSHXI[9][20 * 3];
};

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

// ---- parts of the mesh ----------------------------------------------------------

// Union-find over the nodes: parent[n] < 0 marks a root, -parent its node count.
struct NodeParts {
  std::vector<int32_t> parent;
  int32_t root(int32_t n) {
    while (parent[size_t(n)] >= 0) {
      const int32_t up = parent[size_t(n)];
      if (parent[size_t(up)] >= 0) parent[size_t(n)] = parent[size_t(up)];  // path halving
      n = up;
    }
    return n;
  }
  void join(int32_t a, int32_t b) {
    a = root(a);
    b = root(b);
    if (a == b) return;
    if (parent[size_t(a)] > parent[size_t(b)]) std::swap(a, b);  // a the larger
    parent[size_t(a)] += parent[size_t(b)];
    parent[size_t(b)] = a;
  }
};

// Per node: used by a solid element, held (a prescribed dof, a spring), the
// smallest corner of a pressure face.
enum NodeFlag : uint8_t { kUsed = 1, kHeld = 2, kFaceCorner = 4, kPartHeld = 8 };

// ---- repeated elements ---------------------------------------------------------

// The entries of a solid section that repeat an earlier entry's nodes (in any
// order). The node lists are sorted in place.
void warnRepeatedElements(const char* keyword, int32_t* values, int32_t ne, int nne) {
  const int nn = nne - 1;
  struct Item {
    uint64_t hash;
    int32_t entry;
  };
  std::vector<Item> items;
  reserveFor(items, size_t(ne), "the check of repeated elements");
  for (int32_t e = 0; e < ne; ++e) {
    int32_t* nodes = values + int64_t(e) * nne;
    std::sort(nodes, nodes + nn);
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (int k = 0; k < nn; ++k) {
      h ^= uint32_t(nodes[k]);
      h *= 0xBF58476D1CE4E5B9ULL;
      h ^= h >> 31;
    }
    items[size_t(e)] = {h, e};
  }
  const auto nodesOf = [&](const Item& i) { return values + int64_t(i.entry) * nne; };
  std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
    if (a.hash != b.hash) return a.hash < b.hash;
    const int32_t* x = nodesOf(a);
    const int32_t* y = nodesOf(b);
    for (int k = 0; k < nn; ++k)
      if (x[k] != y[k]) return x[k] < y[k];
    return a.entry < b.entry;
  });
  std::vector<std::pair<int32_t, int32_t>> repeats;  // (later entry, first entry)
  size_t first = 0;
  for (size_t i = 1; i < items.size(); ++i) {
    const bool same =
        items[i].hash == items[first].hash && std::equal(nodesOf(items[i]), nodesOf(items[i]) + nn, nodesOf(items[first]));
    if (!same) {
      first = i;
      continue;
    }
    repeats.emplace_back(items[i].entry, items[first].entry);
  }
  std::sort(repeats.begin(), repeats.end());
  for (const auto& [later, earlier] : repeats)
    warnModel(std::string(keyword) + " entries " + std::to_string(earlier + 1) + " and " + std::to_string(later + 1) +
            " have the same nodes: the element stands twice, so its stiffness counts twice");
}

// ---- pressure faces -------------------------------------------------------------

// The corners of a face as a set: sorted, each once, padded with 0.
using FaceKey = std::array<int32_t, 4>;
FaceKey faceKey(const int32_t* nodes, const int* corners, int count) {
  FaceKey k{0, 0, 0, 0};
  for (int i = 0; i < count; ++i) k[size_t(i)] = nodes[corners[i]];
  std::sort(k.begin(), k.begin() + count);
  const int distinct = int(std::unique(k.begin(), k.begin() + count) - k.begin());
  for (int i = distinct; i < 4; ++i) k[size_t(i)] = 0;
  return k;
}

// The corner faces of the solid types, by corner positions (0-based).
constexpr int kHexFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
constexpr int kWedgeFaces[5][4] = {{0, 1, 2, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}};

struct PressureFace {
  FaceKey key;
  int typeCode;
  int32_t entry;
};

// What the checks read from the input step's files.
struct ModelFiles {
  int32_t numnp = 0;
  std::vector<double> xyz;  // x, y, z node after node
  std::vector<uint8_t> flags;
  NodeParts parts;
  std::vector<int32_t> firstNodeOf;  // of each solid element, groups in order
  int32_t solidsOf[kSolidTypeCount] = {};
  std::vector<PressureFace> faces;
};

void readCoordinates(ModelFiles& m) {
  OwnedFile coor0(openExisting("coor0"));
  reserveFor(m.xyz, size_t(m.numnp) * 3, "the node coordinates of the model checks");
  int32_t count = 0, perNode = 0;
  readRecord(coor0.get(), count, perNode, std::span<double>(m.xyz));
  coor0.close();
}

// Nodes of which "id0" fixes a dof ("CONSTR", "RESTRN").
void readFixedNodes(ModelFiles& m) {
  OwnedFile id0(openExisting("id0"));
  std::vector<int32_t> flags;
  reserveFor(flags, size_t(m.numnp) * 3, "the dof flags of the model checks");
  int32_t count = 0, perNode = 0;
  readRecord(id0.get(), count, perNode, std::span<int32_t>(flags));
  id0.close();
  for (int32_t n = 1; n <= m.numnp; ++n) {
    const int32_t* f = flags.data() + 3 * int64_t(n - 1);
    if (f[0] == -1 || f[1] == -1 || f[2] == -1) m.flags[size_t(n)] |= kHeld;
  }
}

// The solid groups: folded elements, parts, repeated elements.
void checkSolidGroup(ModelFiles& m, int typeCode, GrowingConnectivity& conn, ModelFile* elem0) {
  const GroupRecordCounts c = conn.read(elem0);
  skipGroupMaterials(elem0);
  const char* keyword = elementType(typeCode).elementKeyword;
  const int nne = elementValues(typeCode), nn = nne - 1;
  const MappingPoints points = mappingPoints(typeCode);
  // The buffer is the reader's own, reused for the next group: the check of
  // repeated elements sorts the node lists in it.
  int32_t* values = const_cast<int32_t*>(conn.values());
  namedAllocation([&] { m.firstNodeOf.reserve(m.firstNodeOf.size() + size_t(c.items)); },
                  "cannot reserve the element list of the model checks");
  for (int32_t e = 0; e < c.items; ++e) {
    const int32_t* nodes = values + int64_t(e) * nne;
    if (isFolded(typeCode, points, nodes, m.xyz.data()))
      refuseModel(std::string(keyword) + " entry " + std::to_string(e + 1) + " is folded: the Jacobian determinant of " +
                  "its nodes " + nodeList(nodes, nn) +
                  " changes sign between its integration points (a node pulled through a face, or nodes out of " +
                  "order), so its stiffness would be meaningless");
    for (int k = 0; k < nn; ++k) {
      m.flags[size_t(nodes[k])] |= kUsed;
      if (k > 0) m.parts.join(nodes[0], nodes[k]);
    }
    m.firstNodeOf.push_back(nodes[0]);
  }
  m.solidsOf[typeCode - 1] = c.items;
  if (c.items > 1) warnRepeatedElements(keyword, values, c.items, nne);
}

void readFaceGroup(ModelFiles& m, int typeCode, GrowingConnectivity& conn, ModelFile* elem0) {
  const GroupRecordCounts c = conn.read(elem0);
  skipGroupMaterials(elem0);
  const int nne = elementValues(typeCode);
  const int corners = (typeCode == 5 || typeCode == 6) ? 4 : 3;
  static constexpr int kCorners[4] = {0, 1, 2, 3};
  namedAllocation([&] { m.faces.reserve(m.faces.size() + size_t(c.items)); },
                  "cannot reserve the pressure faces of the model checks");
  for (int32_t e = 0; e < c.items; ++e) {
    const FaceKey key = faceKey(conn.values() + int64_t(e) * nne, kCorners, corners);
    m.faces.push_back({key, typeCode, e + 1});
    m.flags[size_t(key[0])] |= kFaceCorner;
  }
}

// "SPRING": a spring of direction 0 0 0 has no stiffness and holds nothing.
void readSprings(ModelFiles& m, GrowingConnectivity& conn, ModelFile* elem0) {
  const GroupRecordCounts c = conn.read(elem0);
  std::vector<double> directions;
  reserveFor(directions, size_t(c.values() > 0 ? c.items : 0) * 3, "the spring directions of the model checks");
  int32_t sets = 0, perSet = 0;
  readRecord(elem0, sets, perSet, std::span<double>(directions));
  for (int32_t s = 0; s < c.items; ++s) {
    const int32_t node = conn.values()[2 * s];
    const double* d = directions.data() + 3 * s;
    if (d[0] != 0.0 || d[1] != 0.0 || d[2] != 0.0)
      m.flags[size_t(node)] |= kHeld;
    else
      warnModel("SPRING entry " + std::to_string(s + 1) + " (node " + std::to_string(node) +
              ") has the direction 0 0 0: a spring of no stiffness, which holds nothing");
  }
}

// Pressure faces whose corners are not the corners of a face of a solid
// element, nor three corners of a quadrilateral one (a triangle on half of it):
// the solid groups are read once more, and each of their faces looked up.
void warnLooseFaces(ModelFiles& m) {
  std::vector<FaceKey> keys;
  reserveFor(keys, m.faces.size(), "the pressure faces of the model checks");
  for (size_t f = 0; f < m.faces.size(); ++f) keys[f] = m.faces[f].key;
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<uint8_t> matched(keys.size(), 0);
  const auto match = [&](const FaceKey& key) {
    if (!(m.flags[size_t(key[0])] & kFaceCorner)) return;
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at != keys.end() && *at == key) matched[size_t(at - keys.begin())] = 1;
  };
  OwnedFile elem0(openExisting("elem0"));
  GrowingConnectivity conn(1, "elem0");
  for (int t = 1; t <= kSolidTypeCount; ++t) {
    const GroupRecordCounts c = conn.read(elem0.get());
    skipGroupMaterials(elem0.get());
    const bool hex = t <= 2;
    const int nne = elementValues(t);
    for (int32_t e = 0; e < c.items; ++e) {
      const int32_t* nodes = conn.values() + int64_t(e) * nne;
      for (int f = 0; f < (hex ? 6 : 5); ++f) {
        const int* corners = hex ? kHexFaces[f] : kWedgeFaces[f];
        const int count = corners[3] < 0 ? 3 : 4;
        match(faceKey(nodes, corners, count));
        // A triangle on half of a quadrilateral face: three of its corners.
        if (count == 4)
          for (int left = 0; left < 4; ++left) {
            const int three[3] = {corners[(left + 1) % 4], corners[(left + 2) % 4], corners[(left + 3) % 4]};
            match(faceKey(nodes, three, 3));
          }
      }
    }
  }
  elem0.close();
  for (const PressureFace& f : m.faces) {
    const size_t k = size_t(std::lower_bound(keys.begin(), keys.end(), f.key) - keys.begin());
    if (matched[k]) continue;
    const int corners = f.key[3] ? 4 : f.key[2] ? 3 : f.key[1] ? 2 : 1;
    warnModel(std::string(elementType(f.typeCode).elementKeyword) + " entry " + std::to_string(f.entry) +
            ": its corners (nodes " + nodeList(f.key.data(), corners) +
            ") are not the corners of a face of any solid element");
  }
}

// The first part (in element order) that nothing holds ends the run.
void refuseUnheldParts(ModelFiles& m) {
  int32_t usedNodes = 0;
  for (int32_t n = 1; n <= m.numnp; ++n) {
    if (!(m.flags[size_t(n)] & kUsed)) continue;
    ++usedNodes;
    if (m.flags[size_t(n)] & kHeld) m.flags[size_t(m.parts.root(n))] |= kPartHeld;
  }
  const int32_t solids = int32_t(m.firstNodeOf.size());
  for (int32_t i = 0; i < solids; ++i) {
    const int32_t root = m.parts.root(m.firstNodeOf[size_t(i)]);
    if (m.flags[size_t(root)] & kPartHeld) continue;
    int typeCode = 1;
    int32_t entry = i + 1;
    while (entry > m.solidsOf[typeCode - 1]) entry -= m.solidsOf[typeCode++ - 1];
    int32_t elements = 0, node = 0;
    for (int32_t j = 0; j < solids; ++j) elements += m.parts.root(m.firstNodeOf[size_t(j)]) == root;
    for (int32_t n = 1; n <= m.numnp && node == 0; ++n)
      if ((m.flags[size_t(n)] & kUsed) && m.parts.root(n) == root) node = n;
    const int32_t nodes = -m.parts.parent[size_t(root)];
    refuseModel("nothing holds the part of the model that node " + std::to_string(node) + " and " +
                elementType(typeCode).elementKeyword + " entry " + std::to_string(entry) + " belong to (" +
                counted(nodes, "node") + " and " + counted(elements, "element") + ", of the " +
                counted(usedNodes, "node") + " and " + counted(solids, "element") +
                " of the solids): no CONSTR entry prescribes a displacement in it, and no RESTRN or "
                "SPRING entry is on one of its nodes, so it is free to move as a whole");
  }
}

}  // namespace

void checkYoungsModulus(const char* keyword, int32_t entry, int32_t material, double E) {
  if (E > 0.0) return;  // also refuses a modulus that is not a number
  refuseModel("Young's modulus " + realText(E) + " of " + keyword + " entry " + std::to_string(entry) +
              " (material set " + std::to_string(material) + ") is not above 0: a solid needs a positive modulus");
}

void noteConstraintEntry(ConstraintNotes& notes, int32_t entry, const int32_t values[7]) {
  for (int d = 1; d <= 3; ++d)
    if (values[d] == 1)
      namedAllocation([&] { notes.dofs.push_back({values[0], d, entry, values[3 + d]}); },
                      [&] {
                        return "cannot hold the prescribed dofs of CONSTR for their check (at entry " +
                               std::to_string(entry) + ")";
                      },
                      "input.inp");
}

void warnConflictingConstraints(ConstraintNotes& notes) {
  std::vector<PrescribedDof>& dofs = notes.dofs;
  // Entry order is kept within a dof: the values stand as each entry replaced the last.
  std::stable_sort(dofs.begin(), dofs.end(), [](const PrescribedDof& a, const PrescribedDof& b) {
    return a.node != b.node ? a.node < b.node : a.dof < b.dof;
  });
  std::vector<std::pair<PrescribedDof, PrescribedDof>> conflicts;  // (earlier, later)
  for (size_t i = 1; i < dofs.size(); ++i) {
    const PrescribedDof& a = dofs[i - 1];
    const PrescribedDof& b = dofs[i];
    if (a.node == b.node && a.dof == b.dof && a.value != b.value) conflicts.emplace_back(a, b);
  }
  std::sort(conflicts.begin(), conflicts.end(), [](const auto& x, const auto& y) {
    return x.second.entry != y.second.entry ? x.second.entry < y.second.entry : x.second.dof < y.second.dof;
  });
  for (const auto& [a, b] : conflicts)
    warnModel("CONSTR entries " + std::to_string(a.entry) + " and " + std::to_string(b.entry) + " prescribe dof " +
            std::to_string(b.dof) + " of node " + std::to_string(b.node) + " as " + std::to_string(a.value) +
            " and as " + std::to_string(b.value) + ": the later value, " + std::to_string(b.value) + ", is used");
  dofs.clear();
}

void checkModelFiles(int32_t NUMNP) {
  ModelFiles m;
  m.numnp = NUMNP;
  reserveFor(m.flags, size_t(NUMNP) + 1, "the node flags of the model checks");
  reserveFor(m.parts.parent, size_t(NUMNP) + 1, "the parts of the model checks");
  std::fill(m.parts.parent.begin(), m.parts.parent.end(), -1);
  readCoordinates(m);
  {
    OwnedFile elem0(openExisting("elem0"));
    GrowingConnectivity conn(1, "elem0");
    for (int t = 1; t <= kSolidTypeCount; ++t) checkSolidGroup(m, t, conn, elem0.get());
    for (int t = kSolidTypeCount + 1; t <= 8; ++t) readFaceGroup(m, t, conn, elem0.get());
    readRecord(elem0.get());  // the restraints: their nodes have their z fixed in "id0"
    readRecord(elem0.get());
    readSprings(m, conn, elem0.get());
    elem0.close();
  }
  if (!m.faces.empty()) warnLooseFaces(m);
  readFixedNodes(m);
  refuseUnheldParts(m);
}
