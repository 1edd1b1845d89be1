#include "analysis/assembly.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "analysis/element_table.h"
#include "analysis/group_records.h"
#include "analysis/system_checks.h"
#include "common/stop.h"
#include "common/worker_pool.h"

namespace {
// Order of the packed columns by equation number, ties kept in list order, so
// that a row is walked once from its start while every sum keeps its order.
void sortColumns(int32_t count, const int32_t* equations, int32_t* order) {
  for (int32_t k = 0; k < count; ++k) {
    const int32_t v = equations[k];
    int32_t m = k;
    while (m > 0 && equations[order[m - 1]] > v) {
      order[m] = order[m - 1];
      --m;
    }
    order[m] = k;
  }
}
}  // namespace

int32_t elementDofCount(int32_t typeCode) {
  return elementDofs((typeCode >= 1 && typeCode <= kElementTypeCount) ? typeCode : 1);
}

void addElementMatrix(const FullPatternMatrix& matrix, int32_t count, const int32_t* equations, const double* block) {
  int32_t order[kMaxFreeElementDofs];
  if (count > kMaxFreeElementDofs) indexDiagnostic("LM", 1, count, true, kMaxFreeElementDofs);
  sortColumns(count, equations, order);
  const int32_t* columns = matrix.columns;
  double* values = matrix.values;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t row = equations[i];
    const int64_t s = matrix.rowStarts[row - 1];
    const int64_t t = matrix.rowStarts[row];
    if (t > matrix.entryCount) indexDiagnostic("NA", 1, t, true, matrix.entryCount);
    const double* packedRow = block + int64_t(i) * count;
    int64_t k = s;
    for (int32_t m = 0; m < count; ++m) {
      const int32_t j = order[m];
      const int32_t column = equations[j];
      k = std::lower_bound(columns + k, columns + t, column) - columns;
      // The pattern was built from the same node lists by the same rule, so
      // every column of the element stands in its rows.
      if (k == t || columns[k] != column) indexDiagnostic("NA", 1, t + 1, true, t);
      values[k] += packedRow[j];
    }
  }
}

namespace {

// Adds an element's matrix into the upper triangle by node blocks. The terms of
// an entry come in the order of the full pattern's loop: element row by row,
// then column by column, so an equation that stands twice adds twice in turn.
class BlockAdder {
 public:
  BlockAdder(const UpperBlockMatrix& m, int32_t dofsPerNode, const int32_t* nodeDofEquations)
      : m_(m), dofsPerNode_(dofsPerNode), nodeDofEquations_(nodeDofEquations) {}

  // The element matrix is n x n, column-major, element dof k * NDF + j being
  // dof j of the element's node k.
  void add(const int32_t* nodes, int32_t nodeCount, const double* matrix, int64_t n) {
    findBlocks(nodes, nodeCount);
    const NodeEquations& eq = *m_.equations;
    for (int32_t p = 0; p < nodeCount; ++p) {
      const int32_t a = nodes[p] - 1;
      if (eq.count[size_t(a)] == 0) continue;
      const int32_t* rowEquations = nodeDofEquations_ + int64_t(a) * dofsPerNode_;
      for (int32_t dp = 0; dp < dofsPerNode_; ++dp) {
        const int32_t e = rowEquations[dp];
        if (e <= 0) continue;
        addRow(nodes, nodeCount, p, e, matrix + int64_t(p) * dofsPerNode_ + dp, n);
      }
    }
  }

