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
