// The checks that decide whether the system can be solved and whether its
// solution can be trusted, and the scaling of a system whose magnitudes lie
// beyond the range in which those checks can be computed.
#pragma once

#include <vector>

#include "factorisation.h"
#include "mat_file.h"

namespace solver {

// Every equation needs a positive diagonal entry (its first stored).
void checkDiagonal(const MatData& a);

// Brings a system beyond the safe range into it. Returns the exponent that
// turns the scaled solution back into the true one.
int scaleIntoSafeRange(MatData& a);

// Stops with status 3 when the solution is not trustworthy.
void checkTrustworthy(const Outcome& out);

// Undoes the scaling of a system beyond the safe range.
void unscale(std::vector<double>& x, int solutionExponent);

}  // namespace solver
