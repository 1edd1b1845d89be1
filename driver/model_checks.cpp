/*
 * Checks the model that the input step wrote before anything is solved, by reading "coor0",
 * "elem0" and "id0" back into one ModelFiles. Each solid element is checked for shape and for
 * repeats, while its nodes are marked used and joined into connected parts. Face groups, seams and
 * loose faces are checked by routines from other modules. A node is held when a spring with a
 * direction sits on it or when "id0" fixes one of its dofs, and each part gathers this at its
 * union-find root. A part that nothing holds ends the run, while a model with no load only draws a
 * warning.
 */
#include "driver/model_checks.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "analysis/group_records.h"
#include "common/files.h"
#include "common/stop.h"
#include "common/table.h"
#include "driver/check_words.h"
#include "driver/element_shape_checks.h"
#include "driver/face_checks.h"
#include "driver/seam_checks.h"
#include "elements/element_types.h"

namespace {

using model_check::counted;
using model_check::reserveFor;

// ---- parts of the mesh ----------------------------------------------------------

// Union-find over the nodes: parent[n] < 0 marks a root, -parent its node count.
struct NodeParts {
  // Indexed by node number 1..NUMNP, with slot 0 unused; every entry starts at -1, a root holding
  // one node.
  std::vector<int32_t> parent;
  int32_t root(int32_t n) {
    // Climbs to the root, pointing each visited node whose parent is not a root at its
    // grandparent; this shortens later climbs and leaves every root's count untouched.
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
    // Union by size: counts are negative, so the larger part has the smaller value. With a at -3
    // and b at -5 they swap, and the five-node root takes the other, ending at -8.
    if (parent[size_t(a)] > parent[size_t(b)]) std::swap(a, b);  // a the larger
    parent[size_t(a)] += parent[size_t(b)];
    // From here on b is no longer a root, so its value is a parent link, not a count.
    parent[size_t(b)] = a;
  }
};

// Per node: used by a solid element, held (a prescribed dof, a spring), in a
// part that something holds (at its root).
enum NodeFlag : uint8_t { kUsed = 1, kHeld = 2, kPartHeld = 4 };

// ---- repeated elements ---------------------------------------------------------

// The entries of a solid section that repeat an earlier entry's nodes (in any
// order). Entries are grouped by a hash of their sorted nodes; only entries of
// one hash are compared, node set against node set. Returns the repeating
// entries (0-based, ascending).
std::vector<int32_t> warnRepeatedElements(const char* keyword, const int32_t* values, int32_t ne, int nne) {
  // Of an entry's nne values, only the first nn are nodes and compared.
  const int nn = nne - 1;
  const auto sortedNodes = [&](int32_t e) {
    // The array is zero-filled, so the slots past nn are equal in any two entries and whole arrays
    // can be compared.
    std::array<int32_t, kMaxSolidElementValues> s{};
    std::copy_n(values + int64_t(e) * nne, nn, s.begin());
    std::sort(s.begin(), s.begin() + nn);
    return s;
  };
  struct Item {
    uint64_t hash;
    int32_t entry;
  };
  std::vector<Item> items;
  reserveFor(items, size_t(ne), "the check of repeated elements");
  for (int32_t e = 0; e < ne; ++e) {
    const auto nodes = sortedNodes(e);
    // Mixes the sorted nodes one by one, so the same node set in any order gets the same hash.
    // Different sets may collide, which is why the sets are compared again below.
    uint64_t h = 0x9E3779B97F4A7C15ULL;
    for (int k = 0; k < nn; ++k) {
      h ^= uint32_t(nodes[size_t(k)]);
      h *= 0xBF58476D1CE4E5B9ULL;
      h ^= h >> 31;
    }
    items[size_t(e)] = {h, e};
  }
  // Within one hash, entries are in ascending order, so the first match found below is the
  // earliest entry with those nodes. With copies at entries 0, 4 and 9, both 4 and 9 pair with 0.
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.hash != b.hash ? a.hash < b.hash : a.entry < b.entry; });
  std::vector<std::pair<int32_t, int32_t>> repeats;  // (later entry, first entry)
  // Each pass takes one run [begin, end) of equal hashes.
  for (size_t begin = 0, end = 0; begin < items.size(); begin = end) {
    end = begin + 1;
    while (end < items.size() && items[end].hash == items[begin].hash) ++end;
    // Within one hash, in entry order: each entry against the earlier ones.
    for (size_t i = begin + 1; i < end; ++i) {
      const auto later = sortedNodes(items[i].entry);
      for (size_t j = begin; j < i; ++j)
        if (sortedNodes(items[j].entry) == later) {
          repeats.emplace_back(items[i].entry, items[j].entry);
          break;
        }
    }
  }
  // Pairs sort by their later entry, so the warnings and the returned list come in ascending
  // order.
  std::sort(repeats.begin(), repeats.end());
  std::vector<int32_t> later;
  for (const auto& [entry, earlier] : repeats) {
    // Entries are shown 1-based: entries 0 and 5 read as "entries 1 and 6".
    model_check::warn(std::string(keyword) + " entries " + std::to_string(earlier + 1) + " and " +
                      std::to_string(entry + 1) +
                      " have the same nodes: the element stands twice, so its stiffness counts twice");
    later.push_back(entry);
  }
  return later;
}

