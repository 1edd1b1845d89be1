#pragma once
// The pressure faces: their own mapping, and where they lie against the faces
// of the solid elements they load.
#include <array>
#include <cstdint>
#include <vector>

#include "analysis/group_records.h"
#include "common/files.h"
#include "driver/solid_sections.h"

// The corners of a face as a set: sorted, each once, padded with 0.
using FaceKey = std::array<int32_t, 4>;

struct PressureFace {
  FaceKey key;
  std::array<int32_t, 8> nodes;  // as in its entry, 0 after them
  int typeCode;
  int32_t entry;
};

// The pressure faces of the model, and per node whether it is the lowest
// corner of one of them (a solid face whose lowest corner is not needs no
// look-up).
struct PressureFaces {
  std::vector<PressureFace> list;
  std::vector<uint8_t> lowestCorner;  // NUMNP + 1
};

// Reads the face group of `typeCode` (5..8) from "elem0", its materials after
// it. Ends the run (status 1), naming the section and the entry, at the first
// face whose mapping is singular at one of its integration points or folds
// (its normal turns over between them); `xyz` holds x, y, z node after node.
// A face without a plane frame is left to the element computation, which
// refuses it in its own words.
void readFaceGroup(PressureFaces& faces, int typeCode, GrowingConnectivity& conn, ModelFile* elem0,
                   const double* xyz);

// Warns of each pressure face whose nodes, in order, do not go round a face of
// a solid element (from any corner, in either sense, the mid-side nodes of
// both in the same places; a face without mid-side nodes by its corners), nor,
// for a triangle, round three corners of a quadrilateral one; and of each that
// goes round a face of two solid elements, inside the body.
void warnLooseFaces(const PressureFaces& faces, const SolidSections& solids);
