#pragma once
#include <cstdint>
#include <span>

#include "analysis/passes.h"
#include "common/files.h"
#include "common/table.h"
#include "elements/element_workspace.h"

// The stress-recovery pass. elesb (declared in passes.h) reserves the work
// storage, checks its size against the pass's limits and runs recoverStresses;
// recoverStresses runs the four solid groups through recoverElementGroup,
// averages the element values at the nodes and writes "unodb", "mass" and
// "unods".

// Limits of the two work blocks, in 32-bit words: a count equal to the limit
// still runs.
constexpr int64_t kRecoveryBlockALimit = 200000001;
constexpr int64_t kRecoveryBlockBLimit = 100000001;
// Reals of the element work area, cut anew for every group.
constexpr int64_t kRecoveryWorkReals = 100000;
// Reals reserved for one group's material table, and the most that one group
// may bring (150 sets of Young's modulus and Poisson's ratio).
constexpr int64_t kRecoveryMaterialReals = 10000;
constexpr int64_t kRecoveryMaterialValues = 300;
// Entries of each per-element buffer (coordinates, displacements, parameters,
// component numbers).
constexpr int kRecoveryElementBuffer = 500;
// Stress components per node: xx, yy, zz, xy, xz, yz.
constexpr int32_t kStressComponents = 6;

// Word counts of the two blocks for a model of `nodeCount` nodes.
int64_t recoveryBlockAWords(int64_t nodeCount);
int64_t recoveryBlockBWords(int64_t nodeCount, int64_t maxElemData);
// Stops the run (the block's three console lines, then 55555) when a block
// for `nodeCount` nodes and `maxElemData` would exceed its limit. elesb checks
// it first; the input step checks it as soon as the counts are known, so that
// a model the recovery cannot take never reaches the solver.
void checkRecoveryRoom(int64_t nodeCount, int64_t maxElemData);

// The tables of the pass (1-based, column-major), cut from its two work blocks.
// The quoted names are the ones the index diagnostics print.
struct RecoveryTables {
  int32_t nodeCount = 0;
  Table2<double> stressSums;         // "U": by node, the sums of the six components, then their averages
  Table1<double> averages;           // "F": the average of each numbered component
  Table2<double> coordinates;        // "COOR": three per node
  Table1<double> materials;          // "EMATE": the material sets of the group at hand
  Table2<double> averagedStresses;   // "EW": the averages, input of the principal stresses
  Table2<double> principalStresses;  // "EMAIN": six per node; rows 1 and 2 end as SP3 and SP4
  Table1<double> displacementX;      // "E1A": nodal displacements from "unod"
  Table1<double> displacementY;      // "E2A"
  Table1<double> displacementZ;      // "E3A"
  Table1<double> weights;            // "EMASS": averaging weight of each numbered component
  Table1<double> elementWork;        // "SML": the element work area, cut anew for every group
  Table2<int32_t> componentNumbers;  // "NODVAR": the number of each component of each node
  Table1<int32_t> groupElements;     // "NODE": the element record of the group at hand
  int32_t componentCount() const { return kStressComponents * nodeCount; }
};

// One solid group whose element record is already in groupElements.
struct RecoveryGroup {
  int32_t typeCode = 0;            // 1 .. kSolidTypeCount
  int32_t elementCount = 0;
  int32_t valuesPerElement = 0;    // the node numbers, then the material number
  int32_t coordinatesPerNode = 0;  // as "coor0" brings them
  int32_t nodesPerElement() const { return valuesPerElement - 1; }
  // Stress values of one element: six per node of the type.
  int32_t stressValues() const;
};

// The element work area of one group, cut from elementWork.
struct ElementWorkArea {
  Table1<double> stiffness;         // "ES": the routine's matrix slot, not read
  Table1<double> weights;           // "EM": the element's weight of each stress value
  Table1<double> stresses;          // "EF": the element's nodal stresses, six per node
  Table1<double> valueWeights;      // "EMASSN": the weights as taken from the routine
  Table1<double> scatteredWeights;  // "EMASSV": the weights of the values scattered to nodes
};

// Values of the buffer the nodal results pass through on their way to a file.
constexpr int64_t kRecoveryRecordChunk = 8192;

// What the pass works in beside its tables, reserved once by elesb: the
// buffers of one element in the recovery routine's slots (cleared for every
// group), the routines' workspace and the buffer of the result records.
struct RecoveryRoom {
  double coordinates[kRecoveryElementBuffer];    // "R": x y z node after node
  double displacements[kRecoveryElementBuffer];  // "COEF": all x, all y, all z of the element's nodes
  double parameters[kRecoveryElementBuffer];     // "PRMT": the material set, then the bookkeeping values
  int32_t components[kRecoveryElementBuffer];    // "LM": the component number of each scattered value
  ElementWorkspace workspace;
  double records[kRecoveryRecordChunk];
};

// The pass body once the storage is in place: "coor0", "unod" and "elem0" in,
// "unodb", "mass" and "unods" out.
void recoverStresses(const RecoveryTables& tables, RecoveryRoom& room, std::span<const FileName> fileNames);

// Reads the group's material record from the element file and runs its element
// loop, adding each element's nodal stresses into stressSums and its weights
// into weights.
void recoverElementGroup(const RecoveryGroup& group, const ElementWorkArea& work, const RecoveryTables& tables,
                         RecoveryRoom& room, ModelFile* elementFile);
