// "StreeNode.inp" through the local-area report, on the tables of a result step
// of 40 nodes and 6 cells.
#include <cmath>
#include <vector>

#include "common/console.h"
#include "driver/local_areas.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr int32_t kNodes = 40, kCells = 6;
  writeWholeFile("StreeNode.inp", data, size);
  std::vector<double> rdata(size_t(kNodes) * 11);
  // idata and nod stay all zero.
  std::vector<int32_t> idata(size_t(kCells) * 21), nod(kNodes);
  // Entries 9*kNodes + i hold 0.5 i, except a NaN at every i with i % 7 == 3 (3, 10, 17, ..., 38),
  // so the report also meets non-finite values.
  for (int32_t i = 0; i < kNodes; ++i) rdata[size_t(9 * kNodes + i)] = (i % 7 == 3) ? std::nan("") : 0.5 * i;
  const Table2<double> RDATA{rdata.data(), kNodes, 11, "RDATA"};
  const Table2<int32_t> IDATA{idata.data(), kCells, 21, "IDATA"};
  const Table1<int32_t> NOD{nod.data(), kNodes, "NOD"};
  runStep([&] { reportLocalAreas(kNodes, kCells, RDATA, IDATA, NOD); });
  // The report's console output is flushed before the fuzzer tries the next input.
  flushConsole();
  return 0;
}
