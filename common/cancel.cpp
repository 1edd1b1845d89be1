#include "common/cancel.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kCancelSignals[] = {SIGTERM, SIGINT, SIGHUP};

// What the run says on standard error as it ends.
const char* cancelLine(int signal) {
  switch (signal) {
    case SIGTERM: return "solid3d: the run was cancelled (SIGTERM)\r\n";
    case SIGINT: return "solid3d: the run was cancelled (SIGINT)\r\n";
    default: return "solid3d: the run was cancelled (SIGHUP)\r\n";
  }
}

constexpr int kMaxRemovals = 4;

// A list of files to remove.
struct Removals {
  std::atomic<const char*> names[kMaxRemovals];
  std::atomic<int> count{0};
};

// Read by the handler, which may run on any thread: lock-free atomics only.
std::atomic<pid_t> g_child{0};
std::atomic<int> g_lifeline{-1};
Removals g_removals[2];  // by CancelFiles
bool g_callerIgnoresBrokenPipe = false;

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free &&
              std::atomic<int>::is_always_lock_free);

// The signal back to its default action.
void restoreDefault(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

int64_t nowMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Waits up to `milliseconds` for the child to end, and reaps it: whether it
// has ended (or was reaped already).
bool childEndsWithin(pid_t child, int milliseconds) {
  const int64_t until = nowMilliseconds() + milliseconds;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno == ECHILD)) return true;
    if (nowMilliseconds() >= until) return false;
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

void removeAll(CancelFiles list) {
  const Removals& removals = g_removals[int(list)];
  const int n = removals.count.load();
  for (int i = 0; i < n && i < kMaxRemovals; ++i)
    if (const char* name = removals.names[i].load()) unlink(name);
}

// Ends the child program with the run. The signal reaches it, SIGCONT wakes
// a stopped one so that the signal takes its course, and the broken lifeline
// ends a solver that holds the signal (over its answer). The run then waits
// for its end: only once the child has ended can nothing of it write in the
// directory any more. A child that does not end (held up, or deaf) is killed.
void endTheChild(int signal) {
  const pid_t child = g_child.load();
  if (child > 0) {
    kill(child, signal);
    kill(child, SIGCONT);
  }
  breakLifeline();
  if (child > 0 && !childEndsWithin(child, kCancelGraceMilliseconds)) {
    kill(child, SIGKILL);
    childEndsWithin(child, kCancelGraceMilliseconds);
  }
  // What it may have left: a partial answer, an answer not taken back.
  removeAll(CancelFiles::kChildLeftovers);
}

void onCancel(int signal) {
  endTheChild(signal);
  removeAll(CancelFiles::kRunFiles);
  const char* line = cancelLine(signal);
  if (write(STDERR_FILENO, line, strlen(line)) < 0) {
    // Nothing more to be done: the run ends all the same.
  }
  // End by the signal itself: back to its default action, and raised again
  // while it is still blocked; let through, it ends the process at once.
  restoreDefault(signal);
  raise(signal);
  sigset_t raised;
  sigemptyset(&raised);
  sigaddset(&raised, signal);
  pthread_sigmask(SIG_UNBLOCK, &raised, nullptr);
  // Still here: the kernel dropped the signal, as it does for process 1 of a
  // PID namespace (a container's entry point), which cannot be ended by a
  // signal it sends itself at its default action. The run ends all the same,
  // with the status a shell reports for the signal.
  _exit(128 + signal);
}

}  // namespace

sigset_t cancelSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kCancelSignals) sigaddset(&set, signal);
  return set;
}

void installCancelHandlers() {
  struct sigaction action {};
  action.sa_handler = onCancel;
  action.sa_mask = cancelSignalSet();  // one cancellation at a time
  for (const int signal : kCancelSignals) {
    // A signal that the caller set to be ignored (nohup) stays ignored.
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

void restoreCancelDefaults(const sigset_t& callerHolds) {
  for (const int signal : kCancelSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    if (sigismember(&callerHolds, signal) == 1) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(signal, &ignore, nullptr);
    } else {
      restoreDefault(signal);
    }
  }
  if (!g_callerIgnoresBrokenPipe) restoreDefault(SIGPIPE);
}

void ignoreBrokenPipe() {
  struct sigaction old {};
  if (sigaction(SIGPIPE, nullptr, &old) == 0) g_callerIgnoresBrokenPipe = old.sa_handler == SIG_IGN;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
}

void setCancelChild(pid_t child) { g_child.store(child); }

void setCancelFiles(CancelFiles list, std::span<const char* const> names) {
  Removals& removals = g_removals[int(list)];
  removals.count.store(0);
  int i = 0;
  for (const char* name : names) {
    if (i == kMaxRemovals) break;
    removals.names[i++].store(name);
  }
  removals.count.store(i);
}

void setCancelLifeline(int writeEnd) {
  breakLifeline();
  g_lifeline.store(writeEnd);
}

void breakLifeline() {
  if (const int fd = g_lifeline.exchange(-1); fd >= 0) close(fd);
}

