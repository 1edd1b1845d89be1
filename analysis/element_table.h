#pragma once
#include "analysis/element_slots.h"
#include "elements/element_types.h"

// The routine the element loops call for a group's type code: the element type
// table's routine on the slots. A code outside the table selects the type-1
// routine (the passes only produce valid codes).
ElementSlotRoutine stiffnessRoutine(int typeCode);
ElementSlotRoutine recoveryRoutine(int typeCode);

// Tests put a routine of their own in place of a type's routine, so that a loop
// can run on hand-made files before (or without) the real elements; nullptr
// restores the table's own routine. Runs of the program never call these.
void overrideStiffnessRoutine(int typeCode, ElementSlotRoutine routine);
void overrideRecoveryRoutine(int typeCode, ElementSlotRoutine routine);
