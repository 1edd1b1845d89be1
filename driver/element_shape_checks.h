#pragma once
// The shape of one solid element, judged from its nodes before anything is
// computed: an element whose mapping folds has no meaningful stiffness.
#include <cstdint>

// What the check of a solid type needs of it, prepared once per type: the
// natural derivatives of its shape functions at the points where its
// stiffness maps it.
struct MappingPoints {
  int nodes = 0, count = 0;
  double DSHXI[9][20 * 3];
};
MappingPoints mappingPoints(int typeCode);

// Ends the run (status 1), naming the section and the entry, when the element
// `entry` (1-based) of the solid type, on `nodes`, is folded. `xyz` holds x, y,
// z node after node.
void refuseFoldedElement(int typeCode, const MappingPoints& points, int32_t entry, const int32_t* nodes,
                         const double* xyz);
