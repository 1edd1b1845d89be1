#include "analysis/numbering.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/dof_equations.h"
#include "analysis/group_records.h"
#include "analysis/node_blocks.h"
#include "common/console.h"
#include "common/files.h"
#include "common/stop.h"
#include "common/table.h"
#include "elements/element_types.h"

namespace {

// A model whose every dof is prescribed (or that has no node) has no equation:
// the diagonal table is empty.
[[noreturn]] void noFreeDof() {
  indexDiagnostic("JDIAG", 1, 0, false, 1,
                  "the model has no free degree of freedom: every displacement is prescribed (or the model has no "
                  "node), so there is no equation to solve");
}

// Positions in the numbering pass's table of file names.
enum NumberingFile {
  kDispCounts = 0,
  kIdFile = 1,
  kNvFile = 2,
  kDispFile = 3,
  kBfdFile = 4,
  kCoorFile = 5,
  kUnodFile = 6,
  kElemFile = 7,
  kSysFile = 8,
  kDiagFile = 9,
};

// The two counts that open a node table's record.
struct NodeTableCounts {
  int32_t nodes = 0;
  int32_t perNode = 0;
};

// Where a node table goes: a table of `nodes` columns of `perNode` values,
// named `name` in the diagnostics.
template <class T>
struct NodeTableRoom {
  T* values;
  int32_t nodes;
  int32_t perNode;
  const char* name;
};

// Reads the node table of the file `name` and checks its two counts against
// the room.
template <class T>
NodeTableCounts readNodeTable(const std::string& name, NodeTableRoom<T> room) {
  const OwnedFile file(openExisting(name));
  NodeTableCounts read;
  RecordReader r = beginRead(file.get());
  recordGet(r, &read.nodes, 4);
  recordGet(r, &read.perNode, 4);
  // The values run node by node: the first one beyond the table is that of the
  // first node's extra component, or else that of the first extra node.
  if (read.nodes >= 1 && read.perNode > room.perNode)
    indexDiagnostic(room.name, 1, int64_t(room.perNode) + 1, true, room.perNode);
  if (read.perNode >= 1 && read.nodes > room.nodes)
    indexDiagnostic(room.name, 2, int64_t(room.nodes) + 1, true, room.nodes);
  if (read.nodes < 0) indexDiagnostic(room.name, 2, read.nodes, false, 0);
  if (read.perNode < 0) indexDiagnostic(room.name, 1, read.perNode, false, 0);
  // Values go to (j, i) of a table with room.perNode rows.
  if (read.perNode == room.perNode) {
    recordGet(r, room.values, size_t(read.nodes) * size_t(read.perNode) * sizeof(T));
  } else if (read.perNode > 0) {
    for (int64_t i = 0; i < read.nodes; ++i)
      recordGet(r, room.values + i * room.perNode, size_t(read.perNode) * sizeof(T));
  }
  endRead(r);
  return read;
}

// Writes the first `read.perNode` values of the first `read.nodes` columns of a
// table of `shape` as one record, `zeroBytes` zero bytes behind them.
template <class T>
void writeNodeColumns(ModelFile* file, const T* table, NodeTableCounts read, DofShape shape, int64_t zeroBytes) {
  const int64_t count = int64_t(read.nodes) * read.perNode;
  RecordWriter w = beginRecord(file, count * int64_t(sizeof(T)) + zeroBytes);
  if (read.perNode == shape.dofsPerNode) {
    recordPut(w, table, size_t(count) * sizeof(T));
  } else {
    for (int64_t i = 0; i < read.nodes; ++i)
      recordPut(w, table + i * shape.dofsPerNode, size_t(read.perNode) * sizeof(T));
  }
  static const char zeros[4096] = {};
  for (int64_t left = zeroBytes; left > 0;) {
    const size_t take = size_t(std::min<int64_t>(left, sizeof zeros));
    recordPut(w, zeros, take);
    left -= int64_t(take);
  }
  endRecord(w);
}

// Numbered flags: free dofs get 1..NEQ node by node, then ties copy their
// master's value in one sweep in the same order. Returns NEQ.
int32_t numberEquations(NodeTableCounts flags, DofShape shape, int32_t* nodeDofEquations) {
  int32_t equationCount = 0;
  for (int64_t i = 0; i < flags.nodes; ++i)
    for (int64_t j = 0; j < flags.perNode; ++j) {
      int32_t& v = nodeDofEquations[i * shape.dofsPerNode + j];
      if (v > 0) v = ++equationCount;
    }
  for (int64_t i = 0; i < flags.nodes; ++i)
    for (int64_t j = 0; j < flags.perNode; ++j) {
      int32_t& v = nodeDofEquations[i * shape.dofsPerNode + j];
      if (v < -1) {
        const int64_t master = -int64_t(v) - 1;
        if (master > shape.nodes) indexDiagnostic("NODVAR", 2, master, true, shape.nodes);
        v = nodeDofEquations[(master - 1) * shape.dofsPerNode + j];
      }
    }
  return equationCount;
}

// The preliminary "unod": U0, two blocks of zeros, U0 again, each dof-major.
void writePreliminaryUnod(ModelFile* unod, const double* boundaryValues, NodeTableCounts read, DofShape shape) {
  // The counts come from two files ("coor0" and "disp0"): a file read with no
  // values may announce more than the table holds. Dof by dof, node by node.
  if (read.perNode >= 1 && read.nodes > shape.nodes)
    indexDiagnostic("U0", 2, int64_t(shape.nodes) + 1, true, shape.nodes);
  if (read.nodes >= 1 && read.perNode > shape.dofsPerNode)
    indexDiagnostic("U0", 1, int64_t(shape.dofsPerNode) + 1, true, shape.dofsPerNode);
  const int64_t block = int64_t(read.nodes) * read.perNode;
  RecordWriter w = beginRecord(unod, block * 4 * 8);
  std::vector<double> buffer;
  const size_t bufferValues = size_t(std::clamp<int64_t>(read.nodes, 0, 1 << 16));
  namedAllocation([&] { buffer.reserve(bufferValues); },
                  [&] { return "cannot reserve " + std::to_string(bufferValues * 8) + " bytes to write its record"; },
                  unod->name);
  auto putBoundaryValues = [&] {
    for (int32_t j = 0; j < read.perNode; ++j)
      for (int64_t i0 = 0; i0 < read.nodes; i0 += 1 << 16) {
        const int64_t i1 = std::min<int64_t>(read.nodes, i0 + (1 << 16));
        buffer.clear();
        for (int64_t i = i0; i < i1; ++i) buffer.push_back(boundaryValues[i * shape.dofsPerNode + j]);
        recordPut(w, buffer.data(), buffer.size() * 8);
      }
  };
  putBoundaryValues();
  static const double zeros[4096] = {};
  for (int64_t left = 2 * block; left > 0;) {
    const int64_t take = std::min<int64_t>(left, 4096);
    recordPut(w, zeros, size_t(take) * 8);
    left -= take;
  }
  putBoundaryValues();
  endRecord(w);
}

// The pass's nodal tables, reserved once in this order (zero-filled, resident
// only where used), and the element table, which grows to the largest group.
struct NumberingTables {
  OwnedTable<double> coordinates;         // COOR(3, NUMNP)
  OwnedTable<double> boundaryValues;      // U0(NDF, NUMNP)
  OwnedTable<int32_t> nodeDofEquations;   // NODVAR(NDF, NUMNP): dof flags, then equation numbers
  OwnedTable<int32_t> rowStarts;          // NUMCOL(NEQ + 1)
  OwnedTable<int32_t> diagonalPositions;  // JDIAG(NEQ)
  GrowingConnectivity connectivity;       // NODE
};

NumberingTables reserveNumberingTables(DofShape shape, int32_t maxElemData) {
  return NumberingTables{
      OwnedTable<double>(3 * int64_t(shape.nodes), "COOR"),
      OwnedTable<double>(shape.values(), "U0"),
      OwnedTable<int32_t>(shape.values(), "NODVAR"),
      OwnedTable<int32_t>(shape.values() + 1, "NUMCOL"),
      OwnedTable<int32_t>(shape.values() + 1, "JDIAG"),
      GrowingConnectivity(std::max(maxElemData, 0), "NODE"),
  };
}

// Reads the dof flags of "id", numbers the equations and writes them to "nv".
// Returns NEQ.
int32_t numberDofs(std::span<const FileName> names, DofShape shape, int32_t* nodeDofEquations) {
  const NodeTableCounts flagCounts = readNodeTable(
      nameAt(names, kIdFile), NodeTableRoom<int32_t>{nodeDofEquations, shape.nodes, shape.dofsPerNode, "NODVAR"});
  const int32_t equationCount = numberEquations(flagCounts, shape, nodeDofEquations);
  OwnedFile nv(openOrCreate(nameAt(names, kNvFile)));
  writeNodeColumns(nv.get(), nodeDofEquations, flagCounts, shape, 0);
  return equationCount;
}

// The boundary values of "disp" into "bfd" and, with the node count of "coor",
// into the preliminary "unod".
void writeBoundaryFiles(std::span<const FileName> names, DofShape shape, NumberingTables& tables) {
  double* boundaryValues = tables.boundaryValues.get();
  const NodeTableCounts boundaryCounts = readNodeTable(
      nameAt(names, kDispFile), NodeTableRoom<double>{boundaryValues, shape.nodes, shape.dofsPerNode, "U0"});
  {
    OwnedFile bfd(openOrCreate(nameAt(names, kBfdFile)));
    // Behind the values, four zero bytes per value.
    writeNodeColumns(bfd.get(), boundaryValues, boundaryCounts, shape,
                     int64_t(boundaryCounts.nodes) * boundaryCounts.perNode * 4);
  }

  const NodeTableCounts coordinateCounts = readNodeTable(
      nameAt(names, kCoorFile), NodeTableRoom<double>{tables.coordinates.get(), shape.nodes, 3, "COOR"});
  OwnedFile unod(openOrCreate(nameAt(names, kUnodFile)));
  writePreliminaryUnod(unod.get(), boundaryValues, NodeTableCounts{coordinateCounts.nodes, boundaryCounts.perNode},
                       shape);
}

// ---- the sparse pattern ------------------------------------------------------

// Equation numbers of one element's free dofs, in node and dof order, into
// `equations`; returns their count.
int32_t gatherEquations(const int32_t* nodes, int32_t nodeCount, const DofEquations& dofs, int32_t* equations) {
  int32_t count = 0;
  for (int32_t k = 0; k < nodeCount; ++k) {
    const int32_t* ofNode = dofs.ofNode(nodes[k]);
    for (int32_t j = 0; j < dofs.shape.dofsPerNode; ++j) {
      const int32_t equation = ofNode[j];
      if (equation > 0) {
        if (count == kMaxElementEquations) indexDiagnostic("LM", 1, count + 1, true, kMaxElementEquations);
        equations[count++] = equation;
      }
    }
  }
  return count;
}

// Running sums turned into 0-based starts: count(r) becomes the start of row r,
// count(NEQ+1) the total.
template <class T>
void countsToStarts(T* count, int32_t equationCount) {
  for (int32_t r = 1; r < equationCount; ++r) count[r] += count[r - 1];
  for (int32_t r = equationCount; r >= 1; --r) count[r] = count[r - 1];
  count[0] = 0;
}

void stopBeyondCapacity(int64_t reservedTotal, int64_t entryCapacity) {
  printLine("EXCEET CORE MEMORY ....", static_cast<long long>(reservedTotal), " > ",
            static_cast<long long>(entryCapacity));
  stopRun(1111);
}

// The element count and the largest connectivity and material tables of the
// ten groups, as "sys" hands them on.
struct GroupTotals {
  int32_t elementCount = 0;          // NUMEL
  int64_t largestConnectivity = 0;   // MAXNODE
  int64_t largestMaterialTable = 0;  // MAXMAT
};

// The ten element groups of "elem0" in order: visit(nodes, nodeCount) for every
// element.
template <class Visit>
GroupTotals forEachElement(ModelFile* elem, GrowingConnectivity& connectivity, Visit visit) {
  GroupTotals totals;
  for (int group = 1; group <= kElementTypeCount; ++group) {
    const GroupRecordCounts elements = connectivity.read(elem);
    const GroupRecordCounts materials = skipGroupMaterials(elem);
    totals.largestConnectivity = std::max<int64_t>(totals.largestConnectivity, elements.values());
    totals.largestMaterialTable =
        std::max<int64_t>(totals.largestMaterialTable, int64_t(materials.items) * materials.perItem);
    const int32_t valuesPerElement = elements.perItem;
    for (int64_t e = 0; e < elements.items; ++e) {
      ++totals.elementCount;
      visit(connectivity.values() + e * valuesPerElement, valuesPerElement - 1);
    }
  }
  return totals;
}

// The pattern as "sys" and "diag" hand it over: row starts NUMCOL (counted from
// 0, NEQ + 1 of them; the last is NNZ) and diagonal positions JDIAG (counted
// from 1, 0 for an empty row).
struct PatternTables {
  int32_t equationCount;  // NEQ
  int32_t* rowStarts;
  int32_t* diagonalPositions;
  int32_t entryCount() const { return rowStarts[equationCount]; }
};

// Writes "sys" and "diag"; putColumns(RecordWriter&) writes the NNZ column
// numbers of the pattern, row after row.
template <class PutColumns>
void writeStructure(std::span<const FileName> names, const GroupTotals& totals, const PatternTables& pattern,
                    PutColumns putColumns) {
  const int32_t equationCount = pattern.equationCount, entryCount = pattern.entryCount();
  {
    OwnedFile sys(openOrCreate(nameAt(names, kSysFile)));
    writeRecord(sys.get(), totals.elementCount, equationCount, int32_t(kElementTypeCount), entryCount,
                int32_t(totals.largestConnectivity), int32_t(totals.largestMaterialTable));
  }
  OwnedFile diag(openOrCreate(nameAt(names, kDiagFile)));
  writeRecord(diag.get(), std::span<const int32_t>(pattern.rowStarts, size_t(equationCount) + 1));
  RecordWriter w = beginRecord(diag.get(), int64_t(entryCount) * 4);
  putColumns(w);
  endRecord(w);
  writeRecord(diag.get(), std::span<const int32_t>(pattern.diagonalPositions, size_t(equationCount)));
}

// ---- the pattern by node -------------------------------------------------------
// For equations numbered node by node without ties: one read of the element
// groups keeps every element's nodes that hold free dofs; each node's
// neighbours, sorted, then give all of its rows at once. The checks and their
// order are those of the general path below.

// What the lists of the pattern by node are called when they cannot be had.
constexpr const char* kNoRoomForPattern = "cannot reserve the pattern by node";

// Lists by node (0-based), compressed: node a's entries are
// entries[start[a] .. start[a + 1]).
struct ListsByNode {
  std::vector<int64_t> start;
  std::vector<int32_t> entries;
};

// Every element's nodes that hold free dofs (0-based), element after element:
// element el's nodes are nodes[start[el] .. start[el + 1]).
struct ElementNodes {
  std::vector<int64_t> start{0};
  std::vector<int32_t> nodes;
  int64_t reservedTotal = 0;  // the sum of the square of every element's free dofs
  GroupTotals totals;
  int64_t elementCount() const { return int64_t(start.size()) - 1; }
};

ElementNodes collectElementNodes(ModelFile* elem, GrowingConnectivity& connectivity, const NodeEquations& eq,
                                 int32_t nodeCount) {
  ElementNodes kept;
  kept.totals = forEachElement(elem, connectivity, [&](const int32_t* nodes, int32_t elementNodeCount) {
    int32_t freeDofs = 0;
    for (int32_t k = 0; k < elementNodeCount; ++k) {
      const int32_t node = nodes[k];
      if (node < 1) indexDiagnostic("NODVAR", 2, node, false, 1);
      if (node > nodeCount) indexDiagnostic("NODVAR", 2, node, true, nodeCount);
      const int32_t nodeDofs = eq.count[size_t(node - 1)];
      if (nodeDofs == 0) continue;
      if (freeDofs + nodeDofs > kMaxElementEquations)
        indexDiagnostic("LM", 1, kMaxElementEquations + 1, true, kMaxElementEquations);
      freeDofs += nodeDofs;
      namedAllocation([&] { kept.nodes.push_back(node - 1); }, kNoRoomForPattern);
    }
    if (freeDofs == 0) return;
    kept.reservedTotal += int64_t(freeDofs) * freeDofs;
    namedAllocation([&] { kept.start.push_back(int64_t(kept.nodes.size())); }, kNoRoomForPattern);
  });
  return kept;
}

// The elements of every node, in element order.
ListsByNode elementsByNode(const ElementNodes& kept, int32_t nodeCount) {
  ListsByNode byNode;
  byNode.start.assign(size_t(nodeCount) + 1, 0);
  for (int32_t a : kept.nodes) ++byNode.start[size_t(a) + 1];
  for (int32_t a = 0; a < nodeCount; ++a) byNode.start[size_t(a) + 1] += byNode.start[size_t(a)];
  byNode.entries.resize(kept.nodes.size());
  std::vector<int64_t> fill(byNode.start.begin(), byNode.start.end() - 1);
  for (int64_t el = 0; el < kept.elementCount(); ++el)
    for (int64_t p = kept.start[size_t(el)]; p < kept.start[size_t(el) + 1]; ++p)
      byNode.entries[size_t(fill[size_t(kept.nodes[size_t(p)])]++)] = int32_t(el);
  return byNode;
}

// Every node's neighbours (itself included) in ascending order, and the length
// of its rows: the free dofs of its neighbours.
struct NodeNeighbours {
  ListsByNode lists;
  std::vector<int32_t> rowLength;
};

NodeNeighbours neighboursByNode(const ElementNodes& kept, const ListsByNode& elementsOf, const NodeEquations& eq,
                                int32_t nodeCount) {
  NodeNeighbours n;
  n.lists.start.assign(size_t(nodeCount) + 1, 0);
  n.lists.entries.reserve(kept.nodes.size() * 3);
  n.rowLength.assign(size_t(nodeCount), 0);
  std::vector<int32_t> seen(size_t(nodeCount), -1);
  std::vector<int32_t>& neighbours = n.lists.entries;
  for (int32_t a = 0; a < nodeCount; ++a) {
    const size_t first = neighbours.size();
    for (int64_t q = elementsOf.start[size_t(a)]; q < elementsOf.start[size_t(a) + 1]; ++q) {
      const int32_t el = elementsOf.entries[size_t(q)];
      for (int64_t p = kept.start[size_t(el)]; p < kept.start[size_t(el) + 1]; ++p) {
        const int32_t b = kept.nodes[size_t(p)];
        if (seen[size_t(b)] == a) continue;
        seen[size_t(b)] = a;
        neighbours.push_back(b);
      }
    }
    std::sort(neighbours.begin() + int64_t(first), neighbours.end());
    int64_t length = 0;
    for (size_t k = first; k < neighbours.size(); ++k) length += eq.count[size_t(neighbours[k])];
    // The row buffer of the general path's row sort holds kRowBufferSize columns.
    if (length > kRowBufferSize) indexDiagnostic("LM", 1, kRowBufferSize + 1, true, kRowBufferSize);
    n.rowLength[size_t(a)] = int32_t(length);
    n.lists.start[size_t(a) + 1] = int64_t(neighbours.size());
  }
  return n;
}

// Row starts and diagonal positions: every free dof of a node has the node's row.
void setRowsByNode(const NodeNeighbours& n, const NodeEquations& eq, int32_t nodeCount, PatternTables& pattern) {
  int64_t filled = 0;
  pattern.rowStarts[0] = 0;
  for (int32_t a = 0; a < nodeCount; ++a) {
    const int32_t nodeDofs = eq.count[size_t(a)];
    if (nodeDofs == 0) continue;
    int64_t before = 0;  // columns of the row ahead of the node's own block
    for (int64_t k = n.lists.start[size_t(a)];
         k < n.lists.start[size_t(a) + 1] && n.lists.entries[size_t(k)] < a; ++k)
      before += eq.count[size_t(n.lists.entries[size_t(k)])];
    const int32_t length = n.rowLength[size_t(a)];
    for (int32_t d = 0; d < nodeDofs; ++d) {
      const int32_t row = eq.first[size_t(a)] + d;
      pattern.diagonalPositions[row - 1] = length > 0 ? int32_t(filled + before + d + 1) : 0;
      filled += length;
      pattern.rowStarts[row] = int32_t(filled);
    }
  }
  if (pattern.equationCount == 0) noFreeDof();
  pattern.diagonalPositions[pattern.equationCount - 1] = pattern.entryCount();
}

// The columns of every row, node after node; rows gather in pieces of about a
// million columns, written in one go.
void putRowsByNode(RecordWriter& w, const NodeNeighbours& n, const NodeEquations& eq, int32_t nodeCount) {
  std::vector<int32_t> piece;
  for (int32_t a = 0; a < nodeCount; ++a) {
    const int32_t nodeDofs = eq.count[size_t(a)];
    if (nodeDofs == 0 || n.rowLength[size_t(a)] == 0) continue;
    const size_t rowStart = piece.size();
    for (int64_t k = n.lists.start[size_t(a)]; k < n.lists.start[size_t(a) + 1]; ++k) {
      const int32_t b = n.lists.entries[size_t(k)];
      for (int32_t d = 0; d < eq.count[size_t(b)]; ++d) piece.push_back(eq.first[size_t(b)] + d);
    }
    const size_t length = size_t(n.rowLength[size_t(a)]);
    piece.resize(rowStart + size_t(nodeDofs) * length);
    for (int32_t d = 1; d < nodeDofs; ++d)
      std::copy_n(piece.data() + rowStart, length, piece.data() + rowStart + size_t(d) * length);
    if (piece.size() >= (size_t(1) << 20)) {
      recordPut(w, piece.data(), piece.size() * 4);
      piece.clear();
    }
  }
  recordPut(w, piece.data(), piece.size() * 4);
}

// What both ways of building the pattern work with.
struct PatternInput {
  std::span<const FileName> names;
  DofShape shape;
  int64_t entryCapacity;  // MAXNZ
  GrowingConnectivity& connectivity;
};

void patternByNode(const PatternInput& in, const NodeEquations& eq, PatternTables& pattern) {
  const int32_t nodeCount = in.shape.nodes;
  // "elem0" stays open until the pattern is written.
  OwnedFile elem(openExisting(nameAt(in.names, kElemFile)));
  const ElementNodes kept = collectElementNodes(elem.get(), in.connectivity, eq, nodeCount);
  if (kept.reservedTotal > in.entryCapacity) stopBeyondCapacity(kept.reservedTotal, in.entryCapacity);
  const NodeNeighbours neighbours = namedAllocation(
      [&] { return neighboursByNode(kept, elementsByNode(kept, nodeCount), eq, nodeCount); }, kNoRoomForPattern);
  setRowsByNode(neighbours, eq, nodeCount, pattern);
  // The rows gather in pieces on their way to "diag".
  writeStructure(in.names, kept.totals, pattern, [&](RecordWriter& w) {
    namedAllocation([&] { putRowsByNode(w, neighbours, eq, nodeCount); }, kNoRoomForPattern);
  });
}

// ---- the general pattern -------------------------------------------------------
// For dofs that share equations: pass 1 reserves every row an upper bound of its
// length, pass 2 fills the reserved segments with every element's columns; the
// rows are then sorted and packed.

// The general path's work tables besides the pattern's own.
struct GeneralWork {
  int64_t* segmentStarts;           // JNZ: by row, its count in pass 1, then where its segment begins
  int32_t* columnStore;             // NA: the segments, then the packed rows
  std::vector<int32_t>& rowBuffer;  // LM: an element's equations, then a row's distinct columns
};

// Pass 2 for one element: its equations, each as a column, into the segment of
// each of its rows (NUMCOL counts the filled entries of a row meanwhile).
void insertRowColumns(int32_t elementEquationCount, const GeneralWork& work, PatternTables& pattern) {
  const int32_t* equations = work.rowBuffer.data();
  for (int32_t i = 0; i < elementEquationCount; ++i) {
    const int32_t row = equations[i];
    // The row numbers come from this pass's own numbering; a foreign one
    // means inconsistent files.
    if (row > pattern.equationCount) {
      printLine("NI ====", row);
      stopRun(1234);
    }
    int32_t* segment = work.columnStore + work.segmentStarts[row - 1] + pattern.rowStarts[row - 1];
    std::memcpy(segment, equations, size_t(elementEquationCount) * 4);
    pattern.rowStarts[row - 1] += elementEquationCount;
  }
}

// Both passes over the element groups; returns the totals for "sys".
GroupTotals fillRowSegments(const PatternInput& in, const DofEquations& dofs, const GeneralWork& work,
                            PatternTables& pattern) {
  GroupTotals totals;
  OwnedFile elem(openExisting(nameAt(in.names, kElemFile)));
  for (int pass = 1; pass <= 2; ++pass) {
    totals = forEachElement(elem.get(), in.connectivity, [&](const int32_t* nodes, int32_t nodeCount) {
      const int32_t count = gatherEquations(nodes, nodeCount, dofs, work.rowBuffer.data());
      if (count == 0) return;
      if (pass == 1)
        countRowEntries(count, work.segmentStarts, work.rowBuffer.data());
      else
        insertRowColumns(count, work, pattern);
    });
    if (pass == 1) {
      countsToStarts(work.segmentStarts, pattern.equationCount);
      const int64_t reservedTotal = work.segmentStarts[pattern.equationCount];
      if (reservedTotal > in.entryCapacity) stopBeyondCapacity(reservedTotal, in.entryCapacity);
      rewindFile(elem.get());
    }
  }
  return totals;
}

// Each row's segment holds its columns with repeats: keep each column once
// (JDIAG serves as the marker table until the diagonal positions are set),
// sort, and pack the rows from the front; then the row starts and the
// diagonal positions.
void finalizeRowStructure(const GeneralWork& work, PatternTables& pattern) {
  const int32_t equationCount = pattern.equationCount;
  std::vector<int32_t>& rowBuffer = work.rowBuffer;
  int64_t packed = 0;
  for (int32_t r = 1; r <= equationCount; ++r) {
    const int32_t* segment = work.columnStore + work.segmentStarts[r - 1];
    const int32_t filled = pattern.rowStarts[r - 1];
    int32_t count = 0;
    for (int32_t k = 0; k < filled; ++k) {
      const int32_t column = segment[k];
      if (pattern.diagonalPositions[column - 1] == r) continue;
      pattern.diagonalPositions[column - 1] = r;
      if (count == kRowBufferSize) indexDiagnostic("LM", 1, count + 1, true, kRowBufferSize);
      rowBuffer[size_t(count++)] = column;
    }
    std::sort(rowBuffer.begin(), rowBuffer.begin() + count);
    std::memcpy(work.columnStore + packed, rowBuffer.data(), size_t(count) * 4);
    packed += count;
    pattern.rowStarts[r - 1] = count;
  }
  countsToStarts(pattern.rowStarts, equationCount);
  if (equationCount == 0) noFreeDof();
  for (int32_t r = 1; r < equationCount; ++r) {
    pattern.diagonalPositions[r - 1] = 0;  // an empty row has no diagonal
    for (int32_t p = pattern.rowStarts[r - 1]; p < pattern.rowStarts[r]; ++p)
      if (work.columnStore[p] == r) {
        pattern.diagonalPositions[r - 1] = p + 1;
        break;
      }
  }
  pattern.diagonalPositions[equationCount - 1] = pattern.entryCount();
}

void generalPattern(const PatternInput& in, const int32_t* nodeDofEquations, PatternTables& pattern) {
  OwnedTable<int64_t> segmentStarts(in.shape.values() + 1, "JNZ");
  OwnedTable<int32_t> columnStore(in.entryCapacity + 1, "NA");
  std::vector<int32_t> rowBuffer(kRowBufferSize);
  const GeneralWork work{segmentStarts.get(), columnStore.get(), rowBuffer};
  const GroupTotals totals = fillRowSegments(in, DofEquations{nodeDofEquations, in.shape}, work, pattern);
  finalizeRowStructure(work, pattern);
  writeStructure(in.names, totals, pattern, [&](RecordWriter& w) {
    recordPut(w, work.columnStore, size_t(pattern.entryCount()) * 4);
  });
}

}  // namespace

