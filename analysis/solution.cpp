#include "analysis/solution.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "analysis/assembly.h"
#include "analysis/command_shell.h"
#include "analysis/node_blocks.h"
#include "analysis/system_checks.h"
#include "common/console.h"
#include "common/fixed.h"
#include "common/stop.h"
#include "common/table.h"
#include "elements/element_types.h"

namespace {

// Positions in the solution pass's table of file names.
enum SolutionFile { kDisp = 0, kSys = 1, kNv = 2, kCoor = 3, kBfd = 4, kDiag = 5, kElem = 6 };

const char* g_solverCommand = nullptr;

// Console texts of the pass (GBK).
constexpr const char* kElementTime = " \xb5\xa5\xd4\xaa\xbc\xc6\xcb\xe3\xba\xc4\xca\xb1 ";
constexpr const char* kSeconds = "\xc3\xeb";
constexpr const char* kOutputStart = " \xca\xfd\xbe\xdd\xd5\xfb\xc0\xed\xb2\xa2\xca\xe4\xb3\xf6.......";
constexpr const char* kOutputTime = " \xca\xfd\xbe\xdd\xd5\xfb\xc0\xed\xca\xe4\xb3\xf6\xba\xc4\xca\xb1 ";
constexpr const char* kSolveStart = " \xb4\xfa\xca\xfd\xb7\xbd\xb3\xcc\xc7\xf3\xbd\xe2... ...";
constexpr const char* kSolveTime = " \xb4\xfa\xca\xfd\xb7\xbd\xb3\xcc\xc7\xf3\xbd\xe2\xba\xc4\xca\xb1 ";
constexpr const char* kDisplacementStart = " \xbc\xc6\xcb\xe3\xce\xbb\xd2\xc6... ...";
constexpr const char* kConversionFailed = "\xbe\xd8\xd5\xf3\xd7\xaa\xbb\xbb\xb3\xf6\xb4\xed!!!";

double wallClock() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void printTiming(const char* text, double seconds) { printFixedLine("(A,F12.7,A)", {text, seconds, kSeconds}); }

// A table whose failed allocation ends the run with its own message.
template <class T>
T* allocateOrStop(int64_t count, const char* message) {
  T* p = tryReserveTable<T>(count);
  if (!p) stopRun(message);
  return p;
}

// Streams values through a fixed buffer into a raw file.
template <class T>
struct RawStreamer {
  ModelFile* file;
  std::vector<T> buffer;
  explicit RawStreamer(ModelFile* f) : file(f) { buffer.reserve(1 << 18); }
  void put(T v) {
    buffer.push_back(v);
    if (buffer.size() == buffer.capacity()) flush();
  }
  void flush() {
    if (!buffer.empty()) writeRaw(file, std::span<const T>(buffer.data(), buffer.size()));
    buffer.clear();
  }
};


// Reads record 2 of "diag" (the NNZ columns of the full pattern, rows as
// NUMCOL gives them) in pieces, keeps the row starts IA0 of its upper triangle
// and reads the node blocks off it. False when NUMCOL does not describe NNZ
// entries in rows, when the upper triangle does not hold NNZU entries or is not
// one of node blocks; the caller then reads "diag" again.
bool readUpperBlocks(ModelFile* diag, int32_t NEQ, int32_t NNZ, const int32_t* NUMCOL, int64_t NNZU,
                     const NodeEquations& equations, int32_t* IA0, UpperBlocks& blocks) {
  if (NUMCOL[0] != 0 || NUMCOL[NEQ] != NNZ) return false;
  for (int32_t i = 1; i <= NEQ; ++i)
    if (NUMCOL[i] < NUMCOL[i - 1]) return false;
  UpperBlocksReader reader(equations, NEQ, blocks);
  RecordReader r = beginRead(diag);
  std::vector<int32_t> piece(size_t(std::min<int64_t>(std::max(NNZ, 1), 1 << 18)));
  std::vector<int32_t> upper;
  int64_t done = 0, filled = 0, kept = 0;  // entries read, entries in the piece read so far
  IA0[0] = 0;
  for (int32_t row = 1; row <= NEQ; ++row) {
    upper.clear();
    for (int64_t p = NUMCOL[row - 1]; p < NUMCOL[row]; ++p) {
      if (p == filled) {
        const int64_t take = std::min<int64_t>(NNZ - filled, int64_t(piece.size()));
        recordGet(r, piece.data(), size_t(take) * 4);
        done = filled;
        filled += take;
      }
      const int32_t column = piece[size_t(p - done)];
      if (column >= row) upper.push_back(column);
    }
    kept += int64_t(upper.size());
    if (kept > NNZU || !reader.row(row, upper.data(), int64_t(upper.size()))) return false;
    IA0[row] = int32_t(kept);
  }
  endRead(r);
  return kept == NNZU && reader.finish();
}

}  // namespace

