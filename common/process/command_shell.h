// The run's child processes: the shell that runs a command line, the lifeline
// it hands the command, the settings every child starts from.
#pragma once
#include <span>
#include <string>
#include <vector>

// How a command run through the shell ended.
struct CommandEnd {
  // The wait status of the shell; meaningful only when it was started.
  int waitStatus = 0;
  // 0 when the shell started, else the error that kept it from starting.
  int startError = 0;
  // 0 when its wait status was read, else the error of the wait.
  int waitError = 0;
};

// The process-wide settings of the child processes, made once as the program
// starts, before anything changes the signal mask:
// - SIGCHLD at its default action: a caller that leaves it ignored would have
//   the kernel reap the shell (and the shell its command) and take every
//   status with it;
// - the signal mask the program was started with, remembered: the cancel
//   signals the caller holds back are ignored by the shell and the solver,
//   whatever mask the thread that starts them holds at that moment.
// A program that never calls it starts its children as if its caller had
// blocked nothing.
void prepareChildProcesses();

// The run's claim on its working directory (driver/directory_lock.h): the
// descriptor of its lock, which every child program holds too, so that the
// claim lasts until the last process of the run has ended.
void shareWithChildPrograms(int claim);

// Runs `script` through /bin/sh in the working directory and waits for it to
// end; `arguments` are its positional parameters ($1, $2, ...), handed over
// as they are: the shell neither splits nor expands them, so a path in them
// is taken whole whatever characters it holds. The console is flushed first
// so that the lines printed so far come before anything the command prints.
//
// The command stays in the caller's job. A cancelled run ends it and waits
// for it (common/cancel.h), then removes `leftovers`, the files the command
// may leave (names that live as long as the program). When this program ends,
// however it ends, the kernel kills the shell, and the lifeline it hands the
// command (common/solver_environment.h) breaks, which ends the solver program.
// The lifeline is closed as soon as the shell has ended: by the time this
// returns, a solver that outlived its shell has been told that its run is
// over.
CommandEnd runCommandLine(const std::string& script, const std::vector<std::string>& arguments = {},
                          std::span<const char* const> leftovers = {});

// The directory that holds the running program (empty when it cannot be told;
// `error` then says why where it is known: ENAMETOOLONG for a path longer than
// the system's limit).
std::string programDirectory(int* error = nullptr);
