#include "driver/input_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "common/files.h"
#include "common/freeformat.h"
#include "common/stop.h"
#include "common/table.h"
#include "driver/input_checks.h"
#include "driver/model_lines.h"
#include "driver/resident_rows.h"
#include "driver/result_models.h"

const char* const kSectionKeywords[kKeywordCount] = {
    "COOR3D", "ELEM20", "MATE20", "ELEMC8", "MATEC8", "ELEM15", "MATE15", "ELEMW6",
    "MATEW6", "ELEMQ8", "MATEQ8", "ELEMQ4", "MATEQ4", "ELEMT6", "MATET6", "ELEMT3",
    "MATET3", "RESTRN", "CONSTR", "SPRING", "FORCEN", "ENDIPT"};

namespace {
constexpr const char* kInputName = "input.inp";
constexpr int kEndKeyword = kKeywordCount - 1;
constexpr double kSolidPoisson = 0.3;

// The element groups that come from element and material sections (the
// restraint and spring groups are built from their own sections below).
constexpr int kSectionGroups = 8;

// Reads the entries of the section the reader stands in, calling readEntry(cursor,
// entryNumber) once per entry; returns the entry count. The section ends at the
// next line whose first word is a keyword.
template <class ReadEntry>
int32_t readSectionEntries(InputText& in, ReadEntry&& readEntry) {
  TextReader& r = *in.reader;
  int32_t count = 0;
  for (;;) {
    std::string_view line, rest, word;
    do {
      if (!nextLine(r, line)) runtimeDiagnostic(kEndOfFile, "a section is not closed by a keyword line", r.name);
      rest = line;
    } while (!nextFreeToken(rest, word));
    if (sectionKeywordIndex(word) >= 0) return count;
    ++count;
    // The entry starts at the beginning of this line.
    FreeCursor cursor{&r, line};
    readEntry(cursor, count);
  }
}

// Reads a whole section by keyword; an absent section has no entries.
template <class ReadEntry>
int32_t readSection(InputText& in, std::string_view keyword, ReadEntry&& readEntry) {
  if (!findSection(in, keyword)) return 0;
  return readSectionEntries(in, readEntry);
}

// One record: rows, cols, then rows 1..rows of `cols` columns from firstCol on of
// a column-major table, row after row.
template <class T>
void writeRowsRecord(ModelFile* file, int32_t rows, int32_t cols, const Table2<T>& t, int32_t firstCol = 1) {
  if (rows > 0) {
    checkIndex(t.name, 1, rows, t.n1);
    checkIndex(t.name, 2, firstCol + cols - 1, t.n2);
  }
  const int64_t n = rows > 0 ? int64_t(rows) * cols : 0;
  RecordWriter w = beginRecord(file, 8 + n * int64_t(sizeof(T)));
  recordPut(w, &rows, 4);
  recordPut(w, &cols, 4);
  constexpr int64_t kChunkRows = 8192;
  std::vector<T> buf(size_t(std::min<int64_t>(kChunkRows, std::max(rows, 0)) * cols));
  for (int64_t first = 1; first <= rows; first += kChunkRows) {
    const int64_t last = std::min<int64_t>(rows, first + kChunkRows - 1);
    size_t k = 0;
    for (int64_t i = first; i <= last; ++i)
      for (int32_t c = firstCol; c < firstCol + cols; ++c) buf[k++] = t.at(i, c);
    recordPut(w, buf.data(), k * sizeof(T));
  }
  endRecord(w);
}

// Zeroes columns 1..3 of the rows an earlier use of RDATA has written, so that a
// row the next section never sets reads as 0.
void clearUsedRows(const Table2<double>& rdata, int64_t& usedRows) {
  if (usedRows <= 0) return;
  for (int c = 1; c <= 3; ++c) std::memset(rdata.column(c), 0, size_t(usedRows) * sizeof(double));
  usedRows = 0;
}

[[noreturn]] void cellMaterialOutOfRange(const char* keyword, int32_t entry, int32_t material) {
  const bool upper = material > kMaxCellMaterial;
  runtimeDiagnostic(kIndexOutOfBounds,
                    "material number " + std::to_string(material) + " of " + keyword + " entry " +
                        std::to_string(entry) + " is " + (upper ? "above the upper" : "below the lower") +
                        " bound " + std::to_string(upper ? kMaxCellMaterial : 1) +
                        " (the three columns of its cell line)",
                    kInputName);
}
}  // namespace

