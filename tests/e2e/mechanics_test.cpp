// Whole runs of the program on models with closed-form answers.
#include <gtest/gtest.h>

#include <cmath>

#include "common/files.h"
#include "e2e/e2e_support.h"

namespace {
constexpr double kYoung = 200000.0;
constexpr double kNu = 0.3;

// Shifts every point off its grid position except along the normals of the
// boundary planes it lies on, so the outer faces stay flat.
std::function<std::array<double, 3>(int, int, int, std::array<double, 3>)> distortion(int nx, int ny, int nz,
                                                                                     double amount) {
  return [=](int i, int j, int k, std::array<double, 3> p) {
    const int idx[3] = {i, j, k}, cnt[3] = {nx, ny, nz};
    for (int d = 0; d < 3; ++d) {
      if (idx[d] == 0 || idx[d] == cnt[d]) continue;
      // A fixed pseudo-random offset per point and direction.
      double r = std::sin(12.9898 * (i + 1) + 78.233 * (j + 1) + 37.719 * (k + 1) + 4.1 * d);
      p[d] += amount * r;
    }
    return p;
  };
}

// Uniaxial tension by prescribed displacement: symmetry planes at x=0, y=0, z=0,
// ux = 1 on the face x = L. The exact answer is a uniform strain state.
void runPatchTest(bool quadratic, const char* elem, const char* mate, int nx, int ny, int nz) {
  const double lx = 1000.0, ly = 400.0, lz = 300.0;
  BlockMesh mesh = makeBlock(nx, ny, nz, lx, ly, lz, quadratic, distortion(nx, ny, nz, 40.0));
  std::vector<Constraint> cons;
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    auto [i, j, k] = mesh.gridOf[n];
    int m = quadratic ? 2 : 1;
    Constraint c{int(n + 1), {0, 0, 0}, {0, 0, 0}};
    if (i == 0) c.flag[0] = 1;
    if (i == nx * m) c.flag[0] = 1, c.value[0] = 1;
    if (j == 0) c.flag[1] = 1;
    if (k == 0) c.flag[2] = 1;
    if (c.flag[0] || c.flag[1] || c.flag[2]) cons.push_back(c);
  }
  ScratchDir dir;
  spit("input.inp", modelText(mesh, elem, mate, kYoung, cons, {}));
  ASSERT_EQ(runSolid3d(), 0) << slurp("errors.txt");
  NodalResults r = readResults(mesh.xyz.size());
  const double strain = 1.0 / lx, sigma = kYoung * strain;
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    int node = int(n + 1);
    const auto& p = mesh.xyz[n];
    EXPECT_NEAR(r.ux(node), strain * p[0], 1e-11) << "node " << node;
    EXPECT_NEAR(r.uy(node), -kNu * strain * p[1], 1e-11) << "node " << node;
    EXPECT_NEAR(r.uz(node), -kNu * strain * p[2], 1e-11) << "node " << node;
    EXPECT_NEAR(r.s(node, 0), sigma, 1e-7) << "node " << node;
    for (int c = 1; c < 6; ++c) EXPECT_NEAR(r.s(node, c), 0.0, 1e-7) << "node " << node << " component " << c;
    // Principal stresses of a state with a double root lose about half the digits.
    EXPECT_NEAR(r.sp3(node), sigma, 1e-5) << "node " << node;
    EXPECT_NEAR(r.sp4(node), sigma, 1e-5) << "node " << node;
  }
  EXPECT_TRUE(fileExists("model.inp"));
  EXPECT_TRUE(fileExists("model-20.inp"));
}

// Consistent nodal loads of a traction that is linear in the coordinate along
// one grid line: segment [a, b] gives its left node h(2a+b)/6 and its right node
// h(a+2b)/6 of the traction's slope.
std::vector<double> linearTractionWeights(const std::vector<double>& coords) {
  std::vector<double> w(coords.size(), 0.0);
  for (size_t s = 0; s + 1 < coords.size(); ++s) {
    double a = coords[s], b = coords[s + 1], h = b - a;
    w[s] += h * (2 * a + b) / 6.0;
    w[s + 1] += h * (a + 2 * b) / 6.0;
  }
  return w;
}
}  // namespace

TEST(EndToEnd, UniformStrainPatchOfDistortedHex20Mesh) { runPatchTest(true, "ELEM20", "MATE20", 3, 2, 2); }

TEST(EndToEnd, UniformStrainPatchOfDistortedEnhancedHex8Mesh) { runPatchTest(false, "ELEMC8", "MATEC8", 4, 3, 3); }

