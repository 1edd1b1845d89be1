#include "analysis/assembly.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "analysis/element_table.h"
#include "analysis/system_checks.h"
#include "common/stop.h"

namespace {
// Reads the group's material record into EMATE; returns NMAT and NPRM.
void readMaterials(ModelFile* elem0, double* EMATE, int32_t& NMAT, int32_t& NPRM) {
  RecordReader r = beginRead(elem0);
  recordGet(r, &NMAT, 4);
  recordGet(r, &NPRM, 4);
  if (NMAT < 0) indexDiagnostic("EMATE", 1, NMAT, false, 0);
  if (NPRM < 0) indexDiagnostic("EMATE", 1, NPRM, false, 0);
  int64_t values = int64_t(NMAT) * NPRM;
  // The read stops at the first value beyond the table.
  if (values > kMaxMaterialValues) indexDiagnostic("EMATE", 1, kMaxMaterialValues + 1, true, kMaxMaterialValues);
  recordGet(r, EMATE, size_t(values) * 8);
  endRead(r);
}

// Order of the packed columns by equation number, ties kept in list order, so
// that a row is walked once from its start while every sum keeps its order.
void sortColumns(int32_t ND, const int32_t* LM, int32_t* order) {
  for (int32_t k = 0; k < ND; ++k) {
    int32_t v = LM[k];
    int32_t m = k;
    while (m > 0 && LM[order[m - 1]] > v) {
      order[m] = order[m - 1];
      --m;
    }
    order[m] = k;
  }
}
}  // namespace

int32_t elementDofCount(int32_t itype) { return elementDofs((itype >= 1 && itype <= kElementTypeCount) ? itype : 1); }

void addElementMatrix(const int32_t* NA, double* A, const int32_t* NUMCOL, int32_t ND, const int32_t* LM,
                      const double* ESTIF, int64_t NNZ) {
  int32_t order[kMaxFreeElementDofs];
  if (ND > kMaxFreeElementDofs) indexDiagnostic("LM", 1, ND, true, kMaxFreeElementDofs);
  sortColumns(ND, LM, order);
  for (int32_t i = 0; i < ND; ++i) {
    const int32_t row = LM[i];
    const int64_t s = NUMCOL[row - 1];
    const int64_t t = NUMCOL[row];
    if (t > NNZ) indexDiagnostic("NA", 1, t, true, NNZ);
    const double* packedRow = ESTIF + int64_t(i) * ND;
    int64_t k = s;
    for (int32_t m = 0; m < ND; ++m) {
      const int32_t j = order[m];
      const int32_t col = LM[j];
      k = std::lower_bound(NA + k, NA + t, col) - NA;
      // The pattern was built from the same node lists by the same rule, so
      // every column of the element stands in its rows.
      if (k == t || NA[k] != col) indexDiagnostic("NA", 1, t + 1, true, t);
      A[k] += packedRow[j];
    }
  }
}

namespace {

// Adds an element's matrix into the upper triangle by node blocks. The terms of
// an entry come in the order of the full pattern's loop: element row by row,
// then column by column, so an equation that stands twice adds twice in turn.
class BlockAdder {
 public:
  BlockAdder(const UpperBlockMatrix& m, int32_t NDF, const int32_t* NODVAR) : m_(m), ndf_(NDF), nodvar_(NODVAR) {}