// What the checks read from the input step's files.
struct ModelFiles {
  int32_t numnp = 0;
  std::vector<double> xyz;  // x, y, z node after node
  std::vector<uint8_t> flags;
  NodeParts parts;
  SolidSections solids;
  PressureFaces faces;
};

void readCoordinates(ModelFiles& m) {
  OwnedFile coor0(openExisting("coor0"));
  reserveFor(m.xyz, size_t(m.numnp) * 3, "the node coordinates of the model checks");
  int32_t count = 0, perNode = 0;
  // The x, y and z of node n land at 3*(n-1) in xyz.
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
    // A -1 in any of a node's three dof flags marks the node held.
    if (f[0] == -1 || f[1] == -1 || f[2] == -1) m.flags[size_t(n)] |= kHeld;
  }
}

// The solid groups: folded elements, parts, repeated elements.
void checkSolidGroup(ModelFiles& m, int typeCode, GrowingConnectivity& conn, ModelFile* elem0) {
  // Each read moves on through "elem0", so the order of the group calls in checkModelFiles must
  // follow the file.
  const GroupRecordCounts c = conn.read(elem0);
  skipGroupMaterials(elem0);
  const char* keyword = elementType(typeCode).elementKeyword;
  const int nne = elementValues(typeCode), nn = nne - 1;
  const MappingPoints points = mappingPoints(typeCode);
  const int32_t* values = conn.values();
  for (int32_t e = 0; e < c.items; ++e) {
    const int32_t* nodes = values + int64_t(e) * nne;
    // The shape check reads the coordinates, so readCoordinates must come first.
    refuseMisshapenElement(typeCode, points, e + 1, nodes, m.xyz.data());
    for (int k = 0; k < nn; ++k) {
      m.flags[size_t(nodes[k])] |= kUsed;
      // Every node of an element is joined to its first node, which puts all of the element's
      // nodes in one part.
      if (k > 0) m.parts.join(nodes[0], nodes[k]);
    }
  }
  m.solids.entries[typeCode - 1] = c.items;
  reserveFor(m.solids.values[typeCode - 1], size_t(c.items) * size_t(nne), "the elements of the model checks");
  std::copy_n(values, size_t(c.items) * size_t(nne), m.solids.values[typeCode - 1].begin());
  // A single entry cannot repeat another, so the comparison runs only for two or more.
  if (c.items > 1) m.solids.repeats[typeCode - 1] = warnRepeatedElements(keyword, values, c.items, nne);
}

// "SPRING": a spring of direction 0 0 0 has no stiffness and holds nothing.
void readSprings(ModelFiles& m, GrowingConnectivity& conn, ModelFile* elem0) {
  const GroupRecordCounts c = conn.read(elem0);
  std::vector<double> directions;
  // Three components per spring; the space is sized by the entry count only when the group holds
  // values.
  reserveFor(directions, size_t(c.values() > 0 ? c.items : 0) * 3, "the spring directions of the model checks");
  int32_t sets = 0, perSet = 0;
  readRecord(elem0, sets, perSet, std::span<double>(directions));
  for (int32_t s = 0; s < c.items; ++s) {
    // Each spring takes two connectivity values, and the first of them is its node.
    const int32_t node = conn.values()[2 * s];
    const double* d = directions.data() + 3 * s;
    if (d[0] != 0.0 || d[1] != 0.0 || d[2] != 0.0)
      m.flags[size_t(node)] |= kHeld;
    else
      model_check::warn("SPRING entry " + std::to_string(s + 1) + " (node " + std::to_string(node) +
              ") has the direction 0 0 0: a spring of no stiffness, which holds nothing");
  }
}

