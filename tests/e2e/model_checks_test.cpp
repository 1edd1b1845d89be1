// Models that would run to wrong results without a word: refused before the
// solve (status 1, one line naming the section and the entry, neither
// "mat.dat" nor "solv.info" written), or, for the slips that leave the model
// sound, warned with one line while the run goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/stop.h"
#include "driver/entry_checks.h"
#include "driver/model_checks.h"
#include "e2e_support.h"
#include "model_check_decks.h"

// An element whose Jacobian determinant changes sign between its integration
// points has no meaningful stiffness: the run stops before the solve, naming it.
TEST(ModelChecks, FoldedElementsAreRefused) {
  struct Case {
    const char* what;
    const char *elem, *mate;
    BlockMesh mesh;
    int entry;  // the element (1-based) made folded
  };
  std::vector<Case> cases = {
      {"a brick with a corner pulled through its bottom face", "ELEMC8", "MATEC8",
       makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false), 2},
      {"a 20-node brick with its mid-edge nodes rotated", "ELEM20", "MATE20",
       makeBlock(2, 1, 1, 200.0, 100.0, 100.0, true), 1},
      {"a 6-node wedge with its top triangle reversed", "ELEMW6", "MATEW6", wedgeMesh(false), 3},
      {"a 15-node wedge with a mid-side node swapped for a corner", "ELEM15", "MATE15", wedgeMesh(true), 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int>& e = c.mesh.elements[size_t(c.entry - 1)];
    const std::string elem = c.elem;
    if (elem == "ELEMC8") {
      c.mesh.xyz[size_t(e[6] - 1)][2] = -100.0;  // corner 7 from z = 100 to below z = 0
    } else if (elem == "ELEM20") {
      std::rotate(e.begin() + 8, e.begin() + 9, e.end());
    } else if (elem == "ELEMW6") {
      std::swap(e[3], e[5]);  // 4 5 6 read as 6 5 4
    } else {
      std::swap(e[0], e[6]);  // corner 1 and the mid-side node of edge 1-2
    }
    ScratchDir dir;
    expectRefusedBeforeTheSolve(runDeck(heldDeck(c.mesh, c.elem, c.mate)), foldedLine(c.elem, c.entry, e));
  }
}

