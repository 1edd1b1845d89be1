#include "elements/solid/eas_hex8.h"

#include "common/console.h"
#include "common/stop.h"
#include "elements/element_interface.h"
#include "elements/element_workspace.h"
#include "elements/solid/solid_helpers.h"
#include "elements/solid/hex_traits.h"

using solid_detail::requireSize;

namespace {

constexpr int kNodes = 8;
constexpr int kDofs = 24;
constexpr int kPoints = 8;
// Enhanced modes of the element routines.
constexpr int kElementEasModes = 13;

// "T0矩阵奇异" and "H矩阵奇异，不能求逆" (GBK).
constexpr const char* kT0Singular = "T0\xbe\xd8\xd5\xf3\xc6\xe6\xd2\xec";
constexpr const char* kHSingular = "H\xbe\xd8\xd5\xf3\xc6\xe6\xd2\xec\xa3\xac\xb2\xbb\xc4\xdc\xc7\xf3\xc4\xe6";

void checkModeCapacity(int NEAS) {
  if (NEAS > kMaxEasModes) indexDiagnostic("M_XI", 2, NEAS, true, kMaxEasModes);
}

// The compatible strain matrix B (6 x 24) from the physical derivatives DSH.
void fillCompatibleStrains(const double* DSH, double* B_MATRIX) {
  for (int k = 0; k < 6 * kDofs; ++k) B_MATRIX[k] = 0.0;
  for (int a = 0; a < kNodes; ++a) {
    const double Nx = DSH[a], Ny = DSH[a + kNodes], Nz = DSH[a + 2 * kNodes];
    double* u = B_MATRIX + 6 * (3 * a);
    double* v = u + 6;
    double* w = v + 6;
    u[0] = Nx;
    v[1] = Ny;
    w[2] = Nz;
    u[3] = Ny;
    v[3] = Nx;
    u[4] = Nz;
    w[4] = Nx;
    v[5] = Nz;
    w[5] = Ny;
  }
}

// The enhanced strain modes M (6 x NEAS) at XI, scaled by detJ0 / detJ.
void fillEnhancedModes(int NEAS, const double* XI, const double* T0_MAT_INV, double detJ0, double detJ,
                       double* M_MAT) {
  // Natural modes: one entry per mode column (row, value index into XI).
  double M_XI[6 * kMaxEasModes] = {};
  const double xi = XI[0], eta = XI[1], zeta = XI[2];
  // Mode k (1..9): natural strain row and value.
  static constexpr int kRow[9] = {1, 2, 3, 4, 4, 5, 5, 6, 6};
  static constexpr int kVar[9] = {0, 1, 2, 0, 1, 0, 2, 1, 2};
  const bool known = (NEAS == 9 || NEAS == 13);
  if (known) {
    for (int k = 0; k < 9; ++k) M_XI[(kRow[k] - 1) + 6 * k] = XI[kVar[k]];
  } else {
    printLine("error: EAS is error");
  }
  // A point with a zero determinant has no finite scale detJ0/detJ; it is taken
  // as zero so that the point contributes nothing.
  const bool degenerate = (detJ == 0.0);
  if (NEAS == 13 && !degenerate) {
    const double r = detJ0 / detJ;
    for (int k = 0; k < 3; ++k) {
      M_MAT[k + 6 * 9] = (xi * eta) * r;
      M_MAT[k + 6 * 10] = (xi * zeta) * r;
      M_MAT[k + 6 * 11] = (eta * zeta) * r;
      M_MAT[k + 6 * 12] = (xi * eta * zeta) * r;
    }
  }
  if (NEAS < 9) indexDiagnostic("M_MAT", 2, 9, true, NEAS);
  if (known && !degenerate) {
    // M(:,k) = (detJ0 T0^-1 M_XI(:,k)) / detJ; M_XI has a single entry per
    // column, the other products are signed zeros that leave the sum unchanged.
    for (int k = 0; k < 9; ++k) {
      const int l = kRow[k] - 1;
      const double m = M_XI[l + 6 * k];
      for (int i = 0; i < 6; ++i) M_MAT[i + 6 * k] = 0.0 + ((detJ0 * T0_MAT_INV[i + 6 * l]) * m) / detJ;
    }
  }
}

void buildStrainMatrices(bool signedDet, int NNODE, int MCRD, const double* DSHXI, const double* COORDS,
                         const double* XI, int NEAS, const double* T0_MAT_INV, double detJ0, double& detJ,
                         double* B_MATRIX, double* M_MAT) {
  checkModeCapacity(NEAS);
  requireSize("DSH", 1, NNODE, kNodes);
  requireSize("DSH", 2, MCRD, 3);
  for (int k = 0; k < 6 * NEAS; ++k) M_MAT[k] = 0.0;
  double DSH[kNodes * 3], MAPJ[9], MAPJ_INV[9];
  int stat = 0;
  if (signedDet)
    mapShape3DSigned(NNODE, DSHXI, COORDS, DSH, detJ, MAPJ, MAPJ_INV, stat);
  else
    mapShape3D(NNODE, DSHXI, COORDS, DSH, detJ, MAPJ, MAPJ_INV, stat);
  fillCompatibleStrains(DSH, B_MATRIX);
  fillEnhancedModes(NEAS, XI, T0_MAT_INV, detJ0, detJ, M_MAT);
}

// One integration point's share of H and TAU (and S = D B, DM = D M for the caller).
// Every entry is summed over k in ascending order; the loops run over
// independent entries innermost so that they pipeline and vectorise.
void accumulateEasPoint(int NEAS, double c, const double* D, const double* B, const double* M, double* S,
                        double* DM, double* H, double* TAU) {
  multiplyElasticity(D, B, kDofs, S);
  multiplyElasticity(D, M, NEAS, DM);
  double cM[6 * kMaxEasModes];
  for (int k = 0; k < 6 * NEAS; ++k) cM[k] = c * M[k];
  for (int j = 0; j < NEAS; ++j)
    for (int i = 0; i < NEAS; ++i) {
      double h = H[i + NEAS * j];
      for (int k = 0; k < 6; ++k) h += cM[k + 6 * i] * DM[k + 6 * j];
      H[i + NEAS * j] = h;
    }
  for (int j = 0; j < kDofs; ++j)
    for (int i = 0; i < NEAS; ++i) {
      double t = TAU[i + NEAS * j];
      for (int k = 0; k < 6; ++k) t += cM[k + 6 * i] * S[k + 6 * j];
      TAU[i + NEAS * j] = t;
    }
}

// HTAU = H_INV TAU, each entry accumulated onto zero over k ascending.
void multiplyHTau(int NEAS, const double* H_INV, const double* TAU, double* HTAU) {
  for (int j = 0; j < kDofs; ++j) {
    double h[kMaxEasModes] = {};
    for (int k = 0; k < NEAS; ++k) {
      const double t = TAU[k + NEAS * j];
      const double* hi = H_INV + NEAS * k;
      for (int i = 0; i < NEAS; ++i) h[i] += hi[i] * t;
    }
    for (int i = 0; i < NEAS; ++i) HTAU[i + NEAS * j] = h[i];
  }
}

// HTAU = H^-1 TAU, H inverted in the copy H_INV. Returns false for a singular
// H: the inversion has printed its line and HTAU holds no meaningful values.
bool solveHTau(int NEAS, const double* H, const double* TAU, double* HTAU, double* H_INV) {
  for (int k = 0; k < NEAS * NEAS; ++k) H_INV[k] = H[k];
  int L = 1, IS[kMaxEasModes], JS[kMaxEasModes];
  invertMatrixGaussJordan(H_INV, NEAS, L, IS, JS);
  multiplyHTau(NEAS, H_INV, TAU, HTAU);
  return L != 0;
}

void checkKernelSizes(int NNODE, int MCRD, int NINT, int NEAS) {
  requireSize("SH", 1, NNODE, kNodes);
  requireSize("XI", 1, MCRD, 3);
  requireSize("XI_INT", 1, NINT, kPoints);
  checkModeCapacity(NEAS);
}

// The enhanced assumed strains as the kernels' enhancement: M at every point
// beside B, H and TAU accumulated with the stiffness and condensed out at the
// end; in the recovery the condensed parameters' strain -M H^-1 TAU u. Its
// matrices are those of the element workspace.
struct EasEnhancement {
  int NEAS;
  EasWorkspace& w;
  double detJ0 = 0.0;

