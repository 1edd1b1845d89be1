#pragma once
#include <cstdint>
#include <memory>

#include "analysis/node_blocks.h"
#include "common/files.h"
#include "elements/element_workspace.h"

// Capacities of the element loop's tables.
inline constexpr int32_t kMaxMaterialValues = 30000;  // EMATE and PRMT
inline constexpr int32_t kElementWorkSize = 100000;   // SML
inline constexpr int32_t kCoordinateRoom = 500;       // R and the slot-2 work area
inline constexpr int32_t kMaxFreeElementDofs = 500;   // LM

// Element dof count by type code 1..10 (3 x the type's node count).
int32_t elementDofCount(int32_t typeCode);

// The nodal tables the element loop reads and adds to.
struct NodalTables {
  int32_t nodeCount;                // NUMNP
  int32_t dofsPerNode;              // NDF
  const double* coordinates;        // COOR(3, NUMNP)
  const int32_t* nodeDofEquations;  // NODVAR(NDF, NUMNP): equation (> 0), prescribed (< 0) or neither (0)
  double* loads;                    // U(NDF, NUMNP): the boundary values, element loads added
};

// One element group whose connectivity record is read.
struct ElementGroup {
  int32_t typeCode;             // ITYPE, 1..10
  int32_t elementCount;         // NE
  int32_t valuesPerElement;     // NNE: the element's nodes, then its material number
  int32_t elementDofs;          // NDOFEL
  const int32_t* connectivity;  // NODE: elementCount x valuesPerElement values
};

// What one thread of the element loop works in: the slots it fills for a
// routine it runs ahead (a trial), and the workspace of every routine it runs.
// No two threads' areas share a cache line.
struct alignas(64) ElementThreadArea {
  double coordinates[kCoordinateRoom];  // R
  double work[kCoordinateRoom];         // the routine's work area
  ElementWorkspace workspace;
};

// The areas of the element loop's threads, area 0 the calling thread's. The
// pass owns them; they are reserved once, when the first group that has
// elements says how many threads run its routines.
class ElementThreadAreas {
 public:
  // Room for `threads` threads; a failed allocation ends the run (41).
  void reserve(int threads);
  ElementThreadArea& operator[](int thread) const { return areas_[size_t(thread)]; }

 private:
  std::unique_ptr<ElementThreadArea[]> areas_;
  int count_ = 0;
};

// The loop's work tables.
struct ElementWorkTables {
  double* materials;            // EMATE: room for kMaxMaterialValues reals
  double* workArea;             // SML: kElementWorkSize reals
  ElementThreadAreas& threads;  // the threads' slots and workspaces
};

// The global matrix over the full symmetric pattern.
struct FullPatternMatrix {
  const int32_t* rowStarts;  // NUMCOL(NEQ + 1), counted from 0
  const int32_t* columns;    // NA(NNZ)
  int64_t entryCount;        // NNZ
  double* values;            // A(NNZ)
};

// The upper triangle of the global matrix by node blocks: values at the
// positions of the row starts (counted from 0) and the blocks' offsets.
struct UpperBlockMatrix {
  const NodeEquations* equations;
  const UpperBlocks* blocks;
  const int32_t* rowStarts;  // IA0
  double* values;            // AU
};

// One element group into the global system: reads the group's material record
// from the open "elem0" stream (the record after the connectivity record already
// read), calls the type's stiffness routine for every element in order, adds
// element loads of free dofs to the nodal loads, moves the effect of prescribed
// displacements onto the free dofs and adds the free-free block into the matrix.
void assembleElementGroup(ModelFile* elem0, const ElementGroup& group, const NodalTables& nodal,
                          const ElementWorkTables& work, const FullPatternMatrix& matrix);
// As above, into the upper triangle by node blocks: every entry (e, f), e <= f,
// receives the same terms in the same order as the full pattern's.
void assembleElementGroup(ModelFile* elem0, const ElementGroup& group, const NodalTables& nodal,
                          const ElementWorkTables& work, const UpperBlockMatrix& matrix);

// Adds the count x count block (block[(i-1)*count + j-1] = packed row i,
// column j) into rows equations(1..count) of the matrix. Every sum runs element
// by element, row i by row i, column j by column j, so an equation that stands
// twice in the list adds twice.
void addElementMatrix(const FullPatternMatrix& matrix, int32_t count, const int32_t* equations, const double* block);
