// The answer "U.res": written to "U.res.partial" and put in place under the
// answer's lock of the life cycle (life_cycle.h), so that neither a partial
// answer nor one of a run that has ended stays.
#pragma once

#include <cstdint>

namespace solver {

// Writes the n values of x and puts them in place; stops with status 5 when
// that fails.
void writeResult(const double* x, std::int64_t n);

}  // namespace solver
