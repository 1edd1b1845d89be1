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
// From the equation numbers by node and dof (NODVAR(NDF, NUMNP)).
NodeEquations equationsByNode(const int32_t* nodeDofEquations, int32_t nodeCount, int32_t dofsPerNode);

// The upper triangle by node: for node a, its neighbours b >= a in ascending
// order (a itself first when it has any), and where b's first equation stands
// in the row of a's first equation. The entry (e, f) of equations e of node a
// (e - first(a) = d) and f of node b (f - first(b) = d') with e <= f stands at
// rowStart(e) + offset - d + d'.
struct UpperBlocks {
  std::vector<int64_t> start;  // by node, one more than the nodes: its neighbours' range
  std::vector<int32_t> neighbour;
  std::vector<int32_t> offset;
  // Position of b's block in a's list, or -1 when the two are not coupled.
  int64_t find(int32_t a, int32_t b) const;
};

// Reads the node blocks off an upper-triangle pattern given row by row: the
// first row of a node gives its blocks, its other rows must be that row less
// their leading columns. A pattern that is not one of node blocks is told, and
// then a caller takes the general path.
class UpperBlocksReader {
 public:
  UpperBlocksReader(const NodeEquations& eq, int32_t equationCount, UpperBlocks& out);
  // Row r (1..equationCount, in order) with its columns at least r, counted from 1.
  // False once the pattern is not one of node blocks.
  bool row(int32_t r, const int32_t* columns, int64_t count);
  // True when every row came and the pattern is one of node blocks.
  bool finish();

 private:
  const NodeEquations& eq_;
  int32_t equationCount_;
  UpperBlocks& out_;
  std::vector<int32_t> nodeOf_;  // by equation
  std::vector<int32_t> first_;   // the columns of the current node's first row
  int32_t next_ = 1;             // the row expected next
  int32_t node_ = 0;             // node of the rows being read
  bool ok_ = true;
};

// The same for a whole pattern: row starts (IA0) counted from 0, columns (JA0).
bool upperBlocksOf(const NodeEquations& eq, int32_t equationCount, const int32_t* rowStarts, const int32_t* columns,
                   UpperBlocks& out);

// The columns of row r of node a's rows in the upper triangle by node blocks,
// counted from 1, appended to `columns`.
void appendUpperColumns(const NodeEquations& eq, const UpperBlocks& blocks, int32_t a, int32_t r,
                        std::vector<int32_t>& columns);
