// The pressure faces against the faces of the solid elements: a face whose
// mapping folds or is singular is refused before the solve, naming its section
// and entry; a face whose nodes do not go round a face of a solid element, or
// that lies between two of them, is warned while the run goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "e2e_support.h"
#include "model_check_decks.h"

namespace {

std::vector<int> nodesAt(const std::vector<int>& solid, const std::vector<int>& positions) {
  std::vector<int> nodes;
  for (int p : positions) nodes.push_back(solid[size_t(p)]);
  return nodes;
}

// A section of one pressure face (pressure 1.0) with its material section.
std::string faceSection(const std::string& keyword, const std::vector<int>& nodes) {
  return keyword + "\n" + entryText(nodes) + " 1\nMATE" + keyword.substr(4) + "\n1 1.0\n";
}

// The face on the element `solid`, its nodes by their positions (0-based) in
// the element's entry.
std::string faceOn(const char* keyword, const std::vector<int>& solid, const std::vector<int>& positions) {
  return faceSection(keyword, nodesAt(solid, positions));
}

// Two 8-node bricks along x; four 20-node bricks, two along x and two along y
// (a row of 20-node bricks would leave the stiffness singular); four 15-node
// wedges, two to a cell.
BlockMesh bricks() { return makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false); }
BlockMesh bricks20() { return makeBlock(2, 2, 1, 200.0, 200.0, 100.0, true); }

std::string foldedFaceLine(const char* section, const std::vector<int>& nodes) {
  return std::string(section) + " entry 1 is folded: the normal of its nodes " + entryText(nodes) +
         " turns over between its integration points (nodes out of order round the face), so its load would be "
         "meaningless";
}

std::string singularFaceLine(const char* section, const std::vector<int>& nodes, int point) {
  return std::string(section) + " entry 1 is singular: the normal of its nodes " + entryText(nodes) +
         " vanishes at its integration point " + std::to_string(point) +
         " (nodes out of order round the face), so its load cannot be computed";
}

void expectWarned(const std::string& deck, const std::string& warning) {
  ScratchDir dir;
  const DeckRun r = runDeck(deck);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, warning.empty() ? "" : "solid3d: warning: " + warning + "\r\n");
  EXPECT_TRUE(fileExists("model.inp"));
}

}  // namespace

// A quadrilateral whose corners are typed crossed maps onto a bow tie: its
// normal turns over, and the face would carry a part of its load only.
TEST(FaceChecks, CrossedFacesAreRefused) {
  const BlockMesh two = bricks();
  const std::string deck = heldDeck(two, "ELEMC8", "MATEC8");
  const std::vector<int>& e2 = two.elements[1];
  const std::vector<std::vector<int>> crossed = {{4, 5, 7, 6}, {4, 6, 5, 7}};
  for (const auto& positions : crossed) {
    SCOPED_TRACE(entryText(positions));
    ScratchDir dir;
    const DeckRun r = runDeck(withSections(deck, faceOn("ELEMQ4", e2, positions)));
    expectRefusedBeforeTheSolve(r, foldedFaceLine("ELEMQ4", nodesAt(e2, positions)));
  }
}

