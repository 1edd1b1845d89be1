#pragma once
// What an element routine receives and returns. Each type's routines are
// declared in its own folder and listed in the element type table
// (elements/element_types.h); the element-group loops of the analysis passes
// call them through their slot adapter (analysis/element_slots.h), so element
// code sees only the named pieces below, and the workspace of the thread that
// runs it (elements/element_workspace.h).
//
// Arrays are plain pointers to the first value; matrices are column-major.
// Element dofs run node by node in connectivity order, x, y, z per node;
// stresses are xx, yy, zz, xy, xz, yz.

// One element of a group.
struct ElementInput {
  // x, y, z of each node in connectivity order. The loops write them afresh for
  // every element, so a routine may use them as scratch: the face routines
  // leave them relative to their node 1, the springs leave (1, 1, 1).
  double* coordinates;
  // The values of the element's material set: Young's modulus and Poisson's
  // ratio (solids), the pressure (faces), the direction kx, ky, kz (direction
  // springs), nothing that is read (hoop springs).
  const double* material;
  // The element's number within its group, counted from 1 in every group. The
  // face and spring routines set up their type on number 1, so a group's
  // elements come to them in order with no other element in between.
  int number;
};

// What a stiffness routine returns; it sets every entry of `matrix` and `load`.
struct StiffnessOutput {
  double* matrix;   // dofs x dofs
  double* load;     // one force per dof
  double* weights;  // one per dof, read by no loop: the faces zero it, the other types leave it alone
};

// What a recovery routine returns.
struct RecoveryOutput {
  double* stresses;  // six per node, node after node
  double* weights;   // the averaging weight of each stress value: 1.0
};

struct ElementWorkspace;

// `displacements`: the element's nodal x-displacements, then all y, then all z.
// `workspace`: room for the routine's own matrices, its thread's alone while
// the routine runs (the types that need none leave it alone).
using StiffnessRoutine = void (*)(const ElementInput& element, const StiffnessOutput& out,
                                  ElementWorkspace& workspace);
using RecoveryRoutine = void (*)(const ElementInput& element, const double* displacements, const RecoveryOutput& out,
                                 ElementWorkspace& workspace);
