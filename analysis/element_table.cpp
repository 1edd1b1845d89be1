/*
 * Builds two compile-time arrays of slot routines, one for every element type's stiffness and one
 * for the solid types' recovery, each indexed by type code minus one. Lookups prefer a per-code
 * override and otherwise fall back to the array; the overrides start empty.
 */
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

// Zero-initialized: a null entry means the lookup falls back to the compile-time array.
ElementSlotRoutine g_stiffnessOverride[kElementTypeCount] = {};
ElementSlotRoutine g_recoveryOverride[kSolidTypeCount] = {};

// With count 10, code 3 gives index 2, while code 0 or 11 gives index 0, the type-1 routine.
int tableIndex(int typeCode, int count) { return (typeCode >= 1 && typeCode <= count) ? typeCode - 1 : 0; }
}  // namespace

ElementSlotRoutine stiffnessRoutine(int typeCode) {
  const int i = tableIndex(typeCode, kElementTypeCount);
  return g_stiffnessOverride[i] ? g_stiffnessOverride[i] : kStiffnessOnSlots[std::size_t(i)];
}

ElementSlotRoutine recoveryRoutine(int typeCode) {
  const int i = tableIndex(typeCode, kSolidTypeCount);
  return g_recoveryOverride[i] ? g_recoveryOverride[i] : kRecoveryOnSlots[std::size_t(i)];
}

void overrideStiffnessRoutine(int typeCode, ElementSlotRoutine routine) {
  // A code outside 1..count leaves every override unchanged.
  if (typeCode >= 1 && typeCode <= kElementTypeCount) g_stiffnessOverride[typeCode - 1] = routine;
}

void overrideRecoveryRoutine(int typeCode, ElementSlotRoutine routine) {
  if (typeCode >= 1 && typeCode <= kSolidTypeCount) g_recoveryOverride[typeCode - 1] = routine;
}
