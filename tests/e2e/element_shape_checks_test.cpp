// The shape checks of the solid elements at input: out-of-order corners of the
// quadratic types are refused, sound shapes that only look odd run silently,
// and the enhanced brick is judged at its centre too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "e2e_support.h"
#include "elements/solid/hex_traits.h"
#include "elements/wedge/wedge.h"
#include "model_check_decks.h"

namespace {

std::string cornersLine(const char* section, int entry, const std::vector<int>& nodes) {
  return std::string(section) + " entry " + std::to_string(entry) +
         " has corners that turn different ways: at some corners of its nodes " + entryText(nodes) +
         " the three edges that meet there are right-handed, at others left-handed (nodes out of order, or a corner "
         "pushed in past its neighbours), so its stiffness would be meaningless";
}

// The mesh without the nodes that no element names, renumbered in their order.
void dropUnusedNodes(BlockMesh& mesh) {
  std::vector<int> number(mesh.xyz.size() + 1, 0);
  for (const auto& e : mesh.elements)
    for (int n : e) number[size_t(n)] = 1;
  BlockMesh kept;
  for (size_t n = 1; n < number.size(); ++n)
    if (number[n]) {
      kept.xyz.push_back(mesh.xyz[n - 1]);
      kept.gridOf.push_back(mesh.gridOf[n - 1]);
      number[n] = int(kept.xyz.size());
    }
  for (auto& e : mesh.elements)
    for (int& n : e) n = number[size_t(n)];
  kept.elements = std::move(mesh.elements);
  mesh = std::move(kept);
}

}  // namespace

// A quadratic element with two corners typed in swapped order (mid-edge nodes as
// they were) is positive at every integration point, so no fold shows; its
// corners, taken as those of the linear element, turn different ways.
TEST(ElementShapeChecks, QuadraticElementsWithCornersOutOfOrderAreRefused) {
  struct Case {
    const char* what;
    const char *elem, *mate;
    BlockMesh mesh;
    int entry;
    int a, b;  // positions (0-based) of the two corners swapped
  };
  std::vector<Case> cases = {
      {"a 20-node brick with corners 3 and 4 swapped", "ELEM20", "MATE20",
       makeBlock(2, 2, 2, 200.0, 100.0, 100.0, true), 1, 2, 3},
      {"a 15-node wedge with its top triangle reversed", "ELEM15", "MATE15", wedgeMesh(true), 3, 3, 5},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int>& e = c.mesh.elements[size_t(c.entry - 1)];
    std::swap(e[size_t(c.a)], e[size_t(c.b)]);
    ScratchDir dir;
    expectRefusedBeforeTheSolve(runDeck(heldDeck(c.mesh, c.elem, c.mate)), cornersLine(c.elem, c.entry, e));
  }
}

namespace {

// A mesh of 3 x 2 x 2 20-node bricks (300 x 200 x 200) whose mid-edge nodes
// stand off their edges by up to 20 (a fifth of a cell), within the planes of
// the sides they lie on; the end x = 300 is left plane.
BlockMesh curvedBar() {
  BlockMesh mesh = makeBlock(3, 2, 2, 300.0, 200.0, 200.0, true);
  const int top[3] = {6, 4, 4};
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    const auto g = mesh.gridOf[n];
    if (g[0] % 2 + g[1] % 2 + g[2] % 2 == 0 || g[0] == top[0]) continue;
    for (int d = 0; d < 3; ++d)
      if (g[size_t(d)] % 2 == 0 && g[size_t(d)] != 0 && g[size_t(d)] != top[d])
        mesh.xyz[n][size_t(d)] += 20.0 * std::sin(1.3 * g[0] + 2.1 * g[1] + 0.7 * g[2] + d);
  }
  return mesh;
}

