#pragma once
// The faces of the solid element types, as positions in an element's node
// list (0-based): the corners once round the face, and for the quadratic types
// the mid-side node of each side, side k running from corner k to corner k+1
// (the last side back to corner 0). Two elements meet on a face when they name
// the same nodes for it, in either sense round.

struct SolidFace {
  int corners;     // 3 or 4
  int corner[4];   // corner positions, round the face
  int midside[4];  // mid-side positions (-1 for the linear types)
};

struct SolidFaces {
  int count;  // 6 for the bricks, 5 for the wedges
  SolidFace face[6];
};

// Corners 1-4 bottom, 5-8 above them; mid-edge nodes 9-12 of the bottom edges,
// 13-16 of the top edges, 17-20 of the vertical edges 1-5, 2-6, 3-7, 4-8.
inline constexpr SolidFaces kHex20Faces = {6,
                                           {{4, {0, 1, 2, 3}, {8, 9, 10, 11}},
                                            {4, {4, 5, 6, 7}, {12, 13, 14, 15}},
                                            {4, {0, 1, 5, 4}, {8, 17, 12, 16}},
                                            {4, {1, 2, 6, 5}, {9, 18, 13, 17}},
                                            {4, {2, 3, 7, 6}, {10, 19, 14, 18}},
                                            {4, {3, 0, 4, 7}, {11, 16, 15, 19}}}};
inline constexpr SolidFaces kHex8Faces = {6,
                                          {{4, {0, 1, 2, 3}, {-1, -1, -1, -1}},
                                           {4, {4, 5, 6, 7}, {-1, -1, -1, -1}},
                                           {4, {0, 1, 5, 4}, {-1, -1, -1, -1}},
                                           {4, {1, 2, 6, 5}, {-1, -1, -1, -1}},
                                           {4, {2, 3, 7, 6}, {-1, -1, -1, -1}},
                                           {4, {3, 0, 4, 7}, {-1, -1, -1, -1}}}};
// Corners 1-3 bottom, 4-6 above them; mid-edge nodes 7-9 of the bottom edges
// 1-2, 2-3, 3-1, 10-12 of the top edges, 13-15 of the vertical edges.
inline constexpr SolidFaces kWedge15Faces = {5,
                                             {{3, {0, 1, 2, -1}, {6, 7, 8, -1}},
                                              {3, {3, 4, 5, -1}, {9, 10, 11, -1}},
                                              {4, {0, 1, 4, 3}, {6, 13, 9, 12}},
                                              {4, {1, 2, 5, 4}, {7, 14, 10, 13}},
                                              {4, {2, 0, 3, 5}, {8, 12, 11, 14}}}};
inline constexpr SolidFaces kWedge6Faces = {5,
                                            {{3, {0, 1, 2, -1}, {-1, -1, -1, -1}},
                                             {3, {3, 4, 5, -1}, {-1, -1, -1, -1}},
                                             {4, {0, 1, 4, 3}, {-1, -1, -1, -1}},
                                             {4, {1, 2, 5, 4}, {-1, -1, -1, -1}},
                                             {4, {2, 0, 3, 5}, {-1, -1, -1, -1}}}};

// The faces of a solid type code (1 "ELEM20", 2 "ELEMC8", 3 "ELEM15", 4 "ELEMW6").
constexpr const SolidFaces& solidFaces(int typeCode) {
  return typeCode == 1 ? kHex20Faces : typeCode == 2 ? kHex8Faces : typeCode == 3 ? kWedge15Faces : kWedge6Faces;
}
