// How the solver lives and ends with the run that started it.
//
// solid3d hands its solver a lifeline (common/solver_environment.h): the read
// end of a pipe whose only write end solid3d holds, so that it breaks exactly
// when solid3d ends, however it ends. A solver with a lifeline works only for
// that run: a thread of its own waits on the lifeline and ends the solver the
// moment it breaks, removing a partial answer, and the answer "U.res" stays
// only when the lifeline still holds once it stands in place (AnswerLock), so
// none of a run that has ended stays. Until the watcher runs (and for good,
// should it fail to start) such a solver also asks the kernel for SIGKILL
// when its parent ends.
//
// A solver without a lifeline (started by hand, by a script, from a thread
// that ends) belongs to nobody's run: it works to its end on its own.
//
// Before the libraries load, the solver also blocks the cancel signals (no
// thread a library starts takes them) and, where the library settings are not
// in force, starts itself again with them.
#pragma once

#include <signal.h>

#include <string>

#include "common/solver_exit.h"

namespace solver {

// Does the solver work for a run (it was given a lifeline)? Such a solver
// finds the directory cleared of earlier answers by its run; one started by
// hand clears them itself.
bool belongsToARun();

// The solver removes only the answer it wrote itself, never a file of that
// name that another process put there (a later run's, in a directory that
// could not be locked): the answer's file is known by its device and inode
// from the moment it is created. Removes `name` when it is that file.
void removeOwnAnswer(const char* name);

// Starts the lifeline's watcher when the solver has a lifeline. Returns a
// warning when the solver does not end with its run at once (the watcher
// could not be started), or an empty text. The watcher holds every signal.
std::string startLifelineWatch();

// Gives the main thread back the signal mask the program was started with.
void restoreGivenSignalMask();

// Holds the cancel signals while it lives, then gives back the mask as it was:
// a signal that came meanwhile then takes its course.
class CancelSignalsHeld {
 public:
  CancelSignalsHeld();
  ~CancelSignalsHeld();
  CancelSignalsHeld(const CancelSignalsHeld&) = delete;
  CancelSignalsHeld& operator=(const CancelSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Held from the moment the answer is written. The answer's fate is decided
// once it stands in place: when the run has ended by then (at any moment
// since the lock was taken), or a cancel signal came, the answer goes again
// and the solver ends (status 6, or by the signal); otherwise the answer
// stays and the lock is kept to the end of the process, so that a run that
// ends later cannot take it any more. The watcher, which ends the solver
// under the same lock, thus ends it only with no answer written or in place.
// The cancel signals are held meanwhile: a signal cannot end the solver in
// the middle of the write and leave a partial answer behind.
class AnswerLock {
 public:
  AnswerLock();
  // Lets go only when the answer was not put in place.
  ~AnswerLock();
  AnswerLock(const AnswerLock&) = delete;
  AnswerLock& operator=(const AnswerLock&) = delete;

  // Creates the partial answer (solver_exit::kPartialAnswerFile), a file of
  // its own (an existing one is not taken over), and notes which file it is:
  // returns its descriptor, or -1 with errno set.
  int createPartial();

  // Renames the partial answer to the answer and decides, as above: returns 0
  // when the answer stands, or the error of the rename (kNotOurs: the file
  // of that name is no longer the one the solver wrote, and stays as it is).
  int putInPlace();
  static constexpr int kNotOurs = -1;

 private:
  sigset_t before_;
  bool placed_ = false;
};

// The library settings in force, as the solver reports them.
std::string librarySettings();

}  // namespace solver
