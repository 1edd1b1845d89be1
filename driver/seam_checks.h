#pragma once
// Solid elements that share corners of a face without meeting on that face
// whole: the mesh is open between them, and nothing in the computation says so.
#include <cstdint>
#include <vector>

#include "driver/solid_sections.h"

// Warns of each pair of solid elements with faces that share three or more
// corner nodes but are not the same face: the same corners round it and, for
// the quadratic types, the same mid-side nodes in the same places, in either
// sense round (a corner that repeats the one before it is one corner, the side
// between them gone). A triangle on three corners of a quadrilateral, a
// quadrilateral on three corners of another, a face with other mid-side nodes
// or none. One line per pair, in element order (sections by type code, then
// entries), naming both and the corners their faces share; past the first 20
// pairs, one line with the count of all. Faces of one element are not compared
// with each other, and an entry that repeats an earlier one (warned as an
// element given twice) is left out.
void warnSeams(const SolidSections& solids, int32_t NUMNP);