// Whether the element's Jacobian determinant is negative at one of its nodes
// but positive at every integration point.
bool negativeAtANodeOnly(const BlockMesh& mesh, const std::vector<int>& e) {
  using T = solid_detail::Hex20Traits;
  const auto det = [&](const double* XI) {
    double SH[T::kNodes], DSHXI[T::kNodes * 3], J[3][3] = {};
    T::shape(XI, SH, DSHXI);
    for (int k = 0; k < T::kNodes; ++k)
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) J[i][j] += DSHXI[k + T::kNodes * i] * mesh.xyz[size_t(e[size_t(k)] - 1)][size_t(j)];
    return J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) - J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
           J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
  };
  double XI_INT[T::kPoints * 3], W[T::kPoints];
  T::rule(XI_INT, W);
  for (int p = 0; p < T::kPoints; ++p) {
    const double XI[3] = {XI_INT[p], XI_INT[p + T::kPoints], XI_INT[p + 2 * T::kPoints]};
    if (det(XI) <= 0.0) return false;
  }
  for (int k = 0; k < T::kNodes; ++k)
    if (det(T::kNodeXi[k]) < 0.0) return true;
  return false;
}

// The curved bar pulled by 10 MPa on its end x = 300, held on the planes x = 0,
// y = 0, z = 0 in their normal directions only: the 20-node face load on each
// end face, -1/12 of the face's force at a corner, 1/3 at a mid-side node.
std::string pulledCurvedBarDeck(const BlockMesh& mesh) {
  std::map<std::pair<int, int>, double> load;  // by the grid position (y, z) on the end
  for (int fj = 0; fj < 2; ++fj)
    for (int fk = 0; fk < 2; ++fk)
      for (int a = 0; a <= 2; ++a)
        for (int c = 0; c <= 2; ++c)
          if (a != 1 || c != 1)
            load[{2 * fj + a, 2 * fk + c}] += (a != 1 && c != 1 ? -1.0 / 12.0 : 1.0 / 3.0) * 10.0 * 100.0 * 100.0;
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  for (size_t n = 0; n < mesh.gridOf.size(); ++n) {
    const auto g = mesh.gridOf[n];
    if (g[0] == 0 || g[1] == 0 || g[2] == 0) cons.push_back({int(n + 1), {g[0] == 0, g[1] == 0, g[2] == 0}, {0, 0, 0}});
    if (g[0] == 6) forces.push_back({int(n + 1), {load.at({g[1], g[2]}), 0.0, 0.0}});
  }
  return modelText(mesh, "ELEM20", "MATE20", 2.1e5, cons, forces);
}

}  // namespace

