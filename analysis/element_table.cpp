#include "analysis/element_table.h"

namespace {
ElementRoutine g_stiffnessOverride[kElementTypeCount] = {};
ElementRoutine g_recoveryOverride[kSolidTypeCount] = {};

int slot(int itype, int count) { return (itype >= 1 && itype <= count) ? itype - 1 : 0; }
}  // namespace

ElementRoutine stiffnessRoutine(int itype) {
  int s = slot(itype, kElementTypeCount);
  return g_stiffnessOverride[s] ? g_stiffnessOverride[s] : kElementTypes[s].stiffness;
}

ElementRoutine recoveryRoutine(int itype) {
  int s = slot(itype, kSolidTypeCount);
  return g_recoveryOverride[s] ? g_recoveryOverride[s] : kElementTypes[s].recovery;
}

void overrideStiffnessRoutine(int itype, ElementRoutine routine) {
  if (itype >= 1 && itype <= kElementTypeCount) g_stiffnessOverride[itype - 1] = routine;
}

void overrideRecoveryRoutine(int itype, ElementRoutine routine) {
  if (itype >= 1 && itype <= kSolidTypeCount) g_recoveryOverride[itype - 1] = routine;
}
