#pragma once
#include <cstdint>
#include <span>

#include "analysis/assembly.h"
#include "analysis/passes.h"
#include "common/files.h"

// The external solver program, which stands beside solid3d.
inline constexpr const char* kSolverProgram = "tolvemquinaxe.exe";

// The external solver's command line, run through the command shell in the
// working directory: the solver beside solid3d, its path given as $1 (never
// split or expanded by the shell), its standard output sent to "solv.info".
// The shell becomes the solver (exec): the process solid3d started is the
// solver itself, which a cancelled run ends and waits for.
inline constexpr const char* kSolverCommand = "exec \"$1\" > solv.info";

// Predicted upper-triangle entry count of the full symmetric pattern, diagonal
// included: a diagonal in every row is assumed.
inline int64_t upperTriangleCount(int64_t entryCount, int64_t equationCount) {
  return (entryCount - equationCount) / 2 + equationCount;
}

// The rows of the upper triangle as "mat.dat" gives them.
struct UpperTriangleRows {
  const int32_t* rowStarts;  // IA0(NEQ + 1), counted from 0
  int32_t entryCount;        // NNZU
};

// Writes "mat.dat" from the full pattern: NEQ, NNZU, the row starts IA0, the
// kept columns (each at least its row), their values and the right-hand side,
// streamed from the rows. The row starts must already hold the kept counts.
void writeUpperTriangle(ModelFile* mat, int32_t equationCount, const FullPatternMatrix& matrix,
                        const UpperTriangleRows& upper, const double* rightHandSide);

// Tests run the pass with a stand-in for the external solver (a command line
// that gets the solver's path as $1); nullptr restores the real command line.
// Runs of the program never call this.
void overrideSolverCommand(const char* command);