  EasEnhancement(int neas, ElementWorkspace& workspace) : NEAS(neas), w(workspace.eas) {}

  void begin(const double* COORDS) {
    buildT0Matrix(kNodes, 3, COORDS, w.T0_MAT_INV, detJ0);
    for (int k = 0; k < NEAS * NEAS; ++k) w.H_MAT[k] = 0.0;
    for (int k = 0; k < NEAS * kDofs; ++k) w.TAU_MAT[k] = 0.0;
  }
  // The condensation's sums take the room of the stiffness side's: in the
  // recovery only M is read again, and every point writes it anew first.
  void beginRecovery(double E, double nu, const double* COORDS) {
    buildT0Matrix(kNodes, 3, COORDS, w.T0_MAT_INV, detJ0);
    computeEasCondensation(kNodes, 3, kPoints, E, nu, COORDS, NEAS, w.T0_MAT_INV, detJ0, w.HTAU_MAT, w);
  }
  template <int NN>
  double strainMatrices(solid_detail::Determinant det, int /*NINT*/, const double* XI, const double* DSHXI,
                        const double* COORDS, double* B) {
    double detJ = 0.0;
    buildStrainMatrices(det == solid_detail::Determinant::signed_, kNodes, 3, DSHXI, COORDS, XI, NEAS,
                        w.T0_MAT_INV, detJ0, detJ, B, w.M_MAT);
    return detJ;
  }
  // Stiffness side: B and M with the absolute determinant, kept for addPoint;
  // the physical derivatives are B(1,u), B(2,v), B(3,w) of each node.
  template <int NN>
  double derivatives(const double* XI, const double* DSHXI, const double* COORDS, double* DSH) {
    const double detJ = strainMatrices<NN>(solid_detail::Determinant::absolute, kPoints, XI, DSHXI, COORDS, w.B_MAT);
    for (int a = 0; a < kNodes; ++a) {
      DSH[a] = w.B_MAT[0 + 6 * (3 * a)];
      DSH[a + kNodes] = w.B_MAT[1 + 6 * (3 * a + 1)];
      DSH[a + 2 * kNodes] = w.B_MAT[2 + 6 * (3 * a + 2)];
    }
    return detJ;
  }
  void addPoint(double c, const double* D) {
    accumulateEasPoint(NEAS, c, D, w.B_MAT, w.M_MAT, w.S_MAT, w.DM_MAT, w.H_MAT, w.TAU_MAT);
  }
  // AMATRX = K - TAU^T H^-1 TAU; a singular H stops the run.
  template <int NN>
  void condense(double* K) {
    if (!solveHTau(NEAS, w.H_MAT, w.TAU_MAT, w.HTAU_MAT, w.H_INV)) {
      printLine(kHSingular);
      stopRun();
    }
    // Both triangles as they come out; each TAU^T HTAU entry is summed over k
    // ascending, dofs running innermost.
    double* const TAU_T = w.TAU_T;
    for (int i = 0; i < kDofs; ++i)
      for (int k = 0; k < NEAS; ++k) TAU_T[i + kDofs * k] = w.TAU_MAT[k + NEAS * i];
    for (int j = 0; j < kDofs; ++j) {
      double t[kDofs] = {};
      for (int k = 0; k < NEAS; ++k) {
        const double h = w.HTAU_MAT[k + NEAS * j];
        const double* tk = TAU_T + kDofs * k;
        for (int i = 0; i < kDofs; ++i) t[i] += tk[i] * h;
      }
      for (int i = 0; i < kDofs; ++i) K[i + kDofs * j] = K[i + kDofs * j] - t[i];
    }
  }
  // Enhanced strain -M (H^-1 TAU) u with the condensed parameters; each entry
  // of MHTAU is accumulated over k ascending.
  template <int NN>
  void addEnhancedStrain(const double* DISP_MAT, double* STRAIN) {
    double MHTAU_MAT[6 * kDofs];
    for (int j = 0; j < kDofs; ++j) {
      double s[6] = {};
      for (int k = 0; k < NEAS; ++k) {
        const double h = w.HTAU_MAT[k + NEAS * j];
        for (int i = 0; i < 6; ++i) s[i] = s[i] - w.M_MAT[i + 6 * k] * h;
      }
      for (int i = 0; i < 6; ++i) MHTAU_MAT[i + 6 * j] = s[i];
    }
    for (int i = 0; i < 6; ++i) {
      double t = 0.0;
      for (int k = 0; k < kDofs; ++k) t += MHTAU_MAT[i + 6 * k] * DISP_MAT[k];
      STRAIN[i] += t;
    }
  }
};

}  // namespace

