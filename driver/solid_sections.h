#pragma once
// The solid elements of the model as the checks hold them: each section's
// entries as read from "elem0", and the whole of them counted in one run of
// element numbers (the sections by type code, then their entries).
#include <cstdint>
#include <vector>

#include "elements/element_types.h"

// The solid sections of the model, by type code: each entry's values (its
// nodes, then its material number), and the entries (0-based, ascending) that
// repeat an earlier entry's nodes.
struct SolidSections {
  std::vector<int32_t> values[kSolidTypeCount];
  int32_t entries[kSolidTypeCount] = {};
  std::vector<int32_t> repeats[kSolidTypeCount];
};

// Element `index` (0-based over all sections): its type code, its entry
// (0-based in its section) and its nodes.
struct SolidElement {
  int typeCode;
  int32_t entry;
  const int32_t* nodes;
};
SolidElement solidElement(const SolidSections& s, int64_t index);

// The element count of all sections.
int64_t solidCount(const SolidSections& s);