int sectionKeywordIndex(std::string_view word) {
  if (word.size() < 6) return -1;
  for (int k = 0; k < kKeywordCount; ++k)
    if (std::memcmp(word.data(), kSectionKeywords[k], 6) == 0) return k;
  return -1;
}

void indexInputText(InputText& in, TextReader* reader) {
  in.reader = reader;
  for (int k = 0; k < kKeywordCount; ++k) {
    in.present[k] = false;
    in.afterKeyword[k] = 0;
  }
  TextReader& r = *reader;
  rewindText(r);
  std::string_view line, rest, word;
  while (nextLine(r, line)) {
    rest = line;
    if (!nextFreeToken(rest, word)) continue;
    // Quick rejection of data lines: every keyword starts with a capital letter.
    if (word.size() < 6 || word[0] < 'A' || word[0] > 'Z') continue;
    int k = sectionKeywordIndex(word);
    if (k < 0 || in.present[k]) continue;
    in.present[k] = true;
    in.afterKeyword[k] = r.pos;
    if (k == kEndKeyword) break;  // nothing after the first "ENDIPT" is looked at
  }
  rewindText(r);
}

bool findSection(InputText& in, std::string_view name) {
  int k = sectionKeywordIndex(name);
  if (k >= 0 && in.present[k]) {
    in.reader->pos = in.afterKeyword[k];
    return true;
  }
  if (in.present[kEndKeyword]) {
    in.reader->pos = in.afterKeyword[kEndKeyword];
    return false;
  }
  runtimeDiagnostic(kEndOfFile, "no section " + std::string(name) + " and no ENDIPT line", in.reader->name);
}

void computePointDistance(const double p[3], const double q[3], double& d) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  d = std::sqrt(dx * dx + dy * dy + dz * dz);
}

void reserveInputTables(InputTables& t) {
  t.RDATA = reserveTable<double>(kInputRows * kRdataColumns, "RDATA");
  t.IDATA = reserveTable<int32_t>(kInputRows * kIdataColumns, "IDATA");
  t.NOD = reserveTable<int32_t>(kNodCapacity, "NOD");
}

void releaseInputTables(InputTables& t) {
  releaseTable(t.RDATA);
  releaseTable(t.IDATA);
  releaseTable(t.NOD);
}

