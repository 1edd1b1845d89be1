// Solid elements that share corners of a face without meeting on that face
// whole: one warning line per pair of elements, and the run goes on; elements
// that meet on whole faces, or touch along an edge or at a point, stay silent.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/files.h"
#include "e2e_support.h"
#include "model_check_decks.h"

namespace {

// The mesh without the nodes that no element uses, renumbered in order.
BlockMesh compacted(const BlockMesh& mesh) {
  std::vector<int> number(mesh.xyz.size() + 1, 0);
  for (const auto& e : mesh.elements)
    for (int n : e) number[size_t(n)] = 1;
  BlockMesh out;
  for (size_t n = 1; n < number.size(); ++n) {
    if (!number[n]) continue;
    out.xyz.push_back(mesh.xyz[n - 1]);
    out.gridOf.push_back(mesh.gridOf[n - 1]);
    number[n] = int(out.xyz.size());
  }
  for (auto e : mesh.elements) {
    for (int& n : e) n = number[size_t(n)];
    out.elements.push_back(e);
  }
  return out;
}

// Every node at x = 0 and at x = 200 clamped, 100 N down on each node at
// x = 100: elements that touch only along an edge or at a point are held.
std::string bothEndsHeld(const BlockMesh& mesh, const char* elem, const char* mate) {
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    const double x = mesh.xyz[n][0];
    if (x == 0.0 || x == 200.0) cons.push_back({int(n + 1), {1, 1, 1}, {0, 0, 0}});
    if (x == 100.0) forces.push_back({int(n + 1), {0.0, 0.0, -100.0}});
  }
  return modelText(mesh, elem, mate, 2.1e5, cons, forces);
}

// The cantilever of "Solid elements" in the README: one ELEM20 from x = 0 to
// 10 (10 x 10 section, its bottom face at x = 0 clamped), two ELEM15 wedges to
// x = 20 whose triangles split the square x = 10 along its diagonal from node
// 5 to node 7, 1000 N down shared by the nine nodes at x = 20.
std::string splitFaceDeck() {
  const std::vector<std::array<double, 3>> xyz = {
      {0, 0, 0},   {0, 10, 0},  {0, 10, 10}, {0, 0, 10},  {10, 0, 0},  {10, 10, 0},  {10, 10, 10}, {10, 0, 10},
      {0, 5, 0},   {0, 10, 5},  {0, 5, 10},  {0, 0, 5},   {10, 5, 0},  {10, 10, 5},  {10, 5, 10},  {10, 0, 5},
      {5, 0, 0},   {5, 10, 0},  {5, 10, 10}, {5, 0, 10},  {20, 0, 0},  {20, 10, 0},  {20, 10, 10}, {20, 0, 10},
      {20, 5, 0},  {20, 10, 5}, {20, 5, 10}, {20, 0, 5},  {10, 5, 5},  {20, 5, 5},   {15, 0, 0},   {15, 10, 0},
      {15, 10, 10}, {15, 0, 10}};
  const std::vector<std::vector<int>> hex = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}};
  const std::vector<std::vector<int>> wedges = {{5, 6, 7, 21, 22, 23, 13, 14, 29, 25, 26, 30, 31, 32, 33},
                                                {5, 7, 8, 21, 23, 24, 29, 15, 16, 30, 27, 28, 31, 33, 34}};
  std::vector<Constraint> cons;
  for (int n : {1, 2, 3, 4, 9, 10, 11, 12}) cons.push_back({n, {1, 1, 1}, {0, 0, 0}});
  std::vector<Force> forces;
  for (int n : {21, 22, 23, 24, 25, 26, 27, 28, 30}) forces.push_back({n, {0.0, 0.0, -1000.0 / 9.0}});
  return modelText(xyz, {{"ELEM20", "MATE20", &hex}, {"ELEM15", "MATE15", &wedges}}, 2.1e5, cons, forces);
}

std::string seamLine(const std::string& elements, const std::vector<int>& corners) {
  std::vector<int> sorted = corners;
  std::sort(sorted.begin(), sorted.end());
  return elements + " do not meet on a whole face: faces of theirs share the corner nodes " + entryText(sorted) +
         " but are not the same faces (other nodes, or the same nodes in other places round them), so the mesh is "
         "open between them";
}

}  // namespace