void overrideSolverCommand(const char* command) { g_solverCommand = command; }

void writeUpperTriangle(ModelFile* mat, int32_t NEQ, int32_t NNZU, const int32_t* IA0, const int32_t* NUMCOL,
                        const int32_t* NA, const double* A, const double* F) {
  writeRaw(mat, NEQ, NNZU, std::span<const int32_t>(IA0, size_t(NEQ) + 1));
  {
    RawStreamer<int32_t> columns(mat);
    for (int32_t i = 1; i <= NEQ; ++i)
      for (int64_t p = NUMCOL[i - 1]; p < NUMCOL[i]; ++p)
        if (NA[p] >= i) columns.put(NA[p]);
    columns.flush();
  }
  {
    RawStreamer<double> values(mat);
    for (int32_t i = 1; i <= NEQ; ++i)
      for (int64_t p = NUMCOL[i - 1]; p < NUMCOL[i]; ++p)
        if (NA[p] >= i) values.put(A[p]);
    values.flush();
  }
  writeRaw(mat, std::span<const double>(F, size_t(NEQ)));
}

namespace {

// A table whose failed allocation ends the run with its own message.
template <class T>
OwnedTable<T> reserveOrStop(int64_t count, const char* message) {
  return OwnedTable<T>(allocateOrStop<T>(count, message));
}
// A table whose failed allocation ends the run with the diagnostic naming it.
template <class T>
OwnedTable<T> reserveNamed(int64_t count, const char* name) {
  return OwnedTable<T>(reserveTable<T>(count, name));
}

// The one owner of an open file: it closes the file when it goes out of scope,
// or earlier through close(). Closing may end the run (a failed write), so the
// destructor may throw where a stop throws; while a stop is already unwinding
// it leaves the file to the stop's own cleanup.
class OpenFile {
 public:
  explicit OpenFile(ModelFile* file) : file_(file) {}
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() noexcept(false) {
    if (file_ && std::uncaught_exceptions() == 0) closeFile(file_);
  }
  void close() { closeFile(file_); }
  ModelFile* get() const { return file_; }

