// How the solver program's run ended, told from its shell's wait status and
// its report "solv.info".
#pragma once
#include <cstdint>
#include <string>

#include "common/process/command_shell.h"

// The solver's report as the run finds it once the shell has ended.
struct SolverReport {
  bool file = false;   // "solv.info" is a regular file
  bool spoke = false;  // ... and holds something: the solver started
  // The equation the solver names in "it fails at equation N" (its status 3),
  // 0 when it names none.
  int64_t failingEquation = 0;
  // The solver program stands where the run looks for it (set by the caller):
  // the shell's 127 then means that it could not be loaded, not that it is
  // missing.
  bool programPresent = false;
};

// Reads the report `name`. The solver writes its first line (its banner, or the
// line of its failure) before it can end with any exit status of its own, and
// the shell writes nothing into the report: a report that holds something is
// the mark that the solver started.
SolverReport readSolverReport(const char* name);

// How the solver's command line ended, in words, beginning with what ended:
// "the solver program tolvemquinaxe.exe was not found beside solid3d (...)",
// "... could not be loaded (...)" (127 with the program there: the loader
// could not load it or its libraries),
// "... was killed by SIGKILL (...)", "... ended with exit status 3 (...)", or
// "the shell /bin/sh ended with exit status 2 before it started the solver
// program tolvemquinaxe.exe (...)" when the shell failed before the solver ran
// (it cannot create the report, it runs out of descriptors): a status that
// the shell may give for itself, with nothing in the report. A status that
// only the solver gives is the solver's, even with its report empty. A shell
// ended by a signal and a command that the shell reports as ended by one (its
// status 128 + the signal's number) read the same. `failingPlace` ("141 (node 37, dof 2)")
// follows the solver's words "it fails at equation " in the reason of status 3.
std::string solverEndText(const CommandEnd& end, const SolverReport& report, const std::string& failingPlace = {});

// Did the shell end before the solver started?
bool shellFailedBeforeTheSolver(const CommandEnd& end, const SolverReport& report);
