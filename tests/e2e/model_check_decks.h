#pragma once
// Small decks for the checks of the model: a cantilever of two cells, a run of
// the program on a deck, and the expectations of a refusal before the solve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/files.h"
#include "e2e_support.h"

struct DeckRun {
  int status;
  std::string err;
};

inline DeckRun runDeck(const std::string& deck) {
  spit("input.inp", deck);
  const int status = runSolid3d();
  return {status, slurp("errors.txt")};
}

// Text before the "ENDIPT" line of a deck.
inline std::string withSections(std::string deck, const std::string& sections) {
  deck.insert(deck.rfind("ENDIPT"), sections);
  return deck;
}

inline std::string entryText(const std::vector<int>& nodes) {
  std::string s;
  for (size_t k = 0; k < nodes.size(); ++k) s += (k ? " " : "") + std::to_string(nodes[k]);
  return s;
}

// A cantilever of two cells along x (200 x 100 x 100), clamped at x = 0,
// loaded at the far end: `mesh` in the given section.
inline std::string heldDeck(const BlockMesh& mesh, const char* elem, const char* mate, bool clamped = true) {
  std::vector<double> loadZ(mesh.xyz.size(), 0.0);
  for (size_t n = 0; n < mesh.xyz.size(); ++n)
    if (mesh.xyz[n][0] == 200.0) loadZ[n] = -100.0;
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  clampedWithEndLoads(mesh.gridOf, loadZ, cons, forces);
  if (!clamped) cons.clear();
  return modelText(mesh, elem, mate, 2.1e5, cons, forces);
}

inline BlockMesh wedgeMesh(bool quadratic) {
  const PrismBlock w = makePrismBlock(2, 1, 1, 200.0, 100.0, 100.0, quadratic, 0);
  return {w.xyz, w.wedges, w.gridOf};
}

// A deck that runs to its results without a word on standard error.
inline void expectRunsSilently(const std::string& deck) {
  const DeckRun r = runDeck(deck);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(fileExists("model.inp"));
}

inline void expectRefusedBeforeTheSolve(const DeckRun& r, const std::string& line) {
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "solid3d: " + line + "\r\n");
  EXPECT_FALSE(fileExists("mat.dat"));
  EXPECT_FALSE(fileExists("solv.info"));
  EXPECT_EQ(resultModelsIn("."), std::vector<std::string>{});
}

inline std::string foldedLine(const char* section, int entry, const std::vector<int>& nodes) {
  return std::string(section) + " entry " + std::to_string(entry) + " is folded: the Jacobian determinant of its nodes " +
         entryText(nodes) + " changes sign between its integration points" +
         (std::string(section) == "ELEMC8" ? " and its centre" : "") +
         " (a node pulled through a face, or nodes out of order), so its stiffness would be meaningless";
}
