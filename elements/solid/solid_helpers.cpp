/*
 * Implements the solid-element helpers: the elasticity matrix, a general Gauss-Jordan inverse, the
 * Jacobian mapping from natural to physical shape derivatives, the strain-displacement matrix, and
 * the 8-node brick's shape functions, Gauss rule and corner extrapolation. A B matrix is built in
 * four steps: form the Jacobian from DSHXI and COORDS, invert it with either the absolute or the
 * signed determinant, map the derivatives, then scatter them into B. The two B variants differ
 * only in the mapping routine they hand to buildBMatrixWith. Matrices are column-major and indexed
 * 1-based.
 */
#include "elements/solid/solid_helpers.h"

#include <cmath>
#include <utility>

#include "common/console.h"
#include "common/stop.h"

namespace {

// "泊松比超出范围" (Poisson's ratio out of range), GBK.
constexpr const char* kPoissonOutOfRange = "\xb2\xb4\xcb\xc9\xb1\xc8\xb3\xac\xb3\xf6\xb7\xb6\xce\xa7";

inline double& at(double* A, int ld, int i, int j) { return A[(i - 1) + ld * (j - 1)]; }
inline double at(const double* A, int ld, int i, int j) { return A[(i - 1) + ld * (j - 1)]; }

// Stops through the index diagnostic when NNODE exceeds the kMaxSolidNodes rows of the stack work
// arrays.
void checkNodeCount(const char* table, int NNODE) {
  if (NNODE > kMaxSolidNodes) indexDiagnostic(table, 1, NNODE, true, kMaxSolidNodes);
}

// Shared body of the two 3x3 inversions; the absolute variant drops the sign.
inline double inverse3(const double* J, double* INV, bool absolute, bool& zero) {
  const double J11 = J[0], J21 = J[1], J31 = J[2];
  const double J12 = J[3], J22 = J[4], J32 = J[5];
  const double J13 = J[6], J23 = J[7], J33 = J[8];
  // Expansion along the first column, summed left to right.
  double det = J11 * (J22 * J33 - J32 * J23) - J21 * (J12 * J33 - J32 * J13) + J31 * (J12 * J23 - J22 * J13);
  // The sign is dropped before both the zero test and the division, so in absolute mode the
  // inverse is the adjugate over |det|.
  if (absolute) det = std::fabs(det);
  zero = (det == 0.0);
  if (zero) {
    // A degenerate point: take the inverse as zero so that everything derived
    // from it vanishes instead of turning into inf/NaN.
    for (int k = 0; k < 9; ++k) INV[k] = 0.0;
    return det;
  }
  const double r = 1.0 / det;
  INV[0] = (J22 * J33 - J32 * J23) * r;     // (1,1)
  INV[1] = (J23 * J31 - J33 * J21) * r;     // (2,1)
  INV[2] = (J21 * J32 - J31 * J22) * r;     // (3,1)
  INV[3] = -(J12 * J33 - J32 * J13) * r;    // (1,2)
  INV[4] = (J11 * J33 - J31 * J13) * r;     // (2,2)
  INV[5] = -(J11 * J32 - J31 * J12) * r;    // (3,2)
  INV[6] = (J12 * J23 - J22 * J13) * r;     // (1,3)
  INV[7] = -(J11 * J23 - J21 * J13) * r;    // (2,3)
  INV[8] = (J11 * J22 - J21 * J12) * r;     // (3,3)
  return det;
}

// MAPJ(i, j) sums dN_k/dxi_i times coordinate j of node k over all nodes, so row i holds the
// derivatives of x, y and z along natural direction i.
inline void jacobian(int NNODE, const double* DSHXI, const double* COORDS, double* MAPJ) {
  for (int i = 1; i <= 3; ++i) {
    const double* d = DSHXI + NNODE * (i - 1);
    for (int j = 1; j <= 3; ++j) {
      double s = 0.0;
      for (int k = 0; k < NNODE; ++k) s += d[k] * COORDS[j - 1 + 3 * k];
      at(MAPJ, 3, i, j) = s;
    }
  }
}

// DSH(k, j) is the sum over i of DSHXI(k, i) MAPJ_INV(j, i); the explicit 0.0 start and the
// parentheses fix a left-to-right summation order for every entry.
inline void physicalDerivatives(int NNODE, const double* DSHXI, const double* MAPJ_INV, double* DSH) {
  const double* d1 = DSHXI;
  const double* d2 = DSHXI + NNODE;
  const double* d3 = DSHXI + 2 * NNODE;
  for (int j = 1; j <= 3; ++j) {
    const double a1 = at(MAPJ_INV, 3, j, 1), a2 = at(MAPJ_INV, 3, j, 2), a3 = at(MAPJ_INV, 3, j, 3);
    double* out = DSH + NNODE * (j - 1);
    for (int k = 0; k < NNODE; ++k) out[k] = ((0.0 + d1[k] * a1) + d2[k] * a2) + d3[k] * a3;
  }
}

// Every entry is zeroed first because each node writes only nine of its eighteen entries; node a
// fills columns 3a-2, 3a-1 and 3a, so node 2 uses columns 4, 5 and 6.
void fillB(int NNODE, int MCRD, const double* DSH, double* B) {
  const int ncol = MCRD * NNODE;
  for (int k = 0; k < 6 * ncol; ++k) B[k] = 0.0;
  for (int a = 1; a <= NNODE; ++a) {
    const double Nx = DSH[a - 1], Ny = DSH[a - 1 + NNODE], Nz = DSH[a - 1 + 2 * NNODE];
    const int u = 3 * a - 2, v = 3 * a - 1, w = 3 * a;
    at(B, 6, 1, u) = Nx;
    at(B, 6, 2, v) = Ny;
    at(B, 6, 3, w) = Nz;
    at(B, 6, 4, u) = Ny;
    at(B, 6, 4, v) = Nx;
    at(B, 6, 5, u) = Nz;
    at(B, 6, 5, w) = Nx;
    at(B, 6, 6, v) = Nz;
    at(B, 6, 6, w) = Ny;
  }
}

}  // namespace

