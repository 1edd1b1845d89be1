// The face-pressure and spring elements are not part of this version yet: a
// model that uses them ends with a clear message instead of a wrong answer.
#include <cstdio>
#include <cstdlib>

#include "common/stop.h"
#include "elements/element_interface.h"

namespace {
[[noreturn]] void faceMissing(const char* keyword) {
  flushAllOutput();
  std::fprintf(stderr, "solid3d: elements of \"%s\" are not supported by this version\r\n", keyword);
  std::exit(1);
}
}  // namespace

#define PENDING_ELEMENT(routine, keyword)                                              \
  void routine(double*, double*, const double*, double*, double*, double*, double*, int) { \
    faceMissing(keyword);                                                              \
  }
PENDING_ELEMENT(formFaceQ8Element, "ELEMQ8")
PENDING_ELEMENT(formFaceQ4Element, "ELEMQ4")
PENDING_ELEMENT(formFaceT6Element, "ELEMT6")
PENDING_ELEMENT(formFaceT3Element, "ELEMT3")
PENDING_ELEMENT(formHoopSpringElement, "RESTRN")
PENDING_ELEMENT(formDirSpringElement, "SPRING")
