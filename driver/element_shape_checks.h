#pragma once
// The shape of one solid element, judged from its nodes before anything is
// computed: an element whose mapping folds, or a quadratic one whose corners
// turn different ways, has no meaningful stiffness.
#include <cstdint>

// What the checks of a solid type need of it, prepared once per type from the
// type's own traits: the natural derivatives of its shape functions at the
// points where its stiffness maps it, and for the quadratic types each corner
// with the corners at the far ends of its three edges, taken in the turn of the
// natural axes (so that the three edges of a well-ordered element form a
// right-handed triple).
struct MappingPoints {
  int nodes = 0, count = 0;
  double DSHXI[9][20 * 3];
  int corners = 0;  // 0: the corners are not checked
  int cornerEdges[8][4];
};
MappingPoints mappingPoints(int typeCode);

// Ends the run (status 1), naming the section and the entry, when the element
// `entry` (1-based) of the solid type, on `nodes`, is folded or its corners
// turn different ways. `xyz` holds x, y, z node after node.
void refuseMisshapenElement(int typeCode, const MappingPoints& points, int32_t entry, const int32_t* nodes,
                            const double* xyz);
