// "input.inp" through the whole input step.
#include "driver/input_reader.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeWholeFile("input.inp", data, size);
  runStep([] {
    InputTables tables;
    reserveInputTables(tables);
    readInputModel(tables);
  });
  return 0;
}
