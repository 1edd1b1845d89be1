#include "analysis/recovery.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "analysis/element_table.h"
#include "analysis/group_records.h"
#include "analysis/principal.h"
#include "analysis/system_checks.h"
#include "common/console.h"
#include "common/files.h"
#include "common/stop.h"

namespace {
// Positions in the pass's table of file names.
enum RecoveryFile {
  kDisplacementFile = 0,  // "disp0": the node count
  kCoordinateFile = 1,    // "coor0"
  kEinformFile = 2,       // kept empty
  kEstiffFile = 3,        // kept empty
  kElementFile = 4,       // "elem0"
  kAverageFile = 5,       // "unodb"
  kWeightFile = 6,        // "mass"
  kRecoveryFileCount = 7
};

int64_t evenWords(int64_t x) { return x + (x & 1); }

// Writes rows `firstRow`..`firstRow+rows-1` of a (ld, n) column-major table as
// one record, row after row: the component-major layout of the nodal result
// files. The values pass through the bounded buffer `chunk`
// (kRecoveryRecordChunk values), so no second copy of the table is needed.
void writeRowsAsRecord(ModelFile* file, const double* table, int64_t ld, int64_t n, int64_t firstRow, int64_t rows,
                       double* chunk) {
  RecordWriter w = beginRecord(file, rows * n * int64_t(sizeof(double)));
  for (int64_t row = firstRow; row < firstRow + rows; ++row) {
    const double* p = table + (row - 1);
    for (int64_t i = 0; i < n; i += kRecoveryRecordChunk) {
      const int64_t count = std::min(kRecoveryRecordChunk, n - i);
      for (int64_t k = 0; k < count; ++k) chunk[k] = p[(i + k) * ld];
      recordPut(w, chunk, size_t(count) * sizeof(double));
    }
  }
  endRecord(w);
}

// The console lines of a work block beyond its limit, then the stop.
[[noreturn]] void stopForBlock(const char* exceeded, const char* capacity, int64_t words) {
  printLine(exceeded);
  printLine(capacity);
  printLine("memory needed = ", static_cast<long long>(words), " in prgram elesb");
  stopRun(55555);
}

// The node count of "disp0"; a negative count stands for an empty model.
int64_t readNodeCount(std::span<const FileName> names) {
  int32_t count = 0;
  {
    const OwnedFile disp(openExisting(nameAt(names, kDisplacementFile)));
    readRecord(disp.get(), count);
  }
  return std::max<int32_t>(count, 0);
}

// Cuts the blocks into the pass's tables, reals taking two words each. Every
// piece has an even word count, so every real lies on an 8-byte boundary.
RecoveryTables cutRecoveryTables(int32_t* blockA, int32_t* blockB, int64_t nodes, int64_t maxElemData) {
  int64_t at = 0;
  auto reals = [&](int64_t count) {
    double* p = reinterpret_cast<double*>(blockA + at);
    at += 2 * count;
    return p;
  };
  RecoveryTables t;
  t.nodeCount = int32_t(nodes);
  t.stressSums = {reals(6 * nodes), 6, nodes, "U"};
  t.averages = {reals(6 * nodes), 6 * nodes, "F"};
  t.coordinates = {reals(3 * nodes), 3, nodes, "COOR"};
  t.materials = {reals(kRecoveryMaterialReals), kRecoveryMaterialReals, "EMATE"};
  t.averagedStresses = {reals(6 * nodes), 6, nodes, "EW"};
  t.principalStresses = {reals(6 * nodes), 6, nodes, "EMAIN"};
  t.displacementX = {reals(nodes), nodes, "E1A"};
  t.displacementY = {reals(nodes), nodes, "E2A"};
  t.displacementZ = {reals(nodes), nodes, "E3A"};
  t.weights = {reals(6 * nodes), 6 * nodes, "EMASS"};
  t.elementWork = {reals(kRecoveryWorkReals), kRecoveryWorkReals, "SML"};
  t.componentNumbers = {blockB, 6, nodes, "NODVAR"};
  t.groupElements = {blockB + 6 * nodes, maxElemData, "NODE"};
  return t;
}

// Reads "coor0" into table(1..count, 1..nodes); returns the count per node.
int32_t readCoordinates(const std::string& name, Table2<double> table) {
  const OwnedFile file(openExisting(name));
  RecordReader r = beginRead(file.get());
  int32_t nodes = 0, coords = 0;
  recordGet(r, &nodes, sizeof nodes);
  recordGet(r, &coords, sizeof coords);
  if (nodes >= 1 && coords > table.n1) indexDiagnostic(table.name, 1, table.n1 + 1, true, table.n1);
  if (coords >= 1 && nodes > table.n2) indexDiagnostic(table.name, 2, table.n2 + 1, true, table.n2);
  if (nodes > 0 && coords > 0) {
    if (coords == table.n1) {
      recordGet(r, table.base, size_t(nodes) * size_t(coords) * sizeof(double));
    } else {
      for (int32_t i = 1; i <= nodes; ++i) recordGet(r, table.column(i), size_t(coords) * sizeof(double));
    }
  }
  endRead(r);
  return coords;
}

// The material sets of a group, as its material record brought them.
struct GroupMaterials {
  Table1<double> sets;       // only the values the record brought
  int32_t valuesPerSet = 0;  // as recorded, even when not positive
};

// Reads a group's material record (set count, values per set, then the values
// set after set) into `materials`. An element can reach only the sets its group
// brought: a material number beyond them stops at the table's name instead of
// taking values of no set.
GroupMaterials readMaterialSets(ModelFile* elementFile, Table1<double> materials) {
  const GroupRecordCounts counts = readGroupMaterials(
      elementFile, RecordRoom<double>{materials.base, kRecoveryMaterialValues, materials.name}, NegativeCount::empty);
  return {Table1<double>{materials.base, counts.values(), materials.name}, counts.perItem};
}

// The per-element buffers the recovery routine receives in its slots, as
// tables over the pass's room.
struct ElementBuffers {
  Table1<double> coordinates;    // "R"
  Table1<double> displacements;  // "COEF"
  Table1<double> parameters;     // "PRMT"
  Table1<int32_t> components;    // "LM"
};

// What every step of one group's element loop reads.
struct GroupLoop {
  const RecoveryGroup& group;
  const ElementWorkArea& work;
  const RecoveryTables& tables;
  const GroupMaterials& materials;
  const ElementBuffers& buffers;
};

// Coordinates and displacements of the element's nodes, and the node numbers
// behind the bookkeeping values. `first`: the element's offset in the record.
void gatherElementNodes(const GroupLoop& loop, int64_t first) {
  const RecoveryTables& tables = loop.tables;
  const ElementBuffers& to = loop.buffers;
  const int32_t nodes = loop.group.nodesPerElement();
  const int32_t coords = loop.group.coordinatesPerNode;
  const int32_t p = loop.materials.valuesPerSet;
  for (int32_t i = 1; i <= nodes; ++i) {
    const int64_t node = std::abs(int64_t(tables.groupElements(first + i)));
    to.parameters(int64_t(p) + 7 + i) = double(node);
    to.displacements(i) = tables.displacementX(node);
    to.displacements(int64_t(nodes) + i) = tables.displacementY(node);
    to.displacements(2 * int64_t(nodes) + i) = tables.displacementZ(node);
    for (int32_t k = 1; k <= coords; ++k)
      to.coordinates(int64_t(coords) * (i - 1) + k) = tables.coordinates(k, node);
  }
}

// Parameters: the element's material set, then the bookkeeping values.
void setElementParameters(const GroupLoop& loop, int32_t element) {
  const Table1<double>& parameters = loop.buffers.parameters;
  const int32_t p = loop.materials.valuesPerSet;
  const int32_t set = loop.tables.groupElements(int64_t(element) * loop.group.valuesPerElement);
  for (int32_t j = 1; j <= p; ++j) parameters(j) = loop.materials.sets((int64_t(set) - 1) * p + j);
  parameters(int64_t(p) + 1) = 1.0;
  parameters(int64_t(p) + 2) = 1.0;
  parameters(int64_t(p) + 3) = double(set);
  parameters(int64_t(p) + 4) = double(element);
  parameters(int64_t(p) + 5) = double(loop.group.elementCount);
  parameters(int64_t(p) + 6) = 0.0;
  parameters(int64_t(p) + 7) = double(p);
}

// Scatter: element value t = 6(a-1)+c goes to component c of the element's
// a-th node, and that component's weight grows by the element's weight.
void scatterElementStresses(const GroupLoop& loop, int64_t first) {
  const RecoveryTables& tables = loop.tables;
  const ElementWorkArea& work = loop.work;
  const Table1<int32_t>& components = loop.buffers.components;
  const int32_t values = loop.group.stressValues();
  const int32_t nodes = loop.group.nodesPerElement();
  for (int32_t t = 1; t <= values; ++t) work.valueWeights(t) = work.weights(t);
  int32_t t = 0;
  for (int32_t a = 1; a <= nodes; ++a) {
    const int32_t node = tables.groupElements(first + a);
    for (int32_t c = 1; c <= kStressComponents; ++c) {
      ++t;
      components(t) = tables.componentNumbers(c, node);
      tables.stressSums(c, node) = tables.stressSums(c, node) + work.stresses(t);
      work.scatteredWeights(t) = work.valueWeights(t);
    }
  }
  // Only the components that received a value receive a weight (the two
  // counts agree whenever the element line has its type's node count).
  for (int32_t s = 1; s <= t; ++s)
    tables.weights(components(s)) = tables.weights(components(s)) + work.scatteredWeights(s);
}

// Every stress component of every node has a number; the six of a node are
// consecutive and none is left out. The sums start from zero.
void numberComponents(const RecoveryTables& t) {
  int32_t n = 0;
  for (int32_t i = 1; i <= t.nodeCount; ++i)
    for (int32_t c = 1; c <= kStressComponents; ++c) {
      t.componentNumbers(c, i) = ++n;
      t.stressSums(c, i) = 0.0;
    }
}

// The pieces of the element work area for elements of `values` stress values.
ElementWorkArea cutElementWork(const Table1<double>& area, int32_t values) {
  const int64_t k = values;
  const int64_t kk = k * k;
  return {Table1<double>{area.base, kk, "ES"}, Table1<double>{area.base + kk, k, "EM"},
          Table1<double>{area.base + kk + k, k, "EF"}, Table1<double>{area.base + kk + 2 * k, k, "EMASSN"},
          Table1<double>{area.base + kk + 3 * k, k, "EMASSV"}};
}

// Runs the four solid groups of the element file, in type order.
void recoverSolidGroups(const RecoveryTables& t, RecoveryRoom& room, int32_t coordinatesPerNode,
                        ModelFile* elementFile) {
  for (int32_t type = 1; type <= kSolidTypeCount; ++type) {
    const GroupRecordCounts record = readGroupConnectivity(
        elementFile, RecordRoom<int32_t>{t.groupElements.base, t.groupElements.n, t.groupElements.name},
        NegativeCount::empty);
    const RecoveryGroup group{type, record.items, record.perItem, coordinatesPerNode};
    recoverElementGroup(group, cutElementWork(t.elementWork, group.stressValues()), t, room, elementFile);
  }
}

// Floor of the weights: a node that no solid element contains gets a tiny
// weight rather than none. The averages start from zero.
void floorWeights(const RecoveryTables& t) {
  const int32_t count = t.componentCount();
  double largest = 0.0;
  for (int32_t q = 1; q <= count; ++q) largest = std::max(largest, t.weights(q));
  const double floor = largest * 1.0e-8;
  for (int32_t q = 1; q <= count; ++q) {
    if (t.weights(q) < floor) t.weights(q) = floor;
    t.averages(q) = 0.0;
  }
}

// Average. In a model without any solid element every weight is 0 and so is
// every sum: the average is then 0 rather than 0/0.
void averageAtNodes(const RecoveryTables& t) {
  for (int32_t i = 1; i <= t.nodeCount; ++i)
    for (int32_t c = 1; c <= kStressComponents; ++c) {
      const int32_t q = t.componentNumbers(c, i);
      if (t.weights(q) != 0.0) t.averages(q) = t.averages(q) + t.stressSums(c, i) / t.weights(q);
    }
  for (int32_t i = 1; i <= t.nodeCount; ++i)
    for (int32_t c = 1; c <= kStressComponents; ++c) {
      const int32_t q = t.componentNumbers(c, i);
      t.stressSums(c, i) = t.averages(q);
      t.averagedStresses(c, i) = t.averages(q);
    }
}

// "unodb": the averaged stresses; "mass": the weights.
void writeAverages(const RecoveryTables& t, RecoveryRoom& room, std::span<const FileName> fileNames) {
  {
    OwnedFile unodb(openOrCreate(nameAt(fileNames, kAverageFile)));
    writeRowsAsRecord(unodb.get(), t.stressSums.base, 6, t.nodeCount, 1, 6, room.records);
  }
  OwnedFile mass(openOrCreate(nameAt(fileNames, kWeightFile)));
  writeRecord(mass.get(), std::span<const double>(t.weights.base, size_t(std::max(t.componentCount(), 0))));
}

// SP3, the largest minus the smallest principal stress, and SP4, the von
// Mises stress, replace rows 1 and 2 of each node's principal-stress column,
// and "unods" takes those two rows.
void writeEquivalentStresses(const RecoveryTables& t, RecoveryRoom& room) {
  for (int32_t i = 1; i <= t.nodeCount; ++i) {
    double* em = t.principalStresses.column(i);
    principalStresses3D(6, t.averagedStresses.column(i), em);
    const double s1 = em[3], s2 = em[4], s3 = em[5];
    em[0] = s1 - s3;
    em[1] = vonMisesStress(s1, s2, s3);
  }

  OwnedFile unods(openOrCreate("unods"));
  writeRowsAsRecord(unods.get(), t.principalStresses.base, 6, t.nodeCount, 1, 2, room.records);
}
}  // namespace

