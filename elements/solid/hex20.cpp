#include "elements/solid/hex20.h"

#include "elements/element_interface.h"
#include "elements/solid/solid_helpers.h"
#include "elements/solid/solid_kernels.h"

using solid_detail::requireSize;

namespace {
constexpr int kNodes = 20;
constexpr int kDofs = 60;
constexpr int kPoints = 8;
}  // namespace

void evalHex20Shape(int /*unused*/, const double* XI, double* SH, double* DSHXI) {
  const double xi = XI[0], eta = XI[1], zeta = XI[2];
  for (int a = 0; a < kNodes; ++a) {
    const double xa = kHex20Node[a][0], ya = kHex20Node[a][1], za = kHex20Node[a][2];
    const double fx = 1.0 + xi * xa, fy = 1.0 + eta * ya, fz = 1.0 + zeta * za;
    double n, dxi, deta, dzeta;
    if (a < 8) {
      const double s = xi * xa + eta * ya + zeta * za - 2.0;
      n = 0.125 * fx * fy * fz * s;
      dxi = 0.125 * xa * fy * fz * (s + fx);
      deta = 0.125 * ya * fx * fz * (s + fy);
      dzeta = 0.125 * za * fx * fy * (s + fz);
    } else if (xa == 0.0) {
      const double q = 1.0 - xi * xi;
      n = 0.25 * q * fy * fz;
      dxi = -0.5 * xi * fy * fz;
      deta = 0.25 * q * ya * fz;
      dzeta = 0.25 * q * fy * za;
    } else if (ya == 0.0) {
      const double q = 1.0 - eta * eta;
      n = 0.25 * q * fx * fz;
      dxi = 0.25 * q * xa * fz;
      deta = -0.5 * eta * fx * fz;
      dzeta = 0.25 * q * fx * za;
    } else {
      const double q = 1.0 - zeta * zeta;
      n = 0.25 * q * fx * fy;
      dxi = 0.25 * q * xa * fy;
      deta = 0.25 * q * fx * ya;
      dzeta = -0.5 * zeta * fx * fy;
    }
    SH[a] = n;
    DSHXI[a] = dxi;
    DSHXI[a + kNodes] = deta;
    DSHXI[a + 2 * kNodes] = dzeta;
  }
}

void formHex20Stiffness(double E, double nu, int NNODE, int MCRD, int NINT, const double* COORDS, double* K_MAT) {
  requireSize("SH", 1, NNODE, kNodes);
  requireSize("XI", 1, MCRD, 3);
  requireSize("XI_INT", 1, NINT, kPoints);
  double D_MAT[36];
  formElasticityMatrix(E, nu, D_MAT);
  double XI_INT[kPoints * 3], W[kPoints];
  setHex8GaussPoints(XI_INT, W);

  // K accumulated in node-fastest order (see addPointStiffness), starting at zero.
  double Kp[kDofs * kDofs];
  for (double& v : Kp) v = 0.0;
  double B_MAT[6 * kDofs];
  for (int p = 0; p < NINT; ++p) {
    const double XI[3] = {XI_INT[p], XI_INT[p + kPoints], XI_INT[p + 2 * kPoints]};
    double SH[kNodes], DSHXI[kNodes * 3];
    evalHex20Shape(NINT, XI, SH, DSHXI);
    double detJ = 0.0;
    buildBMatrix(NINT, NNODE, MCRD, DSHXI, COORDS, detJ, B_MAT);
    // The physical derivatives are B(1,u), B(2,v), B(3,w) of each node.
    double Nx[kNodes], Ny[kNodes], Nz[kNodes];
    for (int a = 0; a < kNodes; ++a) {
      Nx[a] = B_MAT[0 + 6 * (3 * a)];
      Ny[a] = B_MAT[1 + 6 * (3 * a + 1)];
      Nz[a] = B_MAT[2 + 6 * (3 * a + 2)];
    }
    solid_detail::addPointStiffness<kNodes>(Nx, Ny, Nz, detJ * W[p], D_MAT, Kp);
  }
  solid_detail::unpermuteStiffness<kNodes>(Kp, K_MAT);
}

