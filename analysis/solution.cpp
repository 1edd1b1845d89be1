#include "analysis/solution.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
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

std::string nameAt(std::span<const FileName> names, int position) {
  if (position >= int(names.size())) indexDiagnostic("fileNames", 1, position + 1, true, int64_t(names.size()));
  return trimmedName(names[size_t(position)]);
}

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

void solveStatic(std::span<const FileName> names) {
  // Sizes.
  int32_t NUMNP = 0, NDF = 0;
  {
    ModelFile* disp = openExisting(nameAt(names, kDisp));
    readRecord(disp, NUMNP, NDF);
    closeFile(disp);
  }
  int32_t NUMEL = 0, NEQ = 0, NGROUP = 0, NNZ = 0, MAXNODE = 0, MAXMAT = 0;
  {
    ModelFile* sys = openExisting(nameAt(names, kSys));
    readRecord(sys, NUMEL, NEQ, NGROUP, NNZ, MAXNODE, MAXMAT);
    closeFile(sys);
  }
  NUMNP = std::max(NUMNP, 0);
  NDF = std::max(NDF, 0);
  NEQ = std::max(NEQ, 0);
  NNZ = std::max(NNZ, 0);
  const int64_t nodalCount = int64_t(NDF) * NUMNP;

  // Numbering and coordinates.
  int32_t* NODVAR = allocateOrStop<int32_t>(nodalCount, "*** Not enough memory for nodvar ***");
  {
    ModelFile* nv = openExisting(nameAt(names, kNv));
    readRecord(nv, std::span<int32_t>(NODVAR, size_t(nodalCount)));
    closeFile(nv);
  }
  double* COOR = allocateOrStop<double>(3 * int64_t(NUMNP), "*** Not enough memory for coor ***");
  {
    ModelFile* coor = openExisting(nameAt(names, kCoor));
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
    closeFile(coor);
  }
  ModelFile* bfd = openExisting(nameAt(names, kBfd));

  // The structure of the global matrix. With equations numbered node by node
  // only its upper triangle is held, in blocks by node, and assembled in place;
  // otherwise the full pattern, searched row by row.
  int32_t* NUMCOL = allocateOrStop<int32_t>(int64_t(NEQ) + 1, "*** Not enough memory for numcol ***");
  const int64_t NNZU = upperTriangleCount(NNZ, NEQ);
  const NodeEquations nodeEquations =
      nodeBlocksEnabled() ? equationsByNode(NODVAR, NUMNP, NDF) : NodeEquations{};
  UpperBlocks blocks;
  int32_t* NA = nullptr;
  double* A = nullptr;
  int32_t* IA0 = nullptr;
  double* AU = nullptr;
  {
    ModelFile* diag = openExisting(nameAt(names, kDiag));
    readRecord(diag, std::span<int32_t>(NUMCOL, size_t(NEQ) + 1));
    bool byBlocks = false;
    if (nodeEquations.byNode) {
      IA0 = reserveTable<int32_t>(int64_t(NEQ) + 1, "IA0");
      byBlocks = readUpperBlocks(diag, NEQ, NNZ, NUMCOL, NNZU, nodeEquations, IA0, blocks);
      if (byBlocks) {
        AU = allocateOrStop<double>(NNZU, "*** Not enough memory for a ***");
      } else {
        releaseTable(IA0);
        rewindFile(diag);
        readRecord(diag);
      }
    }
    if (!byBlocks) {
      NA = allocateOrStop<int32_t>(NNZ, "*** Not enough memory for na ***");
      A = allocateOrStop<double>(NNZ, "*** Not enough memory for a ***");
      readRecord(diag, std::span<int32_t>(NA, size_t(NNZ)));
    }
    closeFile(diag);
  }
  ModelFile* elem = openExisting(nameAt(names, kElem));

  double* U = allocateOrStop<double>(nodalCount, "*** Not enough memory for u ***");
  readRecord(bfd, std::span<double>(U, size_t(nodalCount)));
  int32_t* NODE = reserveTable<int32_t>(std::max(MAXNODE, 0), "NODE");
  double* EMATE = reserveTable<double>(kMaxMaterialValues, "EMATE");
  double* SML = reserveTable<double>(kElementWorkSize, "SML");

  // Element loop over the ten groups.
  double t0 = wallClock();
  for (int32_t ITYPE = 1; ITYPE <= kElementTypeCount; ++ITYPE) {
    RecordReader r = beginRead(elem);
    int32_t NE = 0, NNE = 0;
    recordGet(r, &NE, 4);
    recordGet(r, &NNE, 4);
    if (NE < 0) indexDiagnostic("NODE", 1, NE, false, 0);
    if (NNE < 0) indexDiagnostic("NODE", 1, NNE, false, 0);
    const int64_t values = int64_t(NE) * NNE;
    if (values > MAXNODE) indexDiagnostic("NODE", 1, int64_t(MAXNODE) + 1, true, MAXNODE);
    recordGet(r, NODE, size_t(values) * 4);
    endRead(r);
    if (AU) {
      assembleElementGroup(elem, NUMNP, NDF, ITYPE, NE, NNE, elementDofCount(ITYPE), COOR, NODVAR, NODE, EMATE,
                           UpperBlockMatrix{&nodeEquations, &blocks, IA0, AU}, SML, U);
    } else {
      assembleElementGroup(elem, NUMNP, NDF, ITYPE, NE, NNE, elementDofCount(ITYPE), COOR, NODVAR, NODE, EMATE,
                           NUMCOL, NA, NNZ, SML, A, U);
    }
  }
  releaseTable(NODE);
  releaseTable(EMATE);
  releaseTable(SML);
  releaseTable(COOR);
  printTiming(kElementTime, wallClock() - t0);

  // Right-hand side by equation: tied dofs add their values.
  double* F = allocateOrStop<double>(NEQ, "*** Not enough memory for F ***");
  double* U1 = allocateOrStop<double>(NEQ, "*** Not enough memory for u1 ***");
  for (int64_t k = 0; k < nodalCount; ++k) {
    const int32_t e = NODVAR[k];
    if (e > 0) F[e - 1] += U[k];
  }
  releaseTable(U);

  printFixedLine("(A)", {kOutputStart});
  t0 = wallClock();

  if (AU) {
    // The upper triangle is what was assembled; its columns come from the blocks.
    checkFiniteSystem(NEQ, IA0, nullptr, AU, F, NODVAR, NUMNP, NDF);
    ModelFile* mat = openOrCreate("mat.dat");
    writeRaw(mat, NEQ, int32_t(NNZU), std::span<const int32_t>(IA0, size_t(NEQ) + 1));
    {
      RawStreamer<int32_t> columns(mat);
      std::vector<int32_t> row;
      for (int32_t a = 0; a < NUMNP; ++a)
        for (int32_t d = 0; d < nodeEquations.count[size_t(a)]; ++d) {
          row.clear();
          appendUpperColumns(nodeEquations, blocks, a, nodeEquations.first[size_t(a)] + d, row);
          for (int32_t c : row) columns.put(c);
        }
      columns.flush();
    }
    writeRaw(mat, std::span<const double>(AU, size_t(NNZU)), std::span<const double>(F, size_t(NEQ)));
    closeFile(mat);
    blocks = UpperBlocks{};
    releaseTable(AU);
  } else {
    // Upper triangle: count the kept entries of every row first; the entries
    // themselves stream from the rows into the file.
    IA0 = reserveTable<int32_t>(int64_t(NEQ) + 1, "IA0");
    int64_t kept = 0;
    for (int32_t i = 1; i <= NEQ; ++i) {
      for (int64_t p = NUMCOL[i - 1]; p < NUMCOL[i]; ++p)
        if (NA[p] >= i) ++kept;
      IA0[i] = int32_t(kept);
    }
    if (kept != NNZU) {
      printLine(kConversionFailed);
      const std::string why = emptyRowExplanation(NEQ, NUMCOL, NODVAR, NUMNP, NDF);
      if (why.empty()) stopRun(1);
      stopRun(1, why);
    }
    checkFiniteSystem(NEQ, NUMCOL, NA, A, F, NODVAR, NUMNP, NDF);
    ModelFile* mat = openOrCreate("mat.dat");
    writeUpperTriangle(mat, NEQ, int32_t(NNZU), IA0, NUMCOL, NA, A, F);
    closeFile(mat);
    releaseTable(NA);
    releaseTable(A);
  }
  releaseTable(NUMCOL);
  releaseTable(IA0);
  printTiming(kOutputTime, wallClock() - t0);

  // The external solver. An answer left by an earlier run must never pass for
  // this run's: without a fresh "U.res" the read below ends the run.
  printFixedLine("(A)", {kSolveStart});
  t0 = wallClock();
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
  {
    ModelFile* res = openOrCreate("U.res");
    readRaw(res, std::span<double>(U1, size_t(NEQ)));
    closeFile(res);
  }
  printTiming(kSolveTime, wallClock() - t0);

  // Nodal displacements: a free dof takes its equation's solution, every other
  // dof its boundary value.
  printFixedLine("(A)", {kDisplacementStart});
  U = allocateOrStop<double>(nodalCount, "*** Not enough memory for u ***");
  rewindFile(bfd);
  readRecord(bfd, std::span<double>(U, size_t(nodalCount)));
  double* EU = allocateOrStop<double>(nodalCount, "*** Not enough memory for eu ***");
  for (int64_t i = 0; i < NUMNP; ++i)
    for (int32_t j = 0; j < NDF; ++j) {
      const int64_t k = i * NDF + j;
      const int32_t e = NODVAR[k];
      EU[int64_t(j) * NUMNP + i] = e > 0 ? U1[e - 1] : U[k];
    }
  {
    ModelFile* unod = openOrCreate("unod");
    writeRecord(unod, std::span<const double>(EU, size_t(nodalCount)));
    closeFile(unod);
  }
  closeFile(elem);
  closeFile(bfd);
  releaseTable(F);
  releaseTable(U1);
  releaseTable(U);
  releaseTable(EU);
  releaseTable(NODVAR);
}
