/*
 * Implements the test build's pause points. The setting is parsed once, each reached point's name
 * goes to the test's socket, and at the chosen point the thread blocks until one byte arrives.
 */
#include "test_point.h"

#ifdef SOLID3D_TEST_HOOKS

#include <errno.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace solver {
namespace {

struct Pause {
  std::string point;
  int fd = -1;
};

Pause pauseOf(const char* setting) {
  Pause p;
  if (!setting) return p;
  // Splitting at the last colon, "renaming:5" gives point "renaming" and descriptor 5. A
  // descriptor that is not a whole decimal number from 0 to 1000000 leaves fd at -1, and then
  // every test point does nothing.
  const char* colon = std::strrchr(setting, ':');
  if (!colon || colon[1] == '\0') return p;
  char* end = nullptr;
  const long fd = std::strtol(colon + 1, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 1000000) return p;
  p.point.assign(setting, colon);
  p.fd = static_cast<int>(fd);
  return p;
}

}  // namespace

void testPoint(const char* name) {
  static const Pause pause = pauseOf(std::getenv("TOLVEMQUINAXE_TEST_PAUSE"));
  if (pause.fd < 0) return;
  const std::string line = std::string(name) + "\n";
  // The test may be gone: no SIGPIPE for that.
  if (send(pause.fd, line.data(), line.size(), MSG_NOSIGNAL) < 0) return;
  if (pause.point != name) return;
  char go = 0;
  while (read(pause.fd, &go, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace solver

#endif
