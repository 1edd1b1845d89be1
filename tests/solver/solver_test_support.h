// Helpers of the solver tests: build "mat.dat" systems, run the solver program
// (SOLVER_EXE) in a scratch directory, read back "U.res".
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/child_process.h"

#ifndef SOLVER_EXE
#error "SOLVER_EXE must name the solver program"
#endif

namespace solver_test {

namespace fs = std::filesystem;

// A system as "mat.dat" holds it: upper triangle with diagonal, rows from 0,
// columns from 1.
struct MatSystem {
  std::int32_t n = 0;
  std::vector<std::int32_t> rowStart{0};
  std::vector<std::int32_t> column;  // 1-based
  std::vector<double> value;
  std::vector<double> rhs;

  std::int32_t m() const { return static_cast<std::int32_t>(column.size()); }

  // y = A x, A symmetric given by its upper triangle.
  std::vector<double> multiply(const std::vector<double>& x) const {
    std::vector<double> y(static_cast<std::size_t>(n), 0.0);
    for (std::int32_t i = 0; i < n; ++i) {
      for (std::int32_t p = rowStart[i]; p < rowStart[i + 1]; ++p) {
        const std::int32_t j = column[p] - 1;
        y[i] += value[p] * x[j];
        if (j != i) y[j] += value[p] * x[i];
      }
    }
    return y;
  }

