// The solver's share of the machine: its dense kernels run on as many threads
// as there are cores that other programs leave free, measured from /proc/stat
// while it works, so that a loaded machine slows it down in proportion instead
// of collapsing it (threads waiting for a descheduled sibling). The kernels'
// partition of the work does not depend on the thread count, so neither do the
// results.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace solver {

// Samples the machine every `period` seconds on a thread of its own and sets
// the worker pool's thread count to the cores free of other programs' work. Niced
// programs count as free: they give way to the solver.
class CoreShare {
 public:
  CoreShare() = default;
  CoreShare(const CoreShare&) = delete;
  CoreShare& operator=(const CoreShare&) = delete;
  ~CoreShare() { stop(); }

  // Starts the worker pool on at most `maxThreads` threads (fewer when there
  // are fewer cores, or when no more threads can start: the limit of
  // processes, of memory) and has each take its BLAS buffer; measures once
  // (about `firstSample` seconds), sets the thread count, then keeps
  // adjusting it until stop() (when the thread that measures can start).
  void start(int maxThreads, double firstSample = 0.1, double period = 0.2);
  void stop();

  int threadsNow() const { return threads_.load(); }
  int fewest() const { return fewest_.load(); }
  int most() const { return most_.load(); }
  bool active() const { return worker_.joinable(); }

 private:
  void run(double period);
  int measure(double seconds);

  std::atomic<bool> stopping_{false};
  std::atomic<int> threads_{0}, fewest_{0}, most_{0};
  int cores_ = 1;
  std::thread worker_;
};

}  // namespace solver