// A mirrored element (negative at every point) and a flat one (zero at its
// points) still run, as they always did.
TEST(ModelChecks, MirroredAndFlatElementsRun) {
  {
    SCOPED_TRACE("a mirrored brick");
    BlockMesh mesh = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
    std::vector<int>& e = mesh.elements[1];
    std::rotate(e.begin(), e.begin() + 4, e.end());  // bottom and top swapped
    ScratchDir dir;
    expectRunsSilently(heldDeck(mesh, "ELEMC8", "MATEC8"));
  }
  {
    // A wedge flat in the tilted plane x + y + z = 300, on nodes of its own,
    // all held: its determinants are rounding of zero, of either sign.
    SCOPED_TRACE("a flat wedge in a tilted plane");
    BlockMesh mesh = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
    const int first = int(mesh.xyz.size()) + 1;
    const double pts[6][3] = {{147.7, 109.9, 42.4}, {129.9, 127.1, 43.0}, {112.5, 124.3, 63.2},
                              {138.6, 109.7, 51.7}, {100.0, 155.3, 44.7}, {151.5, 112.1, 36.4}};
    std::vector<int> wedge;
    for (const auto& p : pts) {
      mesh.xyz.push_back({p[0], p[1], p[2]});
      mesh.gridOf.push_back({-1, -1, -1});
      wedge.push_back(int(mesh.xyz.size()));
    }
    std::string deck = heldDeck(mesh, "ELEMC8", "MATEC8");
    std::string extra = "ELEMW6\n" + entryText(wedge) + " 1\nMATEW6\n1 2.1E5\n";
    deck.insert(deck.find("CONSTR\n") + 7, [&] {
      std::string c;
      for (int n = first; n < first + 6; ++n) c += std::to_string(n) + " 1 1 1 0 0 0\n";
      return c;
    }());
    ScratchDir dir;
    const DeckRun r = runDeck(withSections(deck, extra));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// Young's modulus of a solid must be above 0: 0 and -1 are refused in each
// solid section, naming the section, the entry and the set.
TEST(ModelChecks, SolidModulusNotAboveZeroIsRefused) {
  struct Section {
    const char *elem, *mate;
    bool wedges, quadratic;
  };
  const Section sections[] = {{"ELEM20", "MATE20", false, true},
                              {"ELEMC8", "MATEC8", false, false},
                              {"ELEM15", "MATE15", true, true},
                              {"ELEMW6", "MATEW6", true, false}};
  for (const Section& s : sections)
    for (const char* modulus : {"0", "-1"}) {
      SCOPED_TRACE(std::string(s.mate) + " " + modulus);
      const BlockMesh mesh =
          s.wedges ? wedgeMesh(s.quadratic) : makeBlock(2, 1, 1, 200.0, 100.0, 100.0, s.quadratic);
      std::string deck = heldDeck(mesh, s.elem, s.mate);
      // A second, sound set first: the bad one is entry 2, set 1.
      const size_t at = deck.find(std::string(s.mate) + "\n1 ");
      ASSERT_NE(at, std::string::npos);
      deck.replace(at, deck.find('\n', deck.find('\n', at) + 1) + 1 - at,
                   std::string(s.mate) + "\n2 2.1E5\n1 " + modulus + "\n");
      ScratchDir dir;
      expectRefusedBeforeTheSolve(runDeck(deck), "Young's modulus " + std::string(modulus) + " of " + s.mate +
                                                     " entry 2 (material set 1) is not above 0: a solid needs a "
                                                     "positive modulus");
    }
  // A value that is not a number cannot come from the reader (it is no number
  // to it), but is no positive modulus either.
  const std::optional<RunStop> stop =
      runSteps([] { checkYoungsModulus("MATE20", 3, 2, std::numeric_limits<double>::quiet_NaN()); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->status, 1);
  EXPECT_EQ(stop->text, "solid3d: Young's modulus nan of MATE20 entry 3 (material set 2) is not above 0: a solid "
                        "needs a positive modulus\r\n");
}

// A part of the mesh that nothing holds is refused before the solver, naming
// a node and an element of it and its size; a part held at all (by a single
// spring) goes on to the solver, which judges whether it is held enough.
TEST(ModelChecks, PartsThatNothingHoldsAreRefused) {
  const BlockMesh two = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
  {
    SCOPED_TRACE("no CONSTR at all");
    ScratchDir dir;
    expectRefusedBeforeTheSolve(
        runDeck(heldDeck(two, "ELEMC8", "MATEC8", false)),
        "nothing holds the part of the model that node 1 and ELEMC8 entry 1 belong to (12 nodes and 2 elements, of "
        "the 12 nodes and 2 elements of the solids): no CONSTR entry prescribes a displacement in it, and no RESTRN "
        "or SPRING entry is on one of its nodes, so it is free to move as a whole");
  }
  // A third brick beside the two, on nodes of its own: joined to nothing.
  BlockMesh three = two;
  const int first = int(three.xyz.size()) + 1;
  std::vector<int> free;
  const BlockMesh one = makeBlock(1, 1, 1, 100.0, 100.0, 100.0, false);
  for (const auto& p : one.xyz) {
    three.xyz.push_back({p[0] + 500.0, p[1], p[2]});
    three.gridOf.push_back({-1, -1, -1});
  }
  for (int n : one.elements[0]) free.push_back(n + first - 1);
  three.elements.push_back(free);
  {
    SCOPED_TRACE("a brick joined to nothing");
    ScratchDir dir;
    expectRefusedBeforeTheSolve(
        runDeck(heldDeck(three, "ELEMC8", "MATEC8")),
        "nothing holds the part of the model that node " + std::to_string(first) +
            " and ELEMC8 entry 3 belong to (8 nodes and 1 element, of the 20 nodes and 3 elements of the solids): "
            "no CONSTR entry prescribes a displacement in it, and no RESTRN or SPRING entry is on one of its nodes, "
            "so it is free to move as a whole");
  }
  {
    SCOPED_TRACE("the brick held by one spring only");
    ScratchDir dir;
    const DeckRun r = runDeck(withSections(heldDeck(three, "ELEMC8", "MATEC8"),
                                       "SPRING\n" + std::to_string(first) + " 1 0 0\n"));
    EXPECT_EQ(r.status, 24) << r.err;
    EXPECT_NE(r.err.find("not positive definite"), std::string::npos) << r.err;
    EXPECT_TRUE(fileExists("solv.info"));
  }
}

// Slips that leave a model to compute, but most likely not the one meant: one
// warning line each, and the run goes on to its results.
TEST(ModelChecks, SlipsAreWarnedAndTheRunGoesOn) {
  const BlockMesh two = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
  const std::vector<int>& e1 = two.elements[0];
  const std::vector<int>& e2 = two.elements[1];
  const std::string deck = heldDeck(two, "ELEMC8", "MATEC8");
  std::vector<int> again(e1.rbegin(), e1.rend());
  std::string repeated = deck;
  repeated.insert(repeated.find("MATEC8"), entryText(again) + " 1\n");
  std::string represcribed = deck;
  // After the four clamped nodes (node 1 is entry 1): dof 3 again, as 2, and
  // dof 1 again, as 0 (which agrees).
  represcribed.insert(represcribed.find("FORCEN"), "1 0 0 1 0 0 2\n1 1 0 0 0 0 0\n");
  struct Case {
    const char* what;
    std::string deck;
    std::string warning;  // empty: none
  } cases[] = {
      {"an element given twice, its nodes in another order", repeated,
       "ELEMC8 entries 1 and 3 have the same nodes: the element stands twice, so its stiffness counts twice"},
      {"two CONSTR entries that prescribe one dof differently", represcribed,
       "CONSTR entries 1 and 5 prescribe dof 3 of node 1 as 0 and 2: the last entry's value, 2, is used"},
      {"a spring of direction 0 0 0", withSections(deck, "SPRING\n12 0 0 0\n"),
       "SPRING entry 1 (node 12) has the direction 0 0 0: a spring of no stiffness, which holds nothing"},
      {"a pressure face across a brick", withSections(deck, "ELEMQ4\n" + entryText({e2[0], e2[1], e2[6], e2[7]}) +
                                                                " 1\nMATEQ4\n1 1.0\n"),
       "ELEMQ4 entry 1: its nodes in order (" + entryText({e2[0], e2[1], e2[6], e2[7]}) +
           ") do not go round a face of any solid element"},
      // Sound faces stay silent: a whole face, and a triangle on half of one.
      {"a pressure face on a brick's top", withSections(deck, "ELEMQ4\n" + entryText({e2[4], e2[5], e2[6], e2[7]}) +
                                                                   " 1\nMATEQ4\n1 1.0\n"),
       ""},
      {"a triangle on half a brick's top",
       withSections(deck, "ELEMT3\n" + entryText({e2[4], e2[5], e2[6]}) + " 1\nMATET3\n1 1.0\n"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const DeckRun r = runDeck(c.deck);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.warning.empty() ? "" : "solid3d: warning: " + c.warning + "\r\n");
    EXPECT_TRUE(fileExists("model.inp"));
  }
}