void buildEasStrainMatrices(int NNODE, int MCRD, const double* DSHXI, const double* COORDS, const double* XI,
                            int NEAS, const double* T0_MAT_INV, double detJ0, double& detJ, double* B_MATRIX,
                            double* M_MAT) {
  buildStrainMatrices(false, NNODE, MCRD, DSHXI, COORDS, XI, NEAS, T0_MAT_INV, detJ0, detJ, B_MATRIX, M_MAT);
}

void buildEasStrainMatricesSigned(int NNODE, int MCRD, const double* DSHXI, const double* COORDS,
                                  const double* XI, int NEAS, const double* T0_MAT_INV, double detJ0, double& detJ,
                                  double* B_MATRIX, double* M_MAT) {
  buildStrainMatrices(true, NNODE, MCRD, DSHXI, COORDS, XI, NEAS, T0_MAT_INV, detJ0, detJ, B_MATRIX, M_MAT);
}

void buildT0Matrix(int NNODE, int MCRD, const double* COORDS, double* T0_MAT_INV, double& detJ0) {
  requireSize("DSHXI", 1, NNODE, kNodes);
  requireSize("DSHXI", 2, MCRD, 3);
  double SH[kNodes], DSHXI[kNodes * 3], DSH[kNodes * 3], MAPJ0[9], MAPJ_INV[9];
  evalHex8Shape(NNODE, kEasHex8Centre, SH, DSHXI);
  int stat = 0;
  mapShape3D(NNODE, DSHXI, COORDS, DSH, detJ0, MAPJ0, MAPJ_INV, stat);
  auto J = [&MAPJ0](int a, int b) { return MAPJ0[(a - 1) + 3 * (b - 1)]; };
  // Row r of T0 maps physical engineering strains to the natural strain r.
  double T0[36];
  for (int a = 1; a <= 3; ++a) {
    const int r = a - 1;
    T0[r + 0] = J(a, 1) * J(a, 1);
    T0[r + 6] = J(a, 2) * J(a, 2);
    T0[r + 12] = J(a, 3) * J(a, 3);
    T0[r + 18] = J(a, 1) * J(a, 2);
    T0[r + 24] = J(a, 1) * J(a, 3);
    T0[r + 30] = J(a, 2) * J(a, 3);
  }
  static constexpr int kPair[3][2] = {{1, 2}, {1, 3}, {2, 3}};
  for (int s = 0; s < 3; ++s) {
    const int a = kPair[s][0], b = kPair[s][1], r = 3 + s;
    T0[r + 0] = 2.0 * J(a, 1) * J(b, 1);
    T0[r + 6] = 2.0 * J(a, 2) * J(b, 2);
    T0[r + 12] = 2.0 * J(a, 3) * J(b, 3);
    T0[r + 18] = J(a, 1) * J(b, 2) + J(a, 2) * J(b, 1);
    T0[r + 24] = J(a, 1) * J(b, 3) + J(a, 3) * J(b, 1);
    T0[r + 30] = J(a, 2) * J(b, 3) + J(a, 3) * J(b, 2);
  }
  for (int k = 0; k < 36; ++k) T0_MAT_INV[k] = T0[k];
  int L = 1, IS[6], JS[6];
  invertMatrixGaussJordan(T0_MAT_INV, 6, L, IS, JS);
  if (L == 0) {
    printLine(kT0Singular);
    stopRun();
  }
}

