#pragma once
// Internal building blocks of the solid element kernels. Kept inline so that
// each element gets loops with fixed trip counts that the compiler can vectorise.
#include "common/stop.h"

namespace solid_detail {

// Ends the run with the index diagnostic unless a size argument has the one
// value the kernel's fixed tables are built for.
inline void requireSize(const char* table, int position, int value, int expected) {
  if (value != expected) indexDiagnostic(table, position, value, value > expected, expected);
}

// Node stride of the permuted accumulation below: the node count rounded up to
// an even number, so that its unit-stride loops run in whole vector pairs (an
// odd trip count would leave them scalar).
constexpr int paddedNodes(int nodes) { return (nodes + 1) / 2 * 2; }
template <int NN>
inline constexpr int kPaddedNodes = paddedNodes(NN);
// Values of that accumulation for an element of `nodes` nodes.
constexpr int permutedStiffnessSize(int nodes) { return 3 * nodes * 3 * paddedNodes(nodes); }
template <int NN>
inline constexpr int kPermutedStiffnessSize = permutedStiffnessSize(NN);

// Adds one integration point's term of K = sum c * B^T (D B) to the dof matrix
// of an NN-node solid element, with B in the solid layout built from the
// physical derivatives Nx, Ny, Nz and D an isotropic elasticity matrix.
//
// Every entry receives, for k = 1..6 in turn, ((c * B(k,i)) * S(k,j)) with
// S = D B accumulated onto zero over k; only the products whose B or S factor
// is a structural zero are left out. Such a product is a signed zero, and a sum
// accumulated onto +0 is never -0, so leaving it out cannot change any finite
// result bit.
//
// Kp holds the matrix permuted so that node index a runs fastest:
// Kp[(j*3 + ci)*NP + a] = K(3a + ci, j) (0-based, NP = kPaddedNodes<NN>), which
// makes the inner loop unit-stride; rows a >= NN are padding.
// Kept whole: the innermost loop of every stiffness, written out entry by entry.
template <int NN>
inline void addPointStiffness(const double* Nx, const double* Ny, const double* Nz, double c, const double* D,
                              double* Kp) {
  constexpr int NP = kPaddedNodes<NN>;
  const double D11 = D[0], D21 = D[1], D31 = D[2];
  const double D12 = D[6], D22 = D[7], D32 = D[8];
  const double D13 = D[12], D23 = D[13], D33 = D[14];
  const double D44 = D[21], D55 = D[28], D66 = D[35];
  double cx[NP], cy[NP], cz[NP];
  for (int a = 0; a < NN; ++a) {
    cx[a] = c * Nx[a];
    cy[a] = c * Ny[a];
    cz[a] = c * Nz[a];
  }
  for (int a = NN; a < NP; ++a) cx[a] = cy[a] = cz[a] = 0.0;
  for (int b = 0; b < NN; ++b) {
    const double nx = Nx[b], ny = Ny[b], nz = Nz[b];
    // Column u of node b: B rows 1 (Nx), 4 (Ny), 5 (Nz); S row 6 is zero.
    {
      const double S1 = 0.0 + D11 * nx, S2 = 0.0 + D21 * nx, S3 = 0.0 + D31 * nx;
      const double S4 = 0.0 + D44 * ny, S5 = 0.0 + D55 * nz;
      double* ku = Kp + ((3 * b + 0) * 3 + 0) * NP;
      double* kv = ku + NP;
      double* kw = kv + NP;
      for (int a = 0; a < NP; ++a) {
        ku[a] = ((ku[a] + cx[a] * S1) + cy[a] * S4) + cz[a] * S5;
        kv[a] = (kv[a] + cy[a] * S2) + cx[a] * S4;
        kw[a] = (kw[a] + cz[a] * S3) + cx[a] * S5;
      }
    }
    // Column v: B rows 2 (Ny), 4 (Nx), 6 (Nz); S row 5 is zero.
    {
      const double S1 = 0.0 + D12 * ny, S2 = 0.0 + D22 * ny, S3 = 0.0 + D32 * ny;
      const double S4 = 0.0 + D44 * nx, S6 = 0.0 + D66 * nz;
      double* ku = Kp + ((3 * b + 1) * 3 + 0) * NP;
      double* kv = ku + NP;
      double* kw = kv + NP;
      for (int a = 0; a < NP; ++a) {
        ku[a] = (ku[a] + cx[a] * S1) + cy[a] * S4;
        kv[a] = ((kv[a] + cy[a] * S2) + cx[a] * S4) + cz[a] * S6;
        kw[a] = (kw[a] + cz[a] * S3) + cy[a] * S6;
      }
    }
    // Column w: B rows 3 (Nz), 5 (Nx), 6 (Ny); S row 4 is zero.
    {
      const double S1 = 0.0 + D13 * nz, S2 = 0.0 + D23 * nz, S3 = 0.0 + D33 * nz;
      const double S5 = 0.0 + D55 * nx, S6 = 0.0 + D66 * ny;
      double* ku = Kp + ((3 * b + 2) * 3 + 0) * NP;
      double* kv = ku + NP;
      double* kw = kv + NP;
      for (int a = 0; a < NP; ++a) {
        ku[a] = (ku[a] + cx[a] * S1) + cz[a] * S5;
        kv[a] = (kv[a] + cy[a] * S2) + cz[a] * S6;
        kw[a] = ((kw[a] + cz[a] * S3) + cx[a] * S5) + cy[a] * S6;
      }
    }
  }
}

// Writes the permuted accumulation of addPointStiffness into the column-major
// dof matrix K(3NN, 3NN), halved when HALVE is set.
template <int NN, bool HALVE = false>
inline void unpermuteStiffness(const double* Kp, double* K) {
  constexpr int n = 3 * NN, NP = kPaddedNodes<NN>;
  for (int j = 0; j < n; ++j) {
    const double* ku = Kp + (j * 3) * NP;
    double* column = K + n * j;
    for (int a = 0; a < NN; ++a)
      for (int ci = 0; ci < 3; ++ci) {
        const double v = ku[ci * NP + a];
        if constexpr (HALVE)
          column[3 * a + ci] = v * 0.5;
        else
          column[3 * a + ci] = v;
      }
  }
}

}  // namespace solid_detail
