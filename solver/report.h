// What the solver tells on standard output (the caller's "solv.info"), and
// how it stops: every failure is told on standard output and standard error
// and ends with a non-zero exit status and no "U.res".
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "common/solver_exit.h"

namespace solver {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b);

// A line (or lines) of the report, written out at once.
void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Stops the run: the message goes to standard output ("solv.info") and to
// standard error; no "U.res" is left behind. The process ends at once, without
// the clean-up of exit(): that would wait for the libraries' threads, and a
// thread that waits for memory that never comes would hold the solver forever.
[[noreturn]] void fail(int code, const std::string& text);

// Every way of running out of memory ends here, with status 4 and the limit
// that was met: the address-space or data limit of the process where one is
// set, else the memory the machine has available.
[[noreturn]] void failNoMemory(const std::string& what, const std::string& detail = "");

// The matrix is not positive definite, first at the file's `equation`.
[[noreturn]] void failNotRestrained(std::int64_t equation, const std::string& detail);

// A size in MiB or GiB, as the report gives it.
std::string gib(double bytes);

// The report's first lines: the libraries and how the solver runs them.
void printBanner(const std::string& threadPolicy);

}  // namespace solver
