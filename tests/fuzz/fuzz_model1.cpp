// The read-back of "model-1.inp" in the result step. The first five bytes of
// the input give the node count and the cell counts of the four solid sections
// (0..15 each); the rest is the file as the input step left it, to which the
// step appends the nodal values before it reads the geometry back.
#include <cstdio>
#include <utility>
#include <vector>

#include "driver/result_models.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  const int32_t numnp = data[0] % 16;
  int32_t ne[4], nsolid = 0, largest = 0;
  for (int s = 0; s < 4; ++s) {
    ne[s] = data[1 + s] % 16;
    nsolid += ne[s];
    if (ne[s] > largest) largest = ne[s];
  }
  writeWholeFile("model-1.inp", data + 5, size - 5);
  std::vector<double> rdata(size_t(numnp) * 11 + 1, 1.5);
  std::vector<int32_t> idata(size_t(largest) * 21 + 1);
  const Table2<double> RDATA{rdata.data(), numnp, 11, "RDATA"};
  const Table2<int32_t> IDATA{idata.data(), largest, 21, "IDATA"};
  runStep([&] {
    OwnedFile model1(openExisting("model-1.inp"));
    std::fseek(model1.get()->fp, 0, SEEK_END);
    writeResultModels(numnp, ne, nsolid, RDATA, IDATA, std::move(model1));
  });
  return 0;
}
