#include "driver/input_reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/assembly.h"
#include "analysis/recovery.h"
#include "common/files.h"
#include "common/freeformat.h"
#include "common/stop.h"
#include "common/table.h"
#include "driver/entry_checks.h"
#include "driver/constraint_checks.h"
#include "driver/model_checks.h"
#include "driver/model_lines.h"
#include "driver/resident_rows.h"
#include "driver/result_models.h"
#include "driver/run_sequence.h"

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

std::string linesText(int64_t first, int64_t last) {
  return first == last ? "line " + std::to_string(first)
                       : "lines " + std::to_string(first) + " to " + std::to_string(last);
}

// An entry takes the values it needs and the rest of its last line is not
// read: a number there was most likely meant as a value (one too many, a
// decimal comma, a second entry on the line), so it is named. A note in words
// after an entry is not.
void warnUnreadAfterEntry(const FreeCursor& c, int64_t firstLine) {
  const std::string_view unread = unreadNumbers(c);
  if (unread.empty()) return;
  const int64_t last = c.reader->line;
  const bool one = c.taken == 1;
  warnRun(std::string(c.section) + " entry " + std::to_string(c.entry) + " on " + linesText(firstLine, last) +
          " takes its " + (one ? std::string("value") : std::to_string(c.taken) + " values") + ", and " +
          quotedUnread(unread) + " after " + (one ? "it" : "them") + " on " +
          (firstLine == last ? std::string("that line") : "line " + std::to_string(last)) + " is not read");
}

// Reads the entries of the section `keyword` that the reader stands in, calling
// readEntry(cursor, entryNumber) once per entry; returns the entry count. The
// section ends at the next line whose first word is a keyword.
template <class ReadEntry>
int32_t readSectionEntries(InputText& in, const char* keyword, ReadEntry&& readEntry) {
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
    FreeCursor cursor{&r, line, keyword, count};
    const int64_t firstLine = r.line;
    readEntry(cursor, count);
    warnUnreadAfterEntry(cursor, firstLine);
  }
}

// Reads a whole section by keyword; an absent section has no entries.
template <class ReadEntry>
int32_t readSection(InputText& in, const char* keyword, ReadEntry&& readEntry) {
  if (!findSection(in, keyword)) return 0;
  return readSectionEntries(in, keyword, readEntry);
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
  const size_t bufferValues = size_t(std::min<int64_t>(kChunkRows, std::max(rows, 0)) * cols);
  std::vector<T> buf;
  namedAllocation(
      [&] { buf.resize(bufferValues); },
      [&] { return "cannot reserve " + std::to_string(bufferValues * sizeof(T)) + " bytes to write its records"; },
      file->name);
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
    in.keywordLine[k] = 0;
  }
  TextReader& r = *reader;
  rewindText(r);
  const int64_t* firstLine = in.keywordLine;
  std::string_view line, rest, word;
  while (nextLine(r, line)) {
    const int64_t lineNumber = r.line;  // counted from 1 as the file stands
    rest = line;
    if (!nextFreeToken(rest, word)) continue;
    // Quick rejection of data lines: every keyword starts with a capital letter.
    if (word.size() < 6 || word[0] < 'A' || word[0] > 'Z') continue;
    int k = sectionKeywordIndex(word);
    if (k < 0) continue;
    if (in.present[kEndKeyword]) {
      // Nothing after the first "ENDIPT" is read: a section written there is lost.
      if (k != kEndKeyword)
        warnRun("the keyword \"" + std::string(kSectionKeywords[k]) + "\" on line " + std::to_string(lineNumber) +
                " comes after the \"ENDIPT\" line (line " + std::to_string(firstLine[kEndKeyword]) +
                "), which ends the model: its section is not read");
      continue;
    }
    if (in.present[k]) {
      // Only the first section of a keyword is read, and stored models rely on
      // that; but a section split in two loses its second part, so say so.
      const std::string keyword = kSectionKeywords[k];
      warnRun("the keyword \"" + keyword + "\" on line " + std::to_string(lineNumber) + " repeats the one on line " +
              std::to_string(firstLine[k]) + "; only the first \"" + keyword + "\" section is read");
      continue;
    }
    in.present[k] = true;
    in.afterKeyword[k] = r.pos;
    in.keywordLine[k] = lineNumber;
    if (k == kEndKeyword) continue;  // the rest of the file is only looked at for keywords
    // The rest of a keyword line is not read: an entry written there is lost.
    const std::string_view unread = unreadNumbers(FreeCursor{&r, rest});
    if (!unread.empty())
      warnRun("the keyword \"" + std::string(kSectionKeywords[k]) + "\" on line " + std::to_string(lineNumber) +
              " is followed by " + quotedUnread(unread) +
              ", which is not read: the entries of a section start on the line after its keyword");
  }
  rewindText(r);
}

