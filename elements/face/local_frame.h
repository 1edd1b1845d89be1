#pragma once
// Frames of planar elements in space and the rotations that carry results
// computed in such a frame back to global axes; frame utilities (stress
// transformation, orthonormalisation, augmented-matrix inversion).
//
// Arrays are column-major with index 1 of the design at [0]; sizes travel
// beside them. No routine allocates or keeps anything between calls.

// Frame of the nodes NC(1) (origin), NC(2) (axis 1) and, with NDIM = 3 and at
// least three nodes, NC(3) (plane of axes 1 and 2).
//   R(NDIM, NNODE) in/out: node coordinates; returned relative to node NC(1)
//   Y(NREF, NNODE) out:    Y(l, j) = coordinate of node j along axis l
//   Z(NDIM, NDIM) out:     row l = global components of unit axis l
// Fewer than two nodes: two console lines and stop code 2222. Coincident or
// collinear reference nodes are not detected: the frame comes out non-finite.
void buildLocalFrame(int NDIM, int NREF, int NNODE, double* R, double* Y, double* Z, const int* NC);

// TAT(N, N) = T^T A T with T(M, N), A(M, M); M at most 50.
void rotateMatrix(int N, int M, const double* T, const double* A, double* TAT);
// TF(i) = row sums of T^T diag(F) T, F(M), TF(N).
void rotateLumpedVector(int N, int M, const double* T, const double* F, double* TF);
// TF(N) = T^T F.
void rotateVector(int N, int M, const double* T, const double* F, double* TF);
// Copies without rotation (T is not read): TAT(N, N) = A with M = N; TF(1..M) = F, M at most N.
void copyMatrixUnrotated(int N, int M, const double* T, const double* A, double* TAT);
void copyLumpedVectorUnrotated(int N, int M, const double* T, const double* F, double* TF);
void copyVectorUnrotated(int N, int M, const double* T, const double* F, double* TF);
// In place, N at most 3: F = T^T F, and F = T F.
void rotateVectorTransposed3(int N, const double* T, double* F);
void rotateVector3(int N, const double* T, double* F);

// EMTR(6, 6) transforms a stress vector in the order 11, 22, 33, 23, 31, 12 to
// the axes whose direction cosines are the rows of ETR(3, 3).
void buildStressTransform(const double* ETR, double* EMTR);
// Right-handed orthonormal frame with the axes as COLUMNS of T(3, 3). Column 1
// is the main direction; column 2 a second direction, or absent when its sum of
// squares is below 1e-20, in which case the main direction becomes axis 3.
void orthonormalizeFrame(double* T);
// Gauss-Jordan inverse of RC(N, N), N at most 30, with the determinant, worked
// out in the caller's room A(N, 2N) (RC beside the identity). DET on entry is
// the mode: above 1.0 invert and print the residual line "ERROR = "; above -0.5
// invert silently; otherwise the determinant only (RC unchanged). A singular
// matrix (a column without a non-zero pivot candidate) returns DET = 0.0 and
// leaves RC as it was, in every mode, with no console line.
void invertMatrixAugmented(int N, double* RC, double& DET, double* A);
