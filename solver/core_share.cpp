#include "core_share.h"

#include "dense/fixed_blas.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <sched.h>

namespace solver {
namespace {

struct Ticks {
  std::uint64_t total = 0;  // all CPU time of the machine
  std::uint64_t busy = 0;   // time of programs at normal or higher priority
  std::uint64_t self = 0;   // this process's own time
  bool ok = false;
};

Ticks readTicks() {
  Ticks t;
  std::ifstream stat("/proc/stat");
  std::string cpu;
  std::uint64_t v[10] = {};
  if (!(stat >> cpu) || cpu != "cpu") return t;
  for (int k = 0; k < 10 && stat >> v[k]; ++k) {
  }
  // user nice system idle iowait irq softirq steal guest guest_nice; guest time
  // is already in user.
  t.total = v[0] + v[1] + v[2] + v[3] + v[4] + v[5] + v[6] + v[7];
  t.busy = v[0] + v[2] + v[5] + v[6] + v[7];
  std::ifstream self("/proc/self/stat");
  std::string line;
  if (!std::getline(self, line)) return t;
  // Fields after the command name in parentheses: state is field 3; utime and
  // stime are fields 14 and 15.
  const std::size_t close = line.rfind(')');
  if (close == std::string::npos) return t;
  std::istringstream rest(line.substr(close + 2));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  for (int k = 3; k <= 15 && rest >> field; ++k) {
    if (k == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (k == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  t.self = utime + stime;
  t.ok = true;
  return t;
}

int machineCores() {
  std::ifstream stat("/proc/stat");
  std::string word;
  int n = 0;
  while (stat >> word) {
    if (word.rfind("cpu", 0) == 0 && word.size() > 3) ++n;
    stat.ignore(4096, '\n');
  }
  return std::max(n, 1);
}

}  // namespace

int CoreShare::measure(double seconds) {
  const Ticks a = readTicks();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!stopping_.load() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const Ticks b = readTicks();
  if (!a.ok || !b.ok || b.total <= a.total) return cores_;
  // Cores kept busy by other programs over the interval: the machine's busy
  // time less this process's own, in cores.
  const double perCore = double(b.total - a.total) / double(machineCores());
  const double busy = double(b.busy - a.busy);
  const double own = double(b.self - a.self);
  const double others = std::max(0.0, busy - own) / perCore;
  const int free = int(double(machineCores()) - others + 0.25);
  return std::clamp(free, 1, cores_);
}

void CoreShare::start(int maxThreads, double firstSample, double period) {
  stop();
  stopping_ = false;
  cores_ = std::clamp(usableCores(), 1, std::max(1, maxThreads));
  WorkerPool& pool = WorkerPool::instance();
  // The work is on the threads that start (at the limit of processes or of
  // memory, the caller's alone): the products give the same bits on any
  // number of threads.
  cores_ = std::clamp(pool.start(cores_), 1, cores_);
  callBlasOnEveryThread();
  const int n = measure(firstSample);
  threads_ = n;
  fewest_ = n;
  most_ = n;
  pool.setParticipants(n);
  try {
    worker_ = std::thread([this, period] { run(period); });
  } catch (const std::system_error&) {
    // Without the one that measures, the threads stay as they are.
  }
}

void CoreShare::run(double period) {
  while (!stopping_.load()) {
    const int n = measure(period);
    if (stopping_.load()) break;
    if (n != threads_.load()) {
      WorkerPool::instance().setParticipants(n);
      threads_ = n;
      fewest_ = std::min(fewest_.load(), n);
      most_ = std::max(most_.load(), n);
    }
  }
}

void CoreShare::stop() {
  stopping_ = true;
  if (worker_.joinable()) worker_.join();
  WorkerPool::instance().stop();
}

}  // namespace solver
