#pragma once
#include <cstdint>

#include "analysis/node_blocks.h"
#include "common/files.h"

// Capacities of the element loop's tables.
inline constexpr int32_t kMaxMaterialValues = 30000;  // EMATE and PRMT
inline constexpr int32_t kElementWorkSize = 100000;   // SML
inline constexpr int32_t kCoordinateRoom = 500;       // R and the slot-2 work area
inline constexpr int32_t kMaxFreeElementDofs = 500;   // LM

// Element dof count by type code 1..10 (3 x the type's node count).
int32_t elementDofCount(int32_t itype);

// One element group into the global system: reads the group's material record
// from the open "elem0" stream (the record after the node record already read
// into NODE), calls the type's stiffness routine for every element in order,
// adds element loads of free dofs to U, moves the effect of prescribed
// displacements onto the free dofs and adds the free-free block into A.
//   COOR(3, NUMNP), NODVAR(NDF, NUMNP), U(NDF, NUMNP): nodal tables
//   NODE: NE x NNE values (node numbers, then the material number)
//   EMATE: room for kMaxMaterialValues reals; SML: kElementWorkSize reals
//   NUMCOL(NEQ+1), NA(NNZ), A(NNZ): the global matrix, full symmetric pattern
void assembleElementGroup(ModelFile* elem0, int32_t NUMNP, int32_t NDF, int32_t ITYPE, int32_t NE, int32_t NNE,
                          int32_t NDOFEL, const double* COOR, const int32_t* NODVAR, const int32_t* NODE,
                          double* EMATE, const int32_t* NUMCOL, const int32_t* NA, int64_t NNZ, double* SML,
                          double* A, double* U);

// The upper triangle of the global matrix by node blocks: values AU at the
// positions of the row starts IA0 (counted from 0) and the blocks' offsets.
struct UpperBlockMatrix {
  const NodeEquations* equations;
  const UpperBlocks* blocks;
  const int32_t* IA0;
  double* AU;
};
// As above, into the upper triangle by node blocks: every entry (e, f), e <= f,
// receives the same terms in the same order as the full pattern's.
void assembleElementGroup(ModelFile* elem0, int32_t NUMNP, int32_t NDF, int32_t ITYPE, int32_t NE, int32_t NNE,
                          int32_t NDOFEL, const double* COOR, const int32_t* NODVAR, const int32_t* NODE,
                          double* EMATE, const UpperBlockMatrix& matrix, double* SML, double* U);

// Adds the ND x ND block ESTIF (ESTIF[(i-1)*ND + j-1] = packed row i, column j)
// into rows LM(1..ND) of A. Every sum runs element by element, row i by row i,
// column j by column j, so an equation that stands twice in LM adds twice.
void addElementMatrix(const int32_t* NA, double* A, const int32_t* NUMCOL, int32_t ND, const int32_t* LM,
                      const double* ESTIF, int64_t NNZ);
