#pragma once
// Structured block meshes written as input.inp, a run of the real program in a
// scratch directory, and the nodal results read back from its binary files.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/test_support.h"
#include "support/child_process.h"

struct BlockMesh {
  std::vector<std::array<double, 3>> xyz;       // node i+1
  std::vector<std::vector<int>> elements;        // node numbers per element
  std::vector<std::array<int, 3>> gridOf;        // grid indices of each node (on the doubled grid for 20 nodes)
};

// Nodes on an (nx, ny, nz) grid of elements spanning [0,lx] x [0,ly] x [0,lz].
// quadratic: 20-node bricks (grid step halved, mid-edge nodes only); else 8-node.
// `move` may shift a point given its grid position (used for distortion).
inline BlockMesh makeBlock(int nx, int ny, int nz, double lx, double ly, double lz, bool quadratic,
                           const std::function<std::array<double, 3>(int, int, int, std::array<double, 3>)>& move =
                               nullptr) {
  const int m = quadratic ? 2 : 1;
  const int gx = nx * m, gy = ny * m, gz = nz * m;
  BlockMesh mesh;
  std::map<std::tuple<int, int, int>, int> number;
  auto keep = [&](int i, int j, int k) {
    if (!quadratic) return true;
    int odd = (i % 2) + (j % 2) + (k % 2);
    return odd <= 1;  // corners and mid-edge points only
  };
  for (int k = 0; k <= gz; ++k)
    for (int j = 0; j <= gy; ++j)
      for (int i = 0; i <= gx; ++i) {
        if (!keep(i, j, k)) continue;
        std::array<double, 3> p = {lx * i / gx, ly * j / gy, lz * k / gz};
        mesh.xyz.push_back(p);
        mesh.gridOf.push_back({i, j, k});
        number[{i, j, k}] = int(mesh.xyz.size());
      }
  if (move) {
    // Corners move first; mid-edge points then sit at the middle of their moved corners,
    // so element edges stay straight.
    for (size_t n = 0; n < mesh.xyz.size(); ++n) {
      auto [i, j, k] = mesh.gridOf[n];
      if (quadratic && (i % 2 || j % 2 || k % 2)) continue;
      mesh.xyz[n] = move(i / m, j / m, k / m, mesh.xyz[n]);
    }
    if (quadratic)
      for (size_t n = 0; n < mesh.xyz.size(); ++n) {
        auto [i, j, k] = mesh.gridOf[n];
        if (!(i % 2 || j % 2 || k % 2)) continue;
        int a = i % 2, b = j % 2, c = k % 2;
        const auto& p = mesh.xyz[number[{i - a, j - b, k - c}] - 1];
        const auto& q = mesh.xyz[number[{i + a, j + b, k + c}] - 1];
        for (int d = 0; d < 3; ++d) mesh.xyz[n][d] = 0.5 * (p[d] + q[d]);
      }
  }
  static const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  // Mid-edge nodes 9-20: bottom ring, top ring, then the vertical edges.
  static const int edge[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
  for (int ek = 0; ek < nz; ++ek)
    for (int ej = 0; ej < ny; ++ej)
      for (int ei = 0; ei < nx; ++ei) {
        std::vector<int> nodes;
        for (auto& c : corner) nodes.push_back(number[{(ei + c[0]) * m, (ej + c[1]) * m, (ek + c[2]) * m}]);
        if (quadratic)
          for (auto& e : edge) {
            const int* a = corner[e[0]];
            const int* b = corner[e[1]];
            nodes.push_back(number[{ei * 2 + a[0] + b[0], ej * 2 + a[1] + b[1], ek * 2 + a[2] + b[2]}]);
          }
        mesh.elements.push_back(nodes);
      }
  return mesh;
}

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

inline PrismBlock makePrismBlock(int nx, int ny, int nz, double lx, double ly, double lz, bool quadratic, int hexColumns,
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

struct Constraint {
  int node;
  std::array<int, 3> flag;
  std::array<int, 3> value;
};
struct Force {
  int node;
  std::array<double, 3> f;
};

// One element section of a model and its material section (one set, material 1).
struct ElementSection {
  const char* elemKeyword;
  const char* mateKeyword;
  const std::vector<std::vector<int>>* elements;
};

inline std::string modelText(const std::vector<std::array<double, 3>>& xyz, const std::vector<ElementSection>& sections,
                             double young, const std::vector<Constraint>& constraints,
                             const std::vector<Force>& forces) {
  std::ostringstream s;
  s.precision(17);
  s << "COOR3D\n";
  for (size_t n = 0; n < xyz.size(); ++n) s << n + 1 << " " << xyz[n][0] << " " << xyz[n][1] << " " << xyz[n][2] << "\n";
  for (const ElementSection& section : sections) {
    s << section.elemKeyword << "\n";
    for (const auto& e : *section.elements) {
      for (size_t k = 0; k < e.size(); ++k) s << e[k] << (k % 10 == 9 ? "\n" : " ");
      s << "1\n";
    }
    s << section.mateKeyword << "\n1 " << young << "\n";
  }
  s << "CONSTR\n";
  for (const auto& c : constraints)
    s << c.node << " " << c.flag[0] << " " << c.flag[1] << " " << c.flag[2] << " " << c.value[0] << " " << c.value[1]
      << " " << c.value[2] << "\n";
  s << "FORCEN\n";
  for (const auto& f : forces) s << f.node << " " << f.f[0] << " " << f.f[1] << " " << f.f[2] << "\n";
  s << "ENDIPT\n";
  return s.str();
}

inline std::string modelText(const BlockMesh& mesh, const char* elemKeyword, const char* mateKeyword, double young,
                             const std::vector<Constraint>& constraints, const std::vector<Force>& forces) {
  return modelText(mesh.xyz, {{elemKeyword, mateKeyword, &mesh.elements}}, young, constraints, forces);
}

// A cantilever's boundary: every node of the grid plane x = 0 clamped, and the
// z forces loadZ (one per node, 0 for none) as nodal forces.
inline void clampedWithEndLoads(const std::vector<std::array<int, 3>>& gridOf, const std::vector<double>& loadZ,
                                std::vector<Constraint>& cons, std::vector<Force>& forces) {
  for (size_t n = 0; n < gridOf.size(); ++n) {
    if (gridOf[n][0] == 0) cons.push_back({int(n + 1), {1, 1, 1}, {0, 0, 0}});
    if (loadZ[n] != 0.0) forces.push_back({int(n + 1), {0.0, 0.0, loadZ[n]}});
  }
}

// Runs the program in the current directory, its standard output into
// "console.txt" and its standard error into "errors.txt" there; returns its
// exit status.
inline int runSolid3d() {
  const std::filesystem::path here = std::filesystem::current_path();
  return test_support::runChild(SOLID3D_EXE, here, {here / "console.txt", here / "errors.txt"});
}

// Leading `count` doubles of the first record of a framed-record file.
inline std::vector<double> readDoubles(const std::string& file, size_t count) {
  std::string bytes = slurp(file);
  std::vector<double> v(count);
  if (bytes.size() >= 4 + count * 8) std::memcpy(v.data(), bytes.data() + 4, count * 8);
  return v;
}

struct NodalResults {
  std::vector<double> u;       // component-major: all x, all y, all z
  std::vector<double> stress;  // component-major: xx, yy, zz, xy, xz, yz
  std::vector<double> sp;      // all SP3, then all SP4
  size_t n = 0;
  double ux(int node) const { return u[size_t(node - 1)]; }
  double uy(int node) const { return u[n + size_t(node - 1)]; }
  double uz(int node) const { return u[2 * n + size_t(node - 1)]; }
  double s(int node, int c) const { return stress[size_t(c) * n + size_t(node - 1)]; }
  double sp3(int node) const { return sp[size_t(node - 1)]; }
  double sp4(int node) const { return sp[n + size_t(node - 1)]; }
};

inline NodalResults readResults(size_t numnp) {
  NodalResults r;
  r.n = numnp;
  r.u = readDoubles("unod", 3 * numnp);
  r.stress = readDoubles("unodb", 6 * numnp);
  r.sp = readDoubles("unods", 2 * numnp);
  return r;
}

// The result models and partial files that a run left in `dir`, by name.
inline std::vector<std::string> resultModelsIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "model.inp" || name == "model-20.inp" || name.ends_with(".partial")) names.push_back(name);
  }
  return names;
}

// Two 8-node hexahedra with enhanced strains, clamped at x = 0, a load at the
// far corners: a run of a fraction of a second.
inline std::string cantilever() {
  const BlockMesh mesh = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
  std::vector<double> loadZ(mesh.xyz.size(), 0.0);
  for (size_t n = 0; n < mesh.xyz.size(); ++n)
    if (mesh.gridOf[n][0] == 2) loadZ[n] = -250.0;
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  clampedWithEndLoads(mesh.gridOf, loadZ, cons, forces);
  return modelText(mesh, "ELEMC8", "MATEC8", 2.1e5, cons, forces);
}
