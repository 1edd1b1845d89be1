/*
 * Builds the frame of a set of node coordinates and rotates matrices and vectors between frames.
 * buildLocalFrame runs its steps on shared column views of R and Z. It shifts every node to the
 * origin node, takes one or two Gram-Schmidt axes from the reference nodes, completes the frame by
 * a cross product or a perpendicular, and projects the nodes on the axes. Last, it transposes Z so
 * the axes become rows. The rotate and copy routines apply such a T to a matrix or vector.
 * orthonormalizeFrame repairs a 3x3 frame and calls invertMatrixAugmented in its determinant-only
 * mode to make it right-handed.
 */
#include "elements/face/local_frame.h"

#include <algorithm>
#include <cmath>

#include "common/console.h"
#include "common/stop.h"

namespace {

// Divides the n components v[0], v[s], v[2s], ... by their length.
void normalize(double* v, int n, int stride = 1) {
  // A zero vector, as from coincident reference nodes, has length 0 and gives 0/0 components, so
  // the frame turns non-finite here instead of stopping.
  double s = 0.0;
  for (int i = 0; i < n; ++i) s += v[i * stride] * v[i * stride];
  const double length = std::sqrt(s);
  for (int i = 0; i < n; ++i) v[i * stride] = v[i * stride] / length;
}

// Column-major views of the node coordinates R (NDIM x NNODE) and the frame Z
// (NDIM x NDIM, axes as columns until the final transpose), 1-based.
struct FrameView {
  int NDIM, NNODE;
  double* R;
  double* Z;
  // The clamp keeps the leading dimension non-negative when NDIM is negative.
  int64_t nd() const { return std::max(NDIM, 0); }
  double& r(int i, int j) const { return R[(i - 1) + nd() * (j - 1)]; }
  double& z(int i, int k) const { return Z[(i - 1) + nd() * (k - 1)]; }
};

void checkNode(int node, int NNODE) {
  // A reference node number outside 1..NNODE ends the run with the index diagnostic on R's second
  // index, naming the bound it crossed.
  if (node < 1 || node > NNODE) indexDiagnostic("R", 2, node, node > NNODE, node < 1 ? 1 : NNODE);
}

// Moves the origin to the first reference node.
void shiftToOrigin(const FrameView& f, int origin) {
  checkNode(origin, f.NNODE);
  // The origin's coordinates are copied first because the origin column itself becomes zero during
  // the loop, and later nodes would then be shifted by zero.
  double R1[3];
  for (int i = 1; i <= f.NDIM; ++i) R1[i - 1] = f.r(i, origin);
  for (int j = 1; j <= f.NNODE; ++j)
    for (int i = 1; i <= f.NDIM; ++i) f.r(i, j) = f.r(i, j) - R1[i - 1];
}

// Axes from the reference nodes, each reduced by its projections on the
// earlier axes (taken with the unreduced node vector) and normalised. Returns
// how many axes the nodes gave.
int axesFromNodes(const FrameView& f, const int* NC) {
  // Each reference node after the origin gives one axis, at most NDIM - 1 of them. With NDIM = 3
  // and eight nodes, NC[1] and NC[2] give two axes; with two nodes only NC[1] gives one.
  const int n = std::min(f.NDIM - 1, f.NNODE - 1);
  for (int k = 1; k <= n; ++k) {
    const int node = NC[k];
    checkNode(node, f.NNODE);
    for (int i = 1; i <= f.NDIM; ++i) f.z(i, k) = f.r(i, node);
    for (int l = 1; l < k; ++l) {
      double d = 0.0;
      // With at most two axes, the only earlier axis meets a column that still equals the node
      // vector, so dotting with either gives the same projection.
      for (int i = 1; i <= f.NDIM; ++i) d += f.r(i, node) * f.z(i, l);
      for (int i = 1; i <= f.NDIM; ++i) f.z(i, k) = f.z(i, k) - d * f.z(i, l);
    }
    normalize(&f.z(1, k), f.NDIM);
  }
  return n;
}

// Completes the frame from the `given` axes: the cross product for a plane in
// space, the perpendicular in 2D, and for a line in space a second axis in a
// coordinate plane first.
void completeFrame(const FrameView& f, int given) {
  // A frame needs at least two dimensions; NDIM = 1 ends the run with the index diagnostic on Z.
  if (f.NDIM < 2) indexDiagnostic("Z", 1, 2, true, f.nd());
  auto cross = [&]() {
    f.z(1, 3) = f.z(2, 1) * f.z(3, 2) - f.z(3, 1) * f.z(2, 2);
    f.z(2, 3) = f.z(3, 1) * f.z(1, 2) - f.z(1, 1) * f.z(3, 2);
    f.z(3, 3) = f.z(1, 1) * f.z(2, 2) - f.z(2, 1) * f.z(1, 2);
  };
  // Two given axes occur only with NDIM = 3, so axis 3 is their cross product. With NDIM = 2 one
  // axis is given, and axis 2 is that axis turned a quarter turn, (x, y) to (-y, x).
  if (given == 2) {
    cross();
  } else if (f.NDIM == 2) {
    f.z(1, 2) = -f.z(2, 1);
    f.z(2, 2) = f.z(1, 1);
  } else {
    // Axis 2 perpendicular to axis 1 inside a coordinate plane, chosen by the
    // single-precision threshold 0.4.
    if (f.z(2, 1) * f.z(2, 1) > 0.4000000059604645) {
      f.z(1, 2) = -f.z(2, 1);
      f.z(2, 2) = f.z(1, 1);
      f.z(3, 2) = 0.0;
    } else {
      f.z(1, 2) = -f.z(3, 1);
      f.z(2, 2) = 0.0;
      f.z(3, 2) = f.z(1, 1);
    }
    normalize(&f.z(1, 2), 3);
    cross();
  }
}

// The first NREF local coordinates of every node, Y (NREF x NNODE).
void projectNodes(const FrameView& f, int NREF, double* Y) {
  // Asking for more local coordinates than there are axes ends the run with the index diagnostic
  // on Z.
  if (NREF > f.NDIM) indexDiagnostic("Z", 2, f.NDIM + 1, true, f.nd());
  for (int j = 1; j <= f.NNODE; ++j)
    for (int l = 1; l <= NREF; ++l) {
      double s = 0.0;
      for (int i = 1; i <= f.NDIM; ++i) s += f.r(i, j) * f.z(i, l);
      Y[(l - 1) + int64_t(std::max(NREF, 0)) * (j - 1)] = s;
    }
}

}  // namespace

