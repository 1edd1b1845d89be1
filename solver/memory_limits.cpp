#include "memory_limits.h"

#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace solver {

double processBytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, len, field) == 0) return std::strtod(line.c_str() + len, nullptr) * 1024.0;
  return -1.0;
}

LimitRoom limitRoom() {
  LimitRoom r;
  auto consider = [&r](int resource, const char* field, const char* what) {
    rlimit lim{};
    if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return;
    const double used = processBytes(field);
    if (used < 0) return;
    const double limit = static_cast<double>(lim.rlim_cur);
    const double room = limit > used ? limit - used : 0.0;
    if (r.limited && room >= r.room) return;
    char text[160];
    std::snprintf(text, sizeof text, "%s of %.0f MiB", what, limit / (1024.0 * 1024.0));
    r = LimitRoom{true, room, limit, text};
  };
  consider(RLIMIT_AS, "VmSize:", "the address-space limit (ulimit -v)");
  consider(RLIMIT_DATA, "VmData:", "the data limit (ulimit -d)");
  return r;
}

double threadStackBytes() {
  pthread_attr_t attr;
  std::size_t stack = std::size_t(8) << 20, guard = 4096;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  return static_cast<double>(stack + guard);
}

}  // namespace solver
