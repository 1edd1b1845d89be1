#include "driver/result_models.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "common/cancel.h"
#include "common/files.h"
#include "common/freeformat.h"
#include "common/stop.h"
#include "driver/input_reader.h"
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
  valueNotConverted(c, token, "a number");
}

// Reads `columns` columns of the results, from `firstColumn` on, from one
// component-major record of the file `name`.
void loadColumns(const char* name, const Table2<double>& results, int firstColumn, int columns) {
  const OwnedFile file(openOrCreate(name));
  double* first = results.n1 > 0 ? results.column(firstColumn) : results.base;
  readRecord(file.get(), std::span<double>(first, size_t(results.n1 * columns)));
}

constexpr const char* kCornerModel = "model.inp";
constexpr const char* kFullModel = "model-20.inp";
constexpr const char* kCornerPartial = "model.inp.partial";
constexpr const char* kFullPartial = "model-20.inp.partial";

// The result values of one node, in column order.
void nodeResults(const Table2<double>& results, int32_t node, double (&values)[kRdataColumns]) {
  for (int c = 0; c < kRdataColumns; ++c) values[c] = results.at(node, c + 1);
}

void appendDataLines(TextSink& sink, int32_t nodeCount, const Table2<double>& results) {
  double values[kRdataColumns];
  for (int32_t i = 1; i <= nodeCount; ++i) {
    nodeResults(results, i, values);
    appendDataLine(sink.buffer, i, values);
    sink.maybeFlush();
  }
}

// The names of the two result models: the models take their real names
// together, or the step leaves neither of them nor a partial one. Whatever
// stops the run while they are written (a full disk, a name that cannot be
// created or taken) unwinds through here after their files are closed, and the
// step's own diagnostic is the one reported.
class ModelNames {
 public:
  ModelNames() = default;
  ModelNames(const ModelNames&) = delete;
  ModelNames& operator=(const ModelNames&) = delete;
  ~ModelNames() {
    if (published_) return;
    std::remove(kCornerPartial);
    std::remove(kFullPartial);
    if (cornerNamed_) std::remove(kCornerModel);
  }

  // Renames both complete models into place.
  void publish() {
    if (std::rename(kCornerPartial, kCornerModel) != 0) writeFailed(kCornerModel, errno);
    cornerNamed_ = true;
    if (std::rename(kFullPartial, kFullModel) != 0) writeFailed(kFullModel, errno);
    published_ = true;
    // Both stand complete: a cancellation from here on leaves them.
    setCancelFiles(CancelFiles::kRunFiles, {});
  }

 private:
  bool cornerNamed_ = false;
  bool published_ = false;
};

// The two result models while they are written: their files, under names of
// their own, and the lines not yet on them.
struct PartialModels {
  ModelNames names;      // first, so that it outlives the files
  OwnedFile cornerFile;  // "model.inp"
  OwnedFile fullFile;    // "model-20.inp"
  TextSink corner;
  TextSink full;
  PartialModels()
      : cornerFile(openOrCreate(kCornerPartial)), fullFile(openOrCreate(kFullPartial)), corner(cornerFile.get()),
        full(fullFile.get()) {}
  void maybeFlush() {
    corner.maybeFlush();
    full.maybeFlush();
  }
};

// The node lines of "model-1.inp", read back and written anew, the same in
// both models.
void copyNodeLines(TextReader& geometry, int32_t nodeCount, PartialModels& models) {
  for (int32_t i = 1; i <= nodeCount; ++i) {
    FreeCursor c = beginFreeRead(geometry);
    const int32_t node = takeFreeInt(c);
    const double x = takeModelReal(c), y = takeModelReal(c), z = takeModelReal(c);
    const size_t start = models.full.buffer.size();
    appendNodeLine(models.full.buffer, node, x, y, z);
    models.corner.buffer.append(models.full.buffer, start);
    models.maybeFlush();
  }
}

// One cell line of "model-1.inp": the full line in "model-20.inp", the corners
// in "model.inp"; its node numbers go to row `row` of cellNodes.
void copyCellLine(TextReader& geometry, const ElementType& kind, int32_t row, const Table2<int32_t>& cellNodes,
                  PartialModels& models) {
  FreeCursor c = beginFreeRead(geometry);
  const int32_t cell = takeFreeInt(c);
  const int32_t material = takeFreeInt(c);
  nextFreeValue(c);  // the kind text as written
  int32_t nodes[kMaxSolidElementValues - 1];
  for (int j = 0; j < kind.nodes; ++j) nodes[j] = takeFreeInt(c);
  cellNodes(row, 1) = nodes[0];
  checkIndex(cellNodes.name, 2, kind.nodes, cellNodes.n2);
  for (int j = 2; j <= kind.nodes; ++j) cellNodes.at(row, j) = nodes[j - 1];
  appendCellLine(models.corner.buffer, cell, material, kind.cellKind, nodes, kind.cornerNodes);
  appendCellLine(models.full.buffer, cell, material, kind.cellKind, nodes, kind.nodes);
  models.maybeFlush();
}

// The geometry of "model-1.inp", read back line by line: the nodes, then the
// cells of the solid types in type order.
void copyGeometry(int32_t nodeCount, const int32_t cellCounts[kSolidTypeCount], const Table2<int32_t>& cellNodes,
                  PartialModels& models) {
  const OwnedText geometry(openText("model-1.inp"));
  readFree(*geometry);  // its header line
  copyNodeLines(*geometry, nodeCount, models);
  for (int s = 0; s < kSolidTypeCount; ++s)
    for (int32_t k = 1; k <= cellCounts[s]; ++k) copyCellLine(*geometry, kElementTypes[s], k, cellNodes, models);
}

