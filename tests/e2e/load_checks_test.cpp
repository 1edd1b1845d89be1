// Slips that leave a model without its loads or with a support the user does
// not see, the words of the checks of the prescribed displacements and of the
// moduli, and the safeguards of the check of the parts that nothing holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/files.h"
#include "e2e_support.h"
#include "model_check_decks.h"

namespace {

// The cantilever of two bricks: nodes 1 + i + 3j + 6k on the grid, x = 0 at
// nodes 1, 4, 7, 10 (CONSTR entries 1-4, all dofs 0), x = 200 at nodes 3, 6,
// 9, 12 (FORCEN -100 in z each).
const BlockMesh& twoBricks() {
  static const BlockMesh mesh = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
  return mesh;
}
std::string cantileverDeck() { return heldDeck(twoBricks(), "ELEMC8", "MATEC8"); }

// The deck with `entries` in place of its FORCEN entries.
std::string withForces(const std::string& deck, const std::string& entries) {
  const size_t at = deck.find("FORCEN\n") + 7;
  return deck.substr(0, at) + entries + deck.substr(deck.find("ENDIPT"));
}

// The deck with `entries` after its CONSTR entries.
std::string withConstraints(std::string deck, const std::string& entries) {
  deck.insert(deck.find("FORCEN\n"), entries);
  return deck;
}

std::string warningLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& line : lines) s += "solid3d: warning: " + line + "\r\n";
  return s;
}

int linesOf(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

const char* const kNoLoad =
    "nothing loads the model: no force on a free dof (FORCEN), no face pressure and no prescribed displacement "
    "(CONSTR) is other than 0, so every displacement and stress is 0";

std::string afterEndLine(const std::string& keyword, int line, int endLine) {
  return "the keyword \"" + keyword + "\" on line " + std::to_string(line) + " comes after the \"ENDIPT\" line (line " +
         std::to_string(endLine) + "), which ends the model: its section is not read";
}

struct WarnedRun {
  const char* what;
  std::string deck;
  std::vector<std::string> warnings;  // none: a silent run
  int node = 0;                       // when not 0: its z displacement is `uz`
  double uz = 0.0;
};

// Each run ends 0 with its result models and exactly the warning lines given.
void expectWarnedRuns(const std::vector<WarnedRun>& runs) {
  for (const WarnedRun& c : runs) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const DeckRun r = runDeck(c.deck);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, warningLines(c.warnings));
    EXPECT_TRUE(fileExists("model.inp"));
    if (c.node != 0) {
      EXPECT_EQ(readResults(twoBricks().xyz.size()).uz(c.node), c.uz);
    }
  }
}

}  // namespace

// A model that nothing loads, a section after "ENDIPT", a RESTRN entry on a z
// that CONSTR prescribes other than 0: one warning line each, and the run
// goes on to its results.
TEST(LoadChecks, SlipsThatLoseALoadOrHideASupportAreWarned) {
  const std::string deck = cantileverDeck();
  const std::string top = "ELEMQ4\n8 9 12 11 1\nMATEQ4\n1 ";  // the top face of the second brick
  const int endLine = linesOf(deck);
  const std::string movedThree = withConstraints(deck, "3 0 0 1 0 0 2\n");  // entry 5
  std::vector<WarnedRun> runs = {
      {"no FORCEN entry", withForces(deck, ""), {kNoLoad}},
      {"forces of 0 only", withForces(deck, "12 0 0 0\n12 0.0 0 -0\n"), {kNoLoad}},
      {"forces on prescribed dofs only", withForces(deck, "1 5 5 5\n4 0 0 -100\n"), {kNoLoad}},
      {"a pressure face of pressure 0", withSections(withForces(deck, ""), top + "0.0\n"), {kNoLoad}},
      {"forces that cancel at their node", withForces(deck, "12 0 0 -100\n12 0 0 100\n"), {kNoLoad}},
      {"a pressure face as the only load", withSections(withForces(deck, ""), top + "-1.0\n"), {}},
      {"a prescribed displacement as the only load", withForces(withConstraints(deck, "12 0 0 1 0 0 -1\n"), ""),
       {}, 12, -1.0},
      {"a force after ENDIPT", deck + "FORCEN\n12 0 0 -100\n", {afterEndLine("FORCEN", endLine + 1, endLine)}},
      {"two sections after ENDIPT, the second behind a blank and a note",
       deck + "\nSPRING\n12 0 0 1\n\nnotes: FORCEN 5\n  RESTRN\n3\n",
       {afterEndLine("SPRING", endLine + 2, endLine), afterEndLine("RESTRN", endLine + 6, endLine)}},
      {"notes and a second ENDIPT after ENDIPT", deck + "end of the model\n12 0 0 -100\nENDIPT\n", {}},
      {"RESTRN on a node whose z CONSTR prescribes as 2", withSections(movedThree, "RESTRN\n3\n"),
       {"RESTRN entry 1 is on node 3, whose z displacement CONSTR entry 5 prescribes as 2: the prescribed 2 stands, "
        "and the RESTRN entry does not hold z at 0"},
       3, 2.0},
      {"the second RESTRN entry, on a node whose z the last of two CONSTR entries prescribes as -3",
       withSections(withConstraints(deck, "6 0 0 1 0 0 0\n6 1 0 1 0 0 -3\n"), "RESTRN\n5\n6\n"),
       {"CONSTR entries 5 and 6 prescribe dof 3 of node 6 as 0 and -3: the last entry's value, -3, is used",
        "RESTRN entry 2 is on node 6, whose z displacement CONSTR entry 6 prescribes as -3: the prescribed -3 "
        "stands, and the RESTRN entry does not hold z at 0"},
       6, -3.0},
      {"RESTRN on a node whose z CONSTR prescribes as 0", withSections(deck, "RESTRN\n4\n"), {}, 4, 0.0},
      {"RESTRN on a node whose x only CONSTR prescribes as 2",
       withSections(withConstraints(deck, "3 1 0 0 2 0 0\n"), "RESTRN\n3\n"), {}, 3, 0.0},
  };
  expectWarnedRuns(runs);
}