  void add(const int32_t* nodes, int32_t nodeCount, const double* ESTIFN, int64_t n) {
    const NodeEquations& eq = *m_.equations;
    // Where each pair of the element's nodes has its block, looked up once.
    offsets_.assign(size_t(nodeCount) * size_t(nodeCount), -1);
    for (int32_t p = 0; p < nodeCount; ++p) {
      const int32_t a = nodes[p] - 1;
      if (eq.count[size_t(a)] == 0) continue;
      for (int32_t q = 0; q < nodeCount; ++q) {
        const int32_t b = nodes[q] - 1;
        if (b < a || eq.count[size_t(b)] == 0) continue;
        const int64_t k = m_.blocks->find(a, b);
        // The pattern was built from the same node lists by the same rule, so
        // every pair of the element's nodes has its block.
        if (k < 0) {
          const int64_t t = m_.IA0[eq.first[size_t(a)]];
          indexDiagnostic("NA", 1, t + 1, true, t);
        }
        offsets_[size_t(p) * size_t(nodeCount) + size_t(q)] = m_.blocks->offset[size_t(k)];
      }
    }
    for (int32_t p = 0; p < nodeCount; ++p) {
      const int32_t a = nodes[p] - 1;
      if (eq.count[size_t(a)] == 0) continue;
      const int32_t* rowEq = nodvar_ + int64_t(a) * ndf_;
      for (int32_t dp = 0; dp < ndf_; ++dp) {
        const int32_t e = rowEq[dp];
        if (e <= 0) continue;
        const int64_t base = int64_t(m_.IA0[e - 1]) - (e - eq.first[size_t(a)]);
        const double* column = ESTIFN + int64_t(p) * ndf_ + dp;
        const int32_t* offset = offsets_.data() + size_t(p) * size_t(nodeCount);
        for (int32_t q = 0; q < nodeCount; ++q) {
          if (offset[q] < 0) continue;
          const int32_t b = nodes[q] - 1;
          const int32_t* colEq = nodvar_ + int64_t(b) * ndf_;
          double* block = m_.AU + base + offset[q] - eq.first[size_t(b)];
          for (int32_t dq = 0; dq < ndf_; ++dq) {
            const int32_t f = colEq[dq];
            if (f <= 0 || (b == a && f < e)) continue;
            block[f] += column[(int64_t(q) * ndf_ + dq) * n];
          }
        }
      }
    }
  }