void formElasticityMatrix(double E, double nu, double* D_MAT) {
  // Written as the accepted range so that a ratio that is not a number fails too.
  if (!(nu < 0.5 && nu > -1.0)) {
    printLine(kPoissonOutOfRange);
    stopRun();
  }
  // These are the Lame constants. For E = 1 and nu = 0.25, lambda = 0.25 / (1.25 * 0.5) = 0.4 and
  // G = 1 / 2.5 = 0.4, so the normal diagonal entries are 2G + lambda = 1.2 and the normal
  // off-diagonal entries are 0.4.
  const double lambda = E * nu / ((1.0 + nu) * (1.0 - 2.0 * nu));
  const double G = E / (2.0 * (1.0 + nu));
  for (int k = 0; k < 36; ++k) D_MAT[k] = 0.0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) at(D_MAT, 6, i, j) = (i == j) ? 2.0 * G + lambda : lambda;
  at(D_MAT, 6, 4, 4) = G;
  at(D_MAT, 6, 5, 5) = G;
  at(D_MAT, 6, 6, 6) = G;
}

void invertMatrixGaussJordan(double* A, int N, int& L, int* IS, int* JS) {
  // L starts at 1, so N <= 0 returns success with A untouched.
  L = 1;
  if (N <= 0) return;
  auto a = [A, N](int i, int j) -> double& { return A[(i - 1) + N * (j - 1)]; };
  for (int K = 1; K <= N; ++K) {
    double D = 0.0;
    // Full pivot search over the trailing block, row by row; the strict > keeps the first largest
    // magnitude found, and an all-zero block leaves D = 0 with this step's IS and JS unwritten.
    for (int I = K; I <= N; ++I)
      for (int J = K; J <= N; ++J) {
        const double m = std::fabs(a(I, J));
        if (m > D) {
          D = m;
          IS[K - 1] = I;
          JS[K - 1] = J;
        }
      }
    // Absolute threshold: any pivot up to 2^-53 counts as zero.
    if (D + 1.0 == 1.0) {
      L = 0;
      writeConsole(" ERR**NOT INV\r\n");
      return;
    }
    const int ip = IS[K - 1], jp = JS[K - 1];
    // One row exchange and one column exchange bring the pivot to (K, K); IS and JS record them
    // for the unscrambling at the end.
    if (ip != K)
      for (int J = 1; J <= N; ++J) std::swap(a(K, J), a(ip, J));
    if (jp != K)
      for (int I = 1; I <= N; ++I) std::swap(a(I, K), a(I, jp));
    // The pivot is replaced by its reciprocal, the pivot row is scaled, the other entries are
    // reduced, and finally the pivot column is negated and scaled. Each stage reads values written
    // by the previous stage, so the order must stay as it is.
    a(K, K) = 1.0 / a(K, K);
    const double piv = a(K, K);
    for (int J = 1; J <= N; ++J)
      if (J != K) a(K, J) = a(K, J) * piv;
    for (int J = 1; J <= N; ++J) {
      if (J == K) continue;
      const double akj = a(K, J);
      for (int I = 1; I <= N; ++I)
        if (I != K) a(I, J) = a(I, J) - a(I, K) * akj;
    }
    for (int I = 1; I <= N; ++I)
      if (I != K) a(I, K) = -a(I, K) * piv;
  }
  // Undo the exchanges: row exchanges of the result undo the column pivots and
  // column exchanges undo the row pivots.
  for (int K = N; K >= 1; --K) {
    const int jp = JS[K - 1], ip = IS[K - 1];
    if (jp != K)
      for (int J = 1; J <= N; ++J) std::swap(a(K, J), a(jp, J));
    if (ip != K)
      for (int I = 1; I <= N; ++I) std::swap(a(I, K), a(I, ip));
  }
}

