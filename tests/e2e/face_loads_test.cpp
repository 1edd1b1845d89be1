// Whole runs with pressure faces, restraint lines and spring lines: uniform
// traction patches, the resultant of a pressure read back through springs, a
// thick-walled cylinder against the Lame solution, and the models the face and
// spring elements refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <tuple>

#include "common/files.h"
#include "e2e/e2e_support.h"

namespace {

// Sections of a model beyond one solid group: faces, restraints, springs.
struct ModelSections {
  std::string solidKeyword, solidMaterial;
  double young = 200000.0;
  std::string faceKeyword, faceMaterial;
  std::vector<std::vector<int>> faces;
  double pressure = 0.0;
  std::vector<Constraint> constraints;
  std::vector<int> restraints;
  std::vector<std::array<double, 4>> springs;  // node, dx, dy, dz
};

std::string modelWith(const BlockMesh& mesh, const ModelSections& m) {
  std::ostringstream s;
  s.precision(17);
  s << "COOR3D\n";
  for (size_t n = 0; n < mesh.xyz.size(); ++n)
    s << n + 1 << " " << mesh.xyz[n][0] << " " << mesh.xyz[n][1] << " " << mesh.xyz[n][2] << "\n";
  s << m.solidKeyword << "\n";
  for (const auto& e : mesh.elements) {
    for (size_t k = 0; k < e.size(); ++k) s << e[k] << (k % 10 == 9 ? "\n" : " ");
    s << "1\n";
  }
  s << m.solidMaterial << "\n1 " << m.young << "\n";
  if (!m.faces.empty()) {
    s << m.faceKeyword << "\n";
    for (const auto& f : m.faces) {
      for (int n : f) s << n << " ";
      s << "1\n";
    }
    s << m.faceMaterial << "\n1 " << m.pressure << "\n";
  }
  s << "CONSTR\n";
  for (const auto& c : m.constraints)
    s << c.node << " " << c.flag[0] << " " << c.flag[1] << " " << c.flag[2] << " 0 0 0\n";
  s << "RESTRN\n";
  for (int n : m.restraints) s << n << "\n";
  s << "SPRING\n";
  for (const auto& sp : m.springs) s << int(sp[0]) << " " << sp[1] << " " << sp[2] << " " << sp[3] << "\n";
  s << "ENDIPT\n";
  return s.str();
}

// Node numbers by grid position.
std::map<std::tuple<int, int, int>, int> gridNumbers(const BlockMesh& mesh) {
  std::map<std::tuple<int, int, int>, int> number;
  for (size_t n = 0; n < mesh.xyz.size(); ++n)
    number[{mesh.gridOf[n][0], mesh.gridOf[n][1], mesh.gridOf[n][2]}] = int(n + 1);
  return number;
}

// The faces of a block's boundary plane i = const (on the grid of the mesh):
// corners (j, k), (j+1, k), (j+1, k+1), (j, k+1), then, for quadratic faces,
// the mid-sides of 1-2, 2-3, 3-4, 4-1. Along +j then +k: e3 points along +i.
std::vector<std::vector<int>> facesOfPlane(const BlockMesh& mesh, int i, int nj, int nk, bool quadratic) {
  auto number = gridNumbers(mesh);
  const int m = quadratic ? 2 : 1;
  std::vector<std::vector<int>> faces;
  for (int ek = 0; ek < nk; ++ek)
    for (int ej = 0; ej < nj; ++ej) {
      const int j = ej * m, k = ek * m;
      std::vector<int> f = {number[{i, j, k}], number[{i, j + m, k}], number[{i, j + m, k + m}], number[{i, j, k + m}]};
      if (quadratic) {
        f.push_back(number[{i, j + 1, k}]);
        f.push_back(number[{i, j + 2, k + 1}]);
        f.push_back(number[{i, j + 1, k + 2}]);
        f.push_back(number[{i, j, k + 1}]);
      }
      faces.push_back(f);
    }
  return faces;
}

// Interior grid points move by a fixed pseudo-random amount; boundary points
// only within their boundary planes, so the block keeps its flat sides and
// the loaded side gets general quadrilateral faces.
std::function<std::array<double, 3>(int, int, int, std::array<double, 3>)> shaken(int nx, int ny, int nz, double d) {
  return [=](int i, int j, int k, std::array<double, 3> p) {
    const int idx[3] = {i, j, k}, cnt[3] = {nx, ny, nz};
    for (int c = 0; c < 3; ++c)
      if (idx[c] != 0 && idx[c] != cnt[c]) p[size_t(c)] += d * std::cos(3.1 * i + 1.7 * j * j + 2.3 * k + 0.9 * c);
    return p;
  };
}

// Runs the model and expects the uniform stress p along `axis` (0 = x, 2 = z)
// at every node: displacement p / E along the axis, -nu p / E across, both
// times the coordinate. The tolerance is relative: 1e-6 of p, and of the
// largest displacement p / E * length.
void runUniformTraction(const BlockMesh& mesh, const ModelSections& s, int axis, double length) {
  const double p = s.pressure, E = s.young, nu = 0.3, utol = 1e-6 * p / E * length;
  ScratchDir dir;
  spit("input.inp", modelWith(mesh, s));
  ASSERT_EQ(runSolid3d(), 0) << slurp("errors.txt");
  const NodalResults r = readResults(mesh.xyz.size());
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    const int node = int(n + 1);
    const auto& x = mesh.xyz[n];
    const double u[3] = {r.ux(node), r.uy(node), r.uz(node)};
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(u[d], (d == axis ? 1.0 : -nu) * p / E * x[size_t(d)], utol) << "node " << node << " direction " << d;
    for (int c = 0; c < 6; ++c)
      EXPECT_NEAR(r.s(node, c), c == axis ? p : 0.0, 1e-6 * p) << "node " << node << " component " << c;
  }
}