bool findSection(InputText& in, std::string_view name) {
  int k = sectionKeywordIndex(name);
  if (k >= 0 && in.present[k]) {
    in.reader->pos = in.afterKeyword[k];
    in.reader->line = in.keywordLine[k];
    return true;
  }
  if (in.present[kEndKeyword]) {
    in.reader->pos = in.afterKeyword[kEndKeyword];
    in.reader->line = in.keywordLine[kEndKeyword];
    return false;
  }
  runtimeDiagnostic(kEndOfFile, "no section " + std::string(name) + " and no ENDIPT line", in.reader->name);
}

void computePointDistance(const double p[3], const double q[3], double& d) {
  const double dx = p[0] - q[0], dy = p[1] - q[1], dz = p[2] - q[2];
  d = std::sqrt(dx * dx + dy * dy + dz * dz);
}

void reserveInputTables(InputTables& t) {
  t.rdataStore = OwnedTable<double>(kInputRows * kRdataColumns, "RDATA");
  t.idataStore = OwnedTable<int32_t>(kInputRows * kIdataColumns, "IDATA");
  t.nodStore = OwnedTable<int32_t>(kNodCapacity, "NOD");
}

void releaseInputTables(InputTables& t) {
  t.rdataStore.release();
  t.idataStore.release();
  t.nodStore.release();
}

