#pragma once
// The isoparametric solid element, written once: stiffness by numerical
// integration of B^T D B and stress recovery at fixed points with extrapolation
// to the corners, over compile-time shape traits. An element type is a traits
// class:
//
//   kTypeCode       the type's row in the element type table
//   kNodes          nodes of the element
//   kNodeXi         natural coordinates of the nodes, kNodes rows of three
//   kPoints         points of the stiffness rule
//   kStressPoints   points where the recovery evaluates the strains; the same
//                   number of corners receive the extrapolated values
//   kHalfWeights    the rule's weights sum to twice the reference volume: the
//                   element matrix is halved once after the last point
//   shape(XI, SH, DSHXI)          shape functions SH(kNodes) and their natural
//                                 derivatives DSHXI(kNodes, 3) at XI(3)
//   rule(XI_INT, W)               the stiffness rule XI_INT(kPoints, 3), W(kPoints)
//   stressPoints(XI)              XI(kNodes, 3): rows 1..kStressPoints the
//                                 recovery points in corner order, the other
//                                 rows the natural coordinates of the mid-edge nodes
//   extrapolate(ELESTRESS_MAT)    replaces columns 1..kStressPoints of the
//                                 (6, kNodes) stresses by the corner values
//   cornerShape(XI, N)            the kStressPoints corner functions at XI, for
//                                 the mid-edge nodes (only when kNodes > kStressPoints)
//   kCentreXi       (only where the enhancement uses it) the natural point,
//                   besides the rule's, where the element is mapped
//
// A second template argument, the enhancement, lets an element add internal
// strain modes that it condenses out (the enhanced 8-node brick). Its default,
// NoEnhancement, is the plain displacement element.
#include <utility>

#include "elements/element_interface.h"
#include "elements/element_workspace.h"
#include "elements/solid/solid_helpers.h"
#include "elements/solid/solid_kernels.h"

