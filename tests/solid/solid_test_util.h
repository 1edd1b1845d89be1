#pragma once
// Geometry builders, linear algebra and console capture for the solid element tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "elements/element_workspace.h"
#include "elements/solid/hex20.h"
#include "elements/solid/solid_helpers.h"

namespace solid_test {

using Vec = std::vector<double>;

// Column-major n x n matrix access.
inline double& at(Vec& A, int n, int i, int j) { return A[i + n * j]; }
inline double at(const Vec& A, int n, int i, int j) { return A[i + n * j]; }

// A skewed, tapered brick with corners far from a box; with nodes = 20 the
// mid-edge nodes are pushed off the straight edges by `bow`.
inline Vec distortedHex(int nodes, double bow = 0.07) {
  static const double corner[8][3] = {{0.0, 0.0, 0.0},  {2.1, 0.1, -0.1}, {2.3, 1.9, 0.2}, {-0.2, 1.7, 0.1},
                                      {0.1, -0.2, 1.8}, {2.0, 0.0, 2.2},  {2.6, 2.1, 1.9}, {0.2, 1.8, 2.1}};
  Vec R(3 * nodes);
  for (int n = 0; n < nodes; ++n) {
    const double* xi = (nodes == 20) ? kHex20Node[n] : kHex8Corner[n];
    for (int c = 0; c < 3; ++c) {
      double s = 0.0;
      for (int k = 0; k < 8; ++k) {
        double w = 0.125;
        for (int d = 0; d < 3; ++d) w *= 1.0 + xi[d] * kHex8Corner[k][d];
        s += w * corner[k][c];
      }
      R[3 * n + c] = s + (n >= 8 ? bow * std::sin(1.0 + 3 * n + c) : 0.0);
    }
  }
  return R;
}

// Nodes of the affine image x = x0 + A xi of the reference element (a parallelepiped).
inline Vec affineHex(int nodes, const double A[3][3], const double x0[3]) {
  Vec R(3 * nodes);
  for (int n = 0; n < nodes; ++n) {
    const double* xi = (nodes == 20) ? kHex20Node[n] : kHex8Corner[n];
    for (int c = 0; c < 3; ++c) R[3 * n + c] = x0[c] + A[c][0] * xi[0] + A[c][1] * xi[1] + A[c][2] * xi[2];
  }
  return R;
}

// Axis-parallel box a x b x c centred at the origin.
inline Vec boxHex(int nodes, double a, double b, double c) {
  const double A[3][3] = {{a / 2, 0, 0}, {0, b / 2, 0}, {0, 0, c / 2}};
  const double x0[3] = {0, 0, 0};
  return affineHex(nodes, A, x0);
}

// Rotation by angle t about the unit axis n (Rodrigues).
inline std::array<std::array<double, 3>, 3> rotation(double t, double nx, double ny, double nz) {
  const double l = std::sqrt(nx * nx + ny * ny + nz * nz);
  nx /= l, ny /= l, nz /= l;
  const double c = std::cos(t), s = std::sin(t), v = 1 - c;
  return {{{c + nx * nx * v, nx * ny * v - nz * s, nx * nz * v + ny * s},
           {ny * nx * v + nz * s, c + ny * ny * v, ny * nz * v - nx * s},
           {nz * nx * v - ny * s, nz * ny * v + nx * s, c + nz * nz * v}}};
}

// The six rigid-body modes of a node set R (three translations, three
// infinitesimal rotations about the origin), as dof vectors.
inline std::vector<Vec> rigidModes(const Vec& R) {
  const int nodes = int(R.size()) / 3;
  std::vector<Vec> modes(6, Vec(3 * nodes, 0.0));
  for (int n = 0; n < nodes; ++n) {
    const double x = R[3 * n], y = R[3 * n + 1], z = R[3 * n + 2];
    for (int c = 0; c < 3; ++c) modes[c][3 * n + c] = 1.0;
    // omega x r for omega = e_x, e_y, e_z
    modes[3][3 * n + 1] = -z, modes[3][3 * n + 2] = y;
    modes[4][3 * n + 0] = z, modes[4][3 * n + 2] = -x;
    modes[5][3 * n + 0] = -y, modes[5][3 * n + 1] = x;
  }
  return modes;
}

inline Vec matVec(const Vec& K, const Vec& u) {
  const int n = int(u.size());
  Vec f(n, 0.0);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) f[i] += K[i + n * j] * u[j];
  return f;
}