void formHex20Element(double* R, double* /*WORK*/, const double* PRMT, double* ESTIF, double* /*EMASS*/,
                      double* /*SPARE*/, double* ELOAD, int /*ELEMNO*/) {
  for (int i = 0; i < kDofs; ++i) ELOAD[i] = 0.0;
  // Every entry of ESTIF is written by the kernel.
  formHex20Stiffness(PRMT[0], PRMT[1], kNodes, 3, kPoints, R, ESTIF);
}

void setHex20StressPoints(int NNODE, int MCRD, double* XI) {
  requireSize("XI", 1, NNODE, kNodes);
  requireSize("XI", 2, MCRD, 3);
  for (int n = 0; n < kNodes; ++n)
    for (int c = 0; c < 3; ++c) XI[n + kNodes * c] = kHex20Node[n][c];
  // The corner rows become the Gauss points nearest each corner.
  for (int n = 0; n < 8; ++n)
    for (int c = 0; c < 3; ++c) XI[n + kNodes * c] = XI[n + kNodes * c] * kHex8GaussCoord;
}

void computeHex20Stress(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS,
                        const double* ELEDISP, double* ELOAD) {
  requireSize("SH", 1, NNODE, kNodes);
  requireSize("DISP_MAT", 1, MCRD, 3);
  requireSize("STRESS_MAT1", 1, NINT, kPoints);
  double DISP_MAT[kDofs];
  gatherNodeDisplacements(kNodes, ELEDISP, DISP_MAT);
  double XI[kNodes * 3];
  setHex20StressPoints(NNODE, MCRD, XI);
  double D_MAT[36];
  formElasticityMatrix(E, nu, D_MAT);

  double ELESTRAIN_MAT[6 * kNodes] = {};
  double ELESTRESS_MAT[6 * kNodes] = {};
  double B_MAT[6 * kDofs];
  for (int p = 0; p < kPoints; ++p) {
    const double XI_P[3] = {XI[p], XI[p + kNodes], XI[p + 2 * kNodes]};
    double SH[kNodes], DSHXI[kNodes * 3];
    evalHex20Shape(NINT, XI_P, SH, DSHXI);
    double detJ = 0.0;
    buildBMatrixSigned(NINT, NNODE, MCRD, DSHXI, COORDS, detJ, B_MAT);
    for (int i = 0; i < 6; ++i) {
      double s = 0.0;
      for (int k = 0; k < kDofs; ++k) s += B_MAT[i + 6 * k] * DISP_MAT[k];
      ELESTRAIN_MAT[i + 6 * p] = s;
    }
  }
  multiplyElasticity(D_MAT, ELESTRAIN_MAT, kPoints, ELESTRESS_MAT);
  extrapolateHex8StressColumns(NINT, ELESTRESS_MAT);
  // Mid-edge nodes: trilinear interpolation of the corner values at the node,
  // i.e. the mean of the two corners of its edge.
  for (int n = kPoints; n < kNodes; ++n) {
    const double XN[3] = {XI[n], XI[n + kNodes], XI[n + 2 * kNodes]};
    double N8[8], DN8[24];
    evalHex8Shape(NINT, XN, N8, DN8);
    for (int c = 0; c < 6; ++c) {
      double s = 0.0;
      for (int k = 0; k < 8; ++k) s += N8[k] * ELESTRESS_MAT[c + 6 * k];
      ELESTRESS_MAT[c + 6 * n] = s;
    }
  }
  for (int k = 0; k < 6 * kNodes; ++k) ELOAD[k] = ELESTRESS_MAT[k];
}

void recoverHex20Stress(double* R, double* COEF, const double* PRMT, double* /*ESTIF*/, double* EMASS,
                        double* /*SPARE*/, double* ELOAD, int /*ELEMNO*/) {
  for (int k = 0; k < 6 * kNodes; ++k) EMASS[k] = 1.0;
  computeHex20Stress(kNodes, 3, kPoints, PRMT[0], PRMT[1], R, COEF, ELOAD);
}
