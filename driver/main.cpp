// solid3d: linear elastic static stress analysis of 3D solid models. Takes no
// arguments; reads "input.inp" in the current directory and writes the result
// models "model.inp" and "model-20.inp" there.
#include <csignal>
#include <cstdint>
#include <vector>

#include "analysis/passes.h"
#include "common/fpenv.h"
#include "common/files.h"
#include "common/stop.h"
#include "common/table.h"
#include "driver/input_reader.h"
#include "driver/local_areas.h"
#include "driver/result_models.h"
#include "driver/run_sequence.h"

namespace {
template <size_t N>
std::vector<FileName> fileNameTable(const std::array<const char*, N>& names) {
  std::vector<FileName> table;
  for (const char* name : names) table.push_back(makeFileName(name));
  return table;
}
}  // namespace

int main() {
  enableFlushToZero();
  // A file that reaches the size limit must end the run with the write
  // diagnostic, not kill it without a word.
  std::signal(SIGXFSZ, SIG_IGN);

  InputTables input;
  reserveInputTables(input);
  int32_t maxElemData = 0;

  printStageLine(kStageDataCheck);
  InputModel model = readInputModel(input);
  if (!model.found) {
    // Nothing was read and nothing created; that is not a successful run.
    releaseInputTables(input);
    runtimeDiagnostic(kFileNotFound, "the model file cannot be opened", "input.inp");
  }
  maxElemData = model.maxElemData;
  const int32_t numnp = model.NUMNP;
  const int32_t nsolid = model.nsolid;

  printStageLine(kStageSetUp);
  prepareDofStructure(fileNameTable(kNumberingFiles), maxElemData);
  printStageLine(kStageElements);
  solveStatic(fileNameTable(kSolutionFiles));
  printStageLine(kStageStresses);
  elesb(fileNameTable(kRecoveryFiles), maxElemData);
  printStageLine(kStageResults);

  // The result tables, sized to the model.
  double* rdataStore = reserveTable<double>(int64_t(numnp) * 11, "RDATA");
  int32_t* idataStore = reserveTable<int32_t>(int64_t(nsolid) * kIdataColumns, "IDATA");
  int32_t* nodStore = reserveTable<int32_t>(numnp, "NOD");
  const Table2<double> rdata{rdataStore, numnp, 11, "RDATA"};
  const Table2<int32_t> idata{idataStore, nsolid, kIdataColumns, "IDATA"};
  const Table1<int32_t> nod{nodStore, numnp, "NOD"};

  loadNodalResults(numnp, rdata);
  checkFiniteResults(numnp, rdata);
  writeResultModels(numnp, model.NE, nsolid, rdata, idata, model.model1);
  deleteIfPresent("model-1.inp");

  printStageLine(kStageCheckPaths);
  reportLocalAreas(numnp, nsolid, rdata, idata, nod);
  deleteScratchFiles();

  releaseTable(rdataStore);
  releaseTable(idataStore);
  releaseTable(nodStore);
  flushAllOutput();
  return 0;
}