inline double maxAbs(const Vec& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

// Eigenvalues of the symmetric part of K by cyclic Jacobi rotations.
inline Vec symmetricEigenvalues(const Vec& K, int n) {
  Vec A(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) A[i + n * j] = 0.5 * (K[i + n * j] + K[j + n * i]);
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < j; ++i) off += A[i + n * j] * A[i + n * j];
    if (off < 1e-30 * (1.0 + maxAbs(A))) break;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        const double apq = A[p + n * q];
        if (apq == 0.0) continue;
        const double theta = (A[q + n * q] - A[p + n * p]) / (2 * apq);
        const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < n; ++k) {
          const double akp = A[k + n * p], akq = A[k + n * q];
          A[k + n * p] = c * akp - s * akq;
          A[k + n * q] = s * akp + c * akq;
        }
        for (int k = 0; k < n; ++k) {
          const double apk = A[p + n * k], aqk = A[q + n * k];
          A[p + n * k] = c * apk - s * aqk;
          A[q + n * k] = s * apk + c * aqk;
        }
      }
  }
  Vec ev(n);
  for (int i = 0; i < n; ++i) ev[i] = A[i + n * i];
  std::sort(ev.begin(), ev.end());
  return ev;
}

inline int numericalRank(const Vec& K, int n, double relTol = 1e-10) {
  const Vec ev = symmetricEigenvalues(K, n);
  const double top = std::fabs(ev.back());
  return int(std::count_if(ev.begin(), ev.end(), [&](double e) { return std::fabs(e) > relTol * top; }));
}

// Isotropic D for closed-form expectations.
inline void isotropicStress(double E, double nu, const double eps[6], double sig[6]) {
  const double lambda = E * nu / ((1 + nu) * (1 - 2 * nu)), G = E / (2 * (1 + nu));
  const double tr = eps[0] + eps[1] + eps[2];
  for (int i = 0; i < 3; ++i) sig[i] = lambda * tr + 2 * G * eps[i];
  for (int i = 3; i < 6; ++i) sig[i] = G * eps[i];
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string tempPath(const char* tag) {
  return ::testing::TempDir() + "solid_" + tag + "_" + std::to_string(::getpid()) + ".out";
}

// Sends standard output of the current (death-test child) process to a file.
inline void redirectStdout(const std::string& path) {
  fflush(stdout);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(fd, 1);
  ::close(fd);
}

// GBK console texts of the element routines.
inline const std::string kPoissonLine = std::string(" \xb2\xb4\xcb\xc9\xb1\xc8\xb3\xac\xb3\xf6\xb7\xb6\xce\xa7\r\n");
inline const std::string kT0Line = std::string(" T0\xbe\xd8\xd5\xf3\xc6\xe6\xd2\xec\r\n");
inline const std::string kHLine =
    std::string(" H\xbe\xd8\xd5\xf3\xc6\xe6\xd2\xec\xa3\xac\xb2\xbb\xc4\xdc\xc7\xf3\xc4\xe6\r\n");
inline const std::string kNotInvLine = " ERR**NOT INV\r\n";
inline const std::string kZeroDetLines =
    " WARNING: subroutine matInv3D:\r\n"
    " WARNING: det of mat=  0.000000000000000E+000\r\n"
    " Problem: detF.lt.zero in mapShape3D\r\n";

}  // namespace solid_test

// Expects `statement` to end the process with exit status 1 after writing
// exactly `expected` to standard output.
#define EXPECT_PLAIN_STOP(statement, expected)                                                  \
  do {                                                                                          \
    const std::string out_path_ = solid_test::tempPath("stop");                                 \
    EXPECT_EXIT(                                                                                \
        {                                                                                       \
          solid_test::redirectStdout(out_path_);                                                \
          statement;                                                                            \
        },                                                                                      \
        ::testing::ExitedWithCode(1), "");                                                      \
    EXPECT_EQ(solid_test::readFile(out_path_), (expected));                                     \
    ::unlink(out_path_.c_str());                                                                \
  } while (0)
