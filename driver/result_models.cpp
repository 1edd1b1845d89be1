#include "driver/result_models.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "common/files.h"
#include "common/freeformat.h"
#include "common/stop.h"
#include "driver/model_lines.h"

namespace {
// A real of a node line read back. The E15.6 field leaves out the letter E when
// the exponent needs three digits ("0.150000-119", "0.200000+201"), so such a
// value is read as the number with that exponent: a node far from or very near
// the origin must not end the run after the whole analysis.
double takeModelReal(FreeCursor& c) {
  const std::string_view token = nextFreeValue(c);
  double v;
  if (parsePlainReal(token, v) || parseFreeReal(token, v)) return v;
  const size_t sign = token.find_last_of("+-");
  if (sign != std::string_view::npos && sign > 0 &&
      ((token[sign - 1] >= '0' && token[sign - 1] <= '9') || token[sign - 1] == '.')) {
    std::string withLetter(token.substr(0, sign));
    withLetter += 'E';
    withLetter.append(token.substr(sign));
    if (parseFreeReal(withLetter, v)) return v;
  }
  runtimeDiagnostic(kConversionError, "\"" + std::string(token) + "\" is not a number", c.reader->name);
}

void loadColumns(const char* name, const Table2<double>& rdata, int firstColumn, int columns) {
  ModelFile* f = openOrCreate(name);
  double* first = rdata.n1 > 0 ? rdata.column(firstColumn) : rdata.base;
  readRecord(f, std::span<double>(first, size_t(rdata.n1 * columns)));
  closeFile(f);
}

constexpr const char* kCornerModel = "model.inp";
constexpr const char* kFullModel = "model-20.inp";
constexpr const char* kCornerPartial = "model.inp.partial";
constexpr const char* kFullPartial = "model-20.inp.partial";

void appendDataLines(TextSink& sink, int32_t numnp, const Table2<double>& rdata) {
  double values[11];
  for (int32_t i = 1; i <= numnp; ++i) {
    for (int c = 0; c < 11; ++c) values[c] = rdata.at(i, c + 1);
    appendDataLine(sink.buffer, i, values);
    sink.maybeFlush();
  }
}
}  // namespace

void loadNodalResults(int32_t NUMNP, const Table2<double>& RDATA) {
  checkIndex(RDATA.name, 1, NUMNP < 1 ? 1 : NUMNP, RDATA.n1 < 1 ? 1 : RDATA.n1);
  checkIndex(RDATA.name, 2, 11, RDATA.n2);
  loadColumns("unod", RDATA, 1, 3);
  loadColumns("unodb", RDATA, 4, 6);
  loadColumns("unods", RDATA, 10, 2);
}

