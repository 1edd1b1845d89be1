// Words for a process or thread that could not be started: fork(), clone()
// and pthread_create() fail with EAGAIN at the limit of processes of the user
// (ulimit -u, RLIMIT_NPROC, which counts threads too), and also where the
// system's tables or memory run short.
#pragma once

#include <string>

// The error `error` of a start, in words: strerror(), and for EAGAIN, EMFILE
// and ENFILE what limit it meets ("Resource temporarily unavailable: the limit
// of processes (ulimit -u 16, threads counted) is reached").
std::string startFailureText(int error);

// Is a limit of processes (ulimit -u) set?
bool processLimitSet();