 private:
  // Where each pair of the element's nodes has its block, looked up once.
  void findBlocks(const int32_t* nodes, int32_t nodeCount) {
    const NodeEquations& eq = *m_.equations;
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
          const int64_t t = m_.rowStarts[eq.first[size_t(a)]];
          indexDiagnostic("NA", 1, t + 1, true, t);
        }
        offsets_[size_t(p) * size_t(nodeCount) + size_t(q)] = m_.blocks->offset[size_t(k)];
      }
    }
  }

  // Row e (a free dof of the element's node p): its entries in the element
  // matrix's column `column` (stride n), into the blocks of the row's nodes.
  void addRow(const int32_t* nodes, int32_t nodeCount, int32_t p, int32_t e, const double* column, int64_t n) {
    const NodeEquations& eq = *m_.equations;
    const int32_t a = nodes[p] - 1;
    const int64_t base = int64_t(m_.rowStarts[e - 1]) - (e - eq.first[size_t(a)]);
    const int32_t* offset = offsets_.data() + size_t(p) * size_t(nodeCount);
    for (int32_t q = 0; q < nodeCount; ++q) {
      if (offset[q] < 0) continue;
      const int32_t b = nodes[q] - 1;
      const int32_t* columnEquations = nodeDofEquations_ + int64_t(b) * dofsPerNode_;
      double* block = m_.values + base + offset[q] - eq.first[size_t(b)];
      for (int32_t dq = 0; dq < dofsPerNode_; ++dq) {
        const int32_t f = columnEquations[dq];
        if (f <= 0 || (b == a && f < e)) continue;
        block[f] += column[(int64_t(q) * dofsPerNode_ + dq) * n];
      }
    }
  }

  const UpperBlockMatrix& m_;
  int32_t dofsPerNode_;
  const int32_t* nodeDofEquations_;
  std::vector<int32_t> offsets_;
};

// What the element loop's own arrays of a group are called when they cannot be had.
struct ElementArraysOf {
  int32_t typeCode;
  std::string operator()() const {
    return std::string("cannot reserve the element arrays of ") + groupKeyword(typeCode);
  }
};

}  // namespace

void ElementThreadAreas::reserve(int threads) {
  if (threads <= count_) return;
  namedAllocation([&] { areas_.reset(new ElementThreadArea[size_t(threads)]); },
                  [&] { return "cannot reserve the element workspaces of " + std::to_string(threads) + " threads"; });
  count_ = threads;
}

namespace {

// The group's cut of the element work area (SML), n = NDOFEL.
struct ElementArrays {
  double* stiffness;  // ES: the routine's element matrix, n x n
  double* weights;    // EMASS: n per-dof weights, never read
  double* loads;      // EF: the element load vector, n
  double* matrix;     // ESTIFN: the element matrix as assembled, n x n
  double* packed;     // ESTIFV: the free-free block, packed row by row
  ElementArrays(double* area, int64_t n)
      : stiffness(area),
        weights(area + n * n),
        loads(area + n * n + n),
        matrix(area + n * n + 2 * n),
        packed(area + 2 * n * n + 2 * n) {}
};

// An element dof that takes part: its index in the element matrix, its
// equation (negative: prescribed) and its nodal entry of the loads.
struct ElementDof {
  int64_t index;
  int32_t equation;
  double* load;
};

// The group's sizes against the loop's tables: every element carries at least
// its material number, and its nodes, matrix and parameters fit.
void checkGroupRoom(const ElementGroup& group, int32_t dofsPerNode, const GroupRecordCounts& materials) {
  if (group.valuesPerElement < 1)
    indexDiagnostic("NODE", 1, int64_t(group.elementCount) * group.valuesPerElement, false, 1);
  const int64_t nodeCount = group.valuesPerElement - 1;
  const int64_t n = group.elementDofs;
  if (nodeCount * 3 > kCoordinateRoom) indexDiagnostic("R", 1, nodeCount * 3, true, kCoordinateRoom);
  if (nodeCount * dofsPerNode > n) indexDiagnostic("ESTIFN", 1, nodeCount * dofsPerNode, true, n);
  if (int64_t(materials.perItem) + 5 > kMaxMaterialValues)
    indexDiagnostic("PRMT", 1, int64_t(kMaxMaterialValues) + 1, true, kMaxMaterialValues);
  if (3 * n * n + 2 * n > kElementWorkSize) indexDiagnostic("SML", 1, 3 * n * n + 2 * n, true, kElementWorkSize);
}

// The element loop of one group; the global matrix is the full pattern or,
// with blocks, its upper triangle by node blocks.
class GroupAssembler {
 public:
  GroupAssembler(const ElementGroup& group, const NodalTables& nodal, const ElementWorkTables& work,
                 const GroupRecordCounts& materials, const UpperBlockMatrix* blocks)
      : group_(group),
        nodal_(nodal),
        materials_(work.materials),
        threadAreas_(work.threads),
        materialCounts_(materials),
        nodeCount_(group.valuesPerElement - 1),
        n_(group.elementDofs),
        arrays_(work.workArea, n_),
        routine_(stiffnessRoutine(group.typeCode)),
        coordinates_(kCoordinateRoom),
        workSlot_(kCoordinateRoom),
        parameters_(kMaxMaterialValues),
        dofs_(size_t(std::max<int64_t>(n_, 1))) {
    if (blocks) blockAdder_.emplace(*blocks, nodal.dofsPerNode, nodal.nodeDofEquations);
  }