// Traction p on the side x = L of a distorted block, x = 0 held along x only,
// the origin along y and z and the corner (0, ly, 0) along z: the exact answer
// is the uniform stress sxx = p.
void runTractionPatch(bool quadratic, const char* solid, const char* mate, const char* face, const char* faceMate) {
  const int nx = 3, ny = 2, nz = 2, m = quadratic ? 2 : 1;
  const double lx = 300.0, ly = 200.0, lz = 150.0, p = 25.0, E = 200000.0;
  const BlockMesh mesh = makeBlock(nx, ny, nz, lx, ly, lz, quadratic, shaken(nx, ny, nz, 18.0));
  ModelSections s{solid, mate, E, face, faceMate, facesOfPlane(mesh, nx * m, ny, nz, quadratic), p, {}, {}, {}};
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    auto [i, j, k] = mesh.gridOf[n];
    if (i != 0) continue;
    Constraint c{int(n + 1), {1, 0, 0}, {0, 0, 0}};
    if (j == 0 && k == 0) c.flag = {1, 1, 1};
    if (j == ny * m && k == 0) c.flag = {1, 0, 1};
    s.constraints.push_back(c);
  }
  runUniformTraction(mesh, s, 0, lx);
}

// Traction p on the top z = lz of a distorted block of 6-node wedges, through
// their top triangles; z = 0 held along z, the origin along x and y and the
// corner (lx, 0, 0) along y: the exact answer is the uniform stress szz = p.
// (The vertex rule's weight, 6 t = 1 - 4.2e-7, stays within the tolerance.)
void runWedgeTractionPatch() {
  const int nx = 2, ny = 2, nz = 3;
  const double lx = 200.0, ly = 150.0, lz = 300.0, p = 25.0, E = 200000.0;
  const PrismBlock b = makePrismBlock(nx, ny, nz, lx, ly, lz, false, 0, shaken(nx, ny, nz, 14.0));
  const BlockMesh mesh{b.xyz, b.wedges, b.gridOf};
  ModelSections s{"ELEMW6", "MATEW6", E, "ELEMT3", "MATET3", {}, p, {}, {}, {}};
  for (const auto& w : b.wedges)
    if (b.gridOf[size_t(w[3] - 1)][2] == 2 * nz) s.faces.push_back({w[3], w[4], w[5]});
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    auto [i, j, k] = mesh.gridOf[n];
    if (k != 0) continue;
    Constraint c{int(n + 1), {0, 0, 1}, {0, 0, 0}};
    if (i == 0 && j == 0) c.flag = {1, 1, 1};
    if (i == 2 * nx && j == 0) c.flag = {0, 1, 1};
    s.constraints.push_back(c);
  }
  runUniformTraction(mesh, s, 2, lz);
}

}  // namespace

TEST(FaceLoadsEndToEnd, UniformTractionPatchOfDistortedHex20WithQ8Faces) {
  runTractionPatch(true, "ELEM20", "MATE20", "ELEMQ8", "MATEQ8");
}

TEST(FaceLoadsEndToEnd, UniformTractionPatchOfDistortedEnhancedHex8WithQ4Faces) {
  runTractionPatch(false, "ELEMC8", "MATEC8", "ELEMQ4", "MATEQ4");
}

TEST(FaceLoadsEndToEnd, UniformTractionPatchOfDistortedWedge6WithT3Faces) { runWedgeTractionPatch(); }

// No such patch for 15-node wedges with "ELEMT6" faces: the nodal rule of the
// 6-node triangle gives each corner about p A / 12 and each mid-side node p A / 4,
// where a uniform stress needs 0 and p A / 3, so the stress is uniform only far
// from the loaded face. Their faces are checked by the resultant below.

