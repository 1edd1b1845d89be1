// Whole runs of the program on models of wedges, alone and beside hexahedra of
// the same order: uniform-strain patch tests on distorted meshes (with the cell
// lines of both result models), and a cantilever against beam theory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "e2e/e2e_support.h"

namespace {
constexpr double kYoung = 200000.0;
constexpr double kNu = 0.3;

// A block of nx x ny x nz cells. Cells of the columns i < hexColumns are
// hexahedra; every other cell is split into two wedges along the diagonal from
// its corner 1 to its corner 3 (bottom triangles 1-2-3 and 1-3-4 of the cell,
// the top ones above them), so wedges meet hexahedra on whole quadrilateral
// faces and each other on whole faces. Quadratic meshes carry mid-edge nodes
// (on the diagonals too) at the middle of their edges' corners.
struct PrismBlock {
  std::vector<std::array<double, 3>> xyz;   // node n + 1
  std::vector<std::array<int, 3>> gridOf;   // position on the grid of half cells
  std::vector<std::vector<int>> hexes, wedges;
  std::map<std::array<int, 3>, int> number;

  int node(int I, int J, int K) {
    auto [it, fresh] = number.try_emplace({I, J, K}, int(xyz.size()) + 1);
    if (fresh) {
      xyz.push_back({0.0, 0.0, 0.0});
      gridOf.push_back({I, J, K});
    }
    return it->second;
  }
};

using Move = std::function<std::array<double, 3>(int, int, int, std::array<double, 3>)>;

PrismBlock makePrismBlock(int nx, int ny, int nz, double lx, double ly, double lz, bool quadratic, int hexColumns,
                          const Move& move = nullptr) {
  PrismBlock m;
  static const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  static const int hexEdge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  // Corners of the two wedges by the cell's corners, and the wedge's edges.
  static const int wedgeCorner[2][6] = {{0, 1, 2, 4, 5, 6}, {0, 2, 3, 4, 6, 7}};
  static const int wedgeEdge[9][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 4}, {4, 5}, {5, 3}, {0, 3}, {1, 4}, {2, 5}};
  for (int k = 0; k < nz; ++k)
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        std::array<std::array<int, 3>, 8> c;
        for (int q = 0; q < 8; ++q) c[q] = {2 * (i + corner[q][0]), 2 * (j + corner[q][1]), 2 * (k + corner[q][2])};
        auto mid = [&](const std::array<int, 3>& a, const std::array<int, 3>& b) {
          return m.node((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2);
        };
        if (i < hexColumns) {
          std::vector<int> e;
          for (auto& p : c) e.push_back(m.node(p[0], p[1], p[2]));
          if (quadratic)
            for (auto& ed : hexEdge) e.push_back(mid(c[ed[0]], c[ed[1]]));
          m.hexes.push_back(e);
        } else {
          for (auto& w : wedgeCorner) {
            std::vector<int> e;
            for (int q : w) e.push_back(m.node(c[q][0], c[q][1], c[q][2]));
            if (quadratic)
              for (auto& ed : wedgeEdge) e.push_back(mid(c[w[ed[0]]], c[w[ed[1]]]));
            m.wedges.push_back(e);
          }
        }
      }
  // Corners first (moved), then every other node at the middle of its edge.
  for (size_t n = 0; n < m.xyz.size(); ++n) {
    auto [I, J, K] = m.gridOf[n];
    if (I % 2 || J % 2 || K % 2) continue;
    std::array<double, 3> p = {lx * I / (2 * nx), ly * J / (2 * ny), lz * K / (2 * nz)};
    m.xyz[n] = move ? move(I / 2, J / 2, K / 2, p) : p;
  }
  for (size_t n = 0; n < m.xyz.size(); ++n) {
    auto [I, J, K] = m.gridOf[n];
    const int a = I % 2, b = J % 2, c = K % 2;
    if (!(a || b || c)) continue;
    const auto& p = m.xyz[size_t(m.number.at({I - a, J - b, K - c}) - 1)];
    const auto& q = m.xyz[size_t(m.number.at({I + a, J + b, K + c}) - 1)];
    for (int d = 0; d < 3; ++d) m.xyz[n][d] = 0.5 * (p[d] + q[d]);
  }
  return m;
}

// Shifts interior points off the grid, keeping the boundary planes flat.
Move distortion(int nx, int ny, int nz, double amount) {
  return [=](int i, int j, int k, std::array<double, 3> p) {
    const int idx[3] = {i, j, k}, cnt[3] = {nx, ny, nz};
    for (int d = 0; d < 3; ++d) {
      if (idx[d] == 0 || idx[d] == cnt[d]) continue;
      p[d] += amount * std::sin(12.9898 * (i + 1) + 78.233 * (j + 1) + 37.719 * (k + 1) + 4.1 * d);
    }
    return p;
  };
}

