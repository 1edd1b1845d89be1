#include "analysis/numbering.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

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

std::string nameAt(std::span<const FileName> names, int position) {
  if (position >= int(names.size())) indexDiagnostic("fileNames", 1, position + 1, true, int64_t(names.size()));
  return trimmedName(names[size_t(position)]);
}

// Reads the two counts of a node table and checks them against the table's room.
void readNodeTable(ModelFile* file, const char* table, int32_t roomNodes, int32_t roomPerNode, int32_t& count,
                   int32_t& perNode, double* values, int32_t* intValues) {
  RecordReader r = beginRead(file);
  recordGet(r, &count, 4);
  recordGet(r, &perNode, 4);
  // The values run node by node: the first one beyond the table is that of the
  // first node's extra component, or else that of the first extra node.
  if (count >= 1 && perNode > roomPerNode) indexDiagnostic(table, 1, int64_t(roomPerNode) + 1, true, roomPerNode);
  if (perNode >= 1 && count > roomNodes) indexDiagnostic(table, 2, int64_t(roomNodes) + 1, true, roomNodes);
  if (count < 0) indexDiagnostic(table, 2, count, false, 0);
  if (perNode < 0) indexDiagnostic(table, 1, perNode, false, 0);
  // Values go to (j, i) of a table with roomPerNode rows.
  size_t width = values ? 8 : 4;
  char* base = values ? reinterpret_cast<char*>(values) : reinterpret_cast<char*>(intValues);
  if (perNode == roomPerNode) {
    recordGet(r, base, size_t(count) * size_t(perNode) * width);
  } else if (perNode > 0) {
    for (int64_t i = 0; i < count; ++i)
      recordGet(r, base + size_t(i) * size_t(roomPerNode) * width, size_t(perNode) * width);
  }
  endRead(r);
}

// Numbered flags: free dofs get 1..NEQ node by node, then ties copy their
// master's value in one sweep in the same order.
int32_t numberEquations(int32_t N, int32_t M, int32_t NUMNP, int32_t NDF, int32_t* NODVAR) {
  int32_t c = 0;
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = 0; j < M; ++j) {
      int32_t& v = NODVAR[i * NDF + j];
      if (v > 0) v = ++c;
    }
  for (int64_t i = 0; i < N; ++i)
    for (int64_t j = 0; j < M; ++j) {
      int32_t& v = NODVAR[i * NDF + j];
      if (v < -1) {
        int64_t k = -int64_t(v) - 1;
        if (k > NUMNP) indexDiagnostic("NODVAR", 2, k, true, NUMNP);
        v = NODVAR[(k - 1) * NDF + j];
      }
    }
  return c;
}

// One group's element record into NODE (enlarged when the group needs more room)
// and the two counts of its material record.
struct GroupCounts {
  int32_t NE = 0, NNE = 0, NMAT = 0, NPRM = 0;
};

// The element table grows through the pass's own reservation, so that a table
// beyond memory ends the run with the insufficient-memory diagnostic.
struct ElementTable {
  int32_t* values = nullptr;
  int64_t room = 0;
};

GroupCounts readGroup(ModelFile* elem, ElementTable& NODE) {
  GroupCounts g;
  RecordReader r = beginRead(elem);
  recordGet(r, &g.NE, 4);
  recordGet(r, &g.NNE, 4);
  if (g.NE < 0) indexDiagnostic("NODE", 1, g.NE, false, 0);
  if (g.NNE < 0) indexDiagnostic("NODE", 1, g.NNE, false, 0);
  const int64_t values = int64_t(g.NE) * g.NNE;
  if (values > NODE.room) {
    releaseTable(NODE.values);
    NODE.values = reserveTable<int32_t>(values, "NODE");
    NODE.room = values;
  }
  recordGet(r, NODE.values, size_t(values) * 4);
  endRead(r);
  readRecord(elem, g.NMAT, g.NPRM);
  return g;
}