namespace solid_detail {

// Which Jacobian determinant the strain-displacement matrix is built with: the
// stiffness takes its absolute value (a mirrored element gets negated B and the
// same B^T D B), the recovery the signed one (the true derivatives).
enum class Determinant { absolute, signed_ };

// The plain displacement element: B from the mapping, nothing to condense.
struct NoEnhancement {
  // Stiffness side, before the first point.
  void begin(const double* /*COORDS*/) {}
  // Recovery side, before the first point.
  void beginRecovery(double /*E*/, double /*nu*/, const double* /*COORDS*/) {}
  // Stiffness side: the physical derivatives DSH(NN, 3) at the point XI with
  // its natural derivatives, through the mapping of the absolute determinant
  // (the entries of buildBMatrix's B); returns |detJ|.
  template <int NN>
  double derivatives(const double* /*XI*/, const double* DSHXI, const double* COORDS, double* DSH) {
    double detJ = 0.0, MAPJ[9], MAPJ_INV[9];
    int stat = 0;
    mapShape3D(NN, DSHXI, COORDS, DSH, detJ, MAPJ, MAPJ_INV, stat);
    return detJ;
  }
  // B(6, 3NN) at the point XI with its natural derivatives; returns detJ.
  template <int NN>
  double strainMatrices(Determinant det, int NINT, const double* /*XI*/, const double* DSHXI,
                        const double* COORDS, double* B) {
    double detJ = 0.0;
    if (det == Determinant::absolute)
      buildBMatrix(NINT, NN, 3, DSHXI, COORDS, detJ, B);
    else
      buildBMatrixSigned(NINT, NN, 3, DSHXI, COORDS, detJ, B);
    return detJ;
  }
  // Stiffness side: one point's weight c = detJ W, after derivatives().
  void addPoint(double /*c*/, const double* /*D*/) {}
  // Stiffness side, after the last point: K(3NN, 3NN) as integrated.
  template <int NN>
  void condense(double* /*K*/) {}
  // Recovery side: adds the enhanced strain of the point to STRAIN(6).
  template <int NN>
  void addEnhancedStrain(const double* /*DISP*/, double* /*STRAIN*/) {}
};

// Element matrix K_MAT(3N, 3N) = [0.5 x] sum over the rule of |detJ| W B^T D B,
// both triangles accumulated; every entry summed over the six strain rows in
// ascending order (see addPointStiffness). The sum runs in the workspace.
template <class T, class Enhancement = NoEnhancement>
void isoparametricStiffness(double E, double nu, const double* COORDS, double* K_MAT, ElementWorkspace& workspace,
                            Enhancement&& enhancement = Enhancement{}) {
  constexpr int NN = T::kNodes, NINT = T::kPoints;
  static_assert(kPermutedStiffnessSize<NN> <= maxPermutedStiffnessSize(), "a solid type beyond the workspace");
  double D_MAT[36];
  formElasticityMatrix(E, nu, D_MAT);
  double XI_INT[NINT * 3], W[NINT];
  T::rule(XI_INT, W);
  enhancement.begin(COORDS);

  // K accumulated in node-fastest order (see addPointStiffness), starting at
  // zero.
  double* const Kp = workspace.permutedStiffness;
  for (int k = 0; k < kPermutedStiffnessSize<NN>; ++k) Kp[k] = 0.0;
  for (int p = 0; p < NINT; ++p) {
    const double XI[3] = {XI_INT[p], XI_INT[p + NINT], XI_INT[p + 2 * NINT]};
    double SH[NN], DSHXI[NN * 3], DSH[NN * 3];
    T::shape(XI, SH, DSHXI);
    const double detJ = enhancement.template derivatives<NN>(XI, DSHXI, COORDS, DSH);
    const double c = detJ * W[p];
    addPointStiffness<NN>(DSH, DSH + NN, DSH + 2 * NN, c, D_MAT, Kp);
    enhancement.addPoint(c, D_MAT);
  }
  unpermuteStiffness<NN, T::kHalfWeights>(Kp, K_MAT);
  enhancement.template condense<NN>(K_MAT);
}

// Nodal stresses ELOAD(6 x N) of one element from its displacements
// ELEDISP(N, 3) (component-major): strains B u (plus the enhanced strain) at the
// recovery points with the signed determinant, stresses D eps, extrapolated to
// the corners; each mid-edge node gets the corner functions' interpolation at
// its own position, the mean of the two corners of its edge.
template <class T, class Enhancement = NoEnhancement>
void isoparametricStress(double E, double nu, const double* COORDS, const double* ELEDISP, double* ELOAD,
                         Enhancement&& enhancement = Enhancement{}) {
  constexpr int NN = T::kNodes, NP = T::kStressPoints, NDOF = 3 * NN;
  double DISP_MAT[NDOF];
  gatherNodeDisplacements(NN, ELEDISP, DISP_MAT);
  double XI[NN * 3];
  T::stressPoints(XI);
  double D_MAT[36];
  formElasticityMatrix(E, nu, D_MAT);
  enhancement.beginRecovery(E, nu, COORDS);

  double ELESTRAIN_MAT[6 * NN] = {};
  double ELESTRESS_MAT[6 * NN] = {};
  double B_MAT[6 * NDOF];
  for (int p = 0; p < NP; ++p) {
    const double XI_P[3] = {XI[p], XI[p + NN], XI[p + 2 * NN]};
    double SH[NN], DSHXI[NN * 3];
    T::shape(XI_P, SH, DSHXI);
    enhancement.template strainMatrices<NN>(Determinant::signed_, T::kPoints, XI_P, DSHXI, COORDS, B_MAT);
    double* strain = ELESTRAIN_MAT + 6 * p;
    for (int i = 0; i < 6; ++i) {
      double s = strain[i];
      for (int k = 0; k < NDOF; ++k) s += B_MAT[i + 6 * k] * DISP_MAT[k];
      strain[i] = s;
    }
    enhancement.template addEnhancedStrain<NN>(DISP_MAT, strain);
  }
  multiplyElasticity(D_MAT, ELESTRAIN_MAT, NP, ELESTRESS_MAT);
  T::extrapolate(ELESTRESS_MAT);
  if constexpr (NN > NP) {
    for (int n = NP; n < NN; ++n) {
      const double XN[3] = {XI[n], XI[n + NN], XI[n + 2 * NN]};
      double N[NP];
      T::cornerShape(XN, N);
      for (int c = 0; c < 6; ++c) {
        double s = 0.0;
        for (int k = 0; k < NP; ++k) s += N[k] * ELESTRESS_MAT[c + 6 * k];
        ELESTRESS_MAT[c + 6 * n] = s;
      }
    }
  }
  for (int k = 0; k < 6 * NN; ++k) ELOAD[k] = ELESTRESS_MAT[k];
}

// Replaces the first NP columns of ELESTRESS_MAT(6, *), one stress component at
// a time, by MP_MAT(NP, NP) times them: each corner value summed from zero over
// the points in ascending order.
template <int NP>
void extrapolateWithMatrix(const double* MP_MAT, double* ELESTRESS_MAT) {
  for (int c = 0; c < 6; ++c) {
    double STRESS_MAT1[NP], STRESS_MAT2[NP];
    for (int m = 0; m < NP; ++m) STRESS_MAT1[m] = ELESTRESS_MAT[c + 6 * m];
    for (int n = 0; n < NP; ++n) {
      double v = 0.0;
      for (int m = 0; m < NP; ++m) v += MP_MAT[n + NP * m] * STRESS_MAT1[m];
      STRESS_MAT2[n] = v;
    }
    for (int n = 0; n < NP; ++n) ELESTRESS_MAT[c + 6 * n] = STRESS_MAT2[n];
  }
}

// The kernels behind the fixed size arguments of the types' kernel routines:
// each must be the one value the type's tables are built for (its node count,
// three components, its rule's points), or the run ends with the index
// diagnostic naming the table that would overflow. The recovery routines name
// their point table differently, hence `pointTable`.
template <class T>
void checkedIsoparametricStiffness(double E, double nu, int NNODE, int MCRD, int NINT, const double* COORDS,
                                   double* K_MAT, ElementWorkspace& workspace) {
  requireSize("SH", 1, NNODE, T::kNodes);
  requireSize("XI", 1, MCRD, 3);
  requireSize("XI_INT", 1, NINT, T::kPoints);
  isoparametricStiffness<T>(E, nu, COORDS, K_MAT, workspace);
}
template <class T>
void checkedIsoparametricStress(const char* pointTable, int NNODE, int MCRD, int NINT, double E, double nu,
                                const double* COORDS, const double* ELEDISP, double* ELOAD) {
  requireSize("SH", 1, NNODE, T::kNodes);
  requireSize("DISP_MAT", 1, MCRD, 3);
  requireSize(pointTable, 1, NINT, T::kPoints);
  isoparametricStress<T>(E, nu, COORDS, ELEDISP, ELOAD);
}

// The element routines of a solid type on their named input and output: the
// material values are Young's modulus and Poisson's ratio; the load comes back
// zero (the kernel writes every entry of the matrix) and every recovered stress
// value gets the weight 1.0.
template <class T, class Enhancement = NoEnhancement>
void formIsoparametricElement(const ElementInput& element, const StiffnessOutput& out, ElementWorkspace& workspace,
                              Enhancement&& enhancement = Enhancement{}) {
  for (int i = 0; i < 3 * T::kNodes; ++i) out.load[i] = 0.0;
  isoparametricStiffness<T>(element.material[0], element.material[1], element.coordinates, out.matrix, workspace,
                            std::forward<Enhancement>(enhancement));
}
template <class T, class Enhancement = NoEnhancement>
void recoverIsoparametricStress(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                                Enhancement&& enhancement = Enhancement{}) {
  for (int k = 0; k < 6 * T::kNodes; ++k) out.weights[k] = 1.0;
  isoparametricStress<T>(element.material[0], element.material[1], element.coordinates, displacements, out.stresses,
                         std::forward<Enhancement>(enhancement));
}

}  // namespace solid_detail
