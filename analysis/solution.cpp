#include "analysis/solution.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "analysis/assembly.h"
#include "analysis/group_records.h"
#include "analysis/node_blocks.h"
#include "analysis/solver_end.h"
#include "analysis/system_checks.h"
#include "common/console.h"
#include "common/files.h"
#include "common/fixed.h"
#include "common/process/command_shell.h"
#include "common/solver_exit.h"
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
  explicit RawStreamer(ModelFile* f) : file(f) {
    constexpr size_t kValues = 1 << 18;
    namedAllocation([&] { buffer.reserve(kValues); },
                    [] { return "cannot reserve " + std::to_string(kValues * sizeof(T)) + " bytes to write it"; },
                    f->name);
  }
  void put(T v) {
    buffer.push_back(v);
    if (buffer.size() == buffer.capacity()) flush();
  }
  void flush() {
    if (!buffer.empty()) writeRaw(file, std::span<const T>(buffer.data(), buffer.size()));
    buffer.clear();
  }
};

}  // namespace

void overrideSolverCommand(const char* command) { g_solverCommand = command; }

void writeUpperTriangle(ModelFile* mat, int32_t equationCount, const FullPatternMatrix& matrix,
                        const UpperTriangleRows& upper, const double* rightHandSide) {
  const int32_t* rowStarts = matrix.rowStarts;
  const int32_t* columns = matrix.columns;
  writeRaw(mat, equationCount, upper.entryCount,
           std::span<const int32_t>(upper.rowStarts, size_t(equationCount) + 1));
  {
    RawStreamer<int32_t> kept(mat);
    for (int32_t i = 1; i <= equationCount; ++i)
      for (int64_t p = rowStarts[i - 1]; p < rowStarts[i]; ++p)
        if (columns[p] >= i) kept.put(columns[p]);
    kept.flush();
  }
  {
    RawStreamer<double> kept(mat);
    for (int32_t i = 1; i <= equationCount; ++i)
      for (int64_t p = rowStarts[i - 1]; p < rowStarts[i]; ++p)
        if (columns[p] >= i) kept.put(matrix.values[p]);
    kept.flush();
  }
  writeRaw(mat, std::span<const double>(rightHandSide, size_t(equationCount)));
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
  DofShape dofShape() const { return DofShape{nodes, dofsPerNode}; }
};

// Per node and dof, its equation number (0 for none), and the coordinates.
struct NodeData {
  OwnedTable<int32_t> nodeDofEquations;  // NODVAR
  OwnedTable<double> coordinates;        // COOR, 3 by node
};

// The global matrix: with equations numbered node by node only its upper
// triangle, in blocks by node and assembled in place; otherwise the full
// pattern, searched row by row.
struct GlobalMatrix {
  int64_t upperCount = 0;              // NNZU
  NodeEquations nodeEquations;
  UpperBlocks blocks;
  OwnedTable<int32_t> rowStarts;       // NUMCOL: row i holds entries NUMCOL(i) .. NUMCOL(i+1) - 1
  OwnedTable<int32_t> columns;         // NA, the full pattern's columns
  OwnedTable<double> values;           // A, the full pattern's values
  OwnedTable<int32_t> upperRowStarts;  // IA0
  OwnedTable<double> upperValues;      // AU, the upper triangle by node blocks
  bool byBlocks() const { return bool(upperValues); }
  FullPatternMatrix fullPattern(int32_t entryCount) const {
    return FullPatternMatrix{rowStarts.get(), columns.get(), entryCount, values.get()};
  }
  UpperBlockMatrix upperBlocks() const {
    return UpperBlockMatrix{&nodeEquations, &blocks, upperRowStarts.get(), upperValues.get()};
  }
};

// The right-hand side by equation and room for the solution.
struct EquationVectors {
  OwnedTable<double> load;      // F
  OwnedTable<double> solution;  // U1
};