void matInv3D(const double* MAPJ, double* MAPJ_INV, double& detJ, int& stat) {
  bool zero = false;
  detJ = inverse3(MAPJ, MAPJ_INV, true, zero);
  // stat stays 1 unless the determinant is exactly zero, in which case inverse3 has already set
  // the inverse to zero.
  stat = 1;
  if (zero) {
    printLine("WARNING: subroutine matInv3D:");
    printLine("WARNING: det of mat=", detJ);
    stat = 0;
  }
}

void matInv3DSigned(const double* MAPJ, double* MAPJ_INV, double& detJ, int& stat) {
  bool zero = false;
  detJ = inverse3(MAPJ, MAPJ_INV, false, zero);
  stat = 1;
}

void mapShape3D(int NNODE, const double* DSHXI, const double* COORDS, double* DSH, double& detJ, double* MAPJ,
                double* MAPJ_INV, int& stat) {
  jacobian(NNODE, DSHXI, COORDS, MAPJ);
  matInv3D(MAPJ, MAPJ_INV, detJ, stat);
  if (stat == 0) printLine("Problem: detF.lt.zero in mapShape3D");
  // Runs even after a zero determinant, giving zero derivatives from the zero inverse.
  physicalDerivatives(NNODE, DSHXI, MAPJ_INV, DSH);
}

void mapShape3DSigned(int NNODE, const double* DSHXI, const double* COORDS, double* DSH, double& detJ,
                      double* MAPJ, double* MAPJ_INV, int& stat) {
  jacobian(NNODE, DSHXI, COORDS, MAPJ);
  matInv3DSigned(MAPJ, MAPJ_INV, detJ, stat);
  physicalDerivatives(NNODE, DSHXI, MAPJ_INV, DSH);
}

namespace {
// B_MATRIX through the given mapping (absolute or signed determinant).
using ShapeMapping = void (*)(int, const double*, const double*, double*, double&, double*, double*, int&);
void buildBMatrixWith(ShapeMapping mapping, int NNODE, int MCRD, const double* DSHXI, const double* COORDS,
                      double& detJ, double* B_MATRIX) {
  // The node check protects the DSH stack array of kMaxSolidNodes x 3 below; an MCRD under 3 stops
  // through the diagnostic.
  checkNodeCount("DSH", NNODE);
  if (MCRD < 3) indexDiagnostic("DSHXI", 2, 3, true, MCRD);
  double DSH[kMaxSolidNodes * 3], MAPJ[9], MAPJ_INV[9];
  int stat = 0;
  mapping(NNODE, DSHXI, COORDS, DSH, detJ, MAPJ, MAPJ_INV, stat);
  fillB(NNODE, MCRD, DSH, B_MATRIX);
}
}  // namespace

void buildBMatrix(int /*NINT*/, int NNODE, int MCRD, const double* DSHXI, const double* COORDS, double& detJ,
                  double* B_MATRIX) {
  buildBMatrixWith(mapShape3D, NNODE, MCRD, DSHXI, COORDS, detJ, B_MATRIX);
}

void buildBMatrixSigned(int /*NINT*/, int NNODE, int MCRD, const double* DSHXI, const double* COORDS,
                        double& detJ, double* B_MATRIX) {
  buildBMatrixWith(mapShape3DSigned, NNODE, MCRD, DSHXI, COORDS, detJ, B_MATRIX);
}

void evalHex8Shape(int /*unused*/, const double* XI, double* SH, double* DSHXI) {
  const double xi = XI[0], eta = XI[1], zeta = XI[2];
  for (int a = 0; a < 8; ++a) {
    const double xa = kHex8Corner[a][0], ya = kHex8Corner[a][1], za = kHex8Corner[a][2];
    // Each factor is 1 plus or minus the coordinate, following the corner's sign; at corner 7
    // (1,1,1) all three factors are 2, giving SH = 8 * 0.125 = 1.
    const double fxi = xa > 0 ? 1.0 + xi : 1.0 - xi;
    const double feta = ya > 0 ? 1.0 + eta : 1.0 - eta;
    const double fzeta = za > 0 ? 1.0 + zeta : 1.0 - zeta;
    SH[a] = fzeta * (feta * (fxi * 0.125));
    DSHXI[a] = xa * feta * fzeta * 0.125;
    DSHXI[a + 8] = ya * fxi * fzeta * 0.125;
    DSHXI[a + 16] = za * fxi * feta * 0.125;
  }
}

