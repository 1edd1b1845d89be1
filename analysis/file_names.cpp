/*
 * Converts between C strings and fixed-width, blank-padded file names, and fetches a trimmed name
 * by position, ending the run past the table.
 */
#include <cstring>

#include "analysis/passes.h"
#include "common/stop.h"

FileName makeFileName(const char* name) {
  FileName f;
  f.fill(' ');
  size_t n = std::strlen(name);
  // A longer name is cut to the width; a shorter one keeps the space padding and gets no
  // terminator.
  std::memcpy(f.data(), name, n < f.size() ? n : f.size());
  return f;
}

std::string trimmedName(const FileName& name) {
  size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  return std::string(name.data(), n);
}

std::string nameAt(std::span<const FileName> names, int position) {
  if (position >= int(names.size())) indexDiagnostic("fileNames", 1, position + 1, true, int64_t(names.size()));
  return trimmedName(names[size_t(position)]);
}
