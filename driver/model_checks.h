#pragma once
// Checks of the model as a whole that reading it entry by entry cannot make:
// values and shapes that would give meaningless results without a word, and
// slips that are worth a warning. A refusal ends the run with status 1 and one
// line on standard error naming the section and the entry, before anything is
// solved, as the stops of the element computation for a model that cannot be
// computed do. A warning is one line on standard error; the run goes on.
#include <cstdint>
#include <vector>

// The checks on the files of the input step ("coor0", "elem0", "id0") of a
// model of NUMNP nodes, in this order:
// - a solid element whose Jacobian determinant changes sign between the points
//   where its stiffness maps it is folded: refused (a mirrored element,
//   negative at every point, and a flat one, zero, are not);
// - an element given twice in a solid section (the same nodes in any order),
//   two solid elements with faces that share three or more corners without
//   being the same face (warnSeams), a "SPRING" entry of direction 0 0 0, a
//   pressure face whose corners are not the corners of a face of a solid
//   element: warned;
// - a part of the mesh (the solid elements joined by shared nodes) on which no
//   "CONSTR" entry prescribes a dof and no "RESTRN" or "SPRING" entry stands:
//   refused. Nodes that no solid element uses belong to no part;
// - a model that nothing loads (`loaded` false: no force on a free dof, no
//   pressure and no prescribed displacement other than 0): warned, last.
void checkModelFiles(int32_t NUMNP, bool loaded);