namespace {
// What the steps of the input step share: the text, the tables and how far
// they have been used.
struct InputWork {
  InputWork(InputText& text, const InputTables& tables)
      : in(text), rdata(tables.rdata()), idata(tables.idata()), nod(tables.nod()) {}
  InputText& in;
  Table2<double> rdata;
  Table2<int32_t> idata;
  Table1<int32_t> nod;
  int32_t numnp = 0;
  int64_t rdataUsedRows = 0;    // rows of RDATA columns 1-3 that a section has written
  bool pressed = false;         // a face element has a pressure other than 0
  ResidentRows coordinateRows;  // resident rows of RDATA columns 1-3
  ResidentRows elementRows;     // resident rows of IDATA
};

// One element section with its material section.
struct GroupSections {
  const ElementType& type;
  int nne;     // values per entry: the node numbers, then the material set
  bool solid;  // a solid type, written as cells of "model-1.inp"
};

// Nodes: row = node number. Writes "coor0" and returns the node count.
int32_t readNodes(InputWork& w) {
  OwnedFile coor0(openOrCreate("coor0"));
  std::vector<int32_t> nodeOfEntry;
  const int32_t numnp = readSection(w.in, "COOR3D", [&](FreeCursor& c, int32_t entry) {
    checkSectionRows("COOR3D", entry, w.rdata.n1, "nodes in a model");
    const int32_t n = takeFreeInt(c);
    const double x = takeFreeReal(c), y = takeFreeReal(c), z = takeFreeReal(c);
    // A number outside RDATA's rows has no row to go to. It is still noted, and
    // the numbering check names it with its entry, as any number outside the
    // node count.
    if (n >= 1 && n <= w.rdata.n1) {
      ensureResidentRows(w.coordinateRows, w.rdata, 1, 3, n);
      w.rdata.at(n, 1) = x;
      w.rdata.at(n, 2) = y;
      w.rdata.at(n, 3) = z;
      if (n > w.rdataUsedRows) w.rdataUsedRows = n;
    }
    namedAllocation([&] { nodeOfEntry.push_back(n); },
                    [&] {
                      return "cannot hold the node numbers of COOR3D for their check (at entry " +
                             std::to_string(nodeOfEntry.size() + 1) + ")";
                    },
                    kInputName);
  });
  checkNodeNumbering(nodeOfEntry);
  // The stress recovery's room for the nodes is known now: a model too large
  // for it stops here, not after its solve.
  checkRecoveryRoom(numnp, 0);
  writeRowsRecord(coor0.get(), numnp, 3, w.rdata);
  coor0.close();
  return numnp;
}

// The entries of an element section into IDATA; returns their count.
int32_t readGroupElements(InputWork& w, const GroupSections& g) {
  const char* keyword = g.type.elementKeyword;
  return readSection(w.in, keyword, [&](FreeCursor& c, int32_t e) {
    int32_t values[kIdataColumns] = {};
    for (int j = 0; j < g.nne; ++j) values[j] = takeFreeInt(c);
    ensureResidentRows(w.elementRows, w.idata, 1, kIdataColumns, e);
    w.idata(e, 1) = values[0];
    for (int j = 2; j <= g.nne; ++j) w.idata.at(e, j) = values[j - 1];
    checkElementNodes(keyword, e, values, g.nne - 1, w.numnp);
    const int32_t material = values[g.nne - 1];
    if (g.solid && (material < 1 || material > kMaxCellMaterial)) cellMaterialOutOfRange(keyword, e, material);
  });
}

// The node lines of "model-1.inp", after its header line.
void appendNodeLines(TextSink& cells, const InputWork& w, int32_t ne) {
  appendHeaderLine(cells.buffer, w.numnp, ne);
  for (int32_t i = 1; i <= w.numnp; ++i) {
    appendNodeLine(cells.buffer, i, w.rdata.at(i, 1), w.rdata.at(i, 2), w.rdata.at(i, 3));
    cells.maybeFlush();
  }
}

// The cell lines of the ne elements of a solid section, numbered on from cellNumber.
void appendCellLines(TextSink& cells, const InputWork& w, const GroupSections& g, int32_t ne,
                     int32_t& cellNumber) {
  int32_t nodes[kMaxSolidElementValues - 1];
  for (int32_t e = 1; e <= ne; ++e) {
    for (int j = 1; j < g.nne; ++j) nodes[j - 1] = w.idata.at(e, j);
    appendCellLine(cells.buffer, ++cellNumber, w.idata.at(e, g.nne), g.type.cellKind, nodes, g.nne - 1);
    cells.maybeFlush();
  }
  cells.flush();
}

// The entries of a material section into RDATA, row = material set; returns their count.
// The sets must be numbered 1..count, each once: the record holds them by number.
// The section's ne elements are in IDATA, their material numbers in its last column.
int32_t readGroupMaterials(InputWork& w, const GroupSections& g, int32_t ne) {
  const char* keyword = g.type.materialKeyword;
  // A solid set's modulus matters only to the elements that use it; a solid
  // element's material number is within 1..kMaxCellMaterial.
  std::array<bool, kMaxCellMaterial + 1> used{};
  if (g.solid)
    for (int32_t e = 0; e < ne; ++e) used[size_t(w.idata.column(g.nne)[e])] = true;
  const auto inUse = [&](int32_t m) { return m >= 1 && m <= kMaxCellMaterial && used[size_t(m)]; };
  clearUsedRows(w.rdata, w.rdataUsedRows);
  std::vector<int32_t> materialOfEntry;
  const int32_t nmat = readSection(w.in, keyword, [&](FreeCursor& c, int32_t entry) {
    checkSectionRows(keyword, entry, w.rdata.n1, "material sets in a section");
    const int32_t m = takeFreeInt(c);
    const double value = takeFreeReal(c);
    if (g.solid && inUse(m)) checkYoungsModulus(keyword, entry, m, value);
    // A number outside RDATA's rows has no row to go to; the numbering check
    // names it with its entry.
    if (m >= 1 && m <= w.rdata.n1) {
      w.rdata.at(m, 1) = value;
      if (g.solid) w.rdata.at(m, 2) = kSolidPoisson;
      if (m > w.rdataUsedRows) w.rdataUsedRows = m;
    }
    namedAllocation([&] { materialOfEntry.push_back(m); },
                    [&] {
                      return "cannot hold the material numbers of " + std::string(keyword) +
                             " for their check (at entry " + std::to_string(entry) + ")";
                    },
                    kInputName);
  });
  checkMaterialNumbering(keyword, materialOfEntry);
  if (g.solid)
    for (int32_t entry = 1; entry <= nmat; ++entry) {
      const int32_t m = materialOfEntry[size_t(entry - 1)];
      if (!inUse(m)) warnUnusedModulus(keyword, g.type.elementKeyword, entry, m, w.rdata.at(m, 1));
    }
  return nmat;
}

// The stress recovery takes a solid group's material sets into a table of
// kRecoveryMaterialValues reals, the element computation a face group's into
// one of kMaxMaterialValues: more sets would stop them after the input.
void checkMaterialRoom(const GroupSections& g, int32_t nmat) {
  const int64_t values = int64_t(nmat) * g.type.materialValues;
  const int64_t room = g.solid ? kRecoveryMaterialValues : kMaxMaterialValues;
  if (values <= room) return;
  indexDiagnostic("EMATE", 1, room + 1, true, room,
                  std::string(g.type.materialKeyword) + " has " + std::to_string(nmat) + " material sets; the " +
                      (g.solid ? "stress recovery" : "element computation") + " takes at most " +
                      std::to_string(room / g.type.materialValues) + " for a " + (g.solid ? "solid" : "face") +
                      " section");
}

// Element groups 1..8 with their materials: records of "elem0", the node and
// cell lines of "model-1.inp", and the cell counts of the model.
void readElementGroups(InputWork& w, ModelFile* model1, ModelFile* elem0, InputModel& model) {
  int32_t cellNumber = 0;
  TextSink cells(model1);
  for (int t = 0; t < kSectionGroups; ++t) {
    const GroupSections g{kElementTypes[t], elementValues(t + 1), t < kSolidTypeCount};
    const int32_t ne = readGroupElements(w, g);
    if (g.solid) {
      model.NE[t] = ne;
      if (int32_t(g.nne) * ne > model.maxElemData) model.maxElemData = int32_t(g.nne) * ne;
    }
    writeRowsRecord(elem0, ne, g.nne, w.idata);
    if (g.solid) {
      if (t == 0) appendNodeLines(cells, w, ne);
      appendCellLines(cells, w, g, ne, cellNumber);
    }
    const int32_t nmat = readGroupMaterials(w, g, ne);
    checkMaterialRoom(g, nmat);
    // The elements are still in IDATA, their material numbers in its last column.
    if (ne > 0) checkElementMaterials(g.type.elementKeyword, g.type.materialKeyword, w.idata.column(g.nne), ne, nmat);
    if (!g.solid)
      for (int32_t e = 0; e < ne && !w.pressed; ++e) w.pressed = w.rdata.at(w.idata.column(g.nne)[e], 1) != 0.0;
    writeRowsRecord(elem0, nmat, g.type.materialValues, w.rdata);
  }
  model.nsolid = cellNumber;
  checkRecoveryRoom(w.numnp, model.maxElemData);
}

// Only the flag 1 prescribes a dof; any other value leaves it free. A typed 2
// or -1 is most likely meant as something, so each such entry is named.
void warnOddFlags(int32_t entry, const int32_t flags[3]) {
  std::vector<std::string> odd;
  for (int d = 1; d <= 3; ++d)
    if (flags[d - 1] != 0 && flags[d - 1] != 1)
      odd.push_back(std::to_string(flags[d - 1]) + " of dof " + std::to_string(d));
  if (odd.empty()) return;
  std::string named = odd[0];
  for (size_t k = 1; k < odd.size(); ++k) named += (k + 1 == odd.size() ? " and " : ", ") + odd[k];
  const bool one = odd.size() == 1;
  warnRun("CONSTR entry " + std::to_string(entry) + ": the flag" + (one ? " " : "s ") + named +
          (one ? " is neither 0 nor 1, so it prescribes nothing: the dof stays free"
               : " are neither 0 nor 1, so they prescribe nothing: the dofs stay free"));
}

// Dof flags: all free, then "CONSTR" fixes dofs with their prescribed values.
// The prescribed values (DISP, NUMNP x 3) are kept in RDATA columns 1-3 and the
// dof flags (ID) in IDATA columns 1-3: both rows are already resident there, so
// large models fault in no fresh memory for them. Their own names and the bound
// NUMNP still guard every access.
void readFixedDofs(InputWork& w, ConstraintNotes& notes) {
  const int32_t numnp = w.numnp;
  clearUsedRows(w.rdata, w.rdataUsedRows);
  ResidentRows flagRows{w.elementRows.ready};
  ensureResidentRows(flagRows, w.idata, 1, 3, numnp);
  ensureResidentRows(w.coordinateRows, w.rdata, 1, 3, numnp);
  for (int c = 1; c <= 3; ++c) {
    if (numnp > 0) {
      int32_t* flags = w.idata.column(c);
      for (int32_t i = 0; i < numnp; ++i) flags[i] = 1;
      std::memset(w.rdata.column(c), 0, size_t(numnp) * sizeof(double));
    }
  }
  readSection(w.in, "CONSTR", [&](FreeCursor& c, int32_t entry) {
    checkSectionRows("CONSTR", entry, w.nod.n, "entries in a CONSTR section");
    int32_t values[7];
    for (int k = 0; k < 7; ++k) values[k] = takeFreeInt(c);
    noteConstraintEntry(notes, entry, values);
    const int32_t n = values[0];
    w.nod(entry) = n;
    warnOddFlags(entry, values + 1);
    for (int d = 1; d <= 3; ++d) {
      if (values[d] != 1) continue;
      // An entry that prescribes nothing touches no row, whatever its node.
      checkEntryNode("CONSTR", entry, n, numnp);
      w.idata(n, d) = -1;
      w.rdata.at(n, d) = double(values[3 + d]);
    }
  });
  warnConflictingConstraints(notes);
}

// "RESTRN": the z displacement of the node is fixed; each entry is a hoop spring.
// A z that "CONSTR" prescribes keeps its value. Returns the entry count; their
// nodes are in NOD.
int32_t readRestraints(InputWork& w, const ConstraintNotes& notes) {
  return readSection(w.in, "RESTRN", [&](FreeCursor& c, int32_t entry) {
    checkSectionRows("RESTRN", entry, w.nod.n, "entries in a RESTRN section");
    const int32_t n = takeFreeInt(c);
    w.nod(entry) = n;
    checkEntryNode("RESTRN", entry, n, w.numnp);
    if (w.idata(n, 3) == -1 && w.rdata.at(n, 3) != 0.0) warnRestraintOnPrescribedZ(notes, entry, n);
    w.idata(n, 3) = -1;
  });
}

// The records of a spring group: count and 2, then (node, material set) per
// spring, the node from NOD.
void writeSpringNodes(ModelFile* elem0, const Table1<int32_t>& nod, int32_t count, bool setPerSpring) {
  RecordWriter w = beginRecord(elem0, 8 + 8 * int64_t(count));
  const int32_t head[2] = {count, 2};
  recordPut(w, head, sizeof head);
  for (int32_t s = 1; s <= count; ++s) {
    const int32_t pair[2] = {nod.at(s), setPerSpring ? s : 1};
    recordPut(w, pair, sizeof pair);
  }
  endRecord(w);
}

// "SPRING": one direction spring per entry, its material set = its direction
// (kept in RDATA columns 4-6, beside the prescribed values). Writes the group
// to "elem0".
void readSprings(InputWork& w, ModelFile* elem0) {
  const int32_t nspring = readSection(w.in, "SPRING", [&](FreeCursor& c, int32_t entry) {
    // Each spring is a material set of three values, and the element
    // computation holds kMaxMaterialValues of them for a group.
    checkSectionRows("SPRING", entry, kMaxMaterialValues / 3, "springs in a model");
    const int32_t n = takeFreeInt(c);
    const double dx = takeFreeReal(c), dy = takeFreeReal(c), dz = takeFreeReal(c);
    w.nod(entry) = n;
    checkElementNodes("SPRING", entry, &n, 1, w.numnp);
    w.rdata(entry, 4) = dx;
    w.rdata.at(entry, 5) = dy;
    w.rdata.at(entry, 6) = dz;
  });
  writeSpringNodes(elem0, w.nod, nspring, true);
  writeRowsRecord(elem0, nspring, 3, w.rdata, 4);
}

// Boundary values: the prescribed displacement of a fixed dof, the sum of the
// forces on a free one. A force is not a displacement, so a fixed dof takes none.
void readForces(InputWork& w) {
  readSection(w.in, "FORCEN", [&](FreeCursor& c, int32_t entry) {
    const int32_t n = takeFreeInt(c);
    double f[3];
    for (double& v : f) v = takeFreeReal(c);
    // A node outside the model would lose its load without a word. (The forces
    // of the last entry for a node would go to RDATA(n, 4..6); nothing reads
    // them there, so they are not kept.)
    checkEntryNode("FORCEN", entry, n, w.numnp);
    for (int d = 1; d <= 3; ++d)
      if (w.idata.at(n, d) != -1) w.rdata.at(n, d) += f[d - 1];
  });
}

// The loads of the model are the pressures of its faces and the boundary
// values (the prescribed displacements and the forces on the free dofs).
bool anyLoad(const InputWork& w) {
  if (w.pressed) return true;
  for (int c = 1; c <= 3; ++c)
    for (int32_t n = 0; n < w.numnp; ++n)
      if (w.rdata.column(c)[n] != 0.0) return true;
  return false;
}
}  // namespace

