// The CHOLMOD session: orders, factorises and solves the system, refines the
// solution, and measures what tells a restrained model from a free one (the
// pivots, the residual, the softest mode), reporting each phase as it goes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "mat_file.h"

namespace solver {

// Pivots: the smallest relative to its own diagonal entry and to the largest.
struct PivotSummary {
  double minRel = HUGE_VAL, minPivot = HUGE_VAL, maxPivot = 0.0;
  std::int64_t minRelStep = 0;
};

struct Solution {
  std::vector<double> x;
  double residual = 0.0;
};

// What the factorisation tells of the system, once CHOLMOD is done.
struct Outcome {
  Solution solution;
  PivotSummary pivots;
  double softRatio = 0.0;
  std::int64_t weakEquation = 0;  // the file's equation of the smallest relative pivot
};

// Orders, factorises and solves; releases `a` once the factor's order is
// known. CHOLMOD's memory is all released on return.
Outcome factoriseAndSolve(MatData& a, double blasBuffer);

// CHOLMOD's version.
void cholmodVersion(int version[3]);

}  // namespace solver