  void run(const FullPatternMatrix* full) {
    if (group_.typeCode <= kSolidTypeCount) {
      startWorkers();
      threadAreas_.reserve(WorkerPool::instance().threads());
      runInBatches(full);
    } else {
      threadAreas_.reserve(1);
      for (int32_t element = 1; element <= group_.elementCount; ++element) runOne(element, full);
    }
    setStopContext(nullptr, 0);
  }

 private:
  const int32_t* nodesOf(int32_t element) const {
    return group_.connectivity + int64_t(element - 1) * group_.valuesPerElement;
  }

  void runOne(int32_t element, const FullPatternMatrix* full) {
    const int32_t* nodes = nodesOf(element);
    gatherCoordinates(nodes, coordinates_.data());
    clearWorkArea(workSlot_.data());
    const int32_t dofCount = gatherDofs(nodes);
    setParameters(element, nodes[nodeCount_]);
    computeElement(element);
    add(nodes, distribute(dofCount), full);
  }

  void add(const int32_t* nodes, int32_t freeCount, const FullPatternMatrix* full) {
    if (blockAdder_)
      blockAdder_->add(nodes, nodeCount_, arrays_.matrix, n_);
    else
      addElementMatrix(*full, freeCount, equations_, arrays_.packed);
  }

  // The solids' routines depend on nothing but their arguments, so their
  // matrices are computed ahead, a batch at a time on the worker threads, as
  // trials. The batch is then assembled in element order, as one element at a
  // time would be. An element whose trial spoke or stopped is run again in its
  // place, where its console lines and its stop come out as they always do.
  static constexpr int32_t kBatch = 256;

  void runInBatches(const FullPatternMatrix* full) {
    const int64_t nn = n_ * n_;
    namedAllocation(
        [&] {
          trialStiffness_.resize(size_t(kBatch * nn));
          trialWeights_.resize(size_t(kBatch * n_));
          trialLoads_.resize(size_t(kBatch * n_));
          trialPassed_.resize(size_t(kBatch));
          trialParameters_.resize(size_t(kBatch * parameterCount()));
        },
        ElementArraysOf{group_.typeCode});
    for (int32_t first = 1; first <= group_.elementCount; first += kBatch) {
      const int32_t count = std::min(kBatch, group_.elementCount - first + 1);
      auto trial = [&](int i, int thread) {
        trialPassed_[size_t(i)] = tryElement(first + i, i, threadAreas_[thread]);
      };
      WorkerPool::instance().forEachWithThread(count, trial);
      for (int32_t i = 0; i < count; ++i) {
        const int32_t element = first + i;
        if (!trialPassed_[size_t(i)]) {
          runOne(element, full);
          continue;
        }
        const int32_t* nodes = nodesOf(element);
        const int32_t dofCount = gatherDofs(nodes);
        std::copy_n(trialLoads_.data() + i * n_, n_, arrays_.loads);
        setStopContext(groupKeyword(group_.typeCode), element);
        takeElementResults(element, trialStiffness_.data() + i * nn);
        add(nodes, distribute(dofCount), full);
      }
    }
  }

  // The routine on one element of the batch (slot i), quietly, in the area of
  // the thread that runs it: true when it ran to its end without a word.
  bool tryElement(int32_t element, int i, ElementThreadArea& area) {
    TrialScope trial;
    try {
      double* parameters = trialParameters_.data() + i * parameterCount();
      const int32_t* nodes = nodesOf(element);
      gatherCoordinates(nodes, area.coordinates);
      clearWorkArea(area.work);
      fillParameters(element, nodes[nodeCount_], parameters);
      double spare = 0.0;
      routine_(area.coordinates, area.work, parameters, trialStiffness_.data() + i * n_ * n_,
               trialWeights_.data() + i * n_, &spare, trialLoads_.data() + i * n_, element, area.workspace);
    } catch (const TrialStop&) {
      return false;
    } catch (const std::bad_alloc&) {
      // A stop whose words found no memory: the element runs again in its
      // place, where the run ends as it must.
      return false;
    }
    return !trial.spoke();
  }