 private:
  ModelFile* file_ = nullptr;
};

// The counts the numbering pass left in "disp" and "sys", negative ones taken as 0.
struct SystemSizes {
  int32_t nodes = 0;         // NUMNP
  int32_t dofsPerNode = 0;   // NDF
  int32_t elements = 0;      // NUMEL
  int32_t equations = 0;     // NEQ
  int32_t groups = 0;        // NGROUP
  int32_t nonzeros = 0;      // NNZ, the full pattern
  int32_t maxNodeData = 0;   // MAXNODE, room for one group's connectivity
  int32_t maxMaterials = 0;  // MAXMAT
  int64_t nodalValues() const { return int64_t(dofsPerNode) * nodes; }
};

// Per node and dof, its equation number (0 for none), and the coordinates.
struct NodeData {
  OwnedTable<int32_t> equationOf;  // NODVAR
  OwnedTable<double> coordinates;  // COOR, 3 by node
};

// The global matrix: with equations numbered node by node only its upper
// triangle, in blocks by node and assembled in place; otherwise the full
// pattern, searched row by row.
struct GlobalMatrix {
  int64_t upperCount = 0;             // NNZU
  NodeEquations nodeEquations;
  UpperBlocks blocks;
  OwnedTable<int32_t> rowEnds;        // NUMCOL: row i ends before entry NUMCOL(i+1)
  OwnedTable<int32_t> columns;        // NA, the full pattern's columns
  OwnedTable<double> values;          // A, the full pattern's values
  OwnedTable<int32_t> upperRowStarts; // IA0
  OwnedTable<double> upperValues;     // AU, the upper triangle by node blocks
  bool byBlocks() const { return bool(upperValues); }
};

// The right-hand side by equation and room for the solution.
struct EquationVectors {
  OwnedTable<double> load;      // F
  OwnedTable<double> solution;  // U1
};

SystemSizes readSystemSizes(std::span<const FileName> names) {
  SystemSizes z;
  {
    OpenFile disp(openExisting(nameAt(names, kDisp)));
    readRecord(disp.get(), z.nodes, z.dofsPerNode);
  }
  {
    OpenFile sys(openExisting(nameAt(names, kSys)));
    readRecord(sys.get(), z.elements, z.equations, z.groups, z.nonzeros, z.maxNodeData, z.maxMaterials);
  }
  z.nodes = std::max(z.nodes, 0);
  z.dofsPerNode = std::max(z.dofsPerNode, 0);
  z.equations = std::max(z.equations, 0);
  z.nonzeros = std::max(z.nonzeros, 0);
  return z;
}

// Reads "coor": its counts are checked against the table of 3 by NUMNP.
void readCoordinates(ModelFile* coor, int32_t NUMNP, double* COOR) {
  RecordReader r = beginRead(coor);
  int32_t n = 0, m = 0;
  recordGet(r, &n, 4);
  recordGet(r, &m, 4);
  if (m < 0) indexDiagnostic("COOR", 1, m, false, 0);
  if (n < 0) indexDiagnostic("COOR", 2, n, false, 0);
  // Node after node: the first value beyond the table is the first node's
  // extra coordinate, or else the first extra node's.
  if (n >= 1 && m > 3) indexDiagnostic("COOR", 1, 4, true, 3);
  if (m >= 1 && n > NUMNP) indexDiagnostic("COOR", 2, int64_t(NUMNP) + 1, true, NUMNP);
  if (m == 3) {
    recordGet(r, COOR, size_t(n) * 24);
  } else if (m > 0) {
    for (int64_t i = 0; i < n; ++i) recordGet(r, COOR + 3 * i, size_t(m) * 8);
  }
  endRead(r);
}

NodeData readNodeData(std::span<const FileName> names, const SystemSizes& z) {
  NodeData nodes;
  nodes.equationOf = reserveOrStop<int32_t>(z.nodalValues(), "*** Not enough memory for nodvar ***");
  {
    OpenFile nv(openExisting(nameAt(names, kNv)));
    readRecord(nv.get(), std::span<int32_t>(nodes.equationOf.get(), size_t(z.nodalValues())));
  }
  nodes.coordinates = reserveOrStop<double>(3 * int64_t(z.nodes), "*** Not enough memory for coor ***");
  {
    OpenFile coor(openExisting(nameAt(names, kCoor)));
    readCoordinates(coor.get(), z.nodes, nodes.coordinates.get());
  }
  return nodes;
}

// Reads "diag" into the matrix's structure: node blocks where the equations run
// node by node and the pattern allows it, the full pattern otherwise.
void readMatrixStructure(std::span<const FileName> names, const SystemSizes& z, const NodeData& nodes,
                         GlobalMatrix& m) {
  const int32_t NEQ = z.equations, NNZ = z.nonzeros;
  m.rowEnds = reserveOrStop<int32_t>(int64_t(NEQ) + 1, "*** Not enough memory for numcol ***");
  m.upperCount = upperTriangleCount(NNZ, NEQ);
  if (nodeBlocksEnabled()) m.nodeEquations = equationsByNode(nodes.equationOf.get(), z.nodes, z.dofsPerNode);
  OpenFile diag(openExisting(nameAt(names, kDiag)));
  readRecord(diag.get(), std::span<int32_t>(m.rowEnds.get(), size_t(NEQ) + 1));
  bool byBlocks = false;
  if (m.nodeEquations.byNode) {
    m.upperRowStarts = reserveNamed<int32_t>(int64_t(NEQ) + 1, "IA0");
    byBlocks = readUpperBlocks(diag.get(), NEQ, NNZ, m.rowEnds.get(), m.upperCount, m.nodeEquations,
                               m.upperRowStarts.get(), m.blocks);
    if (byBlocks) {
      m.upperValues = reserveOrStop<double>(m.upperCount, "*** Not enough memory for a ***");
    } else {
      m.upperRowStarts.release();
      rewindFile(diag.get());
      readRecord(diag.get());
    }
  }
  if (!byBlocks) {
    m.columns = reserveOrStop<int32_t>(NNZ, "*** Not enough memory for na ***");
    m.values = reserveOrStop<double>(NNZ, "*** Not enough memory for a ***");
    readRecord(diag.get(), std::span<int32_t>(m.columns.get(), size_t(NNZ)));
  }
}

// What the element loop reads and adds to.
struct ElementLoop {
  ModelFile* elem;
  const SystemSizes& sizes;
  const NodeData& nodes;
  GlobalMatrix& matrix;
  double* loads;  // U: the boundary values by node and dof, element loads added
};

// Reads one group's connectivity record of "elem" into NODE; false counts are
// the NODE table's index diagnostics.
void readGroupConnectivity(ModelFile* elem, int32_t maxNodeData, int32_t* NODE, int32_t& NE, int32_t& NNE) {
  RecordReader r = beginRead(elem);
  recordGet(r, &NE, 4);
  recordGet(r, &NNE, 4);
  if (NE < 0) indexDiagnostic("NODE", 1, NE, false, 0);
  if (NNE < 0) indexDiagnostic("NODE", 1, NNE, false, 0);
  const int64_t values = int64_t(NE) * NNE;
  if (values > maxNodeData) indexDiagnostic("NODE", 1, int64_t(maxNodeData) + 1, true, maxNodeData);
  recordGet(r, NODE, size_t(values) * 4);
  endRead(r);
}

// Assembles the ten element groups into the matrix and the loads.
void assembleAllGroups(const ElementLoop& loop) {
  const SystemSizes& z = loop.sizes;
  GlobalMatrix& m = loop.matrix;
  const double* COOR = loop.nodes.coordinates.get();
  const int32_t* NODVAR = loop.nodes.equationOf.get();
  OwnedTable<int32_t> NODE = reserveNamed<int32_t>(std::max(z.maxNodeData, 0), "NODE");
  OwnedTable<double> EMATE = reserveNamed<double>(kMaxMaterialValues, "EMATE");
  OwnedTable<double> SML = reserveNamed<double>(kElementWorkSize, "SML");
  for (int32_t ITYPE = 1; ITYPE <= kElementTypeCount; ++ITYPE) {
    int32_t NE = 0, NNE = 0;
    readGroupConnectivity(loop.elem, z.maxNodeData, NODE.get(), NE, NNE);
    if (m.byBlocks()) {
      assembleElementGroup(loop.elem, z.nodes, z.dofsPerNode, ITYPE, NE, NNE, elementDofCount(ITYPE), COOR, NODVAR,
                           NODE.get(), EMATE.get(),
                           UpperBlockMatrix{&m.nodeEquations, &m.blocks, m.upperRowStarts.get(),
                                            m.upperValues.get()},
                           SML.get(), loop.loads);
    } else {
      assembleElementGroup(loop.elem, z.nodes, z.dofsPerNode, ITYPE, NE, NNE, elementDofCount(ITYPE), COOR, NODVAR,
                           NODE.get(), EMATE.get(), m.rowEnds.get(), m.columns.get(), z.nonzeros, SML.get(),
                           m.values.get(), loop.loads);
    }
  }
}

// The right-hand side by equation: tied dofs add their values.
EquationVectors gatherEquationLoads(const SystemSizes& z, const int32_t* NODVAR, const double* U) {
  EquationVectors v;
  v.load = reserveOrStop<double>(z.equations, "*** Not enough memory for F ***");
  v.solution = reserveOrStop<double>(z.equations, "*** Not enough memory for u1 ***");
  double* F = v.load.get();
  for (int64_t k = 0; k < z.nodalValues(); ++k) {
    const int32_t e = NODVAR[k];
    if (e > 0) F[e - 1] += U[k];
  }
  return v;
}

// "mat.dat" from the node blocks: the upper triangle is what was assembled;
// its columns come from the blocks.
void writeMatFromBlocks(const SystemSizes& z, const int32_t* NODVAR, GlobalMatrix& m, const double* F) {
  const int32_t NEQ = z.equations;
  const int32_t* IA0 = m.upperRowStarts.get();
  checkFiniteSystem(NEQ, IA0, nullptr, m.upperValues.get(), F, NODVAR, z.nodes, z.dofsPerNode);
  OpenFile mat(openOrCreate("mat.dat"));
  writeRaw(mat.get(), NEQ, int32_t(m.upperCount), std::span<const int32_t>(IA0, size_t(NEQ) + 1));
  {
    RawStreamer<int32_t> columns(mat.get());
    std::vector<int32_t> row;
    const NodeEquations& eq = m.nodeEquations;
    for (int32_t a = 0; a < z.nodes; ++a)
      for (int32_t d = 0; d < eq.count[size_t(a)]; ++d) {
        row.clear();
        appendUpperColumns(eq, m.blocks, a, eq.first[size_t(a)] + d, row);
        for (int32_t c : row) columns.put(c);
      }
    columns.flush();
  }
  writeRaw(mat.get(), std::span<const double>(m.upperValues.get(), size_t(m.upperCount)),
           std::span<const double>(F, size_t(NEQ)));
  mat.close();
  m.blocks = UpperBlocks{};
  m.upperValues.release();
}

// "mat.dat" from the full pattern: count the kept entries of every row first;
// the entries themselves stream from the rows into the file.
void writeMatFromPattern(const SystemSizes& z, const int32_t* NODVAR, GlobalMatrix& m, const double* F) {
  const int32_t NEQ = z.equations;
  const int32_t* NUMCOL = m.rowEnds.get();
  const int32_t* NA = m.columns.get();
  m.upperRowStarts = reserveNamed<int32_t>(int64_t(NEQ) + 1, "IA0");
  int32_t* IA0 = m.upperRowStarts.get();
  int64_t kept = 0;
  for (int32_t i = 1; i <= NEQ; ++i) {
    for (int64_t p = NUMCOL[i - 1]; p < NUMCOL[i]; ++p)
      if (NA[p] >= i) ++kept;
    IA0[i] = int32_t(kept);
  }
  if (kept != m.upperCount) {
    printLine(kConversionFailed);
    const std::string why = emptyRowExplanation(NEQ, NUMCOL, NODVAR, z.nodes, z.dofsPerNode);
    if (why.empty()) stopRun(1);
    stopRun(1, why);
  }
  checkFiniteSystem(NEQ, NUMCOL, NA, m.values.get(), F, NODVAR, z.nodes, z.dofsPerNode);
  OpenFile mat(openOrCreate("mat.dat"));
  writeUpperTriangle(mat.get(), NEQ, int32_t(m.upperCount), IA0, NUMCOL, NA, m.values.get(), F);
  mat.close();
  m.columns.release();
  m.values.release();
}

// Runs the external solver and reads its answer "U.res" into U1. An answer
// left by an earlier run must never pass for this run's: without a fresh
// "U.res" the read ends the run.
void solveWithSolverProgram(int32_t NEQ, double* U1) {
  deleteIfPresent("U.res");
  const int solverStatus = runCommandLine(g_solverCommand ? g_solverCommand : kSolverCommand);
  {
    // Without an answer the run cannot go on; say why, as far as it is known.
    const std::string solver = "the solver program tolvemquinaxe.exe " + commandStatusText(solverStatus);
    if (!fileExists("U.res"))
      runtimeDiagnostic(kEndOfFile, solver + " and wrote no answer (its report is in \"solv.info\")", "U.res");
    const int64_t bytes = fileSize("U.res");
    if (bytes >= 0 && bytes < 8 * int64_t(NEQ))
      runtimeDiagnostic(kEndOfFile,
                        "it holds " + std::to_string(bytes) + " bytes, fewer than the " + std::to_string(NEQ) +
                            " values of the system; " + solver,
                        "U.res");
  }
  OpenFile res(openOrCreate("U.res"));
  readRaw(res.get(), std::span<double>(U1, size_t(NEQ)));
  res.close();
}

// Writes "unod", the nodal displacements dof by dof: a free dof takes its
// equation's solution, every other dof its boundary value read again from "bfd".
void writeNodalDisplacements(ModelFile* bfd, const SystemSizes& z, const int32_t* NODVAR, const double* U1) {
  const int64_t nodalCount = z.nodalValues();
  OwnedTable<double> U = reserveOrStop<double>(nodalCount, "*** Not enough memory for u ***");
  rewindFile(bfd);
  readRecord(bfd, std::span<double>(U.get(), size_t(nodalCount)));
  OwnedTable<double> EU = reserveOrStop<double>(nodalCount, "*** Not enough memory for eu ***");
  for (int64_t i = 0; i < z.nodes; ++i)
    for (int32_t j = 0; j < z.dofsPerNode; ++j) {
      const int64_t k = i * z.dofsPerNode + j;
      const int32_t e = NODVAR[k];
      EU.get()[int64_t(j) * z.nodes + i] = e > 0 ? U1[e - 1] : U.get()[k];
    }
  OpenFile unod(openOrCreate("unod"));
  writeRecord(unod.get(), std::span<const double>(EU.get(), size_t(nodalCount)));
  unod.close();
}

}  // namespace

