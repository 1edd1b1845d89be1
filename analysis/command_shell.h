#pragma once
#include <string>

// Runs a command line through /bin/sh in the working directory and waits for
// it to end; returns its wait status (-1 when it could not be started), which
// the solution pass only uses to explain a missing answer. The console is flushed first so
// that the lines printed so far come before anything the command prints. The
// directory of the running program is put first on the command's search path,
// so a helper program installed beside it is found without any set-up. The
// command stays in the caller's job; a cancelled run signals its shell
// (common/cancel.h), and when this program ends, however it ends, the shell is
// killed and the solver program sees its lifeline break
// (common/solver_environment.h).
int runCommandLine(const std::string& command);

// The directory that holds the running program (empty when it cannot be told).
std::string programDirectory();
