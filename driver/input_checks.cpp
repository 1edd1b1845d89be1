/*
 * Checks the node numbering of input.inp: the COOR3D entries must give each node number from 1 to
 * NUMNP exactly once, and an element or SPRING entry may name only nodes in that range. Every
 * failure ends the run through runtimeDiagnostic with the index code, naming the section and the
 * entry.
 */
#include "driver/input_checks.h"

#include <string>
#include <vector>

#include "common/stop.h"

namespace {
constexpr const char* kInputName = "input.inp";

std::string rule(int64_t numnp) {
  return "(node numbers must be 1.." + std::to_string(numnp) + ", the number of COOR3D entries, each once)";
}
}  // namespace

void checkNodeNumbering(std::span<const int32_t> nodeOfEntry) {
  const int64_t numnp = int64_t(nodeOfEntry.size());
  std::vector<int32_t> entryOfNode;
  // entryOfNode maps a node number to the entry (counted from 1) that gave it. 0 means the node is
  // not yet seen, so slot 0 stays unused. For example, entries giving 2, 1, 2 find entryOfNode[2]
  // == 1 at entry 3, and the message names entries 1 and 3.
  namedAllocation([&] { entryOfNode.assign(size_t(numnp) + 1, 0); },
                  [&] {
                    return "cannot hold the node numbers of COOR3D for their check (" + std::to_string(numnp) +
                           " nodes)";
                  },
                  kInputName);
  for (int64_t e = 1; e <= numnp; ++e) {
    const int32_t n = nodeOfEntry[size_t(e - 1)];
    if (n < 1 || n > numnp) {
      const bool upper = n > numnp;
      runtimeDiagnostic(kIndexOutOfBounds,
                        "node number " + std::to_string(n) + " of COOR3D entry " + std::to_string(e) + " is " +
                            (upper ? "above the upper bound " + std::to_string(numnp) : "below the lower bound 1") +
                            " " + rule(numnp),
                        kInputName);
    }
    // The range check above ends the run first, so n always indexes inside the table here.
    int32_t& first = entryOfNode[size_t(n)];
    if (first != 0)
      runtimeDiagnostic(kIndexOutOfBounds,
                        "node number " + std::to_string(n) + " is given twice in COOR3D, by entries " +
                            std::to_string(first) + " and " + std::to_string(e) + " " + rule(numnp),
                        kInputName);
    first = int32_t(e);
  }
}

void checkElementNodes(const char* keyword, int32_t entry, const int32_t* nodes, int count, int32_t NUMNP) {
  for (int k = 0; k < count; ++k) {
    const int32_t n = nodes[k];
    // Element entries pass only their node values, not the material set after them; SPRING passes
    // one node.
    if (n >= 1 && n <= NUMNP) continue;
    const bool upper = n > NUMNP;
    runtimeDiagnostic(kIndexOutOfBounds,
                      "node number " + std::to_string(n) + " of " + keyword + " entry " + std::to_string(entry) +
                          " (its node " + std::to_string(k + 1) + ") is " +
                          (upper ? "above the upper bound " + std::to_string(NUMNP) + " (NUMNP, the node count)"
                                 : std::string("below the lower bound 1")),
                      kInputName);
  }
}
