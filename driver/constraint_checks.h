#pragma once
// The prescribed displacements of the "CONSTR" entries against each other and
// against the "RESTRN" entries.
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
// Names on standard error each dof that entries prescribe with different
// values: one line per dof, naming every entry that prescribes it, their
// values and the one that stands (the last entry's). Leaves the notes ordered
// by node and dof for warnRestraintOnPrescribedZ.
void warnConflictingConstraints(ConstraintNotes& notes);
// "RESTRN" entry `entry` on `node` fixes its z displacement, which stays the
// value that "CONSTR" prescribed: a value other than 0 is named on standard
// error, with the entry whose value stands.
void warnRestraintOnPrescribedZ(const ConstraintNotes& notes, int32_t entry, int32_t node);
