/*
 * Measures how much memory the process and the machine have left. Use is read from /proc and
 * limits from getrlimit, all as byte counts in doubles, with -1 where /proc cannot be read.
 * limitRoom combines these for the address-space and data limits; where the process's own figures
 * are missing, it falls back on probedRoom, which finds the free room by trial mappings.
 */
#include "memory_limits.h"

#include <pthread.h>
#include <sys/mman.h>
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

double probedRoom() {
  // Private writable mappings count under both limits; without a reservation
  // they take no memory, and each is given back at once.
  auto fits = [](std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    munmap(p, bytes);
    return true;
  };
  constexpr std::size_t kStep = std::size_t(1) << 20;
  // Binary search: lo always fits (0 trivially) and hi is the bound. About 27 trial mappings leave
  // hi = lo + 1, so the result is exact to the MiB.
  std::size_t lo = 0, hi = std::size_t(1) << 27;  // in MiB: up to 128 TiB
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    (fits(mid * kStep) ? lo : hi) = mid;
  }
  return static_cast<double>(lo * kStep);
}

LimitRoom limitRoom() {
  LimitRoom r;
  auto consider = [&r](int resource, const char* field, const char* what) {
    rlimit lim{};
    if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return;
    const double limit = static_cast<double>(lim.rlim_cur);
    const double used = processBytes(field);
    // Without /proc the limit still holds: what is free under it is tried.
    const double room = used < 0 ? probedRoom() : limit > used ? limit - used : 0.0;
    // Keeps whichever limit leaves less room; the first limit found is always taken, since
    // r.limited starts false.
    if (r.limited && room >= r.room) return;
    char text[160];
    std::snprintf(text, sizeof text, "%s of %.0f MiB", what, limit / (1024.0 * 1024.0));
    r = LimitRoom{true, room, limit, text};
  };
  consider(RLIMIT_AS, "VmSize:", "the address-space limit (ulimit -v)");
  consider(RLIMIT_DATA, "VmData:", "the data limit (ulimit -d)");
  return r;
}

double memAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kb = 0;
  std::string unit;
  // Each line reads as key, number and unit; the rest of the line is discarded so the next key
  // lines up.
  while (in >> key >> kb) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return kb * 1024.0;
  }
  return -1.0;
}

double threadStackBytes() {
  pthread_attr_t attr;
  // These values are used when the default attributes cannot be read.
  std::size_t stack = std::size_t(8) << 20, guard = 4096;
  if (pthread_getattr_default_np(&attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
  }
  return static_cast<double>(stack + guard);
}

}  // namespace solver