void buildLocalFrame(int NDIM, int NREF, int NNODE, double* R, double* Y, double* Z, const int* NC) {
  if (NNODE < 2) {
    printLine("Number of Nodes = ", NNODE);
    printLine("but expected more than 1");
    stopRun(2222);
  }
  // R1 in shiftToOrigin holds three coordinates, so NDIM above 3 is stopped before any array is
  // touched.
  if (NDIM > 3) indexDiagnostic("R1", 1, 4, true, 3);
  const FrameView f{NDIM, NNODE, R, Z};
  shiftToOrigin(f, NC[0]);
  completeFrame(f, axesFromNodes(f, NC));
  // projectNodes must run before the transpose below because it reads the axes as columns of Z.
  projectNodes(f, NREF, Y);
  // The axes become the rows of Z.
  for (int i = 1; i <= NDIM; ++i)
    for (int k = i + 1; k <= NDIM; ++k) std::swap(f.z(i, k), f.z(k, i));
}

// Works out one row j of the result at a time. TA holds row j of T^T A (M entries, hence the limit
// of 50), and TAT(j, i) is that row times column i of T. N below 1 leaves TAT untouched.
void rotateMatrix(int N, int M, const double* T, const double* A, double* TAT) {
  if (N < 1) return;
  if (M > 50) indexDiagnostic("TA", 1, 51, true, 50);
  double TA[50];
  const int64_t m = std::max(M, 0), n = N;
  for (int64_t j = 0; j < n; ++j) {
    for (int64_t k = 0; k < m; ++k) {
      double s = 0.0;
      for (int64_t l = 0; l < m; ++l) s += T[l + m * j] * A[l + m * k];
      TA[k] = s;
    }
    for (int64_t i = 0; i < n; ++i) {
      double s = 0.0;
      for (int64_t k = 0; k < m; ++k) s += TA[k] * T[k + m * i];
      TAT[j + n * i] = s;
    }
  }
}