// The top of a 20-node brick as an 8-node face, each of its four mid-side
// nodes in the place of another (the nine ways): every one maps the square
// onto a fold, four of them with no normal at the centre point.
TEST(FaceChecks, MidSideNodesOutOfPlaceAreRefused) {
  const BlockMesh four = bricks20();
  const std::string deck = heldDeck(four, "ELEM20", "MATE20");
  const std::vector<int>& e = four.elements[1];
  struct Case {
    std::vector<int> midsides;  // face nodes 5 to 8 by the face node they belong to
    int singularAt;             // the point without a normal; 0: folded
  } cases[] = {
      {{6, 5, 8, 7}, 0}, {{6, 7, 8, 5}, 0}, {{6, 8, 5, 7}, 5}, {{7, 5, 8, 6}, 5}, {{7, 8, 5, 6}, 0},
      {{7, 8, 6, 5}, 5}, {{8, 5, 6, 7}, 0}, {{8, 7, 5, 6}, 5}, {{8, 7, 6, 5}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(entryText(c.midsides));
    std::vector<int> positions = {4, 5, 6, 7};
    for (int m : c.midsides) positions.push_back(12 + m - 5);
    const std::vector<int> nodes = nodesAt(e, positions);
    ScratchDir dir;
    const DeckRun r = runDeck(withSections(deck, faceOn("ELEMQ8", e, positions)));
    expectRefusedBeforeTheSolve(r, c.singularAt ? singularFaceLine("ELEMQ8", nodes, c.singularAt)
                                                : foldedFaceLine("ELEMQ8", nodes));
  }
}

// Faces that map well but are not where their corners say: a mid-side node
// typed as the node under it, on the bottom of the solid.
TEST(FaceChecks, FacesOffTheSolidsAreWarned) {
  const BlockMesh four = bricks20();
  const BlockMesh wedges = wedgeMesh(true);
  struct Case {
    const char* what;
    std::string deck;
    const char* keyword;
    std::vector<int> nodes;
  } cases[] = {
      {"an 8-node face on a 20-node brick", heldDeck(four, "ELEM20", "MATE20"), "ELEMQ8",
       nodesAt(four.elements[1], {4, 5, 6, 7, 8, 13, 14, 15})},
      {"a 6-node face on a 15-node wedge", heldDeck(wedges, "ELEM15", "MATE15"), "ELEMT6",
       nodesAt(wedges.elements[3], {3, 4, 5, 9, 7, 11})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectWarned(withSections(c.deck, faceSection(c.keyword, c.nodes)),
                 std::string(c.keyword) + " entry 1: its nodes in order (" + entryText(c.nodes) +
                     ") do not go round a face of any solid element, corners and mid-side nodes alike");
  }
}

// A face between two solid elements is inside the body: its pressure acts on
// no surface of the model.
TEST(FaceChecks, FacesBetweenTwoSolidsAreWarned) {
  const BlockMesh two = bricks();
  const BlockMesh four = bricks20();
  const std::vector<int>& b = two.elements[0];
  const std::vector<int>& q = four.elements[0];
  struct Case {
    const char* what;
    std::string deck;
    const char* keyword;
    std::vector<int> nodes;
    const char* solid;
  } cases[] = {
      {"a 4-node face", withSections(heldDeck(two, "ELEMC8", "MATEC8"), faceOn("ELEMQ4", b, {1, 2, 6, 5})), "ELEMQ4",
       nodesAt(b, {1, 2, 6, 5}), "ELEMC8"},
      {"a triangle on half of it", withSections(heldDeck(two, "ELEMC8", "MATEC8"), faceOn("ELEMT3", b, {2, 6, 1})),
       "ELEMT3", nodesAt(b, {2, 6, 1}), "ELEMC8"},
      {"an 8-node face", withSections(heldDeck(four, "ELEM20", "MATE20"),
                                      faceOn("ELEMQ8", q, {1, 2, 6, 5, 9, 18, 13, 17})),
       "ELEMQ8", nodesAt(q, {1, 2, 6, 5, 9, 18, 13, 17}), "ELEM20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectWarned(c.deck, std::string(c.keyword) + " entry 1 (nodes " + entryText(c.nodes) +
                             ") lies inside the body: it is a face of both " + c.solid + " entry 1 and " + c.solid +
                             " entry 2");
  }
}

// Faces that go round a face of a solid, from any corner and in either sense,
// stay silent.
TEST(FaceChecks, SoundFacesStaySilent) {
  const BlockMesh two = bricks();
  const BlockMesh four = bricks20();
  const BlockMesh wedges = wedgeMesh(true);
  const std::string c8 = heldDeck(two, "ELEMC8", "MATEC8");
  const std::string h20 = heldDeck(four, "ELEM20", "MATE20");
  const std::string w15 = heldDeck(wedges, "ELEM15", "MATE15");
  const std::vector<int>& b = two.elements[1];
  const std::vector<int>& q = four.elements[1];
  const std::vector<int>& w = wedges.elements[3];
  struct Case {
    const char* what;
    std::string deck;
  } cases[] = {
      {"a brick's top", withSections(c8, faceOn("ELEMQ4", b, {4, 5, 6, 7}))},
      {"a brick's top the other way round, from another corner", withSections(c8, faceOn("ELEMQ4", b, {6, 5, 4, 7}))},
      {"a triangle on half a brick's top", withSections(c8, faceOn("ELEMT3", b, {4, 5, 6}))},
      {"a triangle on the other half, the other way round", withSections(c8, faceOn("ELEMT3", b, {7, 6, 4}))},
      {"a 4-node face collapsed onto a triangle", withSections(c8, faceOn("ELEMQ4", b, {4, 5, 6, 6}))},
      {"a 20-node brick's top", withSections(h20, faceOn("ELEMQ8", q, {4, 5, 6, 7, 12, 13, 14, 15}))},
      {"a 20-node brick's top the other way round", withSections(h20, faceOn("ELEMQ8", q, {5, 4, 7, 6, 12, 15, 14, 13}))},
      {"the corners of a 20-node brick's top", withSections(h20, faceOn("ELEMQ4", q, {4, 5, 6, 7}))},
      {"a 15-node wedge's top the other way round", withSections(w15, faceOn("ELEMT6", w, {3, 5, 4, 11, 10, 9}))},
      {"a 15-node wedge's side", withSections(w15, faceOn("ELEMQ8", w, {1, 2, 5, 4, 7, 14, 10, 13}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectWarned(c.deck, "");
  }
}
