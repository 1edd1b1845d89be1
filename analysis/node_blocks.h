#pragma once
// The sparse pattern by node. When no two dofs share an equation, the free dofs
// of a node hold consecutive equations and the equations rise with the node
// number: a row of the pattern is then the free dofs of the node's neighbours in
// node order, the same for every free dof of the node, and the matrix falls into
// blocks of up to NDF x NDF entries, one per pair of coupled nodes.
#include <cstdint>
#include <vector>

// Both passes use the node blocks wherever they apply; tests switch them off to
// compare with the general path.
void setNodeBlocksEnabled(bool enabled);
bool nodeBlocksEnabled();

// Where each node's equations lie. Empty when two dofs share an equation (ties),
// or when equations are not numbered node by node.
struct NodeEquations {
  std::vector<int32_t> first;  // by node (0-based): its first equation, 0 if it has none
  std::vector<int32_t> count;  // by node: its free dofs
  bool byNode = false;
};
NodeEquations equationsByNode(const int32_t* NODVAR, int32_t NUMNP, int32_t NDF);

// The upper triangle by node: for node a, its neighbours b >= a in ascending
// order (a itself first when it has any), and where b's first equation stands
// in the row of a's first equation. The entry (e, f) of equations e of node a
// (e - first(a) = d) and f of node b (f - first(b) = d') with e <= f stands at
// rowStart(e) + offset - d + d'.
struct UpperBlocks {
  std::vector<int64_t> start;  // by node, NUMNP + 1 values: its neighbours' range
  std::vector<int32_t> neighbour;
  std::vector<int32_t> offset;
  // Position of b's block in a's list, or -1 when the two are not coupled.
  int64_t find(int32_t a, int32_t b) const;
};

// Reads the node blocks off an upper-triangle pattern (row starts IA0 counted
// from 0, columns JA0 counted from 1). Returns false when the pattern is not one
// of node blocks: then a caller takes the general path.
bool upperBlocksOf(const NodeEquations& eq, int32_t NEQ, const int32_t* IA0, const int32_t* JA0, UpperBlocks& out);