void formEasHex8Stiffness(double E, double nu, int NNODE, int MCRD, int NINT, int NEAS, const double* COORDS,
                          double* AMATRX, ElementWorkspace& workspace) {
  checkKernelSizes(NNODE, MCRD, NINT, NEAS);
  solid_detail::isoparametricStiffness<solid_detail::Hex8Traits>(E, nu, COORDS, AMATRX, workspace,
                                                                 EasEnhancement(NEAS, workspace));
}

void formEasHex8Element(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace) {
  solid_detail::formIsoparametricElement<solid_detail::Hex8Traits>(element, out, workspace,
                                                                   EasEnhancement(kElementEasModes, workspace));
}

void setHex8StressPoints(int NNODE, int MCRD, double* XI) {
  requireSize("XI", 1, NNODE, kNodes);
  requireSize("XI", 2, MCRD, 3);
  for (int n = 0; n < kNodes; ++n)
    for (int c = 0; c < 3; ++c) XI[n + kNodes * c] = kHex8Corner[n][c] / 1.7320508075688772;
}

void computeEasCondensation(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS, int NEAS,
                            const double* T0_MAT_INV, double detJ0, double* HTAU_MAT, EasWorkspace& room) {
  checkKernelSizes(NNODE, MCRD, NINT, NEAS);
  double* const H_MAT = room.H_MAT;
  double* const TAU_MAT = room.TAU_MAT;
  for (int k = 0; k < NEAS * NEAS; ++k) H_MAT[k] = 0.0;
  for (int k = 0; k < NEAS * kDofs; ++k) TAU_MAT[k] = 0.0;
  double D_MAT[36];
  formElasticityMatrix(E, nu, D_MAT);
  double XI_INT[kPoints * 3], W[kPoints];
  setHex8GaussPoints(XI_INT, W);
  for (int p = 0; p < NINT; ++p) {
    const double XI[3] = {XI_INT[p], XI_INT[p + kPoints], XI_INT[p + 2 * kPoints]};
    double SH[kNodes], DSHXI[kNodes * 3];
    evalHex8Shape(NINT, XI, SH, DSHXI);
    double detJ = 0.0;
    buildEasStrainMatricesSigned(NNODE, MCRD, DSHXI, COORDS, XI, NEAS, T0_MAT_INV, detJ0, detJ, room.B_MAT,
                                 room.M_MAT);
    accumulateEasPoint(NEAS, detJ * W[p], D_MAT, room.B_MAT, room.M_MAT, room.S_MAT, room.DM_MAT, H_MAT, TAU_MAT);
  }
  // Only an element whose determinant changes sign between the points gets
  // here with a singular H (the stiffness has stopped on the others): report
  // it and carry on.
  if (!solveHTau(NEAS, H_MAT, TAU_MAT, HTAU_MAT, room.H_INV)) printLine(kHSingular);
}

void computeEasHex8Stress(int NNODE, int MCRD, int NINT, double E, double nu, const double* COORDS, int NEAS,
                          const double* ELEDISP, double* ELOAD, ElementWorkspace& workspace) {
  checkKernelSizes(NNODE, MCRD, NINT, NEAS);
  solid_detail::isoparametricStress<solid_detail::Hex8Traits>(E, nu, COORDS, ELEDISP, ELOAD,
                                                              EasEnhancement(NEAS, workspace));
}

void recoverEasHex8Stress(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                          ElementWorkspace& workspace) {
  solid_detail::recoverIsoparametricStress<solid_detail::Hex8Traits>(element, displacements, out,
                                                                     EasEnhancement(kElementEasModes, workspace));
}
