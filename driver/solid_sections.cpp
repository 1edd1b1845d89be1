/*
 * Locates a flat element index in its section and entry, and sums the sections' entry counts.
 */
#include "driver/solid_sections.h"

SolidElement solidElement(const SolidSections& s, int64_t index) {
  int t = 1;
  while (index >= s.entries[t - 1]) index -= s.entries[t++ - 1];
  return {t, int32_t(index), s.values[t - 1].data() + index * elementValues(t)};
}

int64_t solidCount(const SolidSections& s) {
  int64_t n = 0;
  for (const int32_t e : s.entries) n += e;
  return n;
}
