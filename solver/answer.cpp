/*
 * Writes the solution vector to the partial answer file under the answer's lock, forces it to
 * disk, then renames it over the answer file. Any failure ends the run with kFailure.
 */
#include "answer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "life_cycle.h"
#include "report.h"
#include "test_point.h"

namespace solver {

void writeResult(const double* x, std::int64_t n) {
  {
    // The lock lives only in this inner block, so it is released before the "placed" test point.
    AnswerLock answer;
    const int fd = answer.createPartial();
    std::FILE* f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (!f) {
      const int error = errno;
      if (fd >= 0) close(fd);
      fail(solver_exit::kFailure,
           std::string("cannot create \"") + solver_exit::kPartialAnswerFile + "\": " + std::strerror(error));
    }
    const std::size_t count = static_cast<std::size_t>(n);
    // A zero count skips fwrite, so an empty vector still leaves an empty file.
    bool ok = count == 0 || std::fwrite(x, sizeof(double), count, f) == count;
    testPoint("writing");
    // The call sits left of "&& ok", so flush, sync and close all run even after an earlier
    // failure.
    ok = (std::fflush(f) == 0) && ok;
    ok = (fsync(fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok)
      fail(solver_exit::kFailure,
           std::string("cannot write \"") + solver_exit::kPartialAnswerFile + "\": " + std::strerror(errno));
    // kNotOurs means another program replaced or removed the partial file; it is not renamed.
    if (const int error = answer.putInPlace(); error == AnswerLock::kNotOurs) {
      fail(solver_exit::kFailure, std::string("cannot rename \"") + solver_exit::kPartialAnswerFile + "\" to \"" +
                                      solver_exit::kAnswerFile +
                                      "\": it is no longer the file this solver wrote (another program removed or "
                                      "replaced it), and it is left as it is");
    } else if (error != 0) {
      fail(solver_exit::kFailure,
           std::string("cannot rename \"") + solver_exit::kPartialAnswerFile + "\" to \"" + solver_exit::kAnswerFile +
               "\": " + std::strerror(error));
    }
  }
  testPoint("placed");
}

}  // namespace solver
