#pragma once
#include <cstdint>

#include "common/stop.h"

// The shape of the nodal dof tables: `nodes` columns of `dofsPerNode` values.
struct DofShape {
  int32_t nodes = 0;        // NUMNP
  int32_t dofsPerNode = 0;  // NDF
  int64_t values() const { return int64_t(nodes) * dofsPerNode; }
};

// The equation numbers by node and dof (NODVAR(NDF, NUMNP)): dof j of node i
// (both from 1) at values[(i - 1) * dofsPerNode + j - 1], positive for a dof
// that has an equation.
struct DofEquations {
  const int32_t* values;
  DofShape shape;
  // The node's dofs; a node number outside 1..NUMNP ends the run.
  const int32_t* ofNode(int32_t node) const {
    if (node < 1) indexDiagnostic("NODVAR", 2, node, false, 1);
    if (node > shape.nodes) indexDiagnostic("NODVAR", 2, node, true, shape.nodes);
    return values + int64_t(node - 1) * shape.dofsPerNode;
  }
};
