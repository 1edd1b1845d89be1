#pragma once
// The slot adapter: the one place where the element-group loops' eight
// positional slots meet the element routines' named inputs and outputs
// (elements/element_interface.h). Both loops hand every element over in the
// same eight slots:
//   R      node coordinates, x y z node after node in connectivity order
//   WORK   solution loop: a work area of 500 values that nothing reads;
//          recovery loop: COEF, the element's nodal displacements
//          component-major (all x, all y, all z)
//   PRMT   material values of the element's set, then 1.0, 1.0, material number,
//          element number in its group, element count of the group (the
//          recovery loop adds more bookkeeping values behind them)
//   ESTIF  element matrix (dof count squared, column-major); untouched by recovery
//   EMASS  per-dof weights (solution loop, never read) or the averaging weights
//          of the nodal stresses (recovery loop)
//   SPARE  a scalar nothing sets or reads
//   ELOAD  solution: element load vector; recovery: six stresses per element node
//   ELEMNO element number within its group, counted from 1
// Arrays are plain C++ pointers to the first value (index 1 of the design is [0]).
// Behind the slots the loop hands over the element workspace of the thread
// that calls (elements/element_workspace.h).
#include "elements/element_interface.h"

using ElementSlotRoutine = void (*)(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS,
                                    double* SPARE, double* ELOAD, int ELEMNO, ElementWorkspace& workspace);

// A stiffness routine on the slots: the solution loop's work area and the spare
// reach no element.
template <StiffnessRoutine ROUTINE>
void stiffnessOnSlots(double* R, double* /*WORK*/, const double* PRMT, double* ESTIF, double* EMASS, double* /*SPARE*/,
                      double* ELOAD, int ELEMNO, ElementWorkspace& workspace) {
  ROUTINE(ElementInput{R, PRMT, ELEMNO}, StiffnessOutput{ESTIF, ELOAD, EMASS}, workspace);
}

// A recovery routine on the slots: slot 2 carries the displacements; the
// element matrix and the spare reach no element.
template <RecoveryRoutine ROUTINE>
void recoveryOnSlots(double* R, double* COEF, const double* PRMT, double* /*ESTIF*/, double* EMASS, double* /*SPARE*/,
                     double* ELOAD, int ELEMNO, ElementWorkspace& workspace) {
  ROUTINE(ElementInput{R, PRMT, ELEMNO}, COEF, RecoveryOutput{ELOAD, EMASS}, workspace);
}
