#include "analysis/element_table.h"

const ElementRoutine kStiffnessRoutines[10] = {
    formHex20Element,  formEasHex8Element, formWedge15Element,    formWedge6Element,   formFaceQ8Element,
    formFaceQ4Element, formFaceT6Element,  formFaceT3Element,     formHoopSpringElement, formDirSpringElement,
};

const ElementRoutine kRecoveryRoutines[4] = {
    recoverHex20Stress,
    recoverEasHex8Stress,
    recoverWedge15Stress,
    recoverWedge6Stress,
};

namespace {
ElementRoutine g_stiffnessOverride[10] = {};
ElementRoutine g_recoveryOverride[4] = {};

int slot(int itype, int count) { return (itype >= 1 && itype <= count) ? itype - 1 : 0; }
}  // namespace

ElementRoutine stiffnessRoutine(int itype) {
  int s = slot(itype, 10);
  return g_stiffnessOverride[s] ? g_stiffnessOverride[s] : kStiffnessRoutines[s];
}

ElementRoutine recoveryRoutine(int itype) {
  int s = slot(itype, 4);
  return g_recoveryOverride[s] ? g_recoveryOverride[s] : kRecoveryRoutines[s];
}

void overrideStiffnessRoutine(int itype, ElementRoutine routine) {
  if (itype >= 1 && itype <= 10) g_stiffnessOverride[itype - 1] = routine;
}

void overrideRecoveryRoutine(int itype, ElementRoutine routine) {
  if (itype >= 1 && itype <= 4) g_recoveryOverride[itype - 1] = routine;
}