// The text of the cell lines the result models must hold: cells numbered in
// type order, "  prism" or "  hex", all nodes (full) or the corners.
std::string cellLines(const std::vector<std::pair<const std::vector<std::vector<int>>*, bool>>& typesInOrder,
                      bool full) {
  std::string out;
  int cell = 0;
  char buf[32];
  for (const auto& [elements, prism] : typesInOrder)
    for (const auto& e : *elements) {
      std::snprintf(buf, sizeof buf, "%10d%3d", ++cell, 1);
      out += buf;
      out += prism ? "  prism" : "  hex";
      const size_t count = full ? e.size() : (prism ? 6 : 8);
      for (size_t k = 0; k < count; ++k) {
        std::snprintf(buf, sizeof buf, "%10d", e[k]);
        out += buf;
      }
      out += "\r\n";
    }
  return out;
}

// Lines first .. first+count-1 (0-based) of a text file, CR LF kept.
std::string lineRange(const std::string& text, size_t first, size_t count) {
  size_t begin = 0;
  for (size_t l = 0; l < first && begin != std::string::npos; ++l) begin = text.find('\n', begin) + 1;
  size_t end = begin;
  for (size_t l = 0; l < count && end != std::string::npos; ++l) end = text.find('\n', end) + 1;
  return text.substr(begin, end - begin);
}

struct PatchCase {
  const char* name;
  bool quadratic;
  const char* wedgeElem;
  const char* wedgeMate;
  const char* hexElem;  // nullptr: wedges only
  const char* hexMate;
  double tolerance;  // relative to the largest displacement and to the stress
};

const PatchCase kPatchCases[] = {
    {"6-node wedges", false, "ELEMW6", "MATEW6", nullptr, nullptr, 1e-8},
    {"15-node wedges", true, "ELEM15", "MATE15", nullptr, nullptr, 1e-8},
    {"6-node wedges with enhanced 8-node hexahedra", false, "ELEMW6", "MATEW6", "ELEMC8", "MATEC8", 1e-7},
    {"15-node wedges with 20-node hexahedra", true, "ELEM15", "MATE15", "ELEM20", "MATE20", 1e-7},
};

// Uniaxial tension by prescribed displacement on a distorted mesh: symmetry
// planes x = 0, y = 0, z = 0 and ux = 1 on x = L. The exact answer is a uniform
// strain state, which every node must show.
TEST(WedgeEndToEnd, UniformStrainPatchTestsAndCellLines) {
  for (const PatchCase& pc : kPatchCases) {
    SCOPED_TRACE(pc.name);
    const int nx = 4, ny = 2, nz = 2;
    const double lx = 1000.0, ly = 400.0, lz = 300.0;
    const PrismBlock mesh =
        makePrismBlock(nx, ny, nz, lx, ly, lz, pc.quadratic, pc.hexElem ? 2 : 0, distortion(nx, ny, nz, 40.0));
    std::vector<Constraint> cons;
    for (size_t n = 0; n < mesh.xyz.size(); ++n) {
      auto [I, J, K] = mesh.gridOf[n];
      Constraint c{int(n + 1), {0, 0, 0}, {0, 0, 0}};
      if (I == 0) c.flag[0] = 1;
      if (I == 2 * nx) c.flag[0] = 1, c.value[0] = 1;
      if (J == 0) c.flag[1] = 1;
      if (K == 0) c.flag[2] = 1;
      if (c.flag[0] || c.flag[1] || c.flag[2]) cons.push_back(c);
    }
    std::vector<ElementSection> sections = {{pc.wedgeElem, pc.wedgeMate, &mesh.wedges}};
    if (pc.hexElem) sections.push_back({pc.hexElem, pc.hexMate, &mesh.hexes});
    ScratchDir dir;
    spit("input.inp", modelText(mesh.xyz, sections, kYoung, cons, {}));
    ASSERT_EQ(runSolid3d(), 0) << slurp("errors.txt");
    NodalResults r = readResults(mesh.xyz.size());
    const double strain = 1.0 / lx, sigma = kYoung * strain;
    double uError = 0.0, sError = 0.0;
    for (size_t n = 0; n < mesh.xyz.size(); ++n) {
      const int node = int(n + 1);
      const auto& p = mesh.xyz[n];
      uError = std::max({uError, std::fabs(r.ux(node) - strain * p[0]), std::fabs(r.uy(node) + kNu * strain * p[1]),
                         std::fabs(r.uz(node) + kNu * strain * p[2])});
      sError = std::max(sError, std::fabs(r.s(node, 0) - sigma));
      for (int c = 1; c < 6; ++c) sError = std::max(sError, std::fabs(r.s(node, c)));
    }
    // The wedge rules' single-precision points and weights integrate to about
    // 1e-8: the wedges alone stay within that, and beside hexahedra the wedges'
    // weights, which sum to a few 1e-8 more than the volume, leave an imbalance of
    // that order at the shared faces.
    EXPECT_LT(uError, pc.tolerance * strain * lx);
    EXPECT_LT(sError, pc.tolerance * sigma);

    // Cells in type order: hexahedra (codes 1, 2) before wedges (codes 3, 4).
    std::vector<std::pair<const std::vector<std::vector<int>>*, bool>> order;
    if (pc.hexElem) order.push_back({&mesh.hexes, false});
    order.push_back({&mesh.wedges, true});
    const size_t cells = mesh.hexes.size() * (pc.hexElem ? 1 : 0) + mesh.wedges.size();
    EXPECT_EQ(lineRange(slurp("model.inp"), 1 + mesh.xyz.size(), cells), cellLines(order, false));
    EXPECT_EQ(lineRange(slurp("model-20.inp"), 1 + mesh.xyz.size(), cells), cellLines(order, true));
  }
}