// Equation numbers of one element's active dofs, in node and dof order.
int32_t gatherEquations(const int32_t* nodes, int32_t nodeCount, int32_t NUMNP, int32_t NDF, const int32_t* NODVAR,
                        int32_t* LM) {
  int32_t ND = 0;
  for (int32_t k = 0; k < nodeCount; ++k) {
    int32_t node = nodes[k];
    if (node < 1) indexDiagnostic("NODVAR", 2, node, false, 1);
    if (node > NUMNP) indexDiagnostic("NODVAR", 2, node, true, NUMNP);
    const int32_t* flags = NODVAR + int64_t(node - 1) * NDF;
    for (int32_t j = 0; j < NDF; ++j) {
      int32_t v = flags[j];
      if (v > 0) {
        if (ND == kMaxElementEquations) indexDiagnostic("LM", 1, ND + 1, true, kMaxElementEquations);
        LM[ND++] = v;
      }
    }
  }
  return ND;
}

// Running sums turned into 0-based starts: count(r) becomes the start of row r,
// count(NEQ+1) the total.
template <class T>
void countsToStarts(T* count, int32_t NEQ) {
  for (int32_t r = 1; r < NEQ; ++r) count[r] += count[r - 1];
  for (int32_t r = NEQ; r >= 1; --r) count[r] = count[r - 1];
  count[0] = 0;
}

void writeBoundaryValues(ModelFile* bfd, const double* U0, int32_t N, int32_t M, int32_t NDF) {
  int64_t count = int64_t(N) * M;
  RecordWriter w = beginRecord(bfd, count * 12);
  if (M == NDF) {
    recordPut(w, U0, size_t(count) * 8);
  } else {
    for (int64_t i = 0; i < N; ++i) recordPut(w, U0 + i * NDF, size_t(M) * 8);
  }
  static const char zeros[4096] = {};
  for (int64_t left = count * 4; left > 0;) {
    size_t take = size_t(std::min<int64_t>(left, sizeof zeros));
    recordPut(w, zeros, take);
    left -= int64_t(take);
  }
  endRecord(w);
}

// The preliminary "unod": U0, two blocks of zeros, U0 again, each dof-major.
void writePreliminaryUnod(ModelFile* unod, const double* U0, int32_t N, int32_t M, int32_t NUMNP, int32_t NDF) {
  // The counts come from two files ("coor0" and "disp0"): a file read with no
  // values may announce more than the table holds. Dof by dof, node by node.
  if (M >= 1 && N > NUMNP) indexDiagnostic("U0", 2, int64_t(NUMNP) + 1, true, NUMNP);
  if (N >= 1 && M > NDF) indexDiagnostic("U0", 1, int64_t(NDF) + 1, true, NDF);
  int64_t block = int64_t(N) * M;
  RecordWriter w = beginRecord(unod, block * 4 * 8);
  std::vector<double> buffer;
  buffer.reserve(size_t(std::min<int64_t>(N, 1 << 16)));
  auto putU0 = [&] {
    for (int32_t j = 0; j < M; ++j)
      for (int64_t i0 = 0; i0 < N; i0 += 1 << 16) {
        int64_t i1 = std::min<int64_t>(N, i0 + (1 << 16));
        buffer.clear();
        for (int64_t i = i0; i < i1; ++i) buffer.push_back(U0[i * NDF + j]);
        recordPut(w, buffer.data(), buffer.size() * 8);
      }
  };
  putU0();
  static const double zeros[4096] = {};
  for (int64_t left = 2 * block; left > 0;) {
    int64_t take = std::min<int64_t>(left, 4096);
    recordPut(w, zeros, size_t(take) * 8);
    left -= take;
  }
  putU0();
  endRecord(w);
}


void stopBeyondCapacity(int64_t T, int64_t MAXNZ) {
  printLine("EXCEET CORE MEMORY ....", static_cast<long long>(T), " > ", static_cast<long long>(MAXNZ));
  stopRun(1111);
}