void countRowEntries(int32_t equationCount, int64_t* rowCounts, const int32_t* equations) {
  for (int32_t i = 0; i < equationCount; ++i) rowCounts[equations[i] - 1] += equationCount;
}

void sortAscending(int32_t count, int32_t* values) {
  for (int32_t j = 0; j < count; ++j) {
    int32_t best = j;
    for (int32_t k = j + 1; k < count; ++k)
      if (values[k] <= values[best]) best = k;
    std::swap(values[j], values[best]);
  }
}

void buildDofStructure(int32_t nodeCount, int32_t dofsPerNode, int32_t maxElemData, int64_t entryCapacity,
                       std::span<const FileName> names) {
  const DofShape shape{std::max(nodeCount, 0), std::max(dofsPerNode, 0)};
  NumberingTables tables = reserveNumberingTables(shape, maxElemData);
  int32_t* nodeDofEquations = tables.nodeDofEquations.get();
  PatternTables pattern{numberDofs(names, shape, nodeDofEquations), tables.rowStarts.get(),
                        tables.diagonalPositions.get()};
  writeBoundaryFiles(names, shape, tables);
  tables.coordinates.release();

  const PatternInput in{names, shape, entryCapacity, tables.connectivity};
  const NodeEquations eq =
      nodeBlocksEnabled()
          ? namedAllocation([&] { return equationsByNode(nodeDofEquations, shape.nodes, shape.dofsPerNode); },
                            kNoRoomForPattern)
          : NodeEquations{};
  if (eq.byNode) {
    patternByNode(in, eq, pattern);
    return;
  }
  generalPattern(in, nodeDofEquations, pattern);
}

void prepareDofStructure(std::span<const FileName> names, int32_t maxElemData) {
  int32_t nodeCount = 0, dofsPerNode = 0;
  {
    const OwnedFile disp(openExisting(nameAt(names, kDispCounts)));
    readRecord(disp.get(), nodeCount, dofsPerNode);
  }
  buildDofStructure(nodeCount, dofsPerNode, maxElemData, kMaxNonZeros, names);
}