// A block whose top is tilted, with a pressure on the top face of its first
// element (a brick, or a wedge of a cell split in two), the face's mid-side
// nodes bulged out of its plane; 20-node bricks two by two, as one alone has a
// mode without energy. The block is held only by direction springs at three
// bottom corners. The springs hold the face's load
// with 4.0e10 times the displacement along each: their sum is the pressure
// times the area projected onto the plane of the face's nodes 1, 2, 3, along
// its normal. One spring stands twice, so it counts twice.
TEST(FaceLoadsEndToEnd, ResultantOfTiltedAndCurvedFacesComesBackThroughSprings) {
  struct Case {
    bool quadratic, wedges;
    const char *solid, *mate, *face, *faceMate;
    std::vector<int> faceNodes;  // in element-node positions (1-based), corners first
    std::vector<int> held;       // element-node positions of three bottom corners
    double factor;               // the rule's sum of weights against the exact area
    double tol;
  };
  const double s6 = 0.0416666716337204, t3 = 0.16666659712791443;
  const Case cases[] = {
      {true, false, "ELEM20", "MATE20", "ELEMQ8", "MATEQ8", {5, 6, 7, 8, 13, 14, 15, 16}, {1, 2, 4}, 1.0, 1e-7},
      {false, false, "ELEMC8", "MATEC8", "ELEMQ4", "MATEQ4", {5, 6, 7, 8}, {1, 2, 4}, 1.0, 1e-9},
      // Half the top: the triangle of corners 5, 6, 7; its vertex rule sums to 6 t.
      {false, false, "ELEMC8", "MATEC8", "ELEMT3", "MATET3", {5, 6, 7}, {1, 2, 4}, 6 * t3, 1e-9},
      // The top triangle of a 15-node wedge; the nodal rule sums to 6 s + 3 / 4.
      {true, true, "ELEM15", "MATE15", "ELEMT6", "MATET6", {4, 5, 6, 10, 11, 12}, {1, 2, 3}, 6 * s6 + 0.75, 1e-9},
      {false, true, "ELEMW6", "MATEW6", "ELEMT3", "MATET3", {4, 5, 6}, {1, 2, 3}, 6 * t3, 1e-9},
  };
  const double a = 0.3, b = -0.2, h = 10.0, p = 40.0, bulge = 0.7;
  const double len = std::sqrt(1 + a * a + b * b);
  const double normal[3] = {-a / len, -b / len, 1.0 / len};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.solid) + " " + c.face);
    const int n = c.quadratic && !c.wedges ? 2 : 1;
    BlockMesh mesh;
    if (c.wedges) {
      const PrismBlock w = makePrismBlock(1, 1, 1, h, h, h, c.quadratic, 0);
      mesh = {w.xyz, w.wedges, w.gridOf};
    } else {
      mesh = makeBlock(n, n, 1, h, h, h, c.quadratic);
    }
    for (auto& x : mesh.xyz)
      if (x[2] == h) x[2] = h + a * x[0] + b * x[1];
    const auto& first = mesh.elements[0];
    const size_t corners = (c.faceNodes.size() == 3 || c.faceNodes.size() == 6) ? 3 : 4;
    std::vector<int> face;
    for (int pos : c.faceNodes) face.push_back(first[size_t(pos - 1)]);
    for (size_t k = corners; k < face.size(); ++k)
      for (int d = 0; d < 3; ++d) mesh.xyz[size_t(face[k] - 1)][size_t(d)] += bulge * normal[d];
    ModelSections s{c.solid, c.mate, 200000.0, c.face, c.faceMate, {face}, p, {}, {}, {}};
    for (int pos : c.held)
      for (int d = 0; d < 3; ++d)
        s.springs.push_back(
            {double(first[size_t(pos - 1)]), d == 0 ? 1.0 : 0.0, d == 1 ? 1.0 : 0.0, d == 2 ? 1.0 : 0.0});
    s.springs.push_back({double(first[size_t(c.held[0] - 1)]), 1.0, 0.0, 0.0});
    ScratchDir dir;
    spit("input.inp", modelWith(mesh, s));
    ASSERT_EQ(runSolid3d(), 0) << slurp("errors.txt");
    const NodalResults r = readResults(mesh.xyz.size());
    double reaction[3] = {0, 0, 0};
    for (const auto& sp : s.springs) {
      const int node = int(sp[0]);
      const double u[3] = {r.ux(node), r.uy(node), r.uz(node)};
      for (int d = 0; d < 3; ++d) reaction[d] += 4.0e10 * u[d] * sp[size_t(1 + d)];
    }
    // The face is the square [0, h / n]^2, or its half below the diagonal,
    // lifted onto the plane z = h + a x + b y.
    const double area = (corners == 3 ? 0.5 : 1.0) * (h / n) * (h / n) * len;
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(reaction[d], p * area * c.factor * normal[d], c.tol * p * area) << "component " << d;
  }
}

