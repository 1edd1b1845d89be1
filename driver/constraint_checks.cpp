#include "driver/constraint_checks.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/stop.h"
#include "driver/check_words.h"

void noteConstraintEntry(ConstraintNotes& notes, int32_t entry, const int32_t values[7]) {
  for (int d = 1; d <= 3; ++d)
    if (values[d] == 1)
      namedAllocation([&] { notes.dofs.push_back({values[0], d, entry, values[3 + d]}); },
                      [&] {
                        return "cannot hold the prescribed dofs of CONSTR for their check (at entry " +
                               std::to_string(entry) + ")";
                      },
                      "input.inp");
}

void warnConflictingConstraints(ConstraintNotes& notes) {
  std::vector<PrescribedDof>& dofs = notes.dofs;
  // Entry order is kept within a dof: the values stand as each entry replaced the last.
  std::stable_sort(dofs.begin(), dofs.end(), [](const PrescribedDof& a, const PrescribedDof& b) {
    return a.node != b.node ? a.node < b.node : a.dof < b.dof;
  });
  std::vector<std::pair<PrescribedDof, PrescribedDof>> conflicts;  // (earlier, later)
  for (size_t i = 1; i < dofs.size(); ++i) {
    const PrescribedDof& a = dofs[i - 1];
    const PrescribedDof& b = dofs[i];
    if (a.node == b.node && a.dof == b.dof && a.value != b.value) conflicts.emplace_back(a, b);
  }
  std::sort(conflicts.begin(), conflicts.end(), [](const auto& x, const auto& y) {
    return x.second.entry != y.second.entry ? x.second.entry < y.second.entry : x.second.dof < y.second.dof;
  });
  for (const auto& [a, b] : conflicts)
    model_check::warn("CONSTR entries " + std::to_string(a.entry) + " and " + std::to_string(b.entry) + " prescribe dof " +
            std::to_string(b.dof) + " of node " + std::to_string(b.node) + " as " + std::to_string(a.value) +
            " and as " + std::to_string(b.value) + ": the later value, " + std::to_string(b.value) + ", is used");
  dofs.clear();
}

