#pragma once
// The room an element routine works in beyond its arguments: the matrices too
// large for a stack (a thread's stack may be as small as 64 KiB). The element
// loops give every thread that runs routines one workspace of its own, and hand
// it to each routine beside the element's data; a routine uses it only while it
// runs, writes every value before it reads it, and leaves nothing in it for the
// next element. Its size comes from the element type table: room for the
// largest solid type and for the enhanced brick's condensation.
#include <memory>

#include "elements/element_types.h"
#include "elements/solid/eas_hex8.h"
#include "elements/solid/solid_kernels.h"

// The most values the solids' stiffness takes in its node-fastest order
// (isoparametric.h), over the solid types of the table.
constexpr int maxPermutedStiffnessSize() {
  int m = 0;
  for (int t = 1; t <= kSolidTypeCount; ++t) {
    const int size = solid_detail::permutedStiffnessSize(elementType(t).nodes);
    m = size > m ? size : m;
  }
  return m;
}

struct ElementWorkspace {
  // A solid's stiffness while it is summed point by point.
  double permutedStiffness[maxPermutedStiffnessSize()];
  // The enhanced 8-node brick's matrices.
  EasWorkspace eas;
};

// A workspace of its own on the heap, for a caller that runs element routines
// outside the element loops (tests, benchmarks).
inline std::unique_ptr<ElementWorkspace> newElementWorkspace() { return std::make_unique<ElementWorkspace>(); }
