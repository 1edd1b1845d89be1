/*
 * Notes each dof that a CONSTR entry prescribes while the input is read, then sorts the notes by
 * node and dof to warn of dofs given different values. The sorted notes are then searched for the
 * z dof of each RESTRN node. warnConflictingConstraints must run before
 * warnRestraintOnPrescribedZ, because that search needs the node and dof order.
 */
#include "driver/constraint_checks.h"

#include <algorithm>
#include <string>

#include "common/stop.h"
#include "driver/check_words.h"

void noteConstraintEntry(ConstraintNotes& notes, int32_t entry, const int32_t values[7]) {
  // Flags sit at values[1..3] and their values at values[4..6]: flags 1, 0, 1 note dof 1 with
  // values[4] and dof 3 with values[6].
  for (int d = 1; d <= 3; ++d)
    if (values[d] == 1)
      namedAllocation([&] { notes.dofs.push_back({values[0], d, entry, values[3 + d]}); },
                      [&] {
                        return "cannot hold the prescribed dofs of CONSTR for their check (at entry " +
                               std::to_string(entry) + ")";
                      },
                      "input.inp");
}

namespace {
bool beforeInDofOrder(const PrescribedDof& a, const PrescribedDof& b) {
  return a.node != b.node ? a.node < b.node : a.dof < b.dof;
}

// "1, 5 and 7", "0, 2 and 0": a field of each entry of a run.
template <class Field>
std::string listed(const PrescribedDof* first, const PrescribedDof* end, Field field) {
  std::string s;
  for (const PrescribedDof* p = first; p != end; ++p)
    s += (p == first ? "" : p + 1 == end ? " and " : ", ") + std::to_string(field(*p));
  return s;
}
}  // namespace

void warnConflictingConstraints(ConstraintNotes& notes) {
  std::vector<PrescribedDof>& dofs = notes.dofs;
  // Entry order is kept within a dof: the values stand as each entry replaced the last.
  std::stable_sort(dofs.begin(), dofs.end(), beforeInDofOrder);
  for (size_t begin = 0, end = 0; begin < dofs.size(); begin = end) {
    bool differ = false;
    // The inner loop ends at the first note that sorts after dofs[begin], so [begin, end) holds
    // every note of one node and dof; differ records whether any of them has a value other than
    // the first's.
    for (end = begin + 1; end < dofs.size() && !beforeInDofOrder(dofs[begin], dofs[end]); ++end)
      differ = differ || dofs[end].value != dofs[begin].value;
    if (!differ) continue;
    const PrescribedDof* first = dofs.data() + begin;
    const PrescribedDof* stop = dofs.data() + end;
    // stable_sort kept entry order within the run, so its last note is the entry whose value
    // stands.
    const PrescribedDof& last = stop[-1];
    model_check::warn("CONSTR entries " + listed(first, stop, [](const PrescribedDof& p) { return p.entry; }) +
                      " prescribe dof " + std::to_string(last.dof) + " of node " + std::to_string(last.node) +
                      " as " + listed(first, stop, [](const PrescribedDof& p) { return p.value; }) +
                      ": the last entry's value, " + std::to_string(last.value) + ", is used");
  }
}

void warnRestraintOnPrescribedZ(const ConstraintNotes& notes, int32_t entry, int32_t node) {
  const PrescribedDof z{node, 3, 0, 0};
  // The search key sorts with every note of this node's dof 3 and before any later dof, so the
  // note just before upper_bound is the last CONSTR entry for that dof, if one exists.
  const auto after = std::upper_bound(notes.dofs.begin(), notes.dofs.end(), z, beforeInDofOrder);
  if (after == notes.dofs.begin()) return;
  const PrescribedDof& standing = after[-1];
  if (standing.node != node || standing.dof != 3 || standing.value == 0) return;
  const std::string value = std::to_string(standing.value);
  model_check::warn("RESTRN entry " + std::to_string(entry) + " is on node " + std::to_string(node) +
                    ", whose z displacement CONSTR entry " + std::to_string(standing.entry) + " prescribes as " +
                    value + ": the prescribed " + value + " stands, and the RESTRN entry does not hold z at 0");
}
