/*
 * Turns the error of a failed process or thread start into words, and for EAGAIN tells whether the
 * user's process limit (RLIMIT_NPROC) is set; a limit that cannot be read counts as none set.
 */
#include "common/process/process_limit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>

namespace {
rlim_t processLimit() {
  rlimit limit{};
  return getrlimit(RLIMIT_NPROC, &limit) == 0 ? limit.rlim_cur : RLIM_INFINITY;
}
}  // namespace

bool processLimitSet() { return processLimit() != RLIM_INFINITY; }

std::string startFailureText(int error) {
  std::string text = std::strerror(error);
  if (error == EMFILE) return text + ": the limit of open files of the process (ulimit -n) is reached";
  if (error == ENFILE) return text + ": the system's limit of open files is reached";
  // Errors other than EMFILE, ENFILE and EAGAIN get the strerror() text alone.
  if (error != EAGAIN) return text;
  if (processLimitSet())
    return text + ": the limit of processes (ulimit -u " + std::to_string(processLimit()) +
           ", threads counted) is reached";
  return text + ": the system's limit of processes and threads, or its memory, is reached";
}
