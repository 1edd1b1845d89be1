// The wedge elements are not part of this version yet: a model that uses them
// ends with a clear message instead of a wrong answer.
#include <cstdio>
#include <cstdlib>

#include "common/stop.h"
#include "elements/element_interface.h"

namespace {
[[noreturn]] void wedgeMissing(const char* keyword) {
  flushAllOutput();
  std::fprintf(stderr, "solid3d: elements of \"%s\" are not supported by this version\r\n", keyword);
  std::exit(1);
}
}  // namespace

void formWedge15Element(double*, double*, const double*, double*, double*, double*, double*, int) {
  wedgeMissing("ELEM15");
}
void formWedge6Element(double*, double*, const double*, double*, double*, double*, double*, int) {
  wedgeMissing("ELEMW6");
}
void recoverWedge15Stress(double*, double*, const double*, double*, double*, double*, double*, int) {
  wedgeMissing("ELEM15");
}
void recoverWedge6Stress(double*, double*, const double*, double*, double*, double*, double*, int) {
  wedgeMissing("ELEMW6");
}
