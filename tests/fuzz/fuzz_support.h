#pragma once
// Shared by the in-process fuzz targets. Each target writes the fuzz input into
// the file the reader under test opens, in the current directory (a scratch
// directory of scripts/fuzz-targets), and runs the reader as a run of its own,
// as main runs the steps: a stop unwinds to the target and a diagnostic is an
// ordinary outcome. What is a finding: a crash, a sanitizer report, a leak, a
// hang, or a stop with a non-zero status that has nothing to say on standard
// error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "common/stop.h"

inline void writeWholeFile(const char* name, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// Runs one step of the program as a run; a stop is checked (its text is not
// written, nor are warnings: the targets run quietly).
template <class Step>
void runStep(Step&& step) {
  setWarningsQuiet(true);
  const std::optional<RunStop> stop = runSteps(step);
  // Every stop that ends a run with a non-zero status has something to say.
  if (stop && stop->status != 0 && stop->text.empty()) {
    std::fprintf(stderr, "finding: stop with status %d and no line on standard error\n", stop->status);
    std::abort();
  }
}
