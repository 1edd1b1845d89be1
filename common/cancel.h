// A run cancelled by SIGTERM, SIGINT or SIGHUP (a job cancelled by the batch
// system, Ctrl-C, a closed terminal): the signal is passed on to the child
// program that runs at that moment (the solver), the files that a cancelled
// run must not leave are removed, and the process ends by the signal, so that
// its caller sees exit status 128 + the signal's number. Process 1 of a PID
// namespace, which the kernel keeps from ending by its own signal, exits with
// that status instead.
#pragma once

#include <sys/types.h>

#include <span>

// Installs the handlers of the three signals.
void installCancelHandlers();

// The child program that runs now (0: none), which a cancellation signals too
// (by its number: it shares the caller's process group).
void setCancelChild(pid_t child);

// The files a cancellation removes (names that live as long as the program,
// at most four); an empty list removes none.
void setCancelRemovals(std::span<const char* const> names);

// The three signals, as a set for masks.
sigset_t cancelSignalSet();

// In a child process before it runs another program: the three signals, and
// SIGPIPE, back to their default actions (those the caller ignores stay
// ignored). Those of the three that `callerHolds` (the caller's signal mask)
// are ignored instead: the shell clears the mask it is given, and a signal the
// caller holds back from the run must not end the run's programs either.
// System calls only, so it may run between fork and exec.
void restoreCancelDefaults(const sigset_t& callerHolds);

// A console reader that goes away (`solid3d | head`) must not end the run:
// SIGPIPE is ignored, so a write to the closed pipe fails like a full disk's,
// which the console ignores. Whether the caller ignored it is kept for the
// child programs.
void ignoreBrokenPipe();