// A 30 degree sector of a thick-walled cylinder (radii 100 and 200) under an
// internal pressure on 8-node faces; both cut planes carry "RESTRN" lines
// (hoop motion held, z fixed), every other node has its z fixed: plane strain.
// Lame: sr = A - B / r^2, st = A + B / r^2, ur = (1 + nu) / E ((1 - 2 nu) A r + B / r).
TEST(FaceLoadsEndToEnd, ThickCylinderSectorMatchesLame) {
  const int nr = 8, nt = 3, nz = 1;
  const double ri = 100.0, ro = 200.0, angle = M_PI / 6, height = 20.0, p = 10.0;
  BlockMesh mesh = makeBlock(nr, nt, nz, ro - ri, angle, height, true);
  for (auto& x : mesh.xyz) {
    const double r = ri + x[0], t = x[1];
    x = {r * std::cos(t), r * std::sin(t), x[2]};
  }
  // Bore faces along +theta then +z: e3 = e_theta x e_z points into the wall,
  // so a positive value pushes the wall outwards.
  ModelSections s{"ELEM20", "MATE20", 20000.0, "ELEMQ8", "MATEQ8", facesOfPlane(mesh, 0, nt, nz, true), p, {}, {}, {}};
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    const int j = mesh.gridOf[n][1];
    if (j == 0 || j == 2 * nt)
      s.restraints.push_back(int(n + 1));
    else
      s.constraints.push_back({int(n + 1), {0, 0, 1}, {0, 0, 0}});
  }
  ScratchDir dir;
  spit("input.inp", modelWith(mesh, s));
  ASSERT_EQ(runSolid3d(), 0) << slurp("errors.txt");
  const NodalResults res = readResults(mesh.xyz.size());
  const double A = p * ri * ri / (ro * ro - ri * ri), B = A * ro * ro;
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    const int node = int(n + 1);
    const double x = mesh.xyz[n][0], y = mesh.xyz[n][1], r = std::hypot(x, y), c = x / r, sn = y / r;
    const double sxx = res.s(node, 0), syy = res.s(node, 1), sxy = res.s(node, 3);
    const double sr = sxx * c * c + syy * sn * sn + 2 * sxy * c * sn;
    const double st = sxx * sn * sn + syy * c * c - 2 * sxy * c * sn;
    EXPECT_NEAR(sr, A - B / (r * r), 0.03 * p) << "node " << node << " r = " << r;
    EXPECT_NEAR(st, A + B / (r * r), 0.03 * p) << "node " << node << " r = " << r;
    const double ur = 1.3 / 20000.0 * (0.4 * A * r + B / r);
    EXPECT_NEAR(res.ux(node) * c + res.uy(node) * sn, ur, 0.005 * ur) << "node " << node;
    EXPECT_NEAR(-res.ux(node) * sn + res.uy(node) * c, 0.0, 0.002 * ur) << "node " << node;
  }
}

// Models the elements refuse: the run ends with status 1 and a message that
// names the entry, before the system goes to the solver.
TEST(FaceLoadsEndToEnd, FacesWithoutFrameAndHoopSpringsOnTheAxisAreRefused) {
  BlockMesh mesh = makeBlock(1, 1, 1, 10.0, 10.0, 10.0, false);
  const auto& e = mesh.elements[0];
  {
    ModelSections s{
        "ELEMC8", "MATEC8",
        200000.0, "ELEMQ4",
        "MATEQ4", {{e[4], e[5], e[6], e[7]}, {e[4], e[4], e[6], e[7]}},
        5.0,      {{e[0], {1, 1, 1}, {0, 0, 0}}, {e[1], {1, 1, 1}, {0, 0, 0}}, {e[3], {1, 1, 1}, {0, 0, 0}}},
        {},       {}};
    ScratchDir dir;
    spit("input.inp", modelWith(mesh, s));
    EXPECT_EQ(runSolid3d(), 1);
    EXPECT_NE(slurp("errors.txt").find("\"ELEMQ4\" element 2: the face has no plane frame"), std::string::npos)
        << slurp("errors.txt");
    EXPECT_FALSE(fileExists("mat.dat"));
  }
  {
    // Node 1 sits at the origin, on the z axis.
    ModelSections s{"ELEMC8", "MATEC8", 200000.0, "", "", {}, 0.0, {}, {e[1], e[0]}, {}};
    ScratchDir dir;
    spit("input.inp", modelWith(mesh, s));
    EXPECT_EQ(runSolid3d(), 1);
    EXPECT_NE(slurp("errors.txt").find("\"RESTRN\" entry 2: its node at x = 0, y = 0, z = 0 lies on the z axis"),
              std::string::npos)
        << slurp("errors.txt");
    EXPECT_FALSE(fileExists("mat.dat"));
  }
}