void solveStatic(std::span<const FileName> names) {
  const SystemSizes sizes = readSystemSizes(names);
  NodeData nodes = readNodeData(names, sizes);
  OpenFile bfd(openExisting(nameAt(names, kBfd)));
  GlobalMatrix matrix;
  readMatrixStructure(names, sizes, nodes, matrix);
  OpenFile elem(openExisting(nameAt(names, kElem)));

  // Element loop: the loads start as the boundary values of "bfd".
  OwnedTable<double> loads = reserveOrStop<double>(sizes.nodalValues(), "*** Not enough memory for u ***");
  readRecord(bfd.get(), std::span<double>(loads.get(), size_t(sizes.nodalValues())));
  double t0 = wallClock();
  assembleAllGroups(ElementLoop{elem.get(), sizes, nodes, matrix, loads.get()});
  nodes.coordinates.release();
  printTiming(kElementTime, wallClock() - t0);

  const int32_t* NODVAR = nodes.equationOf.get();
  EquationVectors equations = gatherEquationLoads(sizes, NODVAR, loads.get());
  loads.release();

  printFixedLine("(A)", {kOutputStart});
  t0 = wallClock();
  if (matrix.byBlocks())
    writeMatFromBlocks(sizes, NODVAR, matrix, equations.load.get());
  else
    writeMatFromPattern(sizes, NODVAR, matrix, equations.load.get());
  matrix.rowEnds.release();
  matrix.upperRowStarts.release();
  printTiming(kOutputTime, wallClock() - t0);

  printFixedLine("(A)", {kSolveStart});
  t0 = wallClock();
  solveWithSolverProgram(sizes.equations, equations.solution.get());
  printTiming(kSolveTime, wallClock() - t0);

  printFixedLine("(A)", {kDisplacementStart});
  writeNodalDisplacements(bfd.get(), sizes, NODVAR, equations.solution.get());
  elem.close();
  bfd.close();
}
