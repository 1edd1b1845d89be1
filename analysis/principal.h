#pragma once
#include <cstdint>

// Principal stresses of one stress state by the closed-form trigonometric
// solution of the characteristic cubic. Pure arithmetic: no files, no console.
//
// principalStresses3D: ESTR = (xx, yy, zz, xy, xz, yz); EMSTR(1..3) = the
// invariants I1, I2, I3, EMSTR(4) >= EMSTR(5) >= EMSTR(6) the principal
// stresses. N is the length of both vectors; below 6 the run ends with the
// index diagnostic naming ESTR.
// A state whose largest component lies outside 2^-160..2^160 is solved at a
// power-of-two scale, so the principal stresses of any finite state are finite
// (up to the range of a double itself); the invariants are those of ESTR as it
// stands.
void principalStresses3D(int32_t N, const double* ESTR, double* EMSTR);

// SP4, the von Mises stress of the principal stresses s1 >= s2 >= s3:
// sqrt(0.5 ((s1-s2)^2 + (s2-s3)^2 + (s3-s1)^2)), squares added in this order,
// without overflow for any finite differences.
double vonMisesStress(double s1, double s2, double s3);

// Plane variant, ESTR = (sx, sy, txy): EMSTR(1) = sx + sy, EMSTR(2) >= EMSTR(3)
// the principal stresses. N below 3 ends the run.
void principalStresses2D(int32_t N, const double* ESTR, double* EMSTR);

// Axisymmetric variant, ESTR = (s1, s2, s3, s4) with s2 the hoop stress and s4
// the shear of the (s1, s3) plane: EMSTR(1) = s1 + s2 + s3, EMSTR(2..4) the
// principal stresses largest first. N below 4 ends the run.
void principalStressesAxisym(int32_t N, const double* ESTR, double* EMSTR);