// Summing T(l, i) F(l) T(l, j) over j gives TF(i) as the sum over l of T(l, i) F(l) times the row
// sum of T's row l. With T the identity, TF = F.
void rotateLumpedVector(int N, int M, const double* T, const double* F, double* TF) {
  const int64_t m = std::max(M, 0);
  for (int64_t i = 0; i < N; ++i) {
    TF[i] = 0.0;
    for (int64_t j = 0; j < N; ++j) {
      double s = 0.0;
      for (int64_t l = 0; l < m; ++l) s += (T[l + m * i] * F[l]) * T[l + m * j];
      TF[i] += s;
    }
  }
}

void rotateVector(int N, int M, const double* T, const double* F, double* TF) {
  const int64_t m = std::max(M, 0);
  for (int64_t i = 0; i < N; ++i) {
    double s = 0.0;
    for (int64_t l = 0; l < m; ++l) s += T[l + m * i] * F[l];
    TF[i] = s;
  }
}

void copyMatrixUnrotated(int N, int M, const double* /*T*/, const double* A, double* TAT) {
  if (N < 1 || M < 1) return;
  // Only M = N passes. A larger M fails on TAT's second index and a smaller M on A's first index;
  // after that all N*N entries are copied.
  if (M > N) indexDiagnostic("TAT", 2, N + 1, true, N);
  if (M < N) indexDiagnostic("A", 1, M + 1, true, M);
  std::copy(A, A + int64_t(N) * N, TAT);
}

void copyLumpedVectorUnrotated(int N, int M, const double* /*T*/, const double* F, double* TF) {
  if (M < 1) return;
  // Entries M+1..N of TF keep their contents.
  if (M > N) indexDiagnostic("TF", 1, int64_t(N) + 1, true, std::max(N, 0));
  std::copy(F, F + M, TF);
}

void copyVectorUnrotated(int N, int M, const double* T, const double* F, double* TF) {
  copyLumpedVectorUnrotated(N, M, T, F, TF);
}

namespace {
void rotateSmall(int N, const double* T, double* F, bool transposed) {
  if (N > 3) indexDiagnostic("TF", 1, 4, true, 3);
  double TF[3];
  for (int i = 0; i < N; ++i) {
    double s = 0.0;
    // T(l, i) gives the transposed product and T(i, l) the plain one, both with leading dimension
    // N.
    for (int l = 0; l < N; ++l) s += (transposed ? T[l + N * i] : T[i + N * l]) * F[l];
    TF[i] = s;
  }
  // Results wait in TF until every sum is done, because each sum still reads all of F; writing F
  // earlier would mix old and new components.
  for (int i = 0; i < N; ++i) F[i] = TF[i];
}
}  // namespace

void rotateVectorTransposed3(int N, const double* T, double* F) { rotateSmall(N, T, F, true); }

void rotateVector3(int N, const double* T, double* F) { rotateSmall(N, T, F, false); }

