#pragma once
#include <string>

// Runs a command line through /bin/sh in the working directory and waits for
// it to end; its exit status is not examined. The console is flushed first so
// that the lines printed so far come before anything the command prints. The
// directory of the running program is put first on the command's search path,
// so a helper program installed beside it is found without any set-up.
void runCommandLine(const std::string& command);

// The directory that holds the running program (empty when it cannot be told).
std::string programDirectory();
