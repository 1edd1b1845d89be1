// Times the program's own steps without the analysis passes: the input step on
// "input.inp" of the current directory, then the result step on synthetic nodal
// results. Prints the time, the text throughput and the peak resident memory.
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/fpenv.h"
#include "common/table.h"
#include "driver/input_reader.h"
#include "driver/model_checks.h"
#include "driver/result_models.h"

namespace {
double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}
double megabytes(const char* name) {
  struct stat st;
  return ::stat(name, &st) == 0 ? double(st.st_size) / 1.0e6 : 0.0;
}
double peakMegabytes() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}
// Nodal results that exercise every exponent range of the E15.6 fields.
void writeSyntheticResults(int32_t numnp) {
  std::vector<double> v(size_t(numnp) * 6);
  const char* names[3] = {"unod", "unodb", "unods"};
  const int columns[3] = {3, 6, 2};
  for (int f = 0; f < 3; ++f) {
    for (size_t k = 0; k < size_t(numnp) * columns[f]; ++k)
      v[k] = std::sin(double(k) * 0.37 + f) * std::pow(10.0, double(int(k % 9)) - 4.0);
    OwnedFile file(openOrCreate(names[f]));
    writeRecord(file.get(), std::span<const double>(v.data(), size_t(numnp) * columns[f]));
    file.close();
  }
}
}  // namespace

int main() {
  enableFlushToZero();
  using Clock = std::chrono::steady_clock;
  const double inputMb = megabytes("input.inp");

  InputTables tables;
  reserveInputTables(tables);
  auto t0 = Clock::now();
  InputModel model = readInputModel(tables);
  auto t1 = Clock::now();
  if (!model.found) {
    std::fprintf(stderr, "no input.inp here\n");
    return 2;
  }
  const double inputPeak = peakMegabytes();
  const double inputTime = seconds(t0, t1);
  std::printf("input step:  %9.3f s  %8.1f MB of input  %8.1f MB/s  (%d nodes, %d cells)  peak %.1f MB\n",
              inputTime, inputMb, inputMb / inputTime, model.NUMNP, model.nsolid, inputPeak);
  // The checks of the whole model that follow the input step in a run, once
  // its tables are given back.
  releaseInputTables(tables);
  auto c0 = Clock::now();
  checkModelFiles(model.NUMNP, model.loaded);
  auto c1 = Clock::now();
  std::printf("model checks: %8.3f s\n", seconds(c0, c1));

  writeSyntheticResults(model.NUMNP);
  const int32_t numnp = model.NUMNP, nsolid = model.nsolid;
  const OwnedTable<double> rdataStore(int64_t(numnp) * kRdataColumns, "RDATA");
  const OwnedTable<int32_t> idataStore(int64_t(nsolid) * kIdataColumns, "IDATA");
  const Table2<double> rdata{rdataStore.get(), numnp, kRdataColumns, "RDATA"};
  const Table2<int32_t> idata{idataStore.get(), nsolid, kIdataColumns, "IDATA"};
  auto t2 = Clock::now();
  loadNodalResults(numnp, rdata);
  writeResultModels(numnp, model.NE, nsolid, rdata, idata, std::move(model.model1));
  auto t3 = Clock::now();
  const double model1 = megabytes("model-1.inp");
  const double written = model1 + megabytes("model.inp") + megabytes("model-20.inp");
  const double resultTime = seconds(t2, t3);
  std::printf("result step: %9.3f s  %8.1f MB written, %8.1f MB read back  %8.1f MB/s\n", resultTime, written,
              model1, (written + model1) / resultTime);
  std::printf("peak resident memory: %.1f MB\n", peakMegabytes());
  return 0;
}