void writeResultModels(int32_t NUMNP, const int32_t NE[kSolidTypeCount], int32_t nsolid, const Table2<double>& RDATA,
                       const Table2<int32_t>& IDATA, OwnedFile model1) {
  if (NUMNP > 0) {
    checkIndex(RDATA.name, 1, NUMNP, RDATA.n1);
    checkIndex(RDATA.name, 2, 11, RDATA.n2);
  }

  // 1. The nodal values of "model-1.inp".
  {
    TextSink sink(model1.get());
    appendComponentAndLabelLines(sink.buffer);
    appendDataLines(sink, NUMNP, RDATA);
    sink.flush();
  }
  model1.close();

  // 2. The headers of the two result models.
  // Each result model is written under a name of its own and takes its real
  // name only once it is complete and on the disk: a run that fails on the way
  // leaves no file that looks like a result.
  ModelFile* corner = openOrCreate(kCornerPartial);
  ModelFile* full = openOrCreate(kFullPartial);
  TextSink cornerOut(corner), fullOut(full);
  appendHeaderLine(cornerOut.buffer, NUMNP, nsolid);
  appendHeaderLine(fullOut.buffer, NUMNP, nsolid);

  // 3.-5. The geometry of "model-1.inp", read back line by line.
  TextReader* geometry = openText("model-1.inp");
  readFree(*geometry);  // its header line
  for (int32_t i = 1; i <= NUMNP; ++i) {
    FreeCursor c = beginFreeRead(*geometry);
    const int32_t node = takeFreeInt(c);
    const double x = takeModelReal(c), y = takeModelReal(c), z = takeModelReal(c);
    const size_t start = fullOut.buffer.size();
    appendNodeLine(fullOut.buffer, node, x, y, z);
    cornerOut.buffer.append(fullOut.buffer, start);
    cornerOut.maybeFlush();
    fullOut.maybeFlush();
  }
  // The cells of the solid types, in type order: the full line in "model-20.inp",
  // the corners in "model.inp".
  for (int s = 0; s < kSolidTypeCount; ++s) {
    const ElementType& kind = kElementTypes[s];
    for (int32_t k = 1; k <= NE[s]; ++k) {
      FreeCursor c = beginFreeRead(*geometry);
      const int32_t cell = takeFreeInt(c);
      const int32_t material = takeFreeInt(c);
      nextFreeValue(c);  // the kind text as written
      int32_t nodes[kMaxSolidElementValues - 1];
      for (int j = 0; j < kind.nodes; ++j) nodes[j] = takeFreeInt(c);
      IDATA(k, 1) = nodes[0];
      checkIndex(IDATA.name, 2, kind.nodes, IDATA.n2);
      for (int j = 2; j <= kind.nodes; ++j) IDATA.at(k, j) = nodes[j - 1];
      appendCellLine(cornerOut.buffer, cell, material, kind.cellKind, nodes, kind.cornerNodes);
      appendCellLine(fullOut.buffer, cell, material, kind.cellKind, nodes, kind.nodes);
      cornerOut.maybeFlush();
      fullOut.maybeFlush();
    }
  }
  closeText(geometry);

  // 6.-7. Components, labels and the nodal values, the same in both files.
  appendComponentAndLabelLines(cornerOut.buffer);
  appendComponentAndLabelLines(fullOut.buffer);
  cornerOut.flush();
  {
    double values[11];
    for (int32_t i = 1; i <= NUMNP; ++i) {
      for (int c = 0; c < 11; ++c) values[c] = RDATA.at(i, c + 1);
      const size_t start = fullOut.buffer.size();
      appendDataLine(fullOut.buffer, i, values);
      cornerOut.buffer.append(fullOut.buffer, start);
      cornerOut.maybeFlush();
      fullOut.maybeFlush();
    }
  }
  cornerOut.flush();
  fullOut.flush();
  syncFile(corner);
  syncFile(full);
  closeFile(corner);
  closeFile(full);
  // The two models stand together or not at all.
  if (std::rename(kCornerPartial, kCornerModel) != 0) {
    const int error = errno;
    std::remove(kCornerPartial);
    std::remove(kFullPartial);
    writeFailed(kCornerModel, error);
  }
  if (std::rename(kFullPartial, kFullModel) != 0) {
    const int error = errno;
    std::remove(kCornerModel);
    std::remove(kFullPartial);
    writeFailed(kFullModel, error);
  }
}

void removeResultModels() {
  for (const char* name : {kCornerModel, kFullModel, kCornerPartial, kFullPartial}) deleteIfPresent(name);
}

namespace {
// Column names of the nodal results, as the result models label them.
constexpr const char* kColumnNames[11] = {"Ux", "Uy", "Uz", "Sxx", "Syy", "Szz", "Sxy", "Sxz", "Syz", "SP3", "SP4"};
}  // namespace

void checkFiniteResults(int32_t NUMNP, const Table2<double>& RDATA) {
  for (int32_t i = 1; i <= NUMNP; ++i)
    for (int c = 1; c <= 11; ++c) {
      const double v = RDATA.at(i, c);
      if (!std::isfinite(v))
        runtimeDiagnostic(kNotFinite, "the result " + std::string(kColumnNames[c - 1]) + " (column " +
                                          std::to_string(c) + ") of node " + std::to_string(i) + " is " +
                                          (std::isnan(v) ? "not a number" : "infinite") +
                                          "; no result model is written");
    }
}