 private:
  const UpperBlockMatrix& m_;
  int32_t ndf_;
  const int32_t* nodvar_;
  std::vector<int32_t> offsets_;
};

// The element loop; the global matrix is the full pattern (NUMCOL, NA, A) or,
// with blocks, its upper triangle by node blocks.
void assembleGroup(ModelFile* elem0, int32_t NUMNP, int32_t NDF, int32_t ITYPE, int32_t NE, int32_t NNE,
                   int32_t NDOFEL, const double* COOR, const int32_t* NODVAR, const int32_t* NODE, double* EMATE,
                   const int32_t* NUMCOL, const int32_t* NA, int64_t NNZ, double* A, const UpperBlockMatrix* blocks,
                   double* SML, double* U) {
  int32_t NMAT = 0, NPRM = 0;
  readMaterials(elem0, EMATE, NMAT, NPRM);
  if (NE <= 0) return;
  // Every element carries at least its material number.
  if (NNE < 1) indexDiagnostic("NODE", 1, int64_t(NE) * NNE, false, 1);

  const int32_t nodeCount = NNE - 1;
  const int64_t n = NDOFEL;
  if (int64_t(nodeCount) * 3 > kCoordinateRoom) indexDiagnostic("R", 1, int64_t(nodeCount) * 3, true, kCoordinateRoom);
  if (int64_t(nodeCount) * NDF > n) indexDiagnostic("ESTIFN", 1, int64_t(nodeCount) * NDF, true, n);
  if (int64_t(NPRM) + 5 > kMaxMaterialValues)
    indexDiagnostic("PRMT", 1, int64_t(kMaxMaterialValues) + 1, true, kMaxMaterialValues);
  if (3 * n * n + 2 * n > kElementWorkSize) indexDiagnostic("SML", 1, 3 * n * n + 2 * n, true, kElementWorkSize);

  // The group's cut of the element work area.
  double* ES = SML;
  double* EMASS = SML + n * n;
  double* EF = SML + n * n + n;
  double* ESTIFN = SML + n * n + 2 * n;
  double* ESTIFV = SML + 2 * n * n + 2 * n;

  std::vector<double> R(kCoordinateRoom), WORK(kCoordinateRoom), PRMT(kMaxMaterialValues);
  int32_t LM[kMaxFreeElementDofs];
  double SPARE = 0.0;
  const ElementSlotRoutine routine = stiffnessRoutine(ITYPE);

  // The element's dofs that take part: element index, equation (or -1 style
  // prescribed mark) and the nodal entry of U.
  struct ElementDof {
    int64_t index;
    int32_t eq;
    double* u;
  };
  std::vector<ElementDof> dofs(size_t(std::max<int64_t>(n, 1)));
  std::optional<BlockAdder> blockAdder;
  if (blocks) blockAdder.emplace(*blocks, NDF, NODVAR);

  for (int32_t IE = 1; IE <= NE; ++IE) {
    const int32_t* nodes = NODE + int64_t(IE - 1) * NNE;
    int32_t dofCount = 0;
    for (int32_t k = 0; k < nodeCount; ++k) {
      const int32_t node = nodes[k];
      if (node < 1) indexDiagnostic("COOR", 2, node, false, 1);
      if (node > NUMNP) indexDiagnostic("COOR", 2, node, true, NUMNP);
      const double* xyz = COOR + int64_t(node - 1) * 3;
      R[size_t(3 * k)] = xyz[0];
      R[size_t(3 * k + 1)] = xyz[1];
      R[size_t(3 * k + 2)] = xyz[2];
      for (int32_t j = 0; j < NDF; ++j) {
        const int64_t slot = int64_t(node - 1) * NDF + j;
        const int32_t e = NODVAR[slot];
        // A dof that takes no part keeps its place in the element numbering:
        // the routine's rows and columns stay those of node k, dof j.
        if (e != 0) dofs[size_t(dofCount++)] = {int64_t(k) * NDF + j, e, U + slot};
      }
    }

    const int32_t m = nodes[nodeCount];
    // Both sides name the first value of the set that lies outside the sets
    // the group brought.
    if (m < 1) indexDiagnostic("EMATE", 1, int64_t(m - 1) * NPRM + 1, false, 1);
    if (m > NMAT) indexDiagnostic("EMATE", 1, int64_t(m - 1) * NPRM + 1, true, int64_t(NMAT) * NPRM);
    const double* set = EMATE + int64_t(m - 1) * NPRM;
    std::copy(set, set + NPRM, PRMT.begin());
    PRMT[size_t(NPRM)] = 1.0;
    PRMT[size_t(NPRM) + 1] = 1.0;
    PRMT[size_t(NPRM) + 2] = double(m);
    PRMT[size_t(NPRM) + 3] = double(IE);
    PRMT[size_t(NPRM) + 4] = double(NE);

    setStopContext(groupKeyword(ITYPE), IE);
    routine(R.data(), WORK.data(), PRMT.data(), ES, EMASS, &SPARE, EF, IE);
    checkFiniteElement(ITYPE, IE, n, ES, EF);

    for (int64_t k = 0; k < n * n; ++k) ESTIFN[k] = 0.0 + ES[k];

    int32_t ND = 0;
    int64_t p = 0;
    for (int32_t a = 0; a < dofCount; ++a) {
      const ElementDof& row = dofs[size_t(a)];
      if (row.eq > 0) {
        if (ND == kMaxFreeElementDofs) indexDiagnostic("LM", 1, ND + 1, true, kMaxFreeElementDofs);
        LM[ND++] = row.eq;
        *row.u += EF[row.index];
        if (blockAdder) continue;
        for (int32_t b = 0; b < dofCount; ++b) {
          const ElementDof& col = dofs[size_t(b)];
          if (col.eq > 0) ESTIFV[p++] = ESTIFN[row.index + col.index * n];
        }
      } else {
        // Prescribed row: its displacement times the element column moves to
        // the free dofs' right-hand side.
        const double displacement = *row.u;
        for (int32_t b = 0; b < dofCount; ++b) {
          const ElementDof& col = dofs[size_t(b)];
          if (col.eq > 0) *col.u -= displacement * ESTIFN[col.index + row.index * n];
        }
      }
    }
    if (blockAdder)
      blockAdder->add(nodes, nodeCount, ESTIFN, n);
    else
      addElementMatrix(NA, A, NUMCOL, ND, LM, ESTIFV, NNZ);
  }
  setStopContext(nullptr, 0);
}

}  // namespace

void assembleElementGroup(ModelFile* elem0, int32_t NUMNP, int32_t NDF, int32_t ITYPE, int32_t NE, int32_t NNE,
                          int32_t NDOFEL, const double* COOR, const int32_t* NODVAR, const int32_t* NODE,
                          double* EMATE, const int32_t* NUMCOL, const int32_t* NA, int64_t NNZ, double* SML,
                          double* A, double* U) {
  assembleGroup(elem0, NUMNP, NDF, ITYPE, NE, NNE, NDOFEL, COOR, NODVAR, NODE, EMATE, NUMCOL, NA, NNZ, A, nullptr,
                SML, U);
}

void assembleElementGroup(ModelFile* elem0, int32_t NUMNP, int32_t NDF, int32_t ITYPE, int32_t NE, int32_t NNE,
                          int32_t NDOFEL, const double* COOR, const int32_t* NODVAR, const int32_t* NODE,
                          double* EMATE, const UpperBlockMatrix& matrix, double* SML, double* U) {
  assembleGroup(elem0, NUMNP, NDF, ITYPE, NE, NNE, NDOFEL, COOR, NODVAR, NODE, EMATE, nullptr, nullptr, 0, nullptr,
                &matrix, SML, U);
}