int32_t RecoveryGroup::stressValues() const { return elementStressValues(typeCode); }

// The reals of the node tables (36 per node: U, F, COOR, EW, EMAIN, E1A-E3A,
// EMASS), the element work area and the material table, two words each.
int64_t recoveryBlockAWords(int64_t nodeCount) {
  return 72 * nodeCount + 2 * kRecoveryWorkReals + 2 * kRecoveryMaterialReals + 1;
}

// The component numbers (six per node) and one group's element record.
int64_t recoveryBlockBWords(int64_t nodeCount, int64_t maxElemData) {
  return 6 * nodeCount + evenWords(maxElemData) + 1;
}

void checkRecoveryRoom(int64_t nodeCount, int64_t maxElemData) {
  const int64_t nodes = std::max<int64_t>(nodeCount, 0), maxData = std::max<int64_t>(maxElemData, 0);
  const int64_t wordsA = recoveryBlockAWords(nodes);
  if (wordsA > kRecoveryBlockALimit) stopForBlock("exceed memory of array ia", "memory of ia = 200000000", wordsA);
  const int64_t wordsB = recoveryBlockBWords(nodes, maxData);
  if (wordsB > kRecoveryBlockBLimit) stopForBlock("exceed memory of array ib", "memory of ib = 100000000", wordsB);
}