  double relativeResidual(const std::vector<double>& x) const {
    const std::vector<double> ax = multiply(x);
    double r = 0, b = 0;
    for (std::int32_t i = 0; i < n; ++i) {
      r += (ax[i] - rhs[i]) * (ax[i] - rhs[i]);
      b += rhs[i] * rhs[i];
    }
    return b > 0 ? std::sqrt(r / b) : std::sqrt(r);
  }
};

// From a dense symmetric matrix (row-major, only the upper triangle is read);
// zeros are not stored, except on the diagonal.
inline MatSystem fromDense(const std::vector<std::vector<double>>& a, const std::vector<double>& rhs) {
  MatSystem s;
  s.n = static_cast<std::int32_t>(a.size());
  for (std::int32_t i = 0; i < s.n; ++i) {
    for (std::int32_t j = i; j < s.n; ++j) {
      if (j == i || a[i][j] != 0.0) {
        s.column.push_back(j + 1);
        s.value.push_back(a[i][j]);
      }
    }
    s.rowStart.push_back(s.m());
  }
  s.rhs = rhs;
  return s;
}

inline std::string bytesOf(const MatSystem& s) {
  std::string out;
  auto put = [&out](const void* p, std::size_t bytes) {
    if (bytes > 0) out.append(static_cast<const char*>(p), bytes);
  };
  const std::int32_t m = s.m();
  put(&s.n, 4);
  put(&m, 4);
  put(s.rowStart.data(), 4 * s.rowStart.size());
  put(s.column.data(), 4 * s.column.size());
  put(s.value.data(), 8 * s.value.size());
  put(s.rhs.data(), 8 * s.rhs.size());
  return out;
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

inline std::string readFile(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A fresh directory under the system's temporary directory, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (fs::temp_directory_path() / "solver_test_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

struct RunResult {
  int exitCode = -1;
  std::string out;  // standard output ("solv.info")
  std::string err;  // standard error
  bool hasResult = false;
  std::string resultBytes;
  std::vector<double> x;
};

// Runs the solver with `dir` as working directory.
inline RunResult runSolver(const fs::path& dir, const test_support::ChildSettings& settings = {}) {
  const fs::path outPath = dir / "solv.info", errPath = dir / "solv.err";
  RunResult r;
  r.exitCode = test_support::runChild(SOLVER_EXE, dir, {outPath, errPath}, settings);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  const fs::path res = dir / "U.res";
  r.hasResult = fs::exists(res);
  if (r.hasResult) {
    r.resultBytes = readFile(res);
    r.x.resize(r.resultBytes.size() / 8);
    if (!r.x.empty()) std::memcpy(r.x.data(), r.resultBytes.data(), 8 * r.x.size());
  }
  return r;
}

// The equation that a "not positive definite" message names, or -1.
inline long namedEquation(const std::string& text) {
  const std::string key = "fails at equation ";
  const std::size_t p = text.find(key);
  if (p == std::string::npos) return -1;
  std::size_t q = p + key.size();
  long v = -1;
  while (q < text.size() && text[q] >= '0' && text[q] <= '9') v = (v < 0 ? 0 : 10 * v) + (text[q++] - '0');
  return v;
}

inline RunResult solve(const MatSystem& s, const ScratchDir& dir, const test_support::ChildSettings& settings = {}) {
  writeFile(dir.path() / "mat.dat", bytesOf(s));
  return runSolver(dir.path(), settings);
}

// ---------------------------------------------------------------------------
// 3D linear elasticity on a regular grid of box-shaped 8-node hexahedra
// (trilinear, 2x2x2 Gauss points), assembled straight into "mat.dat" rows.
// Nodes (i, j, k), 0 <= i <= nx etc., numbered i + (nx+1)(j + (ny+1)k); the
// equations run node by node, x, y, z, over the dofs that are not fixed, as
// the numbering pass does.
struct ElasticGrid {
  int nx = 4, ny = 4, nz = 4;
  double hx = 1, hy = 1, hz = 1;
  double nu = 0.3;
  // Young's modulus of element (ex, ey, ez).
  std::function<double(int, int, int)> youngs = [](int, int, int) { return 1.0; };
  // Fixed dofs and ground springs, by node (i, j, k) and component c.
  std::function<bool(int, int, int, int)> fixed = [](int, int, int, int) { return false; };
  std::function<double(int, int, int, int)> spring = [](int, int, int, int) { return 0.0; };
  // Nodal load of (i, j, k), component c.
  std::function<double(int, int, int, int)> load = [](int, int, int, int) { return 0.0; };

  int nodeId(int i, int j, int k) const { return i + (nx + 1) * (j + (ny + 1) * k); }
  int nodeCount() const { return (nx + 1) * (ny + 1) * (nz + 1); }

  // Element matrix for E = 1, 24 x 24; local node a = bx + 2 by + 4 bz.
  std::array<double, 24 * 24> elementMatrix() const {
    const double lam = nu / ((1 + nu) * (1 - 2 * nu)), mu = 1 / (2 * (1 + nu));
    double d[6][6] = {};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) d[r][c] = lam;
      d[r][r] = lam + 2 * mu;
      d[r + 3][r + 3] = mu;
    }
    std::array<double, 24 * 24> ke{};
    const double g = 1 / std::sqrt(3.0), detJ = hx * hy * hz / 8;
    for (int gp = 0; gp < 8; ++gp) {
      const double xi = (gp & 1 ? g : -g), eta = (gp & 2 ? g : -g), zeta = (gp & 4 ? g : -g);
      double b[6][24] = {};
      for (int a = 0; a < 8; ++a) {
        const double sx = (a & 1) ? 1 : -1, sy = (a & 2) ? 1 : -1, sz = (a & 4) ? 1 : -1;
        const double dx = sx * (1 + sy * eta) * (1 + sz * zeta) / 8 * 2 / hx;
        const double dy = sy * (1 + sx * xi) * (1 + sz * zeta) / 8 * 2 / hy;
        const double dz = sz * (1 + sx * xi) * (1 + sy * eta) / 8 * 2 / hz;
        b[0][3 * a] = dx;
        b[1][3 * a + 1] = dy;
        b[2][3 * a + 2] = dz;
        b[3][3 * a] = dy, b[3][3 * a + 1] = dx;
        b[4][3 * a] = dz, b[4][3 * a + 2] = dx;
        b[5][3 * a + 1] = dz, b[5][3 * a + 2] = dy;
      }
      for (int p = 0; p < 24; ++p) {
        double db[6];
        for (int r = 0; r < 6; ++r) {
          db[r] = 0;
          for (int s = 0; s < 6; ++s) db[r] += d[r][s] * b[s][p];
        }
        for (int q = 0; q < 24; ++q) {
          double v = 0;
          for (int r = 0; r < 6; ++r) v += b[r][q] * db[r];
          ke[q * 24 + p] += v * detJ;
        }
      }
    }
    return ke;
  }

  MatSystem build() const {
    const auto ke = elementMatrix();
    const int nn = nodeCount();
    std::vector<std::int32_t> eq(3 * static_cast<std::size_t>(nn), 0);
    std::int32_t neq = 0;
    for (int k = 0; k <= nz; ++k)
      for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
          for (int c = 0; c < 3; ++c) eq[3 * nodeId(i, j, k) + c] = fixed(i, j, k, c) ? 0 : ++neq;
    MatSystem s;
    s.n = neq;
    s.rhs.assign(static_cast<std::size_t>(neq), 0.0);
    for (int k = 0; k <= nz; ++k) {
      for (int j = 0; j <= ny; ++j) {
        for (int i = 0; i <= nx; ++i) {
          const int node = nodeId(i, j, k);
          // 3x3 blocks with the neighbours (including itself), in node order.
          std::vector<std::pair<int, std::array<double, 9>>> blocks;
          for (int dk = -1; dk <= 1; ++dk)
            for (int dj = -1; dj <= 1; ++dj)
              for (int di = -1; di <= 1; ++di) {
                const int i2 = i + di, j2 = j + dj, k2 = k + dk;
                if (i2 < 0 || j2 < 0 || k2 < 0 || i2 > nx || j2 > ny || k2 > nz) continue;
                std::array<double, 9> blk{};
                bool any = false;
                for (int ek = k - 1; ek <= k; ++ek)
                  for (int ej = j - 1; ej <= j; ++ej)
                    for (int ei = i - 1; ei <= i; ++ei) {
                      if (ei < 0 || ej < 0 || ek < 0 || ei >= nx || ej >= ny || ek >= nz) continue;
                      if (i2 < ei || i2 > ei + 1 || j2 < ej || j2 > ej + 1 || k2 < ek || k2 > ek + 1) continue;
                      const int a = (i - ei) + 2 * (j - ej) + 4 * (k - ek);
                      const int b = (i2 - ei) + 2 * (j2 - ej) + 4 * (k2 - ek);
                      const double e = youngs(ei, ej, ek);
                      for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 3; ++c) blk[3 * r + c] += e * ke[(3 * a + r) * 24 + 3 * b + c];
                      any = true;
                    }
                if (any) blocks.push_back({nodeId(i2, j2, k2), blk});
              }
          for (int r = 0; r < 3; ++r) {
            const std::int32_t row = eq[3 * node + r];
            if (row == 0) continue;
            for (const auto& [node2, blk] : blocks) {
              for (int c = 0; c < 3; ++c) {
                const std::int32_t col = eq[3 * node2 + c];
                if (col < row) continue;  // fixed (0) or lower triangle
                double v = blk[3 * r + c];
                if (col == row) v += spring(i, j, k, r);
                s.column.push_back(col);
                s.value.push_back(v);
              }
            }
            s.rowStart.push_back(s.m());
            s.rhs[row - 1] = load(i, j, k, r);
          }
        }
      }
    }
    return s;
  }
};

}  // namespace solver_test
