#pragma once
// The common calling convention of every element routine. The solution loop and
// the recovery loop call the routine of an element group's type code through a
// table of these; each slot keeps the same meaning in both loops:
//   R      node coordinates, x y z node after node in connectivity order
//   WORK   solution loop: a work area of 500 values; recovery loop: COEF, the
//          element's nodal displacements component-major (all x, all y, all z)
//   PRMT   material values of the element's set, then 1.0, 1.0, material number,
//          element number in its group, element count of the group
//   ESTIF  element matrix (dof count squared, column-major); untouched by recovery
//   EMASS  per-dof weights: recovery routines set them to 1.0
//   SPARE  a scalar nothing sets or reads
//   ELOAD  solution: element load vector; recovery: six stresses per element node
//   ELEMNO element number within its group, counted from 1
// Arrays are plain C++ pointers to the first value (index 1 of the design is [0]).
using ElementRoutine = void (*)(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS,
                                double* SPARE, double* ELOAD, int ELEMNO);

// Stiffness routines by type code 1..10.
void formHex20Element(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                      double* ELOAD, int ELEMNO);
void formEasHex8Element(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                        double* ELOAD, int ELEMNO);
void formWedge15Element(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                        double* ELOAD, int ELEMNO);
void formWedge6Element(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                       double* ELOAD, int ELEMNO);
void formFaceQ8Element(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                       double* ELOAD, int ELEMNO);
void formFaceQ4Element(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                       double* ELOAD, int ELEMNO);
void formFaceT6Element(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                       double* ELOAD, int ELEMNO);
void formFaceT3Element(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                       double* ELOAD, int ELEMNO);
void formHoopSpringElement(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS,
                           double* SPARE, double* ELOAD, int ELEMNO);
void formDirSpringElement(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                          double* ELOAD, int ELEMNO);

// Recovery routines by type code 1..4 (the solid types).
void recoverHex20Stress(double* R, double* COEF, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                        double* ELOAD, int ELEMNO);
void recoverEasHex8Stress(double* R, double* COEF, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                          double* ELOAD, int ELEMNO);
void recoverWedge15Stress(double* R, double* COEF, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                          double* ELOAD, int ELEMNO);
void recoverWedge6Stress(double* R, double* COEF, const double* PRMT, double* ESTIF, double* EMASS, double* SPARE,
                         double* ELOAD, int ELEMNO);
