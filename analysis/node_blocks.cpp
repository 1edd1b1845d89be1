#include "analysis/node_blocks.h"

#include <algorithm>
#include <cstring>

namespace {
bool g_enabled = true;
}

void setNodeBlocksEnabled(bool enabled) { g_enabled = enabled; }
bool nodeBlocksEnabled() { return g_enabled; }

NodeEquations equationsByNode(const int32_t* NODVAR, int32_t NUMNP, int32_t NDF) {
  NodeEquations eq;
  eq.first.assign(size_t(std::max(NUMNP, 0)), 0);
  eq.count.assign(size_t(std::max(NUMNP, 0)), 0);
  int32_t next = 1;
  for (int64_t i = 0; i < NUMNP; ++i)
    for (int32_t j = 0; j < NDF; ++j) {
      const int32_t v = NODVAR[i * NDF + j];
      if (v <= 0) continue;
      // Shared or out-of-order equations: no blocks by node.
      if (v != next) return NodeEquations{};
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
  return (k != hi && *k == b) ? k - neighbour.data() : -1;
}

bool upperBlocksOf(const NodeEquations& eq, int32_t NEQ, const int32_t* IA0, const int32_t* JA0, UpperBlocks& out) {
  if (!eq.byNode) return false;
  const int32_t NUMNP = int32_t(eq.first.size());
  std::vector<int32_t> nodeOf(size_t(std::max(NEQ, 0)) + 1, -1);
  int64_t numbered = 0;
  for (int32_t a = 0; a < NUMNP; ++a) {
    numbered += eq.count[size_t(a)];
    if (numbered > NEQ) return false;
    for (int32_t d = 0; d < eq.count[size_t(a)]; ++d) nodeOf[size_t(eq.first[size_t(a)] + d)] = a;
  }
  if (numbered != NEQ) return false;

  out.start.assign(size_t(NUMNP) + 1, 0);
  out.neighbour.clear();
  out.offset.clear();
  for (int32_t a = 0; a < NUMNP; ++a) {
    out.start[size_t(a)] = int64_t(out.neighbour.size());
    const int32_t fa = eq.count[size_t(a)];
    if (fa == 0) continue;
    const int32_t e0 = eq.first[size_t(a)];
    const int64_t s = IA0[e0 - 1], t = IA0[e0];
    // The first row: whole blocks of neighbours in ascending order, the node's
    // own block first.
    for (int64_t p = s; p < t;) {
      const int32_t c = JA0[p];
      if (c < 1 || c > NEQ) return false;
      const int32_t b = nodeOf[size_t(c)];
      if (b < 0) return false;
      const int32_t fb = eq.count[size_t(b)];
      if (c != eq.first[size_t(b)] || p + fb > t) return false;
      if (p == s ? b != a : b <= out.neighbour.back()) return false;
      for (int32_t k = 1; k < fb; ++k)
        if (JA0[p + k] != c + k) return false;
      out.neighbour.push_back(b);
      out.offset.push_back(int32_t(p - s));
      p += fb;
    }
    // The node's other rows: the first row less its leading columns.
    for (int32_t d = 1; d < fa; ++d) {
      const int64_t sd = IA0[e0 - 1 + d], td = IA0[e0 + d];
      const int64_t len = (t - s) > d ? (t - s) - d : 0;
      if (td - sd != len) return false;
      if (len > 0 && std::memcmp(JA0 + sd, JA0 + s + d, size_t(len) * 4) != 0) return false;
    }
  }
  out.start[size_t(NUMNP)] = int64_t(out.neighbour.size());
  return true;
}
