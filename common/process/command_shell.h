#pragma once
#include <string>

// How a command run through the shell ended.
struct CommandEnd {
  // The wait status of the shell; meaningful only when it was started.
  int waitStatus = 0;
  // 0 when the shell started, else the error that kept it from starting.
  int startError = 0;
  // 0 when its wait status was read, else the error of the wait.
  int waitError = 0;
};

// Runs a command line through /bin/sh in the working directory and waits for
// it to end. The console is flushed first so that the lines printed so far
// come before anything the command prints. The directory of the running
// program is put first on the command's search path, so a helper program
// installed beside it is found without any set-up.
//
// The command stays in the caller's job (common/cancel.h: a cancelled run
// signals its shell by its number). When this program ends, however it ends,
// the kernel kills the shell, and the lifeline it hands the command
// (common/solver_environment.h) breaks, which ends the solver program.
CommandEnd runCommandLine(const std::string& command);

// How the solver's command line ended, in words: "was not found (...)",
// "was killed by SIGKILL (...)", "ended with exit status 3 (...)". A shell
// ended by a signal and a command that the shell reports as ended by one
// (its status 128 + the signal's number) read the same.
std::string solverEndText(const CommandEnd& end);

// The directory that holds the running program (empty when it cannot be told).
std::string programDirectory();
