#pragma once
// The pressure faces against the faces of the solid elements they load.
#include <array>
#include <cstdint>
#include <vector>

#include "analysis/group_records.h"
#include "common/files.h"

// The corners of a face as a set: sorted, each once, padded with 0.
using FaceKey = std::array<int32_t, 4>;

struct PressureFace {
  FaceKey key;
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

// Reads the face group of `typeCode` (5..8) from "elem0", its materials after it.
void readFaceGroup(PressureFaces& faces, int typeCode, GrowingConnectivity& conn, ModelFile* elem0);

// Warns of each pressure face whose corners are not the corners of a face of a
// solid element, nor three corners of a quadrilateral one (a triangle on half
// of it). Reads the solid groups of "elem0" once more.
void warnLooseFaces(const PressureFaces& faces);