// The words of the checks of the CONSTR entries and of the solid moduli.
TEST(LoadChecks, ConflictingDofsAndUnusedModuli) {
  const std::string deck = cantileverDeck();
  // The elements of the section take material set 2 in place of 1.
  std::string onSetTwo = deck;
  for (size_t at = onSetTwo.find("ELEMC8\n"); (at = onSetTwo.find(" 1\n", at)) < onSetTwo.find("MATEC8");)
    onSetTwo.replace(at, 3, " 2\n");
  const auto withSets = [](std::string d, const std::string& sets) {
    const size_t at = d.find("MATEC8\n") + 7;
    return d.replace(at, d.find('\n', at) + 1 - at, sets);
  };
  std::string wedges = heldDeck(wedgeMesh(false), "ELEMW6", "MATEW6");
  wedges.replace(wedges.find("MATEW6\n1 ") + 7, 0, "2 0\n");
  std::vector<WarnedRun> runs = {
      {"dof 3 of node 1 prescribed as 0, 2 and 0", withConstraints(deck, "1 0 0 1 0 0 2\n1 0 0 1 0 0 0\n"),
       {"CONSTR entries 1, 5 and 6 prescribe dof 3 of node 1 as 0, 2 and 0: the last entry's value, 0, is used"}, 1,
       0.0},
      {"dof 3 of node 3 prescribed as 1, 1 and 2", withConstraints(deck, "3 0 0 1 0 0 1\n3 1 0 1 0 0 1\n3 0 0 1 0 0 2\n"),
       {"CONSTR entries 5, 6 and 7 prescribe dof 3 of node 3 as 1, 1 and 2: the last entry's value, 2, is used"}, 3,
       2.0},
      {"an unused set of modulus 0 after the one in use", withSets(deck, "1 2.1E5\n2 0\n"),
       {"Young's modulus 0 of MATEC8 entry 2 (material set 2) is not above 0; no ELEMC8 entry uses the set, so no "
        "element gets it"}},
      {"an unused set of modulus -1 before the one in use", withSets(onSetTwo, "1 -1\n2 2.1E5\n"),
       {"Young's modulus -1 of MATEC8 entry 1 (material set 1) is not above 0; no ELEMC8 entry uses the set, so no "
        "element gets it"}},
      {"an unused wedge set of modulus 0", wedges,
       {"Young's modulus 0 of MATEW6 entry 1 (material set 2) is not above 0; no ELEMW6 entry uses the set, so no "
        "element gets it"}},
  };
  expectWarnedRuns(runs);

  struct Refused {
    const char* what;
    std::string deck;
    std::string line;
  } refused[] = {
      {"the set in use of modulus 0, an unused one sound", withSets(onSetTwo, "1 2.1E5\n2 0\n"),
       "Young's modulus 0 of MATEC8 entry 2 (material set 2) is not above 0: a solid needs a positive modulus"},
      {"the set in use after an unused one, both not above 0", withSets(onSetTwo, "1 0\n2 -5\n"),
       "Young's modulus -5 of MATEC8 entry 2 (material set 2) is not above 0: a solid needs a positive modulus"},
  };
  for (const Refused& c : refused) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const DeckRun r = runDeck(c.deck);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "solid3d: " + c.line + "\r\n");
    EXPECT_FALSE(fileExists("mat.dat"));
  }
}