void elesb(std::span<const FileName> names, int32_t maxElemData) {
  if (names.size() < size_t(kRecoveryFileCount))
    indexDiagnostic("fileNames", 1, kRecoveryFileCount, true, int64_t(names.size()));

  const int64_t nodes = readNodeCount(names);
  const int64_t maxData = std::max<int32_t>(maxElemData, 0);

  checkRecoveryRoom(nodes, maxData);
  const OwnedTable<int32_t> blockA(recoveryBlockAWords(nodes), "IA");
  const OwnedTable<int32_t> blockB(recoveryBlockBWords(nodes, maxData), "IB");
  const std::unique_ptr<RecoveryRoom> room =
      namedAllocation([] { return std::unique_ptr<RecoveryRoom>(new RecoveryRoom); },
                      "cannot reserve the element workspace of the stress recovery");

  recoverStresses(cutRecoveryTables(blockA.get(), blockB.get(), nodes, maxData), *room, names);
}

void recoverStresses(const RecoveryTables& tables, RecoveryRoom& room, std::span<const FileName> fileNames) {
  numberComponents(tables);
  const int32_t coordinatesPerNode = readCoordinates(nameAt(fileNames, kCoordinateFile), tables.coordinates);

  OwnedFile unod(openExisting("unod"));
  readRecord(unod.get(), tables.displacementX.span(), tables.displacementY.span(), tables.displacementZ.span());

  // Kept as empty files: nothing is ever written to them.
  OwnedFile einform(openOrCreate(nameAt(fileNames, kEinformFile)));
  OwnedFile estiff(openOrCreate(nameAt(fileNames, kEstiffFile)));
  for (int32_t q = 1; q <= tables.componentCount(); ++q) tables.weights(q) = 0.0;
  OwnedFile elementFile(openExisting(nameAt(fileNames, kElementFile)));

  recoverSolidGroups(tables, room, coordinatesPerNode, elementFile.get());

  // Done with the files of the element loop before the averages are written.
  einform.close();
  estiff.close();
  elementFile.close();
  unod.close();

  floorWeights(tables);
  averageAtNodes(tables);
  writeAverages(tables, room, fileNames);
  writeEquivalentStresses(tables, room);
}