  // The routine's parameters: the material set and five bookkeeping values.
  int64_t parameterCount() const { return int64_t(materialCounts_.perItem) + 5; }

  static void startWorkers() {
    static std::once_flag once;
    std::call_once(once, [] { WorkerPool::instance().start(usableCores()); });
  }

  // The routine gets the same areas on either path (one at a time, or ahead on
  // a worker thread): nothing in them depends on the element before or on what
  // a stack held.

  // The element's node coordinates (x, y, z node after node), zeros after them
  // to the end of the area (kCoordinateRoom values).
  void gatherCoordinates(const int32_t* nodes, double* coordinates) const {
    const int32_t nodeCount = nodal_.nodeCount;
    for (int32_t k = 0; k < nodeCount_; ++k) {
      const int32_t node = nodes[k];
      if (node < 1) indexDiagnostic("COOR", 2, node, false, 1);
      if (node > nodeCount) indexDiagnostic("COOR", 2, node, true, nodeCount);
      const double* xyz = nodal_.coordinates + int64_t(node - 1) * 3;
      coordinates[3 * k] = xyz[0];
      coordinates[3 * k + 1] = xyz[1];
      coordinates[3 * k + 2] = xyz[2];
    }
    std::fill(coordinates + 3 * nodeCount_, coordinates + kCoordinateRoom, 0.0);
  }

  // The routine's work area (kCoordinateRoom values), all zeros.
  static void clearWorkArea(double* work) { std::fill(work, work + kCoordinateRoom, 0.0); }

  // The dofs of the element's nodes that take part; returns their count. The
  // nodes have passed gatherCoordinates' checks.
  int32_t gatherDofs(const int32_t* nodes) {
    const int32_t dofsPerNode = nodal_.dofsPerNode;
    int32_t dofCount = 0;
    for (int32_t k = 0; k < nodeCount_; ++k) {
      const int64_t first = int64_t(nodes[k] - 1) * dofsPerNode;
      for (int32_t j = 0; j < dofsPerNode; ++j) {
        const int32_t e = nodal_.nodeDofEquations[first + j];
        // A dof that takes no part keeps its place in the element numbering:
        // the routine's rows and columns stay those of node k, dof j.
        if (e != 0) dofs_[size_t(dofCount++)] = {int64_t(k) * dofsPerNode + j, e, nodal_.loads + first + j};
      }
    }
    return dofCount;
  }

  // The element's material set, then 1.0, 1.0, the material number, the
  // element number and the group's element count.
  void fillParameters(int32_t element, int32_t material, double* parameters) const {
    const int32_t perSet = materialCounts_.perItem;
    // Both sides name the first value of the set that lies outside the sets
    // the group brought.
    const int64_t firstValue = (int64_t(material) - 1) * perSet + 1;
    if (material < 1) indexDiagnostic("EMATE", 1, firstValue, false, 1);
    if (material > materialCounts_.items)
      indexDiagnostic("EMATE", 1, firstValue, true, int64_t(materialCounts_.items) * perSet);
    const double* set = materials_ + int64_t(material - 1) * perSet;
    std::copy(set, set + perSet, parameters);
    parameters[perSet] = 1.0;
    parameters[perSet + 1] = 1.0;
    parameters[perSet + 2] = double(material);
    parameters[perSet + 3] = double(element);
    parameters[perSet + 4] = double(group_.elementCount);
  }

  void setParameters(int32_t element, int32_t material) { fillParameters(element, material, parameters_.data()); }

  // The type's routine on the element, on the calling thread.
  void computeElement(int32_t element) {
    setStopContext(groupKeyword(group_.typeCode), element);
    routine_(coordinates_.data(), workSlot_.data(), parameters_.data(), arrays_.stiffness, arrays_.weights, &spare_,
             arrays_.loads, element, threadAreas_[0].workspace);
    takeElementResults(element, arrays_.stiffness);
  }

