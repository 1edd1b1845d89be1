#include "life_cycle.h"

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>

#include "common/cancel.h"
#include "common/solver_environment.h"
#include "common/std_descriptors.h"

namespace solver {
namespace {

namespace env = solver_environment;

// The read end of the lifeline, -1 without one.
int g_lifeline = -1;
// The error of the request for the kernel's parent-death signal, 0 when it took.
int g_backstopError = 0;
// The signal mask the program was started with.
sigset_t g_givenMask;
// Held by whoever decides the answer's fate: the main thread while it puts
// the answer in place, the watcher from the moment the lifeline breaks.
pthread_mutex_t g_resultLock = PTHREAD_MUTEX_INITIALIZER;

// ---- Before the libraries load: system calls and memory of our own only ----

// The lifeline named in the environment, when it names a pipe.
int lifelineOf(char** envp) {
  for (char** e = envp; e && *e; ++e) {
    if (!env::namesEntry(*e, env::kLifelineName)) continue;
    const char* digits = *e + std::strlen(env::kLifelineName) + 1;
    int fd = 0;
    const char* c = digits;
    for (; *c >= '0' && *c <= '9' && fd < 1000000; ++c) fd = fd * 10 + (*c - '0');
    struct stat st;
    if (*c != '\0' || c == digits || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    return fd;
  }
  return -1;
}

// Nothing is ever written into the lifeline: any event on it is its end.
// Waits up to `timeout` ms (-1: as long as it takes) for it.
bool lifelineBroken(int timeout) {
  pollfd p{g_lifeline, POLLIN, 0};
  for (;;) {
    const int ready = poll(&p, 1, timeout);
    if (ready > 0) return true;
    if (ready == 0) return false;
    // A stop and continue may interrupt the wait; memory for it may be short
    // for a moment. Any other failure leaves nothing to watch.
    if (errno == EINTR) continue;
    if (errno == ENOMEM || errno == EAGAIN) {
      usleep(10000);
      continue;
    }
    return true;
  }
}

// Are the library settings in force? getenv() takes the first entry of a
// name, so the first of each name must be the setting.
bool settingsInForce(char** envp) {
  for (const char* setting : env::kLibrarySettings) {
    const char* first = nullptr;
    for (char** e = envp; e && *e && !first; ++e)
      if (env::namesEntry(*e, env::entryName(setting))) first = *e;
    if (!first || std::strcmp(first, setting) != 0) return false;
  }
  return true;
}

// Under valgrind a new program image would run outside the tool.
bool underValgrind(char** envp) {
  for (char** e = envp; e && *e; ++e)
    if (env::namesEntry(*e, "LD_PRELOAD") && std::strstr(*e, "/vgpreload_")) return true;
  return false;
}

// The libraries read their settings while they load, before main() runs and
// before the C library can change the environment. When the settings are not
// in force (the analysis always passes them; a user may run the solver alone)
// the program starts again at once with them, by the path it was started by
// (the kernel's AT_EXECFN: the program keeps its name, and needs no /proc).
// Should that fail, it carries on: the BLAS then runs on one thread all the
// same (dense/fixed_blas.h sets it), and the memory limits are measured with
// the libraries' threads counted.
void oneThreadPerLibrary(char** argv, char** envp) {
  if (settingsInForce(envp) || underValgrind(envp)) return;
  std::size_t count = 0;
  for (char** e = envp; e && *e; ++e) ++count;
  const std::size_t bytes = (count + std::size(env::kLibrarySettings) + 1) * sizeof(char*);
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return;
  char** environment = static_cast<char**>(block);
  std::size_t k = 0;
  for (char** e = envp; e && *e; ++e) {
    bool setting = false;
    for (const char* s : env::kLibrarySettings) setting = setting || env::namesEntry(*e, env::entryName(s));
    if (!setting) environment[k++] = *e;
  }
  for (const char* s : env::kLibrarySettings) environment[k++] = const_cast<char*>(s);
  environment[k] = nullptr;
  if (const char* self = reinterpret_cast<const char*>(getauxval(AT_EXECFN))) execve(self, argv, environment);
  munmap(block, bytes);
}

// A solver whose run has ended: nothing more is written, the partial answer
// goes, the solver ends. Called with g_resultLock held, so that the answer is
// never put in place after this.
[[noreturn]] void endWithTheRun() {
  unlink(kResultTemp);
  static const char line[] = " *** tolvemquinaxe: its run has ended (the lifeline broke); no solution written.\n";
  if (write(STDOUT_FILENO, line, sizeof line - 1) < 0) {
    // Nobody may be reading any more.
  }
  _exit(kExitRunOver);
}

void beforeTheLibraries(int, char** argv, char** envp) {
  // Before any library can open a file into the place of a closed one.
  openStandardDescriptors();
  g_lifeline = lifelineOf(envp);
  if (g_lifeline >= 0) {
    // The kernel's backstop, for a run whose shell ends: from here on the
    // solver goes with it. A run that ended before this took hold has broken
    // the lifeline already.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) g_backstopError = errno;
    if (lifelineBroken(0)) endWithTheRun();
  }
  oneThreadPerLibrary(argv, envp);
  // Held until main(), so that no thread a library starts as it loads takes
  // them; main() gives back the mask the program was started with.
  const sigset_t cancel = cancelSignalSet();
  sigprocmask(SIG_BLOCK, &cancel, &g_givenMask);
}
__attribute__((section(".preinit_array"), used)) void (*const kBeforeTheLibraries)(int, char**, char**) =
    beforeTheLibraries;

// ---- From main() on ----

void* watchLifeline(void*) {
  lifelineBroken(-1);
  pthread_mutex_lock(&g_resultLock);
  endWithTheRun();
}

}  // namespace

std::string startLifelineWatch() {
  if (g_lifeline < 0) return {};
  std::string problems;
  if (g_backstopError != 0)
    problems = std::string("the kernel's parent-death signal could not be asked for (") +
               std::strerror(g_backstopError) + ")";
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    // The libraries' static thread-local storage lives on every thread's
    // stack too (OpenBLAS and METIS take about 90 KiB): a stack too small for
    // it is refused with EINVAL, so the size grows until it fits.
    for (std::size_t stack = 256 * 1024; rc == 0; stack *= 4) {
      rc = pthread_attr_setstacksize(&attr, stack);
      pthread_t watcher;
      if (rc == 0) rc = pthread_create(&watcher, &attr, watchLifeline, nullptr);
      if (rc != EINVAL || stack >= 64 * 1024 * 1024) break;
      rc = 0;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attr);
  }
  // With the watcher at work the kernel's signal would only come first and
  // leave a partial answer behind.
  if (rc == 0 && g_backstopError == 0 && prctl(PR_SET_PDEATHSIG, 0) != 0) {
    // The backstop stays: the solver still ends with its run.
  }
  if (rc != 0)
    problems += std::string(problems.empty() ? "" : "; ") + "the lifeline's watcher could not be started (" +
                std::strerror(rc) + ")";
  return problems;
}

void restoreGivenSignalMask() { pthread_sigmask(SIG_SETMASK, &g_givenMask, nullptr); }

CancelSignalsHeld::CancelSignalsHeld() {
  const sigset_t cancel = cancelSignalSet();
  pthread_sigmask(SIG_BLOCK, &cancel, &before_);
}

CancelSignalsHeld::~CancelSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

AnswerLock::AnswerLock() {
  pthread_mutex_lock(&g_resultLock);
  if (g_lifeline >= 0 && lifelineBroken(0)) endWithTheRun();
}

AnswerLock::~AnswerLock() { pthread_mutex_unlock(&g_resultLock); }

int AnswerLock::putInPlace() {
  if (g_lifeline >= 0 && lifelineBroken(0)) endWithTheRun();
  return std::rename(kResultTemp, kResultFile) == 0 ? 0 : errno;
}

std::string librarySettings() {
  std::string s;
  for (const char* setting : env::kLibrarySettings) {
    const std::string name(env::entryName(setting));
    const char* now = std::getenv(name.c_str());
    s += (s.empty() ? "" : ", ") + name + "=" + (now ? now : "(unset)");
  }
  return s;
}

}  // namespace solver