// The shear columns carry a factor 2 on the normal rows because each shear appears only once in
// the six-entry vector. Example: ETR the identity gives e(k, k) = 1 and e(4, 4) = a22 a33 + a23
// a32 = 1 with zeros elsewhere, so EMTR is the identity.
void buildStressTransform(const double* ETR, double* EMTR) {
  auto a = [&](int i, int j) { return ETR[(i - 1) + 3 * (j - 1)]; };
  auto e = [&](int i, int j) -> double& { return EMTR[(i - 1) + 6 * (j - 1)]; };
  for (int k = 1; k <= 3; ++k) {
    for (int l = 1; l <= 3; ++l) {
      e(k, l) = a(k, l) * a(k, l);
      e(4, l) = a(2, l) * a(3, l);
      e(5, l) = a(3, l) * a(1, l);
      e(6, l) = a(1, l) * a(2, l);
    }
    e(k, 4) = 2.0 * a(k, 2) * a(k, 3);
    e(k, 5) = 2.0 * a(k, 3) * a(k, 1);
    e(k, 6) = 2.0 * a(k, 1) * a(k, 2);
  }
  e(4, 4) = a(2, 2) * a(3, 3) + a(2, 3) * a(3, 2);
  e(4, 5) = a(2, 3) * a(3, 1) + a(2, 1) * a(3, 3);
  e(4, 6) = a(2, 1) * a(3, 2) + a(2, 2) * a(3, 1);
  e(5, 4) = a(3, 2) * a(1, 3) + a(3, 3) * a(1, 2);
  e(5, 5) = a(3, 3) * a(1, 1) + a(3, 1) * a(1, 3);
  e(5, 6) = a(3, 1) * a(1, 2) + a(3, 2) * a(1, 1);
  e(6, 4) = a(1, 2) * a(2, 3) + a(1, 3) * a(2, 2);
  e(6, 5) = a(1, 3) * a(2, 1) + a(1, 1) * a(2, 3);
  e(6, 6) = a(1, 1) * a(2, 2) + a(1, 2) * a(2, 1);
}

void orthonormalizeFrame(double* T) {
  double* c1 = T;
  double* c2 = T + 3;
  double* c3 = T + 6;
  double s1 = 0.0, s2 = 0.0;
  for (int i = 0; i < 3; ++i) s1 += c1[i] * c1[i];
  for (int i = 0; i < 3; ++i) s2 += c2[i] * c2[i];
  // p picks the smallest-magnitude component of the main direction, the first on ties. e_p is then
  // the coordinate axis farthest from parallel to it and serves as the second direction when none
  // is given.
  int p = 0;
  for (int i = 1; i < 3; ++i)
    if (c1[i] * c1[i] < c1[p] * c1[p]) p = i;
  const double l1 = std::sqrt(s1);
  for (int i = 0; i < 3; ++i) c1[i] = c1[i] / l1;
  // The test uses the squared length taken before any change to column 2.
  const bool given = !(s2 < 1e-20);
  if (!given)
    for (int i = 0; i < 3; ++i) c2[i] = (i == p) ? 1.0 : 0.0;
  double d = 0.0;
  for (int i = 0; i < 3; ++i) d += c1[i] * c2[i];
  for (int i = 0; i < 3; ++i) c2[i] = c2[i] - d * c1[i];
  normalize(c2, 3);
  // q picks the coordinate axis least covered by columns 1 and 2. e_q minus its projections is
  // orthogonal to both and has squared length 1 - c1_q^2 - c2_q^2, the largest available.
  int q = 0;
  for (int i = 1; i < 3; ++i)
    if (c1[i] * c1[i] + c2[i] * c2[i] < c1[q] * c1[q] + c2[q] * c2[q]) q = i;
  // With the unit vector e_q the two dot products are the q-th components.
  const double d1 = c1[q], d2 = c2[q];
  double v[3];
  for (int i = 0; i < 3; ++i) v[i] = ((i == q ? 1.0 : 0.0) - d1 * c1[i]) - d2 * c2[i];
  normalize(v, 3);
  // Example: main direction (0, 0, 1) with no second direction gives p = 0, column 2 = (1, 0, 0),
  // q = 1 and v = (0, 1, 0). The columns become (0, 1, 0), (1, 0, 0), (0, 0, 1).
  if (given) {
    for (int i = 0; i < 3; ++i) c3[i] = v[i];
  } else {
    for (int i = 0; i < 3; ++i) {
      c3[i] = c1[i];
      c1[i] = v[i];
    }
  }
  // DET = -1.0 selects the determinant-only mode, so T is not overwritten. A negative determinant
  // flips column 2 to make the frame right-handed; the example above ends with column 2 = (-1, 0,
  // 0). A singular T gives 0 and no flip.
  double det = -1.0, A[3 * 6];
  invertMatrixAugmented(3, T, det, A);
  if (det < 0.0)
    for (int i = 0; i < 3; ++i) c2[i] = -c2[i];
}

