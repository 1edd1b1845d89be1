// One run at a time in a directory: a second run started there while the
// first works would overwrite its files and end with results not its own.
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
// directory itself, through a descriptor kept open for the whole run. The
// kernel releases it however the run ends (SIGKILL included), and it leaves no
// file behind. The descriptor closes on exec, so neither the shell nor the
// solver holds it: a solver that outlives a killed run for the moment its
// lifeline takes to end it never keeps the next run out.
DirectoryClaim claimWorkingDirectory();
