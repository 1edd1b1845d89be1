/*
 * Checks whether equations are numbered node by node without sharing. If so, it reads an
 * upper-triangle row pattern into per-node neighbour blocks, each with its offset in the node's
 * first row. equationsByNode gives each node's first equation and count, and UpperBlocksReader
 * must then receive rows 1..NEQ strictly in order, with finish closing the last ranges. Any
 * departure makes the reader report false for good, so the caller takes the general path.
 * appendUpperColumns rebuilds a row's columns from the blocks.
 */
#include "analysis/node_blocks.h"

#include <algorithm>
#include <cstring>

namespace {
// Module-wide switch, on unless a caller turns it off.
bool g_enabled = true;
}

void setNodeBlocksEnabled(bool enabled) { g_enabled = enabled; }
bool nodeBlocksEnabled() { return g_enabled; }

NodeEquations equationsByNode(const int32_t* nodeDofEquations, int32_t nodeCount, int32_t dofsPerNode) {
  NodeEquations eq;
  eq.first.assign(size_t(std::max(nodeCount, 0)), 0);
  eq.count.assign(size_t(std::max(nodeCount, 0)), 0);
  int32_t next = 1;
  for (int64_t i = 0; i < nodeCount; ++i)
    for (int32_t j = 0; j < dofsPerNode; ++j) {
      const int32_t v = nodeDofEquations[i * dofsPerNode + j];
      if (v <= 0) continue;
      // Shared or out-of-order equations: no blocks by node.
      if (v != next) return NodeEquations{};
      // Only the node's first free dof sets first; every free dof raises count.
      if (eq.count[size_t(i)]++ == 0) eq.first[size_t(i)] = v;
      ++next;
    }
  eq.byNode = true;
  return eq;
}

int64_t UpperBlocks::find(int32_t a, int32_t b) const {
  const int32_t* lo = neighbour.data() + start[size_t(a)];
  const int32_t* hi = neighbour.data() + start[size_t(a) + 1];
  const int32_t* k = std::lower_bound(lo, hi, b);
  // The result indexes neighbour and offset as a whole, not a's range. The binary search relies on
  // each range ascending, which row() enforces.
  return (k != hi && *k == b) ? k - neighbour.data() : -1;
}

UpperBlocksReader::UpperBlocksReader(const NodeEquations& eq, int32_t equationCount, UpperBlocks& out)
    : eq_(eq), equationCount_(equationCount), out_(out) {
  out_.start.assign(eq.first.size() + 1, 0);
  out_.neighbour.clear();
  out_.offset.clear();
  ok_ = eq.byNode && equationCount >= 0;
  if (!ok_) return;
  // Indexed by equation 1..NEQ; slot 0 is unused and -1 marks an equation held by no node.
  nodeOf_.assign(size_t(equationCount) + 1, -1);
  int64_t numbered = 0;
  for (size_t a = 0; a < eq.first.size() && ok_; ++a) {
    numbered += eq.count[a];
    // This stops before nodeOf_ would be written past NEQ.
    if (numbered > equationCount) ok_ = false;
    for (int32_t d = 0; d < eq.count[a] && ok_; ++d) nodeOf_[size_t(eq.first[a] + d)] = int32_t(a);
  }
  // Every equation must belong to exactly one node's run.
  ok_ = ok_ && numbered == equationCount;
}

bool UpperBlocksReader::row(int32_t r, const int32_t* columns, int64_t count) {
  if (!ok_) return false;
  if (r != next_ || r > equationCount_) return ok_ = false;
  ++next_;
  const int32_t a = nodeOf_[size_t(r)];
  const int32_t d = r - eq_.first[size_t(a)];
  if (d == 0) {
    // The node's first row: whole blocks of neighbours in ascending order,
    // the node's own block first.
    for (int32_t b = node_ + (r == 1 ? 0 : 1); b <= a; ++b) out_.start[size_t(b)] = int64_t(out_.neighbour.size());
    node_ = a;
    first_.assign(columns, columns + count);
    for (int64_t p = 0; p < count;) {
      const int32_t c = columns[p];
      if (c < 1 || c > equationCount_) return ok_ = false;
      const int32_t b = nodeOf_[size_t(c)];
      if (b < 0) return ok_ = false;
      const int32_t fb = eq_.count[size_t(b)];
      // Each block must begin at b's first equation and hold all of b's columns.
      if (c != eq_.first[size_t(b)] || p + fb > count) return ok_ = false;
      // The first block must be the node's own; later ones must rise strictly above the last
      // neighbour pushed.
      if (p == 0 ? b != a : b <= out_.neighbour.back()) return ok_ = false;
      for (int32_t k = 1; k < fb; ++k)
        if (columns[p + k] != c + k) return ok_ = false;
      out_.neighbour.push_back(b);
      out_.offset.push_back(int32_t(p));
      p += fb;
    }
    return true;
  }
  // Another row of the node: its first row less the leading columns.
  const int64_t length = int64_t(first_.size()) > d ? int64_t(first_.size()) - d : 0;
  if (count != length) return ok_ = false;
  // The columns are int32, so the comparison covers 4 bytes per column.
  if (length > 0 && std::memcmp(columns, first_.data() + d, size_t(length) * 4) != 0) return ok_ = false;
  return true;
}

bool UpperBlocksReader::finish() {
  if (!ok_ || next_ != equationCount_ + 1) return false;
  const size_t nodes = eq_.first.size();
  // This closes the range of the last node read, of any nodes after it, and the sentinel
  // start[nodes]. With no equations it starts at 0, since no row ever ran.
  for (size_t b = size_t(node_) + (equationCount_ == 0 ? 0 : 1); b <= nodes; ++b)
    out_.start[b] = int64_t(out_.neighbour.size());
  return true;
}

bool upperBlocksOf(const NodeEquations& eq, int32_t equationCount, const int32_t* rowStarts, const int32_t* columns,
                   UpperBlocks& out) {
  UpperBlocksReader reader(eq, equationCount, out);
  for (int32_t r = 1; r <= equationCount; ++r)
    if (!reader.row(r, columns + rowStarts[r - 1], int64_t(rowStarts[r]) - rowStarts[r - 1])) return false;
  return reader.finish();
}

void appendUpperColumns(const NodeEquations& eq, const UpperBlocks& blocks, int32_t a, int32_t r,
                        std::vector<int32_t>& columns) {
  const int32_t last = eq.first[size_t(a)] + eq.count[size_t(a)];
  for (int64_t k = blocks.start[size_t(a)]; k < blocks.start[size_t(a) + 1]; ++k) {
    const int32_t b = blocks.neighbour[size_t(k)];
    // The own block starts at the diagonal r. For a node with first 10 and count 3 at r = 11, it
    // contributes 11 and 12; a neighbour with first 20 and count 2 contributes 20 and 21.
    const int32_t from = b == a ? r : eq.first[size_t(b)];
    const int32_t to = b == a ? last : eq.first[size_t(b)] + eq.count[size_t(b)];
    for (int32_t c = from; c < to; ++c) columns.push_back(c);
  }
}