  // The routine's matrix (and the loads in arrays_.loads) checked, and the
  // matrix as assembled (-0.0 as 0.0).
  void takeElementResults(int32_t element, const double* stiffness) {
    checkFiniteElement(ElementResults{.typeCode = group_.typeCode,
                                      .element = element,
                                      .dofCount = n_,
                                      .stiffness = stiffness,
                                      .loads = arrays_.loads});
    for (int64_t k = 0; k < n_ * n_; ++k) arrays_.matrix[k] = 0.0 + stiffness[k];
  }

  // Element loads of free dofs into the nodal loads, prescribed displacements
  // lifted onto the free dofs, and (full pattern) the free-free block packed;
  // returns the count of free dofs, whose equations go to equations_.
  int32_t distribute(int32_t dofCount) {
    const double* matrix = arrays_.matrix;
    int32_t freeCount = 0;
    int64_t p = 0;
    for (int32_t a = 0; a < dofCount; ++a) {
      const ElementDof& row = dofs_[size_t(a)];
      if (row.equation > 0) {
        if (freeCount == kMaxFreeElementDofs) indexDiagnostic("LM", 1, freeCount + 1, true, kMaxFreeElementDofs);
        equations_[freeCount++] = row.equation;
        *row.load += arrays_.loads[row.index];
        if (blockAdder_) continue;
        for (int32_t b = 0; b < dofCount; ++b) {
          const ElementDof& col = dofs_[size_t(b)];
          if (col.equation > 0) arrays_.packed[p++] = matrix[row.index + col.index * n_];
        }
      } else {
        // Prescribed row: its displacement times the element column moves to
        // the free dofs' right-hand side.
        const double displacement = *row.load;
        for (int32_t b = 0; b < dofCount; ++b) {
          const ElementDof& col = dofs_[size_t(b)];
          if (col.equation > 0) *col.load -= displacement * matrix[col.index + row.index * n_];
        }
      }
    }
    return freeCount;
  }

  const ElementGroup& group_;
  const NodalTables& nodal_;
  const double* materials_;           // EMATE: the group's sets
  ElementThreadAreas& threadAreas_;
  GroupRecordCounts materialCounts_;  // NMAT sets of NPRM values
  int32_t nodeCount_;                 // nodes per element
  int64_t n_;                         // NDOFEL
  ElementArrays arrays_;
  ElementSlotRoutine routine_;
  std::vector<double> coordinates_;   // R
  std::vector<double> workSlot_;      // the routine's work area, read by no element
  std::vector<double> parameters_;    // PRMT
  std::vector<ElementDof> dofs_;
  int32_t equations_[kMaxFreeElementDofs];  // LM: the element's free dofs' equations
  double spare_ = 0.0;
  std::optional<BlockAdder> blockAdder_;
  // The batch of trials: matrices, weights, loads and whether each passed.
  std::vector<double> trialStiffness_, trialWeights_, trialLoads_, trialParameters_;
  std::vector<char> trialPassed_;
};

void assembleGroup(ModelFile* elem0, const ElementGroup& group, const NodalTables& nodal,
                   const ElementWorkTables& work, const FullPatternMatrix* full, const UpperBlockMatrix* blocks) {
  const GroupRecordCounts materials =
      readGroupMaterials(elem0, RecordRoom<double>{work.materials, kMaxMaterialValues, "EMATE"}, NegativeCount::stop);
  if (group.elementCount <= 0) return;
  checkGroupRoom(group, nodal.dofsPerNode, materials);
  std::optional<GroupAssembler> assembler;
  namedAllocation([&] { assembler.emplace(group, nodal, work, materials, blocks); }, ElementArraysOf{group.typeCode});
  assembler->run(full);
}

}  // namespace

void assembleElementGroup(ModelFile* elem0, const ElementGroup& group, const NodalTables& nodal,
                          const ElementWorkTables& work, const FullPatternMatrix& matrix) {
  assembleGroup(elem0, group, nodal, work, &matrix, nullptr);
}

void assembleElementGroup(ModelFile* elem0, const ElementGroup& group, const NodalTables& nodal,
                          const ElementWorkTables& work, const UpperBlockMatrix& matrix) {
  assembleGroup(elem0, group, nodal, work, nullptr, &matrix);
}
