// A run cancelled by SIGTERM, SIGINT or SIGHUP (a job cancelled by the batch
// system, Ctrl-C, a closed terminal): the child program that runs at that
// moment (the solver) is ended and waited for, the files that a cancelled
// run must not leave are removed, and the process ends by the signal, so that
// its caller sees exit status 128 + the signal's number: once it has ended,
// nothing of the run goes on. Process 1 of a PID
// namespace, which the kernel keeps from ending by its own signal, exits with
// that status instead.
#pragma once

#include <sys/types.h>

#include <span>

// Installs the handlers of the three signals.
void installCancelHandlers();

// The child program that runs now (0: none), which a cancellation ends too:
// it gets the signal (and SIGCONT, should it be stopped), its lifeline
// breaks, and the run waits for its end, kCancelGraceMilliseconds at most,
// then kills it (SIGKILL) and waits as long again. Only then are the files
// of setCancelFiles() below removed, and the run ends.
void setCancelChild(pid_t child);
inline constexpr int kCancelGraceMilliseconds = 5000;

// The write end of the lifeline the child program holds (-1: none). The
// cancellation owns it from here on: breakLifeline() closes it, once, from
// the program or from a cancellation, whichever comes first.
void setCancelLifeline(int writeEnd);
void breakLifeline();

// The files a cancellation removes once the child has ended, in two lists
// that their owners set apart: what the child program may leave behind (a
// partial answer), then the run's own files (its result models while they are
// not complete). Each list holds names that live as long as the program, at
// most four, until another list of its kind replaces it; an empty list
// removes none.
enum class CancelFiles { kChildLeftovers, kRunFiles };
void setCancelFiles(CancelFiles list, std::span<const char* const> names);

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
