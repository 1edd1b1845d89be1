/*
 * Prints stage lines at once and removes named files; InputFilesOnStop deletes the input files
 * only when an exception begun during its life unwinds it.
 */
#include "driver/run_sequence.h"

#include <exception>
#include <span>

#include "common/console.h"
#include "common/files.h"

void printStageLine(std::string_view text) {
  printLine(text);
  flushConsole();
}

namespace {
void deleteFiles(std::span<const char* const> names) {
  for (const char* name : names) deleteIfPresent(name);
}
}  // namespace

void deleteScratchFiles() { deleteFiles(kScratchFiles); }

InputFilesOnStop::InputFilesOnStop() : unwinding_(std::uncaught_exceptions()) {}

InputFilesOnStop::~InputFilesOnStop() {
  if (std::uncaught_exceptions() > unwinding_) deleteFiles(kInputFiles);
}
