#include <cstring>

#include "analysis/passes.h"

FileName makeFileName(const char* name) {
  FileName f;
  f.fill(' ');
  size_t n = std::strlen(name);
  std::memcpy(f.data(), name, n < f.size() ? n : f.size());
  return f;
}

std::string trimmedName(const FileName& name) {
  size_t n = name.size();
  while (n > 0 && name[n - 1] == ' ') --n;
  return std::string(name.data(), n);
}
