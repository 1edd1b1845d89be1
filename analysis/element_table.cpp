#include "analysis/element_table.h"

#include <array>
#include <cstddef>
#include <utility>

namespace {
// The table's routines on the slots, by type code.
template <std::size_t... I>
constexpr auto stiffnessSlotTable(std::index_sequence<I...>) {
  return std::array<ElementSlotRoutine, sizeof...(I)>{stiffnessOnSlots<kElementTypes[I].stiffness>...};
}
template <std::size_t... I>
constexpr auto recoverySlotTable(std::index_sequence<I...>) {
  return std::array<ElementSlotRoutine, sizeof...(I)>{recoveryOnSlots<kElementTypes[I].recovery>...};
}
constexpr auto kStiffnessOnSlots = stiffnessSlotTable(std::make_index_sequence<kElementTypeCount>());
constexpr auto kRecoveryOnSlots = recoverySlotTable(std::make_index_sequence<kSolidTypeCount>());

ElementSlotRoutine g_stiffnessOverride[kElementTypeCount] = {};
ElementSlotRoutine g_recoveryOverride[kSolidTypeCount] = {};

int tableIndex(int itype, int count) { return (itype >= 1 && itype <= count) ? itype - 1 : 0; }
}  // namespace

ElementSlotRoutine stiffnessRoutine(int itype) {
  const int i = tableIndex(itype, kElementTypeCount);
  return g_stiffnessOverride[i] ? g_stiffnessOverride[i] : kStiffnessOnSlots[std::size_t(i)];
}

ElementSlotRoutine recoveryRoutine(int itype) {
  const int i = tableIndex(itype, kSolidTypeCount);
  return g_recoveryOverride[i] ? g_recoveryOverride[i] : kRecoveryOnSlots[std::size_t(i)];
}

void overrideStiffnessRoutine(int itype, ElementSlotRoutine routine) {
  if (itype >= 1 && itype <= kElementTypeCount) g_stiffnessOverride[itype - 1] = routine;
}

void overrideRecoveryRoutine(int itype, ElementSlotRoutine routine) {
  if (itype >= 1 && itype <= kSolidTypeCount) g_recoveryOverride[itype - 1] = routine;
}
