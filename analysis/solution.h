#pragma once
#include <cstdint>
#include <span>

#include "analysis/passes.h"
#include "common/files.h"

// The external solver's command line, run through the command shell in the
// working directory.
inline constexpr const char* kSolverCommand = "tolvemquinaxe.exe > solv.info";

// Predicted upper-triangle entry count of the full symmetric pattern, diagonal
// included: a diagonal in every row is assumed.
inline int64_t upperTriangleCount(int64_t NNZ, int64_t NEQ) { return (NNZ - NEQ) / 2 + NEQ; }

// Writes "mat.dat" from the full pattern: NEQ, NNZU, the row starts IA0, the
// kept columns (each at least its row), their values and the right-hand side,
// streamed from the rows. IA0(NEQ+1) must already hold the kept counts.
void writeUpperTriangle(ModelFile* mat, int32_t NEQ, int32_t NNZU, const int32_t* IA0, const int32_t* NUMCOL,
                        const int32_t* NA, const double* A, const double* F);

// Tests run the pass with a stand-in for the external solver; nullptr restores
// the real command line. Runs of the program never call this.
void overrideSolverCommand(const char* command);
