#include "analysis/recovery.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "analysis/element_table.h"
#include "analysis/principal.h"
#include "analysis/system_checks.h"
#include "common/console.h"
#include "common/stop.h"

namespace {
int64_t evenWords(int64_t x) { return x + (x & 1); }

// Writes rows `firstRow`..`firstRow+rows-1` of a (ld, n) column-major table as
// one record, row after row: the component-major layout of the nodal result
// files. The values pass through a bounded buffer, so no second copy of the
// table is needed.
void writeRowsAsRecord(ModelFile* file, const double* table, int64_t ld, int64_t n, int64_t firstRow, int64_t rows) {
  RecordWriter w = beginRecord(file, rows * n * int64_t(sizeof(double)));
  constexpr int64_t kChunk = 8192;
  std::array<double, kChunk> buffer;
  for (int64_t row = firstRow; row < firstRow + rows; ++row) {
    const double* p = table + (row - 1);
    for (int64_t i = 0; i < n; i += kChunk) {
      const int64_t count = std::min(kChunk, n - i);
      for (int64_t k = 0; k < count; ++k) buffer[size_t(k)] = p[(i + k) * ld];
      recordPut(w, buffer.data(), size_t(count) * sizeof(double));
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

// Reads "coor0" into COOR(1..coordCount, 1..nodes); returns the coordinate count.
int32_t readCoordinates(const FileName& name, Table2<double> COOR) {
  ModelFile* f = openExisting(trimmedName(name));
  RecordReader r = beginRead(f);
  int32_t nodes = 0, coords = 0;
  recordGet(r, &nodes, sizeof nodes);
  recordGet(r, &coords, sizeof coords);
  if (nodes >= 1 && coords > COOR.n1) indexDiagnostic(COOR.name, 1, COOR.n1 + 1, true, COOR.n1);
  if (coords >= 1 && nodes > COOR.n2) indexDiagnostic(COOR.name, 2, COOR.n2 + 1, true, COOR.n2);
  if (nodes > 0 && coords > 0) {
    if (coords == COOR.n1) {
      recordGet(r, COOR.base, size_t(nodes) * size_t(coords) * sizeof(double));
    } else {
      for (int32_t i = 1; i <= nodes; ++i) recordGet(r, COOR.column(i), size_t(coords) * sizeof(double));
    }
  }
  endRead(r);
  closeFile(f);
  return coords;
}
}  // namespace

int64_t recoveryBlockAWords(int64_t numnp) { return 72 * numnp + 2 * kRecoveryWorkReals + 2 * kRecoveryMaterialReals + 1; }

int64_t recoveryBlockBWords(int64_t numnp, int64_t maxElemData) { return 6 * numnp + evenWords(maxElemData) + 1; }

void elesb(std::span<const FileName> names, int32_t maxElemData) {
  if (names.size() < 7) indexDiagnostic("fileNames", 1, 7, true, int64_t(names.size()));

  int32_t numnpRead = 0;
  ModelFile* disp = openExisting(trimmedName(names[0]));
  readRecord(disp, numnpRead);
  closeFile(disp);
  // A negative count stands for an empty model; the tables are then empty.
  const int64_t numnp = std::max<int32_t>(numnpRead, 0);
  const int64_t maxData = std::max<int32_t>(maxElemData, 0);

  const int64_t wordsA = recoveryBlockAWords(numnp);
  int32_t* IA = reserveTable<int32_t>(wordsA, "IA");
  if (wordsA > kRecoveryBlockALimit) stopForBlock("exceed memory of array ia", "memory of ia = 200000000", wordsA);
  const int64_t wordsB = recoveryBlockBWords(numnp, maxData);
  int32_t* IB = reserveTable<int32_t>(wordsB, "IB");
  if (wordsB > kRecoveryBlockBLimit) stopForBlock("exceed memory of array ib", "memory of ib = 100000000", wordsB);

  // Cut the blocks into the pass's tables, reals taking two words each. Every
  // piece has an even word count, so every real lies on an 8-byte boundary.
  int64_t at = 0;
  auto reals = [&](int64_t count) {
    double* p = reinterpret_cast<double*>(IA + at);
    at += 2 * count;
    return p;
  };
  const int32_t N = int32_t(numnp);
  Table2<double> U{reals(6 * numnp), 6, numnp, "U"};
  Table1<double> F{reals(6 * numnp), 6 * numnp, "F"};
  Table2<double> COOR{reals(3 * numnp), 3, numnp, "COOR"};
  Table1<double> EMATE{reals(kRecoveryMaterialReals), kRecoveryMaterialReals, "EMATE"};
  Table2<double> EW{reals(6 * numnp), 6, numnp, "EW"};
  Table2<double> EMAIN{reals(6 * numnp), 6, numnp, "EMAIN"};
  Table1<double> E1A{reals(numnp), numnp, "E1A"};
  Table1<double> E2A{reals(numnp), numnp, "E2A"};
  Table1<double> E3A{reals(numnp), numnp, "E3A"};
  Table1<double> EMASS{reals(6 * numnp), 6 * numnp, "EMASS"};
  Table1<double> SML{reals(kRecoveryWorkReals), kRecoveryWorkReals, "SML"};
  Table2<int32_t> NODVAR{IB, 6, numnp, "NODVAR"};
  Table1<int32_t> NODE{IB + 6 * numnp, maxData, "NODE"};

  recoverStresses(N, 6, 6 * N, U, F, COOR, EMATE, EW, EMAIN, E1A, E2A, E3A, EMASS, SML,
                  NODVAR, NODE, names);

  releaseTable(IA);
  releaseTable(IB);
}

void recoverStresses(int32_t NUMNP, int32_t NSTR, int32_t NEQ,
                     Table2<double> U, Table1<double> F, Table2<double> COOR, Table1<double> EMATE,
                     Table2<double> EW, Table2<double> EMAIN, Table1<double> E1A, Table1<double> E2A,
                     Table1<double> E3A, Table1<double> EMASS, Table1<double> SML, Table2<int32_t> NODVAR,
                     Table1<int32_t> NODE, std::span<const FileName> fileNames) {
  // Every stress component of every node has a number; the six of a node are
  // consecutive and none is left out.
  int32_t n = 0;
  for (int32_t i = 1; i <= NUMNP; ++i)
    for (int32_t c = 1; c <= NSTR; ++c) {
      NODVAR(c, i) = ++n;
      U(c, i) = 0.0;
    }

  const int32_t coordCount = readCoordinates(fileNames[1], COOR);

  ModelFile* unod = openExisting("unod");
  readRecord(unod, E1A.span(), E2A.span(), E3A.span());

  // Kept as empty files: nothing is ever written to them.
  ModelFile* einform = openOrCreate(trimmedName(fileNames[2]));
  ModelFile* estiff = openOrCreate(trimmedName(fileNames[3]));
  for (int32_t q = 1; q <= NEQ; ++q) EMASS(q) = 0.0;
  ModelFile* elem0 = openExisting(trimmedName(fileNames[4]));

  for (int32_t itype = 1; itype <= kSolidTypeCount; ++itype) {
    RecordReader r = beginRead(elem0);
    int32_t ne = 0, nne = 0;
    recordGet(r, &ne, sizeof ne);
    recordGet(r, &nne, sizeof nne);
    const int64_t values = (ne > 0 && nne > 0) ? int64_t(ne) * int64_t(nne) : 0;
    if (values > 0) {
      if (values > NODE.n) indexDiagnostic(NODE.name, 1, NODE.n + 1, true, NODE.n);
      recordGet(r, NODE.base, size_t(values) * sizeof(int32_t));
    }
    endRead(r);

    const int32_t k = elementStressValues(itype);
    const int64_t kk = int64_t(k) * k;
    Table1<double> ES{SML.base, kk, "ES"};
    Table1<double> EM{SML.base + kk, k, "EM"};
    Table1<double> EF{SML.base + kk + k, k, "EF"};
    Table1<double> EMASSN{SML.base + kk + 2 * k, k, "EMASSN"};
    Table1<double> EMASSV{SML.base + kk + 3 * k, k, "EMASSV"};

    recoverElementGroup(NSTR, k, nne, nne - 1, itype, coordCount, ne, NODVAR, COOR, NODE,
                        EMATE, ES, EM, EF, EMASSN, EMASSV, E1A, E2A, E3A, EMASS, U, elem0);
  }

  closeFile(einform);
  closeFile(estiff);
  closeFile(elem0);
  closeFile(unod);

  // Floor of the weights: a node that no solid element contains gets a tiny
  // weight rather than none.
  double largest = 0.0;
  for (int32_t q = 1; q <= NEQ; ++q) largest = std::max(largest, EMASS(q));
  const double floor = largest * 1.0e-8;
  for (int32_t q = 1; q <= NEQ; ++q) {
    if (EMASS(q) < floor) EMASS(q) = floor;
    F(q) = 0.0;
  }

  // Average. In a model without any solid element every weight is 0 and so is
  // every sum: the average is then 0 rather than 0/0.
  for (int32_t i = 1; i <= NUMNP; ++i)
    for (int32_t c = 1; c <= NSTR; ++c) {
      const int32_t q = NODVAR(c, i);
      if (EMASS(q) != 0.0) F(q) = F(q) + U(c, i) / EMASS(q);
    }
  for (int32_t i = 1; i <= NUMNP; ++i)
    for (int32_t c = 1; c <= NSTR; ++c) {
      const int32_t q = NODVAR(c, i);
      U(c, i) = F(q);
      EW(c, i) = F(q);
    }

  ModelFile* unodb = openOrCreate(trimmedName(fileNames[5]));
  writeRowsAsRecord(unodb, U.base, 6, NUMNP, 1, 6);
  closeFile(unodb);

  ModelFile* mass = openOrCreate(trimmedName(fileNames[6]));
  writeRecord(mass, std::span<const double>(EMASS.base, size_t(std::max(NEQ, 0))));
  closeFile(mass);

  // SP3, the largest minus the smallest principal stress, and SP4, the von
  // Mises stress, replace rows 1 and 2 of each node's principal-stress column.
  for (int32_t i = 1; i <= NUMNP; ++i) {
    double* em = EMAIN.column(i);
    principalStresses3D(6, EW.column(i), em);
    const double s1 = em[3], s2 = em[4], s3 = em[5];
    em[0] = s1 - s3;
    em[1] = vonMisesStress(s1, s2, s3);
  }

  ModelFile* unods = openOrCreate("unods");
  writeRowsAsRecord(unods, EMAIN.base, 6, NUMNP, 1, 2);
  closeFile(unods);
}

void recoverElementGroup(int32_t NSTR, int32_t K, int32_t NNE, int32_t NNODE, int32_t ITYPE, int32_t coordCount, int32_t NE, Table2<int32_t> NODVAR,
                         Table2<double> COOR, Table1<int32_t> NODE, Table1<double> EMATE, Table1<double> ES,
                         Table1<double> EM, Table1<double> EF, Table1<double> EMASSN, Table1<double> EMASSV,
                         Table1<double> E1A, Table1<double> E2A, Table1<double> E3A, Table1<double> EMASS,
                         Table2<double> U, ModelFile* elem0) {

  // Material record: every group brings one, with or without elements.
  RecordReader r = beginRead(elem0);
  int32_t nmat = 0, nprm = 0;
  recordGet(r, &nmat, sizeof nmat);
  recordGet(r, &nprm, sizeof nprm);
  const int64_t matValues = (nmat > 0 && nprm > 0) ? int64_t(nmat) * int64_t(nprm) : 0;
  if (matValues > 0) {
    if (matValues > kRecoveryMaterialValues)
      indexDiagnostic(EMATE.name, 1, kRecoveryMaterialValues + 1, true, kRecoveryMaterialValues);
    recordGet(r, EMATE.base, size_t(matValues) * sizeof(double));
  }
  endRead(r);
  if (NE <= 0) return;

  // An element can reach only the sets its group brought: a material number
  // beyond them stops at EMATE instead of taking values of no set.
  const Table1<double> sets{EMATE.base, std::max<int64_t>(matValues, 0), EMATE.name};
  const int32_t p = nprm;
  const ElementSlotRoutine routine = recoveryRoutine(ITYPE);

  std::array<double, kRecoveryElementBuffer> rBuf{}, coefBuf{}, prmtBuf{};
  std::array<int32_t, kRecoveryElementBuffer> lmBuf{};
  const Table1<double> R{rBuf.data(), kRecoveryElementBuffer, "R"};
  const Table1<double> COEF{coefBuf.data(), kRecoveryElementBuffer, "COEF"};
  const Table1<double> PRMT{prmtBuf.data(), kRecoveryElementBuffer, "PRMT"};
  const Table1<int32_t> LM{lmBuf.data(), kRecoveryElementBuffer, "LM"};
  double spare = 0.0;

  for (int32_t e = 1; e <= NE; ++e) {
    const int64_t first = int64_t(e - 1) * NNE;

    // Gather coordinates and displacements of the element's nodes.
    for (int32_t i = 1; i <= NNODE; ++i) {
      const int64_t v = std::abs(int64_t(NODE(first + i)));
      PRMT(int64_t(p) + 7 + i) = double(v);
      COEF(i) = E1A(v);
      COEF(int64_t(NNODE) + i) = E2A(v);
      COEF(2 * int64_t(NNODE) + i) = E3A(v);
      for (int32_t k = 1; k <= coordCount; ++k) R(int64_t(coordCount) * (i - 1) + k) = COOR(k, v);
    }

    // Parameters: the element's material set, then the bookkeeping values.
    const int32_t m = NODE(int64_t(e) * NNE);
    for (int32_t j = 1; j <= p; ++j) PRMT(j) = sets((int64_t(m) - 1) * p + j);
    PRMT(int64_t(p) + 1) = 1.0;
    PRMT(int64_t(p) + 2) = 1.0;
    PRMT(int64_t(p) + 3) = double(m);
    PRMT(int64_t(p) + 4) = double(e);
    PRMT(int64_t(p) + 5) = double(NE);
    PRMT(int64_t(p) + 6) = 0.0;
    PRMT(int64_t(p) + 7) = double(p);

    setStopContext(groupKeyword(ITYPE), e);
    routine(R.base, COEF.base, PRMT.base, ES.base, EM.base, &spare, EF.base, e);

    // Scatter: element value t = 6(a-1)+c goes to component c of the element's
    // a-th node, and that component's weight grows by the element's weight.
    for (int32_t t = 1; t <= K; ++t) EMASSN(t) = EM(t);
    int32_t t = 0;
    for (int32_t a = 1; a <= NNODE; ++a) {
      const int32_t node = NODE(first + a);
      for (int32_t c = 1; c <= NSTR; ++c) {
        ++t;
        LM(t) = NODVAR(c, node);
        U(c, node) = U(c, node) + EF(t);
        EMASSV(t) = EMASSN(t);
      }
    }
    // Only the components that received a value receive a weight (the two
    // counts agree whenever the element line has its type's node count).
    for (int32_t s = 1; s <= t; ++s) EMASS(LM(s)) = EMASS(LM(s)) + EMASSV(s);
  }
  setStopContext(nullptr, 0);
}