// The ten element groups of "elem0" in order: visit(nodes, nodeCount) for every
// element; returns the element count and the largest node and material tables.
struct GroupTotals {
  int32_t NUMEL = 0;
  int64_t MAXNODE = 0, MAXMAT = 0;
};
template <class Visit>
GroupTotals forEachElement(ModelFile* elem, ElementTable& NODE, Visit visit) {
  GroupTotals t;
  for (int group = 1; group <= kElementTypeCount; ++group) {
    GroupCounts g = readGroup(elem, NODE);
    t.MAXNODE = std::max<int64_t>(t.MAXNODE, int64_t(g.NE) * g.NNE);
    t.MAXMAT = std::max<int64_t>(t.MAXMAT, int64_t(g.NMAT) * g.NPRM);
    for (int64_t e = 0; e < g.NE; ++e) {
      ++t.NUMEL;
      visit(NODE.values + e * g.NNE, g.NNE - 1);
    }
  }
  return t;
}

// Writes "sys" and "diag"; putColumns(RecordWriter&) writes the NNZ column
// numbers of the pattern, row after row.
template <class PutColumns>
void writeStructure(std::span<const FileName> names, const GroupTotals& t, int32_t NEQ, int32_t NNZ,
                    const int32_t* NUMCOL, const int32_t* JDIAG, PutColumns putColumns) {
  ModelFile* sys = openOrCreate(nameAt(names, kSysFile));
  writeRecord(sys, t.NUMEL, NEQ, int32_t(kElementTypeCount), NNZ, int32_t(t.MAXNODE), int32_t(t.MAXMAT));
  closeFile(sys);
  ModelFile* diag = openOrCreate(nameAt(names, kDiagFile));
  writeRecord(diag, std::span<const int32_t>(NUMCOL, size_t(NEQ) + 1));
  RecordWriter w = beginRecord(diag, int64_t(NNZ) * 4);
  putColumns(w);
  endRecord(w);
  writeRecord(diag, std::span<const int32_t>(JDIAG, size_t(NEQ)));
  closeFile(diag);
}

