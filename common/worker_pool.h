// A pool of worker threads that run the tasks of a job: the caller takes part,
// idle workers sleep on a condition variable, and how many take part can change
// between jobs. Which thread runs which task is left to chance, so a job whose
// tasks write disjoint results gives the same bits on any number of threads.
#pragma once

// Runs task(i) for i = 0 .. count-1 on the calling thread and up to
// participants()-1 sleeping workers; returns when all are done. Threads that
// wait sleep on a condition variable.
class WorkerPool {
 public:
  // `thread` tells which thread of the job runs the task: 0 the calling thread,
  // 1 .. threads()-1 the workers, so that a job can give each of its threads
  // room of its own.
  using Task = void (*)(void* context, int index, int thread);

  static WorkerPool& instance();

  // Starts threads-1 workers (idempotent; the caller is the first thread).
  // Returns the threads the pool has: fewer than asked when the system cannot
  // start more (under a memory limit a thread's stack may not fit).
  int start(int threads);
  void stop();
  // How many threads take part in the next jobs (1 .. threads of start()).
  void setParticipants(int n);
  int participants() const;
  int threads() const;

  void run(int count, Task task, void* context);

  template <class F>
  void forEach(int count, F& f) {
    run(count, [](void* c, int i, int) { (*static_cast<F*>(c))(i); }, &f);
  }
  // As forEach, with f(i, thread).
  template <class F>
  void forEachWithThread(int count, F& f) {
    run(count, [](void* c, int i, int thread) { (*static_cast<F*>(c))(i, thread); }, &f);
  }

  ~WorkerPool();

 private:
  WorkerPool() = default;
  struct State;
  State* s_ = nullptr;
};

// Cores this process may run on (its affinity mask), at least 1.
int usableCores();