// Pure bending by a linearly distributed end traction: the enhanced 8-node
// brick reproduces the exact 3D solution on a regular mesh with only two
// elements through the depth, where a plain trilinear brick locks.
TEST(EndToEnd, PureBendingOfEnhancedHex8BeamIsExact) {
  const int nx = 10, ny = 2, nz = 2;
  const double L = 100.0, b = 10.0, h = 10.0, sigma0 = 60.0;
  BlockMesh mesh = makeBlock(nx, ny, nz, L, b, h, false, [&](int, int, int, std::array<double, 3> p) {
    return std::array<double, 3>{p[0], p[1] - b / 2, p[2] - h / 2};
  });
  std::vector<double> ys, zs;
  for (int j = 0; j <= ny; ++j) ys.push_back(-b / 2 + b * j / ny);
  for (int k = 0; k <= nz; ++k) zs.push_back(-h / 2 + h * k / nz);
  std::vector<double> wz = linearTractionWeights(zs);
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  int centreTip = 0;
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    auto [i, j, k] = mesh.gridOf[n];
    int node = int(n + 1);
    if (i == 0) {
      Constraint c{node, {1, 0, 0}, {0, 0, 0}};
      if (2 * j == ny) c.flag[1] = 1;
      if (2 * j == ny && 2 * k == nz) c.flag[2] = 1;
      cons.push_back(c);
    }
    if (i == nx) {
      double wy = (j == 0 || j == ny) ? b / ny / 2 : b / ny;
      // Traction sigma0 * z / (h/2): slope sigma0 / (h/2).
      forces.push_back({node, {sigma0 / (h / 2) * wz[size_t(k)] * wy, 0.0, 0.0}});
      if (2 * j == ny && 2 * k == nz) centreTip = node;
    }
  }
  ScratchDir dir;
  spit("input.inp", modelText(mesh, "ELEMC8", "MATEC8", kYoung, cons, forces));
  ASSERT_EQ(runSolid3d(), 0) << slurp("errors.txt");
  NodalResults r = readResults(mesh.xyz.size());
  const double kappa = sigma0 / (kYoung * h / 2);
  EXPECT_NEAR(r.uz(centreTip), -kappa * L * L / 2, 1e-9 * kappa * L * L);
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    const auto& p = mesh.xyz[n];
    int node = int(n + 1);
    EXPECT_NEAR(r.ux(node), kappa * p[0] * p[2], 1e-9) << "node " << node;
    EXPECT_NEAR(r.uz(node), -kappa / 2 * (p[0] * p[0] + kNu * (p[2] * p[2] - p[1] * p[1])), 1e-9) << "node " << node;
    EXPECT_NEAR(r.s(node, 0), kYoung * kappa * p[2], 1e-6) << "node " << node;
  }
}

// A clamped cantilever under a tip shear: the 20-node brick with two elements
// through the depth comes close to Timoshenko beam theory.
TEST(EndToEnd, Hex20CantileverTipShearMatchesBeamTheory) {
  const int nx = 10, ny = 2, nz = 2;
  const double L = 100.0, b = 10.0, h = 10.0, P = 100.0;
  BlockMesh mesh = makeBlock(nx, ny, nz, L, b, h, true);
  // Uniform shear traction on the end face: corner nodes of each serendipity face
  // element carry -1/12, mid-side nodes 1/3 of the element face's share.
  const double faceArea = (b / ny) * (h / nz), traction = -P / (b * h);
  std::vector<double> load(mesh.xyz.size(), 0.0);
  std::map<std::pair<int, int>, int> tip;
  for (size_t n = 0; n < mesh.xyz.size(); ++n)
    if (mesh.gridOf[n][0] == 2 * nx) tip[{mesh.gridOf[n][1], mesh.gridOf[n][2]}] = int(n + 1);
  for (int fj = 0; fj < ny; ++fj)
    for (int fk = 0; fk < nz; ++fk)
      for (int a = 0; a <= 2; ++a)
        for (int c = 0; c <= 2; ++c) {
          if (a == 1 && c == 1) continue;
          bool corner = a != 1 && c != 1;
          load[size_t(tip[{2 * fj + a, 2 * fk + c}] - 1)] += traction * faceArea * (corner ? -1.0 / 12 : 1.0 / 3);
        }
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  clampedWithEndLoads(mesh.gridOf, load, cons, forces);
  ScratchDir dir;
  spit("input.inp", modelText(mesh, "ELEM20", "MATE20", kYoung, cons, forces));
  ASSERT_EQ(runSolid3d(), 0) << slurp("errors.txt");
  NodalResults r = readResults(mesh.xyz.size());
  const double I = b * h * h * h / 12, G = kYoung / (2 * (1 + kNu));
  const double expected = -(P * L * L * L / (3 * kYoung * I) + P * L / (5.0 / 6.0 * G * b * h));
  int centre = tip[{ny, nz}];
  EXPECT_NEAR(r.uz(centre), expected, 0.02 * std::fabs(expected));
  // Bending stress at the root section's quarter span, away from the clamp: M z / I.
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    const auto& p = mesh.xyz[n];
    if (p[0] != L / 2 || mesh.gridOf[n][2] % 2) continue;
    double expectedS = P * (L - p[0]) * (p[2] - h / 2) / I;
    EXPECT_NEAR(r.s(int(n + 1), 0), expectedS, 0.03 * P * (L / 2) * (h / 2) / I) << "node " << n + 1;
  }
}