InputModel readInputModel(InputTables& tables) {
  InputModel model;
  if (!fileExists(kInputName)) return model;
  OwnedText text(tryOpenText(kInputName));
  if (!text) return model;
  model.found = true;
  const std::string standing = removeResultModels();
  const InputFilesOnStop inputFiles;

  InputText in;
  indexInputText(in, text.get());
  InputWork w(in, tables);

  model.model1 = createGeometryModel(standing);
  w.numnp = readNodes(w);
  model.NUMNP = w.numnp;
  OwnedFile elem0(openOrCreate("elem0"));
  readElementGroups(w, model.model1.get(), elem0.get(), model);

  OwnedFile id0(openOrCreate("id0"));
  int32_t nrestrn = 0;
  {
    ConstraintNotes notes;
    readFixedDofs(w, notes);
    nrestrn = readRestraints(w, notes);
  }
  writeRowsRecord(id0.get(), w.numnp, 3, w.idata);
  id0.close();
  writeSpringNodes(elem0.get(), w.nod, nrestrn, false);
  writeRecord(elem0.get(), int32_t(1), int32_t(1), 0.0);  // the one material set of the hoop springs
  readSprings(w, elem0.get());
  elem0.close();

  OwnedFile disp0(openOrCreate("disp0"));
  readForces(w);
  writeRowsRecord(disp0.get(), w.numnp, 3, w.rdata);
  disp0.close();
  model.loaded = anyLoad(w);
  return model;
}