namespace {

// Prints the squared Frobenius norm of inv(RC) RC - I, the inverse standing in
// columns n+1 .. 2n of the augmented matrix A (leading dimension ld).
void printInverseResidual(int n, const double* A, int ld, const double* RC) {
  double residual = 0.0;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double p = 0.0;
      // Column n + k of A holds column k of the inverse, so p is entry (i, j) of inv(RC) RC.
      for (int k = 1; k <= n; ++k) p += A[(i - 1) + ld * (n + k - 1)] * RC[(k - 1) + n * (j - 1)];
      const double d = p - (i == j ? 1.0 : 0.0);
      residual += d * d;
    }
  printLine("ERROR = ", residual);
}

}  // namespace

void invertMatrixAugmented(int N, double* RC, double& DET, double* A) {
  // The mode must be read before DET is reset to 1 and becomes the running determinant.
  const double mode = DET;
  DET = 1.0;
  constexpr int kRows = 30;
  if (N > kRows) indexDiagnostic("A", 1, kRows + 1, true, kRows);
  const int n = std::max(N, 0);
  auto a = [&](int i, int j) -> double& { return A[(i - 1) + n * (j - 1)]; };
  auto rc = [&](int i, int j) -> double& { return RC[(i - 1) + n * (j - 1)]; };
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      a(i, j) = rc(i, j);
      a(i, n + j) = (i == j) ? 1.0 : 0.0;
    }
  for (int k = 1; k <= n; ++k) {
    int r = 0;
    double best = 0.0;
    // Partial pivoting takes the largest |a(i, k)| among the rows not yet used, the first on ties.
    // best starts at 0 and the test is strict, so a column of zeros or NaNs leaves r = 0.
    for (int i = k; i <= n; ++i)
      if (std::fabs(a(i, k)) > best) best = std::fabs(a(i, k)), r = i;
    if (r == 0) {
      // No non-zero pivot candidate: the matrix is singular.
      DET = 0.0;
      return;
    }
    if (r != k) {
      for (int c = 1; c <= 2 * n; ++c) std::swap(a(r, c), a(k, c));
      // Each row swap flips the determinant's sign, and each pivot then multiplies it. Example:
      // for rows (0, 1) and (2, 0), column 1 swaps the rows (DET = -1), pivot 2 gives -2, and the
      // second pivot 1 keeps DET = -2.
      DET = -DET;
    }
    const double pivot = a(k, k);
    DET = DET * pivot;
    // Columns up to k are not read again, so only those right of the pivot are scaled and reduced.
    for (int c = k + 1; c <= 2 * n; ++c) a(k, c) = a(k, c) / pivot;
    // Every other row, above and below, is reduced. After the last k the left half acts as the
    // identity, and columns n+1..2n hold the inverse.
    for (int i = 1; i <= n; ++i) {
      if (i == k) continue;
      const double f = a(i, k);
      for (int c = k + 1; c <= 2 * n; ++c) a(i, c) = a(i, c) - f * a(k, c);
    }
  }
  // The residual is printed before RC is overwritten because it needs the original matrix.
  if (mode > 1.0) printInverseResidual(n, A, n, RC);
  if (mode > -0.5)
    for (int j = 1; j <= n; ++j)
      for (int i = 1; i <= n; ++i) rc(i, j) = a(i, n + j);
}