SystemSizes readSystemSizes(std::span<const FileName> names) {
  SystemSizes z;
  {
    OwnedFile disp(openExisting(nameAt(names, kDisp)));
    readRecord(disp.get(), z.nodes, z.dofsPerNode);
  }
  {
    OwnedFile sys(openExisting(nameAt(names, kSys)));
    readRecord(sys.get(), z.elements, z.equations, z.groups, z.nonzeros, z.maxNodeData, z.maxMaterials);
  }
  z.nodes = std::max(z.nodes, 0);
  z.dofsPerNode = std::max(z.dofsPerNode, 0);
  z.equations = std::max(z.equations, 0);
  z.nonzeros = std::max(z.nonzeros, 0);
  return z;
}

// Reads "coor": its counts are checked against the table of 3 by NUMNP.
void readCoordinates(ModelFile* coor, int32_t nodeCount, double* coordinates) {
  RecordReader r = beginRead(coor);
  int32_t n = 0, m = 0;
  recordGet(r, &n, 4);
  recordGet(r, &m, 4);
  if (m < 0) indexDiagnostic("COOR", 1, m, false, 0);
  if (n < 0) indexDiagnostic("COOR", 2, n, false, 0);
  // Node after node: the first value beyond the table is the first node's
  // extra coordinate, or else the first extra node's.
  if (n >= 1 && m > 3) indexDiagnostic("COOR", 1, 4, true, 3);
  if (m >= 1 && n > nodeCount) indexDiagnostic("COOR", 2, int64_t(nodeCount) + 1, true, nodeCount);
  if (m == 3) {
    recordGet(r, coordinates, size_t(n) * 24);
  } else if (m > 0) {
    for (int64_t i = 0; i < n; ++i) recordGet(r, coordinates + 3 * i, size_t(m) * 8);
  }
  endRead(r);
}

NodeData readNodeData(std::span<const FileName> names, const SystemSizes& z) {
  NodeData nodes;
  nodes.nodeDofEquations = reserveOrStop<int32_t>(z.nodalValues(), "*** Not enough memory for nodvar ***");
  {
    OwnedFile nv(openExisting(nameAt(names, kNv)));
    readRecord(nv.get(), std::span<int32_t>(nodes.nodeDofEquations.get(), size_t(z.nodalValues())));
  }
  nodes.coordinates = reserveOrStop<double>(3 * int64_t(z.nodes), "*** Not enough memory for coor ***");
  {
    OwnedFile coor(openExisting(nameAt(names, kCoor)));
    readCoordinates(coor.get(), z.nodes, nodes.coordinates.get());
  }
  return nodes;
}

// Reads record 2 of "diag" (the NNZ columns of the full pattern, rows as the
// row starts give them) in pieces, keeps the row starts of its upper triangle
// and reads the node blocks off it. False when the row starts do not describe
// NNZ entries in rows, when the upper triangle does not hold NNZU entries or is
// not one of node blocks; the caller then reads "diag" again.
bool readUpperBlocks(ModelFile* diag, const SystemSizes& z, GlobalMatrix& m) {
  const int32_t equationCount = z.equations, entryCount = z.nonzeros;
  const int32_t* rowStarts = m.rowStarts.get();
  if (rowStarts[0] != 0 || rowStarts[equationCount] != entryCount) return false;
  for (int32_t i = 1; i <= equationCount; ++i)
    if (rowStarts[i] < rowStarts[i - 1]) return false;
  UpperBlocksReader reader(m.nodeEquations, equationCount, m.blocks);
  int32_t* upperRowStarts = m.upperRowStarts.get();
  RecordReader r = beginRead(diag);
  std::vector<int32_t> piece(size_t(std::min<int64_t>(std::max(entryCount, 1), 1 << 18)));
  std::vector<int32_t> upper;
  int64_t done = 0, filled = 0, kept = 0;  // entries read, entries in the piece read so far
  upperRowStarts[0] = 0;
  for (int32_t row = 1; row <= equationCount; ++row) {
    upper.clear();
    for (int64_t p = rowStarts[row - 1]; p < rowStarts[row]; ++p) {
      if (p == filled) {
        const int64_t take = std::min<int64_t>(entryCount - filled, int64_t(piece.size()));
        recordGet(r, piece.data(), size_t(take) * 4);
        done = filled;
        filled += take;
      }
      const int32_t column = piece[size_t(p - done)];
      if (column >= row) upper.push_back(column);
    }
    kept += int64_t(upper.size());
    if (kept > m.upperCount || !reader.row(row, upper.data(), int64_t(upper.size()))) return false;
    upperRowStarts[row] = int32_t(kept);
  }
  endRead(r);
  return kept == m.upperCount && reader.finish();
}