void setHex8GaussPoints(double* XI, double* W) {
  const double g = kHex8GaussCoord;
  for (int p = 0; p < 8; ++p) {
    // Bits 0, 1 and 2 of p pick the signs of xi, eta and zeta, so p = 5 gives (+g, -g, +g).
    XI[p] = (p & 1) ? g : -g;       // xi fastest
    XI[p + 8] = (p & 2) ? g : -g;   // then eta
    XI[p + 16] = (p & 4) ? g : -g;  // then zeta
    W[p] = 1.0;
  }
}

void extrapolateHex8Corners(int NGP, double* STRESS_MAT) {
  if (NGP < 8) indexDiagnostic("STRESS_MAT", 1, 8, true, NGP);
  const double s3 = std::sqrt(3.0);
  // Trilinear functions of the Gauss-point brick evaluated at the corners; the
  // weight depends only on how many coordinates the two corners differ in.
  const double byDistance[4] = {(5.0 + 3.0 * s3) / 4.0, -(1.0 + s3) / 4.0, (s3 - 1.0) / 4.0,
                                (5.0 - 3.0 * s3) / 4.0};
  double MP_MAT[8][8];
  // The number of differing coordinates selects the weight. For any corner, one corner differs in
  // 0 coordinates, three in 1, three in 2 and one in 3. Each row therefore sums to ((5+3s3) -
  // 3(1+s3) + 3(s3-1) + (5-3s3))/4 = 1, so a constant stress is reproduced.
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) {
      int differ = 0;
      for (int c = 0; c < 3; ++c) differ += (kHex8Corner[i][c] != kHex8Corner[j][c]) ? 1 : 0;
      MP_MAT[i][j] = byDistance[differ];
    }
  double STRESS_MAT1[8], STRESS_MAT2[8];
  for (int j = 0; j < 8; ++j) STRESS_MAT1[j] = STRESS_MAT[j];
  // Each corner value is summed from zero over the points in this fixed order, and that order sets
  // the rounding of the result.
  static constexpr int kOrder[8] = {7, 8, 5, 6, 3, 4, 1, 2};
  for (int i = 0; i < 8; ++i) {
    double s = 0.0;
    for (int t = 0; t < 8; ++t) s += MP_MAT[i][kOrder[t] - 1] * STRESS_MAT1[kOrder[t] - 1];
    STRESS_MAT2[i] = s;
  }
  // Results are staged in STRESS_MAT2 because every corner reads all eight input values.
  for (int i = 0; i < 8; ++i) STRESS_MAT[i] = STRESS_MAT2[i];
}

void extrapolateHex8StressColumns(int NGP, double* ELESTRESS_MAT) {
  for (int c = 0; c < 6; ++c) {
    double STRESS_MAT1[8];
    // A component's eight values lie 6 apart in ELESTRESS_MAT, so they are copied into a
    // contiguous row, extrapolated and written back.
    for (int p = 0; p < 8; ++p) STRESS_MAT1[p] = ELESTRESS_MAT[c + 6 * p];
    extrapolateHex8Corners(NGP, STRESS_MAT1);
    for (int p = 0; p < 8; ++p) ELESTRESS_MAT[c + 6 * p] = STRESS_MAT1[p];
  }
}

void multiplyElasticity(const double* D, const double* A, int NCOL, double* OUT) {
  for (int j = 0; j < NCOL; ++j) {
    double s[6] = {};
    // Builds column j of OUT as D's columns weighted by A(k, j), with k ascending from a zero
    // start.
    for (int k = 0; k < 6; ++k) {
      const double a = A[k + 6 * j];
      for (int i = 0; i < 6; ++i) s[i] += D[i + 6 * k] * a;
    }
    for (int i = 0; i < 6; ++i) OUT[i + 6 * j] = s[i];
  }
}

void gatherNodeDisplacements(int NNODE, const double* ELEDISP, double* DISP_MAT) {
  for (int n = 0; n < NNODE; ++n)
    for (int c = 0; c < 3; ++c) DISP_MAT[3 * n + c] = ELEDISP[n + NNODE * c];
}
