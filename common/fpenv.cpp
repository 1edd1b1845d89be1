#include "common/fpenv.h"

#include <xmmintrin.h>

void enableFlushToZero() {
  // FTZ is bit 15 and DAZ bit 6 of MXCSR.
  _mm_setcsr(_mm_getcsr() | 0x8040u);
}