constexpr const char* kNoRoomForBlocks = "cannot reserve the node blocks of the matrix";

// Reads "diag" into the matrix's structure: node blocks where the equations run
// node by node and the pattern allows it, the full pattern otherwise.
void readMatrixStructure(std::span<const FileName> names, const SystemSizes& z, const NodeData& nodes,
                         GlobalMatrix& m) {
  const int32_t equationCount = z.equations, entryCount = z.nonzeros;
  m.rowStarts = reserveOrStop<int32_t>(int64_t(equationCount) + 1, "*** Not enough memory for numcol ***");
  m.upperCount = upperTriangleCount(entryCount, equationCount);
  if (nodeBlocksEnabled())
    m.nodeEquations = namedAllocation(
        [&] { return equationsByNode(nodes.nodeDofEquations.get(), z.nodes, z.dofsPerNode); }, kNoRoomForBlocks);
  OwnedFile diag(openExisting(nameAt(names, kDiag)));
  readRecord(diag.get(), std::span<int32_t>(m.rowStarts.get(), size_t(equationCount) + 1));
  bool byBlocks = false;
  if (m.nodeEquations.byNode) {
    m.upperRowStarts = reserveNamed<int32_t>(int64_t(equationCount) + 1, "IA0");
    byBlocks = namedAllocation([&] { return readUpperBlocks(diag.get(), z, m); }, kNoRoomForBlocks);
    if (byBlocks) {
      m.upperValues = reserveOrStop<double>(m.upperCount, "*** Not enough memory for a ***");
    } else {
      m.upperRowStarts.release();
      rewindFile(diag.get());
      readRecord(diag.get());
    }
  }
  if (!byBlocks) {
    m.columns = reserveOrStop<int32_t>(entryCount, "*** Not enough memory for na ***");
    m.values = reserveOrStop<double>(entryCount, "*** Not enough memory for a ***");
    readRecord(diag.get(), std::span<int32_t>(m.columns.get(), size_t(entryCount)));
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

// Assembles the ten element groups into the matrix and the loads.
void assembleAllGroups(const ElementLoop& loop) {
  const SystemSizes& z = loop.sizes;
  const GlobalMatrix& m = loop.matrix;
  const NodalTables nodal{z.nodes, z.dofsPerNode, loop.nodes.coordinates.get(), loop.nodes.nodeDofEquations.get(),
                          loop.loads};
  OwnedTable<int32_t> connectivity = reserveNamed<int32_t>(std::max(z.maxNodeData, 0), "NODE");
  OwnedTable<double> materials = reserveNamed<double>(kMaxMaterialValues, "EMATE");
  OwnedTable<double> workArea = reserveNamed<double>(kElementWorkSize, "SML");
  ElementThreadAreas threads;
  const ElementWorkTables work{materials.get(), workArea.get(), threads};
  for (int32_t typeCode = 1; typeCode <= kElementTypeCount; ++typeCode) {
    const GroupRecordCounts read = readGroupConnectivity(
        loop.elem, RecordRoom<int32_t>{connectivity.get(), z.maxNodeData, "NODE"}, NegativeCount::stop);
    const ElementGroup group{typeCode, read.items, read.perItem, elementDofCount(typeCode), connectivity.get()};
    if (m.byBlocks())
      assembleElementGroup(loop.elem, group, nodal, work, m.upperBlocks());
    else
      assembleElementGroup(loop.elem, group, nodal, work, m.fullPattern(z.nonzeros));
  }
}

// The right-hand side by equation: tied dofs add their values.
EquationVectors gatherEquationLoads(const SystemSizes& z, const int32_t* nodeDofEquations, const double* nodalLoads) {
  EquationVectors v;
  v.load = reserveOrStop<double>(z.equations, "*** Not enough memory for F ***");
  v.solution = reserveOrStop<double>(z.equations, "*** Not enough memory for u1 ***");
  double* load = v.load.get();
  for (int64_t k = 0; k < z.nodalValues(); ++k) {
    const int32_t e = nodeDofEquations[k];
    if (e > 0) load[e - 1] += nodalLoads[k];
  }
  return v;
}

// A free dof that no element uses has an empty row and no stiffness: the solver
// could only refuse the matrix. Stopped here for one such dof as for many
// (where the entry count gives them away only from two on).
void stopAtEmptyRow(const AssembledSystem& system, const DofEquations& equations) {
  const std::string why = emptyRowExplanation(system, equations);
  if (why.empty()) return;
  printLine(kConversionFailed);
  stopRun(1, why);
}

// "mat.dat" from the node blocks: the upper triangle is what was assembled;
// its columns come from the blocks.
void writeMatFromBlocks(const SystemSizes& z, const int32_t* nodeDofEquations, GlobalMatrix& m,
                        const double* rightHandSide) {
  const int32_t equationCount = z.equations;
  const int32_t* upperRowStarts = m.upperRowStarts.get();
  // A row of the upper triangle is empty exactly when the whole row is: an
  // element that uses a dof couples it with itself.
  // The blocks store no columns: the checks name none.
  const AssembledSystem system{.equationCount = equationCount,
                               .rowStarts = upperRowStarts,
                               .columns = nullptr,
                               .values = m.upperValues.get(),
                               .rightHandSide = rightHandSide};
  const DofEquations equations{nodeDofEquations, z.dofShape()};
  stopAtEmptyRow(system, equations);
  checkFiniteSystem(system, equations);
  OwnedFile mat(openOrCreate("mat.dat"));
  writeRaw(mat.get(), equationCount, int32_t(m.upperCount),
           std::span<const int32_t>(upperRowStarts, size_t(equationCount) + 1));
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
           std::span<const double>(rightHandSide, size_t(equationCount)));
  mat.close();
  m.blocks = UpperBlocks{};
  m.upperValues.release();
}

// The upper triangle's row starts of the full pattern: its kept entries, row by row.
int64_t countUpperEntries(int32_t equationCount, const FullPatternMatrix& full, int32_t* upperRowStarts) {
  int64_t kept = 0;
  for (int32_t i = 1; i <= equationCount; ++i) {
    for (int64_t p = full.rowStarts[i - 1]; p < full.rowStarts[i]; ++p)
      if (full.columns[p] >= i) ++kept;
    upperRowStarts[i] = int32_t(kept);
  }
  return kept;
}

// "mat.dat" from the full pattern: count the kept entries of every row first;
// the entries themselves stream from the rows into the file.
void writeMatFromPattern(const SystemSizes& z, const int32_t* nodeDofEquations, GlobalMatrix& m,
                         const double* rightHandSide) {
  const int32_t equationCount = z.equations;
  const FullPatternMatrix full = m.fullPattern(z.nonzeros);
  m.upperRowStarts = reserveNamed<int32_t>(int64_t(equationCount) + 1, "IA0");
  const UpperTriangleRows upper{m.upperRowStarts.get(), int32_t(m.upperCount)};
  const AssembledSystem system{.equationCount = equationCount,
                               .rowStarts = full.rowStarts,
                               .columns = full.columns,
                               .values = full.values,
                               .rightHandSide = rightHandSide};
  const DofEquations equations{nodeDofEquations, z.dofShape()};
  stopAtEmptyRow(system, equations);
  if (countUpperEntries(equationCount, full, m.upperRowStarts.get()) != m.upperCount) {
    printLine(kConversionFailed);
    stopRun(1);
  }
  checkFiniteSystem(system, equations);
  OwnedFile mat(openOrCreate("mat.dat"));
  writeUpperTriangle(mat.get(), equationCount, full, upper, rightHandSide);
  mat.close();
  m.columns.release();
  m.values.release();
}

// The solver's report: the command line sends the solver's standard output there.
constexpr const char* kSolverReport = "solv.info";

// What a solver may leave in the directory: its partial answer, and its
// answer when it did not end well. This run holds the directory, so the files
// of these names are its own.
constexpr const char* kSolverLeftovers[] = {solver_exit::kPartialAnswerFile, solver_exit::kAnswerFile};

void removeSolverLeftovers() {
  for (const char* name : kSolverLeftovers) deleteIfPresent(name);
}

// Was the working directory removed (while the solver ran)?
bool workingDirectoryRemoved() {
  struct stat st;
  return ::stat(".", &st) == 0 && st.st_nlink == 0;
}

// Runs the external solver and reads its answer "U.res" into the solution. The
// solver is the one beside this program, named by its path (a directory
// name with ':' or blanks in it is taken whole; another "tolvemquinaxe.exe" on
// PATH never runs). An answer left by an earlier run must never pass for this
// run's: without a fresh "U.res" the read ends the run. A report left by an
// earlier run (a regular file, not a link) is removed first, so that a report
// after the run is this run's: when the shell cannot create "solv.info" (a
// directory stands there), it says so on standard error and the solver never
// starts; when the solver is not found, the shell leaves "solv.info" empty.
// How the solver ended is judged before its answer is looked at: an answer
// that stands when the solver did not end with 0 (killed between putting it
// in place and deciding its fate) is not read, and is removed with a partial
// one. A solver that fails at an equation is named by its node and dof too.
void solveWithSolverProgram(int32_t equationCount, const DofEquations& equations, double* solution) {
  struct stat st;
  removeSolverLeftovers();
  if (::lstat(kSolverReport, &st) == 0 && S_ISREG(st.st_mode)) deleteIfPresent(kSolverReport);
  int directoryError = 0;
  const std::string directory = programDirectory(&directoryError);
  if (directory.empty())
    runtimeDiagnostic(kEndOfFile,
                      directoryError == ENAMETOOLONG
                          ? "the solver program tolvemquinaxe.exe could not be started (the path of the directory of "
                            "solid3d, where it stands, is longer than the system's limit of " +
                                std::to_string(PATH_MAX) + " bytes)"
                          : "the solver program tolvemquinaxe.exe could not be started (the directory of solid3d, "
                            "where it stands, cannot be told)",
                      solver_exit::kAnswerFile);
  const std::string solverPath = (directory == "/" ? "" : directory) + "/" + kSolverProgram;
  if (solverPath.size() >= size_t(PATH_MAX))
    runtimeDiagnostic(kEndOfFile,
                      "the solver program tolvemquinaxe.exe could not be started (its path beside solid3d is " +
                          std::to_string(solverPath.size()) + " bytes long, longer than the system's limit of " +
                          std::to_string(PATH_MAX - 1) + ")",
                      solver_exit::kAnswerFile);
  const CommandEnd solverEnd =
      runCommandLine(g_solverCommand ? g_solverCommand : kSolverCommand, {solverPath}, kSolverLeftovers);
  {
    // Without an answer the run cannot go on; say why, as far as it is known.
    if (workingDirectoryRemoved())
      runtimeDiagnostic(kEndOfFile,
                        "the working directory was removed while the solver program tolvemquinaxe.exe ran, so its "
                        "answer cannot be read",
                        solver_exit::kAnswerFile);
    SolverReport report = readSolverReport(kSolverReport);
    report.programPresent = ::access(solverPath.c_str(), X_OK) == 0;
    std::string place;
    if (report.failingEquation >= 1 && report.failingEquation <= equationCount) {
      place = std::to_string(report.failingEquation);
      const std::string node = nodeOfEquation(int32_t(report.failingEquation), equations);
      if (node != "no node") place += " (" + node + ")";
    }
    const std::string ended = solverEndText(solverEnd, report, place);
    const bool endedWell = solverEnd.startError == 0 && solverEnd.waitError == 0 && WIFEXITED(solverEnd.waitStatus) &&
                           WEXITSTATUS(solverEnd.waitStatus) == solver_exit::kOk;
    if (!endedWell || !fileExists(solver_exit::kAnswerFile)) {
      removeSolverLeftovers();
      if (shellFailedBeforeTheSolver(solverEnd, report))
        runtimeDiagnostic(kEndOfFile, ended + ", so no answer was written", solver_exit::kAnswerFile);
      std::string state = "its report could not be written to \"solv.info\"";
      if (report.file) state = report.spoke ? "its report is in \"solv.info\"" : "its report in \"solv.info\" is empty";
      runtimeDiagnostic(kEndOfFile, ended + " and wrote no answer (" + state + ")", solver_exit::kAnswerFile);
    }
    const int64_t bytes = fileSize(solver_exit::kAnswerFile);
    if (bytes >= 0 && bytes < 8 * int64_t(equationCount))
      runtimeDiagnostic(kEndOfFile,
                        "it holds " + std::to_string(bytes) + " bytes, fewer than the " +
                            std::to_string(equationCount) + " values of the system; " + ended,
                        solver_exit::kAnswerFile);
  }
  // Opened for reading only: a "U.res" that is gone by now is not made anew.
  OwnedFile res(openForReading(solver_exit::kAnswerFile));
  readRaw(res.get(), std::span<double>(solution, size_t(equationCount)));
  res.close();
}

// Writes "unod", the nodal displacements dof by dof: a free dof takes its
// equation's solution, every other dof its boundary value read again from "bfd".
void writeNodalDisplacements(ModelFile* bfd, const SystemSizes& z, const int32_t* nodeDofEquations,
                             const double* solution) {
  const int64_t nodalCount = z.nodalValues();
  OwnedTable<double> boundaryValues = reserveOrStop<double>(nodalCount, "*** Not enough memory for u ***");
  rewindFile(bfd);
  readRecord(bfd, std::span<double>(boundaryValues.get(), size_t(nodalCount)));
  OwnedTable<double> dofMajor = reserveOrStop<double>(nodalCount, "*** Not enough memory for eu ***");
  for (int64_t i = 0; i < z.nodes; ++i)
    for (int32_t j = 0; j < z.dofsPerNode; ++j) {
      const int64_t k = i * z.dofsPerNode + j;
      const int32_t e = nodeDofEquations[k];
      dofMajor.get()[int64_t(j) * z.nodes + i] = e > 0 ? solution[e - 1] : boundaryValues.get()[k];
    }
  OwnedFile unod(openOrCreate("unod"));
  writeRecord(unod.get(), std::span<const double>(dofMajor.get(), size_t(nodalCount)));
  unod.close();
}

}  // namespace