// The first part (in element order) that nothing holds ends the run.
void refuseUnheldParts(ModelFiles& m) {
  int32_t usedNodes = 0;
  for (int32_t n = 1; n <= m.numnp; ++n) {
    if (!(m.flags[size_t(n)] & kUsed)) continue;
    ++usedNodes;
    // The hold reaches the part through its root, and one held node anywhere in a part is enough.
    if (m.flags[size_t(n)] & kHeld) m.flags[size_t(m.parts.root(n))] |= kPartHeld;
  }
  const int64_t solids = solidCount(m.solids);
  // An element's part is found through its first node, since all of its nodes were joined to that
  // node.
  const auto rootOf = [&](int64_t i) { return m.parts.root(solidElement(m.solids, i).nodes[0]); };
  for (int64_t i = 0; i < solids; ++i) {
    const int32_t root = rootOf(i);
    if (m.flags[size_t(root)] & kPartHeld) continue;
    const SolidElement first = solidElement(m.solids, i);
    int64_t elements = 0;
    int32_t node = 0;
    // Counts this part's elements; the loop below finds its lowest-numbered used node. Both serve
    // only the message.
    for (int64_t j = 0; j < solids; ++j) elements += rootOf(j) == root;
    for (int32_t n = 1; n <= m.numnp && node == 0; ++n)
      if ((m.flags[size_t(n)] & kUsed) && m.parts.root(n) == root) node = n;
    // A root's negative value is its node count.
    const int32_t nodes = -m.parts.parent[size_t(root)];
    model_check::refuse("nothing holds the part of the model that node " + std::to_string(node) + " and " +
                elementType(first.typeCode).elementKeyword + " entry " + std::to_string(first.entry + 1) +
                " belong to (" +
                counted(nodes, "node") + " and " + counted(elements, "element") + ", of the " +
                counted(usedNodes, "node") + " and " + counted(solids, "element") +
                " of the solids): no CONSTR entry prescribes a displacement in it, and no RESTRN or "
                "SPRING entry is on one of its nodes, so it is free to move as a whole");
  }
}

}  // namespace

void checkModelFiles(int32_t NUMNP, bool loaded) {
  ModelFiles m;
  m.numnp = NUMNP;
  // One slot more than NUMNP, so node numbers index the vectors directly.
  reserveFor(m.flags, size_t(NUMNP) + 1, "the node flags of the model checks");
  reserveFor(m.parts.parent, size_t(NUMNP) + 1, "the parts of the model checks");
  reserveFor(m.faces.lowestCorner, size_t(NUMNP) + 1, "the pressure faces of the model checks");
  // Every node starts as a part of its own, with one node.
  std::fill(m.parts.parent.begin(), m.parts.parent.end(), -1);
  readCoordinates(m);
  {
    OwnedFile elem0(openExisting("elem0"));
    GrowingConnectivity conn(1, "elem0");
    // The group order follows "elem0": the solid types, the face groups up to type 8, two records
    // passed over, then the springs.
    for (int t = 1; t <= kSolidTypeCount; ++t) checkSolidGroup(m, t, conn, elem0.get());
    for (int t = kSolidTypeCount + 1; t <= 8; ++t) readFaceGroup(m.faces, t, conn, elem0.get(), m.xyz.data());
    readRecord(elem0.get());  // the restraints: their nodes have their z fixed in "id0"
    readRecord(elem0.get());
    readSprings(m, conn, elem0.get());
    elem0.close();
  }
  warnSeams(m.solids, NUMNP);
  if (!m.faces.list.empty()) warnLooseFaces(m.faces, m.solids);
  // This runs after the springs, so both sources of kHeld are in place before refuseUnheldParts
  // reads them.
  readFixedNodes(m);
  refuseUnheldParts(m);
  if (!loaded)
    model_check::warn("nothing loads the model: no force on a free dof (FORCEN), no face pressure and no prescribed "
                      "displacement (CONSTR) is other than 0, so every displacement and stress is 0");
}