// Shapes that only look odd run as they do without the checks: a brick with its
// mid-edge nodes at the quarter points of the edges at one corner (a zero
// determinant there), a brick with bottom and top swapped (negative
// everywhere), a brick with an edge collapsed into a corner (a zero triple
// product of edges there), and a mesh with curved edges in which the
// determinant of some elements is negative at a node.
TEST(ElementShapeChecks, OddButSoundShapesRunSilently) {
  struct Case {
    const char* what;
    std::string deck;
    std::function<void()> check;  // of the results, or empty
  };
  std::vector<Case> cases;
  // A cantilever of 2 x 2 x 2 cells (a row of 20-node bricks would be singular).
  const auto block = [] { return makeBlock(2, 2, 2, 200.0, 100.0, 100.0, true); };
  {
    BlockMesh mesh = block();
    const std::vector<int>& e = mesh.elements[1];
    // The edges from corner 2, at (200, 0, 0) on the free end: mid-edge nodes 9,
    // 10, 18 of the edges to corners 1, 3, 6.
    const int edge[3][2] = {{8, 0}, {9, 2}, {17, 5}};
    for (const auto& m : edge)
      for (size_t d = 0; d < 3; ++d)
        mesh.xyz[size_t(e[size_t(m[0])] - 1)][d] =
            0.75 * mesh.xyz[size_t(e[1] - 1)][d] + 0.25 * mesh.xyz[size_t(e[size_t(m[1])] - 1)][d];
    cases.push_back({"a quarter-point brick", heldDeck(mesh, "ELEM20", "MATE20"), nullptr});
  }
  {
    BlockMesh mesh = block();
    std::vector<int>& e = mesh.elements[1];
    std::rotate(e.begin(), e.begin() + 4, e.begin() + 8);
    std::rotate(e.begin() + 8, e.begin() + 12, e.begin() + 16);
    cases.push_back({"a mirrored brick", heldDeck(mesh, "ELEM20", "MATE20"), nullptr});
  }
  {
    // The cell at the corner (200, 100, 100) of the block, its top edge on the
    // free end collapsed into its corner 6.
    BlockMesh mesh = block();
    std::vector<int>& e = mesh.elements[7];
    e[6] = e[5];   // corner 7 on corner 6
    e[13] = e[5];  // and the mid-edge node of edge 6-7
    dropUnusedNodes(mesh);
    cases.push_back({"a collapsed brick", heldDeck(mesh, "ELEM20", "MATE20"), nullptr});
  }
  {
    // A 15-node wedge flat in the tilted plane x + y + z = 300, on nodes of its
    // own, all held: its determinants and the triple products of its edges are
    // rounding of zero, of either sign.
    BlockMesh mesh = block();
    const double corner[6][3] = {{147.7, 109.9, 42.4}, {129.9, 127.1, 43.0}, {112.5, 124.3, 63.2},
                                 {138.6, 109.7, 51.7}, {100.0, 155.3, 44.7}, {151.5, 112.1, 36.4}};
    std::vector<int> wedge;
    const auto add = [&](const std::array<double, 3>& p) {
      mesh.xyz.push_back(p);
      mesh.gridOf.push_back({-1, -1, -1});
      wedge.push_back(int(mesh.xyz.size()));
    };
    for (const auto& p : corner) add({p[0], p[1], p[2]});
    for (const auto& edge : kWedge15EdgeCorners) {
      const double* a = corner[edge[0] - 1];
      const double* b = corner[edge[1] - 1];
      add({0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])});
    }
    std::string deck = heldDeck(mesh, "ELEM20", "MATE20");
    std::string held;
    for (int n : wedge) held += std::to_string(n) + " 1 1 1 0 0 0\n";
    deck.insert(deck.find("CONSTR\n") + 7, held);
    cases.push_back({"a flat wedge", withSections(deck, "ELEM15\n" + entryText(wedge) + " 1\nMATE15\n1 2.1E5\n"),
                     nullptr});
  }
  {
    const BlockMesh mesh = curvedBar();
    ASSERT_TRUE(std::any_of(mesh.elements.begin(), mesh.elements.end(),
                            [&](const std::vector<int>& e) { return negativeAtANodeOnly(mesh, e); }));
    const size_t numnp = mesh.xyz.size();
    std::vector<int> end;
    for (size_t n = 0; n < numnp; ++n)
      if (mesh.gridOf[n][0] == 6) end.push_back(int(n + 1));
    cases.push_back({"a mesh with curved edges", pulledCurvedBarDeck(mesh), [numnp, end] {
                       // The end moves by p L / E, to 1 %.
                       const NodalResults r = readResults(numnp);
                       const double exact = 10.0 * 300.0 / 2.1e5;
                       for (int n : end) EXPECT_NEAR(r.ux(n), exact, 0.01 * exact) << "node " << n;
                     }});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    expectRunsSilently(c.deck);
    if (c.check) c.check();
  }
}

// The enhanced 8-node brick is mapped at its centre as well as at its eight
// integration points: a brick twisted so that its determinant is 50^3 (z^2 -
// 0.2) in natural coordinates, positive at the points (z^2 = 1/3) but negative
// at the centre, is folded. It stands beside a cantilever, on nodes of its own,
// all held.
TEST(ElementShapeChecks, EnhancedBrickNegativeOnlyAtItsCentreIsRefused) {
  BlockMesh mesh = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
  const double corner[8][3] = {{410, -50, 0},  {390, 50, 0},   {290, 150, 0},  {310, 50, 0},
                               {310, 50, 100}, {290, -50, 100}, {390, 50, 100}, {410, 150, 100}};
  std::vector<int> twisted;
  for (const auto& p : corner) {
    mesh.xyz.push_back({p[0], p[1], p[2]});
    mesh.gridOf.push_back({-1, -1, -1});
    twisted.push_back(int(mesh.xyz.size()));
  }
  mesh.elements.push_back(twisted);
  std::string deck = heldDeck(mesh, "ELEMC8", "MATEC8");
  std::string held;
  for (int n : twisted) held += std::to_string(n) + " 1 1 1 0 0 0\n";
  deck.insert(deck.find("CONSTR\n") + 7, held);
  ScratchDir dir;
  expectRefusedBeforeTheSolve(runDeck(deck), foldedLine("ELEMC8", 3, twisted));
}
