// One run at a time in a directory: a second run started there while the
// first works (or while any process of it does) would overwrite its files and
// end with results not its own, or lose its own to the first.
#pragma once

#include <string_view>

// A run that finds another at work in its directory says so on standard error
// and ends with this status, before it reads or writes anything there.
inline constexpr int kBusyDirectoryStatus = 75;
inline constexpr std::string_view kBusyDirectoryLine =
    "solid3d: another run is working in this directory: this run stopped before it read or wrote anything\r\n";

enum class DirectoryClaim {
  kHeld,       // this run holds the directory until it ends
  kBusy,       // another run holds it
  kUnguarded,  // it cannot be locked here: the run goes on without the lock
};

// Claims the working directory for this run: an exclusive flock on the
// directory itself, through a descriptor kept open for the whole run; it is
// given in `descriptor` when held. The kernel releases the lock when the last
// descriptor of its open file goes, however the run ends (SIGKILL included),
// and it leaves no file behind. The run hands the descriptor to its shell and
// solver (common/process/command_shell.h), so the claim lasts as long as any
// process of the run: a solver that outlives a killed or cancelled run (held
// up in its answer's write) keeps a run started meanwhile out until it has
// ended, and the lifeline ends it.
DirectoryClaim claimWorkingDirectory(int* descriptor = nullptr);
