// solid3d: linear elastic static stress analysis of 3D solid models. Takes no
// arguments; reads "input.inp" in the current directory and writes the result
// models "model.inp" and "model-20.inp" there.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/passes.h"
#include "common/cancel.h"
#include "common/files.h"
#include "common/fpenv.h"
#include "common/process/command_shell.h"
#include "common/std_descriptors.h"
#include "common/stop.h"
#include "common/table.h"
#include "driver/directory_lock.h"
#include "driver/input_reader.h"
#include "driver/local_areas.h"
#include "driver/model_checks.h"
#include "driver/result_models.h"
#include "driver/run_sequence.h"

namespace {
template <size_t N>
std::vector<FileName> fileNameTable(const std::array<const char*, N>& names) {
  std::vector<FileName> table;
  for (const char* name : names) table.push_back(makeFileName(name));
  return table;
}

// The result step: nodal results into tables sized to the model, the result
// models, the local areas. The tables are given back when it ends.
void writeResults(InputModel& model) {
  const int32_t numnp = model.NUMNP;
  const int32_t nsolid = model.nsolid;
  const OwnedTable<double> rdataStore(int64_t(numnp) * kRdataColumns, "RDATA");
  const OwnedTable<int32_t> idataStore(int64_t(nsolid) * kIdataColumns, "IDATA");
  const OwnedTable<int32_t> nodStore(numnp, "NOD");
  const Table2<double> rdata{rdataStore.get(), numnp, kRdataColumns, "RDATA"};
  const Table2<int32_t> idata{idataStore.get(), nsolid, kIdataColumns, "IDATA"};
  const Table1<int32_t> nod{nodStore.get(), numnp, "NOD"};

  loadNodalResults(numnp, rdata);
  checkFiniteResults(numnp, rdata);
  writeResultModels(numnp, model.NE, nsolid, rdata, idata, std::move(model.model1));
  deleteIfPresent("model-1.inp");

  printStageLine(kStageCheckPaths);
  reportLocalAreas(numnp, nsolid, rdata, idata, nod);
  deleteScratchFiles();
}

// solid3d takes no arguments. A user who names another model, or asks for help,
// must not get the results of "input.inp" under the usual names: any argument
// gets this line on standard error, status 2, and nothing is read or written.
constexpr std::string_view kUsageLine =
    "usage: solid3d (no arguments): it reads \"input.inp\" in the current directory\r\n";
constexpr int kUsageStatus = 2;

int refuseArguments() {
  std::fwrite(kUsageLine.data(), 1, kUsageLine.size(), stderr);
  std::fflush(stderr);
  return kUsageStatus;
}

// A second run in a directory where one works: it leaves the first one's
// files as they are.
int refuseBusyDirectory() {
  std::fwrite(kBusyDirectoryLine.data(), 1, kBusyDirectoryLine.size(), stderr);
  std::fflush(stderr);
  return kBusyDirectoryStatus;
}

// The steps of a run, in order. "model-1.inp" stays open from the input step to
// the result step, which completes it.
void runAnalysis() {
  InputModel model;
  {
    // The input tables live only while the input is read.
    InputTables input;
    reserveInputTables(input);
    printStageLine(kStageDataCheck);
    model = readInputModel(input);
  }
  // Nothing was read and nothing created; that is not a successful run.
  if (!model.found) runtimeDiagnostic(kFileNotFound, "the model file cannot be opened", "input.inp");
  {
    // A model that cannot give sound results is refused before anything is
    // solved, and as any stop at input leaves none of the input step's files.
    const InputFilesOnStop inputFiles;
    checkModelFiles(model.NUMNP, model.loaded);
  }

  printStageLine(kStageSetUp);
  prepareDofStructure(fileNameTable(kNumberingFiles), model.maxElemData);
  printStageLine(kStageElements);
  solveStatic(fileNameTable(kSolutionFiles));
  printStageLine(kStageStresses);
  elesb(fileNameTable(kRecoveryFiles), model.maxElemData);
  printStageLine(kStageResults);

  writeResults(model);
}
}  // namespace

int main(int argc, char** /*argv*/) {
  // A closed standard output would otherwise be taken by the first file opened.
  openStandardDescriptors();
  if (argc > 1) return refuseArguments();
  // Before anything in the directory is read or written.
  int claim = -1;
  if (claimWorkingDirectory(&claim) == DirectoryClaim::kBusy) return refuseBusyDirectory();
  shareWithChildPrograms(claim);  // the solver holds the directory as long as it lives
  enableFlushToZero();
  // A file that reaches the size limit must end the run with the write
  // diagnostic, not kill it without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  prepareChildProcesses();  // SIGCHLD at its default, the caller's signal mask remembered
  // A cancelled run ends the solver with it and leaves no partial result model.
  installCancelHandlers();
  ignoreBrokenPipe();

  // A stop unwinds the steps to here, each owner closing what it holds on the
  // way; its diagnostic goes to standard error after everything else.
  if (const std::optional<RunStop> stop = runSteps(runAnalysis)) return reportStop(*stop);
  flushAllOutput();
  return 0;
}