// A clamped cantilever of wedges, several through the depth, under a uniform
// end shear: close to Timoshenko beam theory, with the bending stress M z / I
// at mid-span.
TEST(WedgeEndToEnd, CantileverTipShearMatchesBeamTheory) {
  struct Case {
    bool quadratic;
    const char* elem;
    const char* mate;
    int nx, ny, nz;
    double deflectionTolerance, stressTolerance;
  };
  for (const Case& cs : {Case{true, "ELEM15", "MATE15", 10, 2, 2, 0.02, 0.03},
                         Case{false, "ELEMW6", "MATEW6", 40, 2, 8, 0.05, 0.08}}) {
    SCOPED_TRACE(cs.elem);
    const double L = 100.0, b = 10.0, h = 10.0, P = 100.0;
    const PrismBlock mesh = makePrismBlock(cs.nx, cs.ny, cs.nz, L, b, h, cs.quadratic, 0);
    // Consistent loads of the uniform traction on the end face's quadrilaterals:
    // serendipity corners -1/12 and mid-sides 1/3, bilinear corners 1/4.
    const double faceArea = (b / cs.ny) * (h / cs.nz), traction = -P / (b * h);
    std::vector<double> load(mesh.xyz.size(), 0.0);
    auto tipNode = [&](int J, int K) { return mesh.number.at({2 * cs.nx, J, K}); };
    for (int fj = 0; fj < cs.ny; ++fj)
      for (int fk = 0; fk < cs.nz; ++fk)
        for (int a = 0; a <= 2; ++a)
          for (int c = 0; c <= 2; ++c) {
            const bool corner = a != 1 && c != 1;
            if (a == 1 && c == 1) continue;
            if (!cs.quadratic && !corner) continue;
            const double share = cs.quadratic ? (corner ? -1.0 / 12 : 1.0 / 3) : 0.25;
            load[size_t(tipNode(2 * fj + a, 2 * fk + c) - 1)] += traction * faceArea * share;
          }
    std::vector<Constraint> cons;
    std::vector<Force> forces;
    clampedWithEndLoads(mesh.gridOf, load, cons, forces);
    ScratchDir dir;
    spit("input.inp", modelText(mesh.xyz, {{cs.elem, cs.mate, &mesh.wedges}}, kYoung, cons, forces));
    ASSERT_EQ(runSolid3d(), 0) << slurp("errors.txt");
    NodalResults r = readResults(mesh.xyz.size());
    const double I = b * h * h * h / 12, G = kYoung / (2 * (1 + kNu));
    const double expected = -(P * L * L * L / (3 * kYoung * I) + P * L / (5.0 / 6.0 * G * b * h));
    EXPECT_NEAR(r.uz(tipNode(cs.ny, cs.nz)), expected, cs.deflectionTolerance * std::fabs(expected));
    const double scale = P * (L / 2) * (h / 2) / I;
    int checked = 0;
    for (size_t n = 0; n < mesh.xyz.size(); ++n) {
      const auto& p = mesh.xyz[n];
      if (mesh.gridOf[n][0] != cs.nx || mesh.gridOf[n][2] % 2) continue;
      ++checked;
      EXPECT_NEAR(r.s(int(n + 1), 0), P * (L - p[0]) * (p[2] - h / 2) / I, cs.stressTolerance * scale)
          << "node " << n + 1;
    }
    EXPECT_GT(checked, 0);
  }
}

}  // namespace