// More dofs given conflicting values than a small table would hold: one line
// each, in node and dof order, naming the entries of its own dof.
TEST(LoadChecks, ManyConflictingDofsEachNameTheirEntries) {
  // Nodes 1, 4, 7, 10 (CONSTR entries 1-4 at 0) and 2, 5, 8, 11 (none yet)
  // prescribed as 1 2 3, then as 0 0 0 again: 24 dofs, the cantilever as it was.
  const int nodes[8] = {1, 2, 4, 5, 7, 8, 10, 11};
  std::string entries;
  std::vector<std::string> lines;
  for (int k = 0; k < 8; ++k) {
    const int n = nodes[k];
    entries += std::to_string(n) + " 1 1 1 1 2 3\n" + std::to_string(n) + " 1 1 1 0 0 0\n";
    const int moved = 5 + 2 * k, back = moved + 1, clamp = (n - 1) / 3 + 1;
    for (int d = 1; d <= 3; ++d) {
      const bool clamped = n % 3 == 1;
      lines.push_back("CONSTR entries " +
                      (clamped ? std::to_string(clamp) + ", " + std::to_string(moved) + " and "
                               : std::to_string(moved) + " and ") +
                      std::to_string(back) + " prescribe dof " + std::to_string(d) + " of node " + std::to_string(n) +
                      " as " + (clamped ? "0, " + std::to_string(d) + " and 0" : std::to_string(d) + " and 0") +
                      ": the last entry's value, 0, is used");
    }
  }
  std::vector<WarnedRun> runs = {{"24 conflicting dofs", withConstraints(cantileverDeck(), entries), lines, 2, 0.0}};
  expectWarnedRuns(runs);
}

// The parts of the mesh: a part is held by a prescribed dof or a spring on any
// of its nodes, found through the part's union of elements, and a spring
// along any direction other than 0 0 0 holds it.
TEST(LoadChecks, PartsAreHeldByAnyOfTheirNodesAndSprings) {
  // A third brick beside the two on nodes 13-20 of its own (13 its first node).
  BlockMesh three = twoBricks();
  const BlockMesh one = makeBlock(1, 1, 1, 100.0, 100.0, 100.0, false);
  std::vector<int> brick;
  for (const auto& p : one.xyz) {
    three.xyz.push_back({p[0] + 500.0, p[1], p[2]});
    three.gridOf.push_back({-1, -1, -1});
  }
  for (int n : one.elements[0]) brick.push_back(n + 12);
  three.elements.push_back(brick);
  const std::string deck = heldDeck(three, "ELEMC8", "MATEC8");
  {
    // A fourth brick on top of the third (on its top face, nodes 17 18 20 19),
    // clamped at its own top (nodes 21-24): the part of the two is held only
    // at nodes of its second element, none of them the part's first node.
    BlockMesh four = three;
    std::vector<int> above = {17, 18, 20, 19};
    for (int k = 0; k < 4; ++k) {
      const auto& p = four.xyz[size_t(above[size_t(k)] - 1)];
      four.xyz.push_back({p[0], p[1], 200.0});
      four.gridOf.push_back({-1, -1, -1});
      above.push_back(int(four.xyz.size()));
    }
    four.elements.push_back(above);
    SCOPED_TRACE("two bricks hung from the top of the upper one");
    ScratchDir dir;
    expectRunsSilently(withConstraints(heldDeck(four, "ELEMC8", "MATEC8"),
                                       "21 1 1 1 0 0 0\n22 1 1 1 0 0 0\n23 1 1 1 0 0 0\n24 1 1 1 0 0 0\n"));
  }
  for (const char* direction : {"0 1 0", "0 0 -1"}) {
    SCOPED_TRACE(std::string("the brick held by a spring along ") + direction);
    ScratchDir dir;
    const DeckRun r = runDeck(withSections(deck, "SPRING\n20 " + std::string(direction) + "\n"));
    // Held at all, so the solver judges it: held too little.
    EXPECT_EQ(r.status, 24) << r.err;
    EXPECT_NE(r.err.find("not positive definite"), std::string::npos) << r.err;
    EXPECT_TRUE(fileExists("solv.info"));
  }
}
