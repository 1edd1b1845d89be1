#include "driver/run_sequence.h"

#include "common/console.h"
#include "common/files.h"

void printStageLine(std::string_view text) {
  printLine(text);
  flushConsole();
}

void deleteScratchFiles() {
  for (const char* name : kScratchFiles) deleteIfPresent(name);
}
