#include "common/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include "common/cancel.h"
#include "common/thread_stack.h"

struct WorkerPool::State {
  // A worker thread and where it starts.
  struct Worker {
    State* state;
    int id;
    pthread_t thread;
  };

  std::mutex m;
  std::condition_variable wake, done;
  std::vector<Worker> workers;
  std::atomic<int> participants{1};
  std::mutex caller;  // one job at a time; a second caller runs its job alone

  // The job in hand, read under m.
  std::uint64_t generation = 0;
  bool open = false;    // workers may still join
  int wanted = 0;       // workers 0 .. wanted-1 join
  int inside = 0;       // workers working on the job
  bool stopping = false;
  Task task = nullptr;
  void* context = nullptr;
  int count = 0;
  std::atomic<int> next{0};

  void work(int id) {
    // A cancellation is the caller's to handle (it knows the child program
    // that runs), so the signals go to it, not to a worker.
    const sigset_t cancel = cancelSignalSet();
    pthread_sigmask(SIG_BLOCK, &cancel, nullptr);
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      wake.wait(lock, [&] { return stopping || (open && generation != seen); });
      if (stopping) return;
      seen = generation;
      if (id >= wanted) continue;
      ++inside;
      const Task t = task;
      void* const c = context;
      const int n = count;
      lock.unlock();
      for (int i = next.fetch_add(1); i < n; i = next.fetch_add(1)) t(c, i, id + 1);
      lock.lock();
      if (--inside == 0) done.notify_all();
    }
  }

  static void* start(void* worker) {
    Worker* w = static_cast<Worker*>(worker);
    w->state->work(w->id);
    return nullptr;
  }
};

WorkerPool& WorkerPool::instance() {
  static WorkerPool pool;
  return pool;
}

WorkerPool::~WorkerPool() {
  stop();
  delete s_;
}

int WorkerPool::start(int threads) {
  if (!s_) s_ = new State;
  if (!s_->workers.empty()) return this->threads();
  {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->stopping = false;
  }
  if (threads > 1) {
    // The workers run the solver's BLAS products too (common/thread_stack.h);
    // other threads keep the default.
    const std::size_t stack = defaultThreadStack();
    try {
      // In place before any thread starts: a worker's entry stays where it is.
      s_->workers.reserve(size_t(threads - 1));
      for (int id = 0; id + 1 < threads; ++id) {
        s_->workers.push_back({s_, id, {}});
        // Work on with the threads that started (none: the caller works alone).
        if (startThreadWithLibraryStack(s_->workers.back().thread, stack, &State::start, &s_->workers.back()) != 0) {
          s_->workers.pop_back();
          break;
        }
      }
    } catch (const std::bad_alloc&) {
      // No worker when their list finds no memory.
    }
  }
  s_->participants = this->threads();
  return this->threads();
}

void WorkerPool::stop() {
  if (!s_) return;
  {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->stopping = true;
  }
  s_->wake.notify_all();
  for (State::Worker& w : s_->workers) pthread_join(w.thread, nullptr);
  s_->workers.clear();
  s_->participants = 1;
}

void WorkerPool::setParticipants(int n) {
  if (s_) s_->participants = std::clamp(n, 1, threads());
}

int WorkerPool::participants() const { return s_ ? s_->participants.load() : 1; }

int WorkerPool::threads() const { return s_ ? static_cast<int>(s_->workers.size()) + 1 : 1; }

void WorkerPool::run(int count, Task task, void* context) {
  const int helpers = std::min(participants(), count) - 1;
  if (helpers <= 0 || !s_->caller.try_lock()) {
    for (int i = 0; i < count; ++i) task(context, i, 0);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(s_->m);
    s_->task = task;
    s_->context = context;
    s_->count = count;
    s_->next = 0;
    s_->wanted = helpers;
    s_->open = true;
    ++s_->generation;
  }
  s_->wake.notify_all();
  for (int i = s_->next.fetch_add(1); i < count; i = s_->next.fetch_add(1)) task(context, i, 0);
  {
    std::unique_lock<std::mutex> lock(s_->m);
    s_->open = false;
    s_->done.wait(lock, [&] { return s_->inside == 0; });
  }
  s_->caller.unlock();
}

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? int(n) : 1;
}
