#pragma once
// Shared by the in-process fuzz targets. Each target writes the fuzz input into
// the file the reader under test opens, in the current directory (a scratch
// directory of scripts/fuzz-targets), and runs the reader. In the fuzzing build
// a stop throws RunStopped instead of ending the process: a diagnostic is an
// ordinary outcome. What is a finding: a crash, a sanitizer report, a leak, a
// hang, or a stop with a non-zero status that said nothing on standard error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/files.h"
#include "common/freeformat.h"
#include "common/stop.h"
#include "common/table.h"

inline void writeWholeFile(const char* name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// Runs one step of the program; a stop is caught, checked and cleaned up after.
template <class Step>
void runStep(Step&& step) {
  static bool quiet = (setErrorOutputQuiet(true), true);
  (void)quiet;
  const int64_t linesBefore = errorLinesWritten();
  try {
    step();
  } catch (const RunStopped& stop) {
    // Every stop that ends a run with a non-zero status says something first.
    if (stop.status != 0 && errorLinesWritten() == linesBefore) {
      std::fprintf(stderr, "finding: stop with status %d and no line on standard error\n", stop.status);
      std::abort();
    }
  }
  // What a stopped run left open: a real run ends its process here.
  closeAllFiles();
  closeAllTexts();
  releaseAllTables();
  setStopContext(nullptr, 0);
}