// The pattern by node, for equations numbered node by node without ties: one
// read of the element groups keeps every element's nodes that hold free dofs;
// each node's neighbours, sorted, then give all of its rows at once. The checks
// and their order are those of the general path below.
void patternByNode(ModelFile* elem, const NodeEquations& eq, int32_t NUMNP, int32_t NEQ,
                   int64_t MAXNZ, ElementTable& NODE, int32_t* NUMCOL, int32_t* JDIAG,
                   std::span<const FileName> names) {
  int64_t T = 0;
  std::vector<int64_t> elementStart{0};
  std::vector<int32_t> elementNodes;  // 0-based nodes that hold free dofs
  const GroupTotals totals = forEachElement(elem, NODE, [&](const int32_t* nodes, int32_t nodeCount) {
    int32_t ND = 0;
    for (int32_t k = 0; k < nodeCount; ++k) {
      const int32_t node = nodes[k];
      if (node < 1) indexDiagnostic("NODVAR", 2, node, false, 1);
      if (node > NUMNP) indexDiagnostic("NODVAR", 2, node, true, NUMNP);
      const int32_t f = eq.count[size_t(node - 1)];
      if (f == 0) continue;
      if (ND + f > kMaxElementEquations)
        indexDiagnostic("LM", 1, kMaxElementEquations + 1, true, kMaxElementEquations);
      ND += f;
      elementNodes.push_back(node - 1);
    }
    if (ND == 0) return;
    T += int64_t(ND) * ND;
    elementStart.push_back(int64_t(elementNodes.size()));
  });
  if (T > MAXNZ) stopBeyondCapacity(T, MAXNZ);

  // Elements by node.
  const int64_t elementCount = int64_t(elementStart.size()) - 1;
  std::vector<int64_t> byNodeStart(size_t(NUMNP) + 1, 0);
  for (int32_t a : elementNodes) ++byNodeStart[size_t(a) + 1];
  for (int32_t a = 0; a < NUMNP; ++a) byNodeStart[size_t(a) + 1] += byNodeStart[size_t(a)];
  std::vector<int32_t> byNode(elementNodes.size());
  {
    std::vector<int64_t> fill(byNodeStart.begin(), byNodeStart.end() - 1);
    for (int64_t el = 0; el < elementCount; ++el)
      for (int64_t p = elementStart[size_t(el)]; p < elementStart[size_t(el) + 1]; ++p)
        byNode[size_t(fill[size_t(elementNodes[size_t(p)])]++)] = int32_t(el);
  }

  // Every node's neighbours (itself included), ascending; its rows' length.
  std::vector<int64_t> neighbourStart(size_t(NUMNP) + 1, 0);
  std::vector<int32_t> neighbours;
  neighbours.reserve(elementNodes.size() * 3);
  std::vector<int32_t> seen(size_t(NUMNP), -1);
  std::vector<int32_t> rowLength(size_t(NUMNP), 0);
  for (int32_t a = 0; a < NUMNP; ++a) {
    const size_t first = neighbours.size();
    for (int64_t q = byNodeStart[size_t(a)]; q < byNodeStart[size_t(a) + 1]; ++q) {
      const int32_t el = byNode[size_t(q)];
      for (int64_t p = elementStart[size_t(el)]; p < elementStart[size_t(el) + 1]; ++p) {
        const int32_t b = elementNodes[size_t(p)];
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
    rowLength[size_t(a)] = int32_t(length);
    neighbourStart[size_t(a) + 1] = int64_t(neighbours.size());
  }

  // Row pointers and diagonal positions.
  int64_t q = 0;
  NUMCOL[0] = 0;
  for (int32_t a = 0; a < NUMNP; ++a) {
    const int32_t fa = eq.count[size_t(a)];
    if (fa == 0) continue;
    int64_t before = 0;  // columns of the row ahead of the node's own block
    for (int64_t k = neighbourStart[size_t(a)]; k < neighbourStart[size_t(a) + 1] && neighbours[size_t(k)] < a; ++k)
      before += eq.count[size_t(neighbours[size_t(k)])];
    for (int32_t d = 0; d < fa; ++d) {
      const int32_t r = eq.first[size_t(a)] + d;
      JDIAG[r - 1] = rowLength[size_t(a)] > 0 ? int32_t(q + before + d + 1) : 0;
      q += rowLength[size_t(a)];
      NUMCOL[r] = int32_t(q);
    }
  }
  if (NEQ == 0) noFreeDof();
  const int32_t NNZ = NUMCOL[NEQ];
  JDIAG[NEQ - 1] = NNZ;

  writeStructure(names, totals, NEQ, NNZ, NUMCOL, JDIAG, [&](RecordWriter& w) {
    // Rows gather in pieces of about a million columns, written in one go.
    std::vector<int32_t> piece;
    for (int32_t a = 0; a < NUMNP; ++a) {
      const int32_t fa = eq.count[size_t(a)];
      if (fa == 0 || rowLength[size_t(a)] == 0) continue;
      const size_t rowStart = piece.size();
      for (int64_t k = neighbourStart[size_t(a)]; k < neighbourStart[size_t(a) + 1]; ++k) {
        const int32_t b = neighbours[size_t(k)];
        for (int32_t d = 0; d < eq.count[size_t(b)]; ++d) piece.push_back(eq.first[size_t(b)] + d);
      }
      const size_t length = size_t(rowLength[size_t(a)]);
      piece.resize(rowStart + size_t(fa) * length);
      for (int32_t d = 1; d < fa; ++d)
        std::copy_n(piece.data() + rowStart, length, piece.data() + rowStart + size_t(d) * length);
      if (piece.size() >= (size_t(1) << 20)) {
        recordPut(w, piece.data(), piece.size() * 4);
        piece.clear();
      }
    }
    recordPut(w, piece.data(), piece.size() * 4);
  });
}

// The general pattern, for dofs that share equations: pass 1 reserves every
// row an upper bound of its length, pass 2 fills the reserved segments with
// every element's columns; the rows are then sorted and packed.
void generalPattern(int32_t NUMNP, int32_t NDF, int32_t NEQ, int64_t MAXNZ, const int32_t* NODVAR,
                    ElementTable& NODE, int64_t* JNZ, int32_t* NUMCOL, int32_t* JDIAG, int32_t* NA,
                    std::vector<int32_t>& LM, std::span<const FileName> names) {
  GroupTotals totals;
  ModelFile* elem = openExisting(nameAt(names, kElemFile));
  for (int pass = 1; pass <= 2; ++pass) {
    totals = forEachElement(elem, NODE, [&](const int32_t* nodes, int32_t nodeCount) {
      int32_t ND = gatherEquations(nodes, nodeCount, NUMNP, NDF, NODVAR, LM.data());
      if (ND == 0) return;
      if (pass == 1) {
        countRowEntries(ND, JNZ, LM.data());
      } else {
        // The row numbers come from this pass's own numbering; a foreign one
        // means inconsistent files.
        for (int32_t i = 0; i < ND; ++i) {
          int32_t row = LM[size_t(i)];
          if (row > NEQ) {
            printLine("NI ====", row);
            stopRun(1234);
          }
          int32_t* segment = NA + JNZ[row - 1] + NUMCOL[row - 1];
          std::memcpy(segment, LM.data(), size_t(ND) * 4);
          NUMCOL[row - 1] += ND;
        }
      }
    });
    if (pass == 1) {
      countsToStarts(JNZ, NEQ);
      const int64_t T = JNZ[NEQ];
      if (T > MAXNZ) stopBeyondCapacity(T, MAXNZ);
      rewindFile(elem);
    }
  }
  closeFile(elem);

  // Each row's segment holds its columns with repeats: keep each column once
  // (JDIAG serves as the marker table until the diagonal positions are set),
  // sort, and pack the rows from the front.
  int64_t q = 0;
  for (int32_t r = 1; r <= NEQ; ++r) {
    const int32_t* segment = NA + JNZ[r - 1];
    const int32_t filled = NUMCOL[r - 1];
    int32_t count = 0;
    for (int32_t k = 0; k < filled; ++k) {
      int32_t col = segment[k];
      if (JDIAG[col - 1] == r) continue;
      JDIAG[col - 1] = r;
      if (count == kRowBufferSize) indexDiagnostic("LM", 1, count + 1, true, kRowBufferSize);
      LM[size_t(count++)] = col;
    }
    std::sort(LM.begin(), LM.begin() + count);
    std::memcpy(NA + q, LM.data(), size_t(count) * 4);
    q += count;
    NUMCOL[r - 1] = count;
  }
  countsToStarts(NUMCOL, NEQ);
  if (NEQ == 0) noFreeDof();
  const int32_t NNZ = NUMCOL[NEQ];
  for (int32_t r = 1; r < NEQ; ++r) {
    JDIAG[r - 1] = 0;  // an empty row has no diagonal
    for (int32_t p = NUMCOL[r - 1]; p < NUMCOL[r]; ++p)
      if (NA[p] == r) {
        JDIAG[r - 1] = p + 1;
        break;
      }
  }
  JDIAG[NEQ - 1] = NNZ;

  writeStructure(names, totals, NEQ, NNZ, NUMCOL, JDIAG,
                 [&](RecordWriter& w) { recordPut(w, NA, size_t(NNZ) * 4); });
}

}  // namespace

void countRowEntries(int32_t ND, int64_t* JNZ, const int32_t* LM) {
  for (int32_t i = 0; i < ND; ++i) JNZ[LM[i] - 1] += ND;
}

void sortAscending(int32_t N, int32_t* LM) {
  for (int32_t j = 0; j < N; ++j) {
    int32_t best = j;
    for (int32_t k = j + 1; k < N; ++k)
      if (LM[k] <= LM[best]) best = k;
    std::swap(LM[j], LM[best]);
  }
}

void buildDofStructure(int32_t NUMNP, int32_t NDF, int32_t maxElemData, int64_t MAXNZ,
                       std::span<const FileName> names) {
  if (NUMNP < 0) NUMNP = 0;
  if (NDF < 0) NDF = 0;
  const int64_t n = int64_t(NUMNP) * NDF;

  // Work storage, reserved once for the pass (zero-filled, resident only where used).
  double* COOR = reserveTable<double>(3 * int64_t(NUMNP), "COOR");
  double* U0 = reserveTable<double>(n, "U0");
  int32_t* NODVAR = reserveTable<int32_t>(n, "NODVAR");
  int32_t* NUMCOL = reserveTable<int32_t>(n + 1, "NUMCOL");
  int32_t* JDIAG = reserveTable<int32_t>(n + 1, "JDIAG");
  ElementTable NODE;
  NODE.room = std::max(maxElemData, 0);
  NODE.values = reserveTable<int32_t>(NODE.room, "NODE");

  // Flags and numbering.
  int32_t N = 0, M = 0;
  {
    ModelFile* id = openExisting(nameAt(names, kIdFile));
    readNodeTable(id, "NODVAR", NUMNP, NDF, N, M, nullptr, NODVAR);
    closeFile(id);
  }
  const int32_t NEQ = numberEquations(N, M, NUMNP, NDF, NODVAR);
  {
    ModelFile* nv = openOrCreate(nameAt(names, kNvFile));
    RecordWriter w = beginRecord(nv, int64_t(N) * M * 4);
    if (M == NDF) {
      recordPut(w, NODVAR, size_t(N) * size_t(M) * 4);
    } else {
      for (int64_t i = 0; i < N; ++i) recordPut(w, NODVAR + i * NDF, size_t(M) * 4);
    }
    endRecord(w);
    closeFile(nv);
  }

  // Boundary values and the preliminary displacement file.
  int32_t ND0 = 0, MD = 0;
  {
    ModelFile* disp = openExisting(nameAt(names, kDispFile));
    readNodeTable(disp, "U0", NUMNP, NDF, ND0, MD, U0, nullptr);
    closeFile(disp);
    ModelFile* bfd = openOrCreate(nameAt(names, kBfdFile));
    writeBoundaryValues(bfd, U0, ND0, MD, NDF);
    closeFile(bfd);
  }
  int32_t NC = 0, KC = 0;
  {
    ModelFile* coor = openExisting(nameAt(names, kCoorFile));
    readNodeTable(coor, "COOR", NUMNP, 3, NC, KC, COOR, nullptr);
    closeFile(coor);
    ModelFile* unod = openOrCreate(nameAt(names, kUnodFile));
    writePreliminaryUnod(unod, U0, NC, MD, NUMNP, NDF);
    closeFile(unod);
  }
  releaseTable(COOR);

  const NodeEquations eq = nodeBlocksEnabled() ? equationsByNode(NODVAR, NUMNP, NDF) : NodeEquations{};
  if (eq.byNode) {
    ModelFile* elem = openExisting(nameAt(names, kElemFile));
    try {
      patternByNode(elem, eq, NUMNP, NEQ, MAXNZ, NODE, NUMCOL, JDIAG, names);
    } catch (const std::bad_alloc&) {
      runtimeDiagnostic(kNoMemory, "cannot reserve the pattern by node");
    }
    closeFile(elem);
  } else {
    int64_t* JNZ = reserveTable<int64_t>(int64_t(NUMNP) * NDF + 1, "JNZ");
    int32_t* NA = reserveTable<int32_t>(MAXNZ + 1, "NA");
    std::vector<int32_t> LM(kRowBufferSize);
    generalPattern(NUMNP, NDF, NEQ, MAXNZ, NODVAR, NODE, JNZ, NUMCOL, JDIAG, NA, LM, names);
    releaseTable(JNZ);
    releaseTable(NA);
  }
  releaseTable(NODE.values);
  releaseTable(U0);
  releaseTable(NODVAR);
  releaseTable(NUMCOL);
  releaseTable(JDIAG);
}

void prepareDofStructure(std::span<const FileName> names, int32_t maxElemData) {
  int32_t NUMNP = 0, NDF = 0;
  ModelFile* disp = openExisting(nameAt(names, kDispCounts));
  readRecord(disp, NUMNP, NDF);
  closeFile(disp);
  buildDofStructure(NUMNP, NDF, maxElemData, kMaxNonZeros, names);
}