void solveStatic(std::span<const FileName> names) {
  const SystemSizes sizes = readSystemSizes(names);
  NodeData nodes = readNodeData(names, sizes);
  OwnedFile bfd(openExisting(nameAt(names, kBfd)));
  GlobalMatrix matrix;
  readMatrixStructure(names, sizes, nodes, matrix);
  OwnedFile elem(openExisting(nameAt(names, kElem)));

  // Element loop: the loads start as the boundary values of "bfd".
  OwnedTable<double> loads = reserveOrStop<double>(sizes.nodalValues(), "*** Not enough memory for u ***");
  readRecord(bfd.get(), std::span<double>(loads.get(), size_t(sizes.nodalValues())));
  double t0 = wallClock();
  assembleAllGroups(ElementLoop{elem.get(), sizes, nodes, matrix, loads.get()});
  nodes.coordinates.release();
  printTiming(kElementTime, wallClock() - t0);

  const int32_t* nodeDofEquations = nodes.nodeDofEquations.get();
  EquationVectors equations = gatherEquationLoads(sizes, nodeDofEquations, loads.get());
  loads.release();

  printFixedLine("(A)", {kOutputStart});
  t0 = wallClock();
  if (matrix.byBlocks())
    writeMatFromBlocks(sizes, nodeDofEquations, matrix, equations.load.get());
  else
    writeMatFromPattern(sizes, nodeDofEquations, matrix, equations.load.get());
  matrix.rowStarts.release();
  matrix.upperRowStarts.release();
  printTiming(kOutputTime, wallClock() - t0);

  printFixedLine("(A)", {kSolveStart});
  t0 = wallClock();
  solveWithSolverProgram(sizes.equations, DofEquations{nodeDofEquations, sizes.dofShape()}, equations.solution.get());
  printTiming(kSolveTime, wallClock() - t0);

  printFixedLine("(A)", {kDisplacementStart});
  writeNodalDisplacements(bfd.get(), sizes, nodeDofEquations, equations.solution.get());
  elem.close();
  bfd.close();
}
