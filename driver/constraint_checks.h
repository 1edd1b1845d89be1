#pragma once
// The prescribed displacements of the "CONSTR" entries against each other.
#include <cstdint>
#include <vector>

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
