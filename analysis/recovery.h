#pragma once
#include <cstdint>
#include <span>

#include "analysis/passes.h"
#include "common/files.h"
#include "common/table.h"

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

// Word counts of the two blocks for a model of `numnp` nodes.
int64_t recoveryBlockAWords(int64_t numnp);
int64_t recoveryBlockBWords(int64_t numnp, int64_t maxElemData);

// The pass body after the storage is in place. NSTR (6) stress components and
// NCRD (3) coordinates per node, NEQ = 6 x NUMNP numbered components.
void recoverStresses(int32_t NUMNP, int32_t NSTR, int32_t NEQ,
                     Table2<double> U, Table1<double> F, Table2<double> COOR, Table1<double> EMATE,
                     Table2<double> EW, Table2<double> EMAIN, Table1<double> E1A, Table1<double> E2A,
                     Table1<double> E3A, Table1<double> EMASS, Table1<double> SML, Table2<int32_t> NODVAR,
                     Table1<int32_t> NODE, std::span<const FileName> fileNames);

// One solid group whose element record is already in NODE: reads the group's
// material record from `elem0` and runs its element loop, adding each element's
// nodal stresses into U and its weights into EMASS. K: stress values per
// element (six per node of the type); coordCount: coordinates per node in
// "coor0". ES, EM, EF, EMASSN, EMASSV: the pieces of the element work area.
void recoverElementGroup(int32_t NSTR, int32_t K, int32_t NNE, int32_t NNODE, int32_t ITYPE, int32_t coordCount, int32_t NE, Table2<int32_t> NODVAR,
                         Table2<double> COOR, Table1<int32_t> NODE, Table1<double> EMATE, Table1<double> ES,
                         Table1<double> EM, Table1<double> EF, Table1<double> EMASSN, Table1<double> EMASSV,
                         Table1<double> E1A, Table1<double> E2A, Table1<double> E3A, Table1<double> EMASS,
                         Table2<double> U, ModelFile* elem0);
