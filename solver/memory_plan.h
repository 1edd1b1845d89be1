// Will the factorisation fit in memory, and on how many threads? Measured
// before the factor's memory is taken, against the memory the machine has
// available and the limits the process runs under (memory_limits.h).
#pragma once

#include <cholmod.h>

#include "mat_file.h"

namespace solver {

// Takes the BLAS's work buffer for this thread (its first call) and returns
// what it cost: what each further thread that calls the BLAS costs too.
double takeFirstBlasBuffer();

// The most threads on which the factorisation of `L` fits (at most the
// cores); stops with status 4 when not even one does.
int threadsThatFit(const cholmod_factor& L, const MatData& a, double blasBuffer);

}  // namespace solver