TEST(SeamChecks, ElementsThatDoNotMeetOnWholeFacesAreWarned) {
  // Four bricks, two along x and two along y (a row of 20-node bricks would
  // be singular).
  const BlockMesh four20 = makeBlock(2, 2, 1, 200.0, 100.0, 100.0, true);
  const std::vector<int>& first = four20.elements[0];
  // The first brick's faces x = 100 (its corners 2, 3, 7, 6) and y = 50 (3,
  // 4, 8, 7), which the second and the third share.
  const std::vector<int> alongX = {first[1], first[2], first[6], first[5]};
  const std::vector<int> alongY = {first[2], first[3], first[7], first[6]};

  BlockMesh twisted = four20;
  std::rotate(twisted.elements[0].begin() + 4, twisted.elements[0].begin() + 5, twisted.elements[0].begin() + 8);
  std::rotate(twisted.elements[0].begin() + 12, twisted.elements[0].begin() + 13, twisted.elements[0].begin() + 16);

  // The second brick's mid-edge node of the shared edge 2-3 of the first
  // (node 10 of the first) is a node of its own at the same place.
  BlockMesh ownMidside = four20;
  ownMidside.xyz.push_back(ownMidside.xyz[size_t(first[9] - 1)]);
  ownMidside.gridOf.push_back({-1, -1, -1});
  std::replace(ownMidside.elements[1].begin(), ownMidside.elements[1].end(), first[9], int(ownMidside.xyz.size()));

  // The first brick given twice, its top listed from another corner: a
  // repeat, warned as one; the copy's faces are not compared.
  BlockMesh twistedRepeat = four20;
  twistedRepeat.elements.push_back(twisted.elements[0]);

  // Pairs past the first 20: a row of 23 bricks of 8 nodes, every other one
  // with its bottom listed from another corner. (Two bricks twisted alike
  // have no faces that share three corners.)
  const BlockMesh plainRow = makeBlock(23, 1, 1, 200.0, 100.0, 100.0, false);
  BlockMesh row = plainRow;
  for (size_t e = 0; e < row.elements.size(); e += 2)
    std::rotate(row.elements[e].begin(), row.elements[e].begin() + 1, row.elements[e].begin() + 4);
  std::string rowLines;
  for (int e = 1; e <= 20; ++e) {
    const std::vector<int>& a = plainRow.elements[size_t(e - 1)];
    rowLines += "solid3d: warning: " +
                seamLine("ELEMC8 entries " + std::to_string(e) + " and " + std::to_string(e + 1),
                         {a[1], a[2], a[5], a[6]}) +
                "\r\n";
  }

  struct Case {
    const char* what;
    std::string deck;
    std::string err;
  } cases[] = {
      {"a 20-node brick whose top is listed from another corner", heldDeck(twisted, "ELEM20", "MATE20"),
       "solid3d: warning: " + seamLine("ELEM20 entries 1 and 2", alongX) + "\r\nsolid3d: warning: " +
           seamLine("ELEM20 entries 1 and 3", alongY) + "\r\n"},
      {"a 20-node brick beside two wedges whose triangles split its face", splitFaceDeck(),
       "solid3d: warning: " + seamLine("ELEM20 entry 1 and ELEM15 entry 1", {5, 6, 7}) +
           "\r\nsolid3d: warning: " + seamLine("ELEM20 entry 1 and ELEM15 entry 2", {5, 7, 8}) + "\r\n"},
      {"a mid-edge node that one brick has on a shared face and its neighbour lacks",
       heldDeck(ownMidside, "ELEM20", "MATE20"),
       "solid3d: warning: " + seamLine("ELEM20 entries 1 and 2", alongX) + "\r\n"},
      {"a brick given twice, the copy twisted", heldDeck(twistedRepeat, "ELEM20", "MATE20"),
       "solid3d: warning: ELEM20 entries 1 and 5 have the same nodes: the element stands twice, so its stiffness "
       "counts twice\r\n"},
      {"more pairs than are named", heldDeck(row, "ELEMC8", "MATEC8"),
       rowLines + "solid3d: warning: 22 pairs of elements in all do not meet on a whole face; only the first 20 "
                  "are named\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const DeckRun r = runDeck(c.deck);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fileExists("model.inp"));
  }
}

TEST(SeamChecks, ElementsThatMeetOnWholeFacesOrTouchElsewhereAreSilent) {
  const BlockMesh four = makeBlock(2, 2, 1, 200.0, 100.0, 100.0, false);
  const BlockMesh eight = makeBlock(2, 2, 2, 200.0, 100.0, 100.0, false);
  BlockMesh alongAnEdge = four, atAPoint = eight;
  alongAnEdge.elements = {four.elements[0], four.elements[3]};
  atAPoint.elements = {eight.elements[0], eight.elements[7]};
  // The second brick's edge 2-3 (at x = 200) shrunk to its node 2; its face
  // x = 100 stays whole.
  BlockMesh collapsed = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
  collapsed.elements[1][2] = collapsed.elements[1][1];
  // A 20-node brick flat on its bottom face beside the cantilever, on held
  // nodes of its own: its top names three corners of the bottom and the
  // bottom's centre, so two faces of the one element share three corners.
  BlockMesh flat = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
  const int base = int(flat.xyz.size());
  // Corners 1-4, the centre, the mid-edge points of the bottom's sides, then of
  // the centre's lines to corners 3, 1 and 4.
  for (const std::array<double, 3>& p : std::vector<std::array<double, 3>>{{500, 0, 0},
                                                                           {600, 0, 0},
                                                                           {600, 100, 0},
                                                                           {500, 100, 0},
                                                                           {550, 50, 0},
                                                                           {550, 0, 0},
                                                                           {600, 50, 0},
                                                                           {550, 100, 0},
                                                                           {500, 50, 0},
                                                                           {575, 75, 0},
                                                                           {525, 25, 0},
                                                                           {525, 75, 0}}) {
    flat.xyz.push_back(p);
    flat.gridOf.push_back({-1, -1, -1});
  }
  std::vector<int> flatNodes;
  for (int k : {1, 2, 3, 4, 1, 2, 3, 5, 6, 7, 8, 9, 6, 7, 10, 11, 1, 2, 3, 12}) flatNodes.push_back(base + k);
  std::string flatDeck = heldDeck(flat, "ELEMC8", "MATEC8");
  for (int n = base + 1; n <= base + 12; ++n)
    flatDeck.insert(flatDeck.find("FORCEN"), std::to_string(n) + " 1 1 1 0 0 0\n");
  flatDeck = withSections(flatDeck, "ELEM20\n" + entryText(flatNodes) + " 1\nMATE20\n1 2.1E5\n");
  const PrismBlock mixed20 = makePrismBlock(2, 2, 1, 200.0, 100.0, 100.0, true, 1);
  const PrismBlock mixed8 = makePrismBlock(2, 2, 1, 200.0, 100.0, 100.0, false, 1);
  const auto mixedDeck = [](const PrismBlock& m, const char* hex, const char* hexMate, const char* wedge,
                            const char* wedgeMate) {
    std::vector<double> loadZ(m.xyz.size(), 0.0);
    for (size_t n = 0; n < m.xyz.size(); ++n)
      if (m.xyz[n][0] == 200.0) loadZ[n] = -100.0;
    std::vector<Constraint> cons;
    std::vector<Force> forces;
    clampedWithEndLoads(m.gridOf, loadZ, cons, forces);
    return modelText(m.xyz, {{hex, hexMate, &m.hexes}, {wedge, wedgeMate, &m.wedges}}, 2.1e5, cons, forces);
  };
  struct Case {
    const char* what;
    std::string deck;
  } cases[] = {
      {"bricks touching along an edge", bothEndsHeld(compacted(alongAnEdge), "ELEMC8", "MATEC8")},
      {"bricks touching at a point", bothEndsHeld(compacted(atAPoint), "ELEMC8", "MATEC8")},
      {"a collapsed brick", heldDeck(compacted(collapsed), "ELEMC8", "MATEC8")},
      {"a brick flat on its bottom face", flatDeck},
      {"20-node bricks and 15-node wedges", mixedDeck(mixed20, "ELEM20", "MATE20", "ELEM15", "MATE15")},
      {"8-node bricks and 6-node wedges", mixedDeck(mixed8, "ELEMC8", "MATEC8", "ELEMW6", "MATEW6")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    expectRunsSilently(c.deck);
  }
}