// Components, labels and the nodal values, the same in both models.
void appendNodalValues(PartialModels& models, int32_t nodeCount, const Table2<double>& results) {
  appendComponentAndLabelLines(models.corner.buffer);
  appendComponentAndLabelLines(models.full.buffer);
  models.corner.flush();
  double values[kRdataColumns];
  for (int32_t i = 1; i <= nodeCount; ++i) {
    nodeResults(results, i, values);
    const size_t start = models.full.buffer.size();
    appendDataLine(models.full.buffer, i, values);
    models.corner.buffer.append(models.full.buffer, start);
    models.maybeFlush();
  }
}

// Writes out, syncs and closes both models, then gives them their real names.
// The two models stand together or not at all.
void publishModels(PartialModels& models) {
  models.corner.flush();
  models.full.flush();
  syncFile(models.cornerFile.get());
  syncFile(models.fullFile.get());
  models.cornerFile.close();
  models.fullFile.close();
  models.names.publish();
}
}  // namespace

void loadNodalResults(int32_t nodeCount, const Table2<double>& results) {
  checkIndex(results.name, 1, nodeCount < 1 ? 1 : nodeCount, results.n1 < 1 ? 1 : results.n1);
  checkIndex(results.name, 2, kRdataColumns, results.n2);
  loadColumns("unod", results, 1, 3);
  loadColumns("unodb", results, 4, 6);
  loadColumns("unods", results, 10, 2);
}

void writeResultModels(int32_t nodeCount, const int32_t cellCounts[kSolidTypeCount], int32_t nsolid,
                       const Table2<double>& results, const Table2<int32_t>& cellNodes, OwnedFile model1) {
  if (nodeCount > 0) {
    checkIndex(results.name, 1, nodeCount, results.n1);
    checkIndex(results.name, 2, kRdataColumns, results.n2);
  }

  // The nodal values of "model-1.inp".
  {
    TextSink sink(model1.get());
    appendComponentAndLabelLines(sink.buffer);
    appendDataLines(sink, nodeCount, results);
    sink.flush();
  }
  model1.close();

  // Each result model is written under a name of its own and takes its real
  // name only once it is complete and on the disk: a run that fails on the way
  // leaves no file that looks like a result.
  PartialModels models;
  appendHeaderLine(models.corner.buffer, nodeCount, nsolid);
  appendHeaderLine(models.full.buffer, nodeCount, nsolid);
  copyGeometry(nodeCount, cellCounts, cellNodes, models);
  appendNodalValues(models, nodeCount, results);
  publishModels(models);
}

std::string removeResultModels() {
  static constexpr const char* kEveryName[] = {kCornerModel, kFullModel, kCornerPartial, kFullPartial};
  // Until both new models stand complete, a cancelled run leaves none.
  setCancelFiles(CancelFiles::kRunFiles, kEveryName);
  std::string standing;
  for (const char* name : kEveryName)
    if (fileExists(name) && std::remove(name) != 0 && fileExists(name))
      standing += (standing.empty() ? "" : ", ") + std::string(name);
  return standing;
}

namespace {
// The words that follow the system's reason when "model-1.inp" cannot be
// created for `error`, given the result models that stand: empty when they
// add nothing. EROFS: a file system mounted read-only; EACCES: a directory
// this user may not write in.
std::string unwritableDirectoryWords(int error, const std::string& standing) {
  const bool readOnly = error == EROFS || error == EACCES;
  std::string words = readOnly ? "the directory is read-only" : "";
  if (!standing.empty())
    words += (readOnly ? ", so the result models of an earlier run (" : "the result models of an earlier run (") +
             standing + ") stand: they could not be removed";
  return words;
}
}  // namespace

OwnedFile createGeometryModel(const std::string& standing) {
  constexpr const char* kGeometryModel = "model-1.inp";
  if (ModelFile* f = tryOpenOrCreate(kGeometryModel)) return OwnedFile(f);
  const int error = errno;
  const std::string words = unwritableDirectoryWords(error, standing);
  if (words.empty() || error == EMFILE || error == ENFILE) openFailed(kGeometryModel, "cannot create", error);
  runtimeDiagnostic(kFileNotFound, std::string("cannot create: ") + std::strerror(error) + ": " + words,
                    kGeometryModel);
}

namespace {
// Column names of the nodal results, as the result models label them.
constexpr const char* kColumnNames[kRdataColumns] = {"Ux", "Uy", "Uz", "Sxx", "Syy", "Szz", "Sxy", "Sxz", "Syz", "SP3", "SP4"};
}  // namespace

void checkFiniteResults(int32_t nodeCount, const Table2<double>& results) {
  for (int32_t i = 1; i <= nodeCount; ++i)
    for (int c = 1; c <= kRdataColumns; ++c) {
      const double v = results.at(i, c);
      if (!std::isfinite(v))
        runtimeDiagnostic(kNotFinite, "the result " + std::string(kColumnNames[c - 1]) + " (column " +
                                          std::to_string(c) + ") of node " + std::to_string(i) + " is " +
                                          (std::isnan(v) ? "not a number" : "infinite") +
                                          "; no result model is written");
    }
}
