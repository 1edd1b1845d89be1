#include "driver/face_rings.h"

#include <utility>

void collapseRing(FaceRing& r) {
  for (int k = 0; r.count > 2 && k < r.count;) {
    const int next = (k + 1) % r.count;
    if (r.corner[k] != r.corner[next] || (r.midside[k] > 0 && r.midside[k] != r.corner[k])) {
      ++k;
      continue;
    }
    for (int j = k; j + 1 < r.count; ++j) {
      r.corner[j] = r.corner[j + 1];
      r.midside[j] = r.midside[j + 1];
    }
    --r.count;
  }
}

FaceRing solidFaceRing(const int32_t* nodes, const SolidFace& face) {
  FaceRing r;
  r.count = face.corners;
  for (int k = 0; k < face.corners; ++k) {
    r.corner[k] = nodes[face.corner[k]];
    r.midside[k] = face.midside[k] >= 0 ? nodes[face.midside[k]] : 0;
  }
  collapseRing(r);
  return r;
}

bool goesRound(const FaceRing& a, const FaceRing& b) {
  const int n = b.count;
  if (a.count != n) return false;
  for (int start = 0; start < n; ++start)
    for (const int sense : {1, -1}) {
      bool same = true;
      for (int k = 0; k < n && same; ++k) {
        const int corner = ((start + sense * k) % n + n) % n;
        // Side k of a runs from its corner k to k + 1; against the sense it is
        // b's side that ends at `corner`.
        const int side = sense > 0 ? corner : (corner + n - 1) % n;
        same = a.corner[k] == b.corner[corner] && (a.midside[k] < 0 || a.midside[k] == b.midside[side]);
      }
      if (same) return true;
    }
  return false;
}

void sortFaceNodes(int32_t* nodes, int count) {
  // By insertion: std::sort on a few values draws a false array-bounds
  // warning from the compiler.
  for (int i = 1; i < count; ++i)
    for (int j = i; j > 0 && nodes[j - 1] > nodes[j]; --j) std::swap(nodes[j - 1], nodes[j]);
}