InputModel readInputModel(InputTables& tables) {
  InputModel model;
  if (!fileExists(kInputName)) return model;
  TextReader* text = tryOpenText(kInputName);
  if (!text) return model;
  model.found = true;
  removeResultModels();

  InputText in;
  indexInputText(in, text);
  const Table2<double> rdata{tables.RDATA, kInputRows, kRdataColumns, "RDATA"};
  const Table2<int32_t> idata{tables.IDATA, kInputRows, kIdataColumns, "IDATA"};
  const Table1<int32_t> nod{tables.NOD, kNodCapacity, "NOD"};
  int64_t rdataUsedRows = 0;

  ModelFile* model1 = openOrCreate("model-1.inp");
  ModelFile* coor0 = openOrCreate("coor0");

  // Nodes: row = node number.
  ResidentRows coordinateRows;
  std::vector<int32_t> nodeOfEntry;
  const int32_t numnp = readSection(in, "COOR3D", [&](FreeCursor& c, int32_t) {
    const int32_t n = takeFreeInt(c);
    const double x = takeFreeReal(c), y = takeFreeReal(c), z = takeFreeReal(c);
    ensureResidentRows(coordinateRows, rdata, 1, 3, n);
    rdata(n, 1) = x;
    rdata.at(n, 2) = y;
    rdata.at(n, 3) = z;
    if (n > rdataUsedRows) rdataUsedRows = n;
    nodeOfEntry.push_back(n);
  });
  checkNodeNumbering(nodeOfEntry);
  model.NUMNP = numnp;
  writeRowsRecord(coor0, numnp, 3, rdata);
  closeFile(coor0);
  // The prescribed values (DISP, NUMNP x 3) are kept in RDATA columns 1-3 from
  // the "CONSTR" section on, and the dof flags (ID) in IDATA columns 1-3: both
  // rows are already resident there, so large models fault in no fresh memory
  // for them. Their own names and the bound NUMNP still guard every access.
  ModelFile* elem0 = openOrCreate("elem0");

  // Element groups 1..8 with their materials.
  int32_t cellNumber = 0;
  TextSink cells(model1);
  ResidentRows elementRows;
  for (int g = 0; g < kSectionGroups; ++g) {
    const ElementType& group = kElementTypes[g];
    const bool solid = g < kSolidTypeCount;
    const int nne = elementValues(g + 1);
    const int32_t ne = readSection(in, group.elementKeyword, [&](FreeCursor& c, int32_t e) {
      int32_t values[kIdataColumns] = {};
      for (int j = 0; j < nne; ++j) values[j] = takeFreeInt(c);
      ensureResidentRows(elementRows, idata, 1, kIdataColumns, e);
      idata(e, 1) = values[0];
      for (int j = 2; j <= nne; ++j) idata.at(e, j) = values[j - 1];
      checkElementNodes(group.elementKeyword, e, values, nne - 1, numnp);
      const int32_t material = values[nne - 1];
      if (solid && (material < 1 || material > kMaxCellMaterial))
        cellMaterialOutOfRange(group.elementKeyword, e, material);
    });
    if (solid) {
      model.NE[g] = ne;
      if (int32_t(nne) * ne > model.maxElemData) model.maxElemData = int32_t(nne) * ne;
    }
    writeRowsRecord(elem0, ne, nne, idata);
    if (solid) {
      if (g == 0) {
        appendHeaderLine(cells.buffer, numnp, ne);
        for (int32_t i = 1; i <= numnp; ++i) {
          appendNodeLine(cells.buffer, i, rdata.at(i, 1), rdata.at(i, 2), rdata.at(i, 3));
          cells.maybeFlush();
        }
      }
      int32_t nodes[kMaxSolidElementValues - 1];
      for (int32_t e = 1; e <= ne; ++e) {
        for (int j = 1; j < nne; ++j) nodes[j - 1] = idata.at(e, j);
        appendCellLine(cells.buffer, ++cellNumber, idata.at(e, nne), group.cellKind, nodes, nne - 1);
        cells.maybeFlush();
      }
      cells.flush();
    }

    clearUsedRows(rdata, rdataUsedRows);
    const int32_t nmat = readSection(in, group.materialKeyword, [&](FreeCursor& c, int32_t) {
      const int32_t m = takeFreeInt(c);
      const double value = takeFreeReal(c);
      rdata(m, 1) = value;
      if (solid) rdata.at(m, 2) = kSolidPoisson;
      if (m > rdataUsedRows) rdataUsedRows = m;
    });
    writeRowsRecord(elem0, nmat, group.materialValues, rdata);
  }
  model.nsolid = cellNumber;

  // Dof flags: all free, then "CONSTR" fixes dofs with their prescribed values.
  ModelFile* id0 = openOrCreate("id0");
  clearUsedRows(rdata, rdataUsedRows);
  ResidentRows flagRows{elementRows.ready};
  ensureResidentRows(flagRows, idata, 1, 3, numnp);
  ensureResidentRows(coordinateRows, rdata, 1, 3, numnp);
  for (int c = 1; c <= 3; ++c) {
    if (numnp > 0) {
      int32_t* flags = idata.column(c);
      for (int32_t i = 0; i < numnp; ++i) flags[i] = 1;
      std::memset(rdata.column(c), 0, size_t(numnp) * sizeof(double));
    }
  }
  readSection(in, "CONSTR", [&](FreeCursor& c, int32_t entry) {
    int32_t values[7];
    for (int k = 0; k < 7; ++k) values[k] = takeFreeInt(c);
    const int32_t n = values[0];
    nod(entry) = n;
    for (int d = 1; d <= 3; ++d) {
      if (values[d] != 1) continue;
      idata(n, d) = -1;
      checkIndex("DISP", 1, n, numnp);
      rdata.at(n, d) = double(values[3 + d]);
    }
  });

  // "RESTRN": the z displacement of the node is fixed; each entry is a hoop spring.
  const int32_t nrestrn = readSection(in, "RESTRN", [&](FreeCursor& c, int32_t entry) {
    const int32_t n = takeFreeInt(c);
    nod(entry) = n;
    idata(n, 3) = -1;
    checkIndex("ID", 1, n, numnp);
  });
  writeRowsRecord(id0, numnp, 3, idata);
  closeFile(id0);
  {
    const int64_t total = 8 + 8 * int64_t(nrestrn);
    RecordWriter w = beginRecord(elem0, total);
    const int32_t head[2] = {nrestrn, 2};
    recordPut(w, head, sizeof head);
    for (int32_t r = 1; r <= nrestrn; ++r) {
      const int32_t pair[2] = {nod.at(r), 1};
      recordPut(w, pair, sizeof pair);
    }
    endRecord(w);
    writeRecord(elem0, int32_t(1), int32_t(1), 0.0);
  }

  // "SPRING": one direction spring per entry, its material set = its direction
  // (kept in RDATA columns 4-6, beside the prescribed values).
  const int32_t nspring = readSection(in, "SPRING", [&](FreeCursor& c, int32_t entry) {
    const int32_t n = takeFreeInt(c);
    const double dx = takeFreeReal(c), dy = takeFreeReal(c), dz = takeFreeReal(c);
    nod(entry) = n;
    checkElementNodes("SPRING", entry, &n, 1, numnp);
    rdata(entry, 4) = dx;
    rdata.at(entry, 5) = dy;
    rdata.at(entry, 6) = dz;
  });
  {
    RecordWriter w = beginRecord(elem0, 8 + 8 * int64_t(nspring));
    const int32_t head[2] = {nspring, 2};
    recordPut(w, head, sizeof head);
    for (int32_t s = 1; s <= nspring; ++s) {
      const int32_t pair[2] = {nod.at(s), s};
      recordPut(w, pair, sizeof pair);
    }
    endRecord(w);
    writeRowsRecord(elem0, nspring, 3, rdata, 4);
  }
  closeFile(elem0);

  // Boundary values: the prescribed displacement of a fixed dof, the sum of the
  // forces on a free one. A force is not a displacement, so a fixed dof takes none.
  ModelFile* disp0 = openOrCreate("disp0");
  readSection(in, "FORCEN", [&](FreeCursor& c, int32_t) {
    const int32_t n = takeFreeInt(c);
    double f[3];
    for (double& v : f) v = takeFreeReal(c);
    // The forces of the last entry for a node would go to RDATA(n, 4..6); nothing
    // reads them there, so only the row is checked.
    checkIndex("RDATA", 1, n, kInputRows);
    // A node outside the model would lose its load without a word.
    checkIndex("DISP", 1, n, numnp);
    for (int d = 1; d <= 3; ++d)
      if (idata.at(n, d) != -1) rdata.at(n, d) += f[d - 1];
  });
  writeRowsRecord(disp0, numnp, 3, rdata);
  closeFile(disp0);

  closeText(text);
  releaseInputTables(tables);
  model.model1 = model1;
  return model;
}
