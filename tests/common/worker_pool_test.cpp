#include "common/worker_pool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace {
size_t stackOf(pthread_t thread) {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_np(thread, &attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

size_t defaultStack() {
  pthread_attr_t attr;
  size_t size = 0;
  if (pthread_getattr_default_np(&attr) != 0) return 0;
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

// Under a small default stack (a small ulimit -s) the pool's workers get a
// stack of their own size, while the default stays as it was for every other
// thread of the process. A task learns which thread runs it: 0 the caller, each
// worker a number of its own. Ends the process: 0 when all of that holds.
[[noreturn]] void runPoolUnderASmallDefaultStack() {
  constexpr size_t kSmall = 64 * 1024;
  pthread_attr_t attr;
  pthread_getattr_default_np(&attr);
  pthread_attr_setstacksize(&attr, kSmall);
  pthread_setattr_default_np(&attr);
  pthread_attr_destroy(&attr);
  WorkerPool& pool = WorkerPool::instance();
  if (pool.start(3) != 3) std::_Exit(2);

  std::mutex m;
  std::map<int, std::set<pthread_t>> threadsOf;
  size_t smallestWorkerStack = SIZE_MAX;
  auto task = [&](int, int thread) {
    // Long enough for the workers to join in.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::lock_guard<std::mutex> lock(m);
    threadsOf[thread].insert(pthread_self());
    if (thread != 0) smallestWorkerStack = std::min(smallestWorkerStack, stackOf(pthread_self()));
  };
  const pthread_t caller = pthread_self();
  pool.forEachWithThread(12, task);
  pool.stop();
  if (threadsOf.size() < 2 || threadsOf[0] != std::set<pthread_t>{caller}) std::_Exit(3);
  for (const auto& [thread, threads] : threadsOf)
    if (thread < 0 || thread > 2 || threads.size() != 1) std::_Exit(4);
  if (smallestWorkerStack < 256 * 1024) std::_Exit(5);
  std::_Exit(defaultStack() == kSmall ? 0 : 6);
}
}  // namespace

TEST(WorkerPoolDeathTest, WorkersGetAStackOfTheirOwnAndEachThreadItsNumber) {
  EXPECT_EXIT(runPoolUnderASmallDefaultStack(), ::testing::ExitedWithCode(0), "");
}
