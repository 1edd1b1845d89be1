#pragma once
// Checks of the model as a whole that reading it entry by entry cannot make:
// values and shapes that would give meaningless results without a word, and
// slips that are worth a warning. A refusal ends the run with status 1 and one
// line on standard error naming the section and the entry, before anything is
// solved, as the stops of the element computation for a model that cannot be
// computed do. A warning is one line on standard error; the run goes on.
#include <cstdint>
#include <vector>

// Young's modulus of a solid material entry ("MATE20" entry 2, material set 1):
// a solid needs a positive modulus (0 leaves its elements without stiffness, a
// negative one gives them negative stiffness).
void checkYoungsModulus(const char* keyword, int32_t entry, int32_t material, double E);

// The dofs the "CONSTR" entries prescribe, noted entry by entry while they are
// read; a later entry replaces the value of an earlier one for the same dof.
struct PrescribedDof {
  int32_t node, dof, entry, value;
};
struct ConstraintNotes {
  std::vector<PrescribedDof> dofs;
};
// values: the entry's node, three flags and three values (flag 1 prescribes).
void noteConstraintEntry(ConstraintNotes& notes, int32_t entry, const int32_t values[7]);
// Names on standard error each pair of entries that prescribe one dof with
// different values, one line per dof.
void warnConflictingConstraints(ConstraintNotes& notes);

// The checks on the files of the input step ("coor0", "elem0", "id0") of a
// model of NUMNP nodes, in this order:
// - a solid element whose Jacobian determinant changes sign between the points
//   where its stiffness maps it is folded: refused (a mirrored element,
//   negative at every point, and a flat one, zero, are not);
// - an element given twice in a solid section (the same nodes in any order),
//   a "SPRING" entry of direction 0 0 0, a pressure face whose corners are not
//   the corners of a face of a solid element: warned;
// - a part of the mesh (the solid elements joined by shared nodes) on which no
//   "CONSTR" entry prescribes a dof and no "RESTRN" or "SPRING" entry stands:
//   refused. Nodes that no solid element uses belong to no part.
void checkModelFiles(int32_t NUMNP);
