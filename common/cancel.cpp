#include "common/cancel.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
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

// Read by the handler, which may run on any thread: lock-free atomics only.
std::atomic<pid_t> g_child{0};
std::atomic<const char*> g_removals[kMaxRemovals];
std::atomic<int> g_removalCount{0};
bool g_callerIgnoresBrokenPipe = false;

static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<const char*>::is_always_lock_free);

// The signal back to its default action.
void restoreDefault(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

void onCancel(int signal) {
  if (const pid_t child = g_child.load(); child > 0) kill(child, signal);
  const int count = g_removalCount.load();
  for (int i = 0; i < count && i < kMaxRemovals; ++i)
    if (const char* name = g_removals[i].load()) unlink(name);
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

void setCancelRemovals(std::span<const char* const> names) {
  g_removalCount.store(0);
  int i = 0;
  for (const char* name : names) {
    if (i == kMaxRemovals) break;
    g_removals[i++].store(name);
  }
  g_removalCount.store(i);
}