void recoverElementGroup(const RecoveryGroup& group, const ElementWorkArea& work, const RecoveryTables& tables,
                         RecoveryRoom& room, ModelFile* elementFile) {
  // Material record: every group brings one, with or without elements.
  const GroupMaterials materials = readMaterialSets(elementFile, tables.materials);
  if (group.elementCount <= 0) return;

  // Cleared once per group: nothing is allocated per element.
  std::fill_n(room.coordinates, kRecoveryElementBuffer, 0.0);
  std::fill_n(room.displacements, kRecoveryElementBuffer, 0.0);
  std::fill_n(room.parameters, kRecoveryElementBuffer, 0.0);
  std::fill_n(room.components, kRecoveryElementBuffer, 0);
  const ElementBuffers buffers{{room.coordinates, kRecoveryElementBuffer, "R"},
                               {room.displacements, kRecoveryElementBuffer, "COEF"},
                               {room.parameters, kRecoveryElementBuffer, "PRMT"},
                               {room.components, kRecoveryElementBuffer, "LM"}};
  const GroupLoop loop{group, work, tables, materials, buffers};
  const ElementSlotRoutine routine = recoveryRoutine(group.typeCode);
  double spare = 0.0;

  for (int32_t e = 1; e <= group.elementCount; ++e) {
    const int64_t first = int64_t(e - 1) * group.valuesPerElement;
    gatherElementNodes(loop, first);
    setElementParameters(loop, e);
    setStopContext(groupKeyword(group.typeCode), e);
    routine(room.coordinates, room.displacements, room.parameters, work.stiffness.base, work.weights.base, &spare,
            work.stresses.base, e, room.workspace);
    scatterElementStresses(loop, first);
  }
  setStopContext(nullptr, 0);
}
