#pragma once
// A face as a way round it: the form in which the checks compare the faces of
// solid elements with each other and with the pressure faces.
#include <cstdint>

#include "elements/solid_faces.h"

// The corners of a face in order, and the mid-side node of each side k, from
// corner k to corner k + 1 (the last side back to corner 0): 0 for a side
// without one, -1 where it is not compared (a pressure face of corners only).
struct FaceRing {
  int count = 0;
  int32_t corner[4] = {};
  int32_t midside[4] = {};
};

// A side whose ends are one node, its mid-side node (if it has one) that node
// too, is no side: a quadrilateral collapsed onto a triangle goes round that
// triangle.
void collapseRing(FaceRing& r);

// Face `face` of the solid element on `nodes`, collapsed.
FaceRing solidFaceRing(const int32_t* nodes, const SolidFace& face);

// Whether `a` goes round the face `b` goes round: the same corners from some
// corner of b, in either sense, and each mid-side node of a that is compared
// on the same side of b.
bool goesRound(const FaceRing& a, const FaceRing& b);

// Sorts the few (at most four) node numbers of a face in place.
void sortFaceNodes(int32_t* nodes, int count);
