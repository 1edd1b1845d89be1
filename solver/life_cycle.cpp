#include "life_cycle.h"

#include <errno.h>
#include <fcntl.h>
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
#include "common/process/process_limit.h"
#include "common/solver_environment.h"
#include "common/std_descriptors.h"
#include "common/thread_stack.h"
#include "test_point.h"

namespace solver {
namespace {

namespace env = solver_environment;

// The read end of the lifeline, -1 without one.
int g_lifeline = -1;
// The error of the request for the kernel's parent-death signal, 0 when it took.
int g_backstopError = 0;
// The signal mask the program was started with.
sigset_t g_givenMask;
// Held by whoever decides the answer's fate: the main thread from the moment
// it starts to write the answer (for good once the answer stands in place),
// the watcher from the moment the lifeline breaks.
pthread_mutex_t g_resultLock = PTHREAD_MUTEX_INITIALIZER;
// The file the answer is written to, once created: its device and inode.
// Set and read under g_resultLock.
bool g_answerCreated = false;
dev_t g_answerDevice = 0;
ino_t g_answerInode = 0;

// Is `name` the file the solver created for its answer (not followed when it
// is a link)?
bool isOwnAnswer(const char* name) {
  struct stat st;
  return g_answerCreated && lstat(name, &st) == 0 && st.st_dev == g_answerDevice && st.st_ino == g_answerInode;
}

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
// goes, the solver ends. The watcher and the main thread call it with
// g_resultLock held, so that no answer is written or left in place by the
// other; before main() no other thread runs and no answer is under way.
[[noreturn]] void endWithTheRun() {
  removeOwnAnswer(solver_exit::kPartialAnswerFile);
  static const char line[] = " *** tolvemquinaxe: its run has ended (the lifeline broke); no solution written.\n";
  if (write(STDOUT_FILENO, line, sizeof line - 1) < 0) {
    // Nobody may be reading any more.
  }
  _exit(solver_exit::kRunOver);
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
  if (pthread_mutex_trylock(&g_resultLock) != 0) {
    // The main thread is deciding the answer's fate: it ends the solver
    // itself when the run is over, or the answer stands and this waits for
    // the end of the process.
    testPoint("watcher-waits");
    pthread_mutex_lock(&g_resultLock);
  }
  endWithTheRun();
}

// Of the cancel signals pending, one that ends the solver when the main
// thread lets it through: not held in `kept`, at its default action.
int cancelSignalThatActs(const sigset_t& kept) {
  const sigset_t cancel = cancelSignalSet();
  sigset_t pending;
  if (sigpending(&pending) != 0) return 0;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&cancel, signal) != 1 || sigismember(&pending, signal) != 1 || sigismember(&kept, signal) == 1)
      continue;
    struct sigaction action;
    if (sigaction(signal, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL)
      return signal;
  }
  return 0;
}

}  // namespace

bool belongsToARun() { return g_lifeline >= 0; }

void removeOwnAnswer(const char* name) {
  if (isOwnAnswer(name)) unlink(name);
}

std::string startLifelineWatch() {
  if (g_lifeline < 0) return {};
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_t watcher;
  const int rc = startThreadWithLibraryStack(watcher, kLeastLibraryThreadStack, watchLifeline, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (rc == 0) {
    pthread_detach(watcher);
    // With the watcher at work the kernel's signal would only come first,
    // as a SIGKILL in the middle of the answer. Should it stay all the same,
    // the watcher still ends the solver with its run.
    if (g_backstopError == 0) prctl(PR_SET_PDEATHSIG, 0);
    return {};
  }
  const std::string watcherFailed =
      std::string("the lifeline's watcher could not be started (") + startFailureText(rc) + ")";
  if (g_backstopError == 0) return watcherFailed + ": the solver ends with its run only when its parent ends";
  return std::string("the kernel's parent-death signal could not be asked for (") + std::strerror(g_backstopError) +
         "), and " + watcherFailed + ": the solver does not end with its run (it puts no answer in place after it)";
}

void restoreGivenSignalMask() { pthread_sigmask(SIG_SETMASK, &g_givenMask, nullptr); }

CancelSignalsHeld::CancelSignalsHeld() {
  const sigset_t cancel = cancelSignalSet();
  pthread_sigmask(SIG_BLOCK, &cancel, &before_);
}

CancelSignalsHeld::~CancelSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

AnswerLock::AnswerLock() {
  const sigset_t cancel = cancelSignalSet();
  pthread_sigmask(SIG_BLOCK, &cancel, &before_);
  pthread_mutex_lock(&g_resultLock);
}

AnswerLock::~AnswerLock() {
  if (placed_) return;
  pthread_mutex_unlock(&g_resultLock);
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

int AnswerLock::createPartial() {
  const int fd = open(solver_exit::kPartialAnswerFile, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    close(fd);
    unlink(solver_exit::kPartialAnswerFile);  // created just now, by this call: ours
    errno = error;
    return -1;
  }
  g_answerDevice = st.st_dev;
  g_answerInode = st.st_ino;
  g_answerCreated = true;
  return fd;
}

int AnswerLock::putInPlace() {
  testPoint("renaming");
  // Only the file the solver wrote is put in place: one that took its name
  // meanwhile is not this solver's to rename or remove.
  if (!isOwnAnswer(solver_exit::kPartialAnswerFile)) {
    if (g_lifeline >= 0 && lifelineBroken(0)) endWithTheRun();
    return kNotOurs;
  }
  if (std::rename(solver_exit::kPartialAnswerFile, solver_exit::kAnswerFile) != 0) return errno;
  testPoint("renamed");
  // Decided only now, with the answer in place: a run that ended at any
  // moment before (the lifeline may break between a check and a rename)
  // takes its answer with it, and one that ends later finds the lock kept.
  if (g_lifeline >= 0 && lifelineBroken(0)) {
    removeOwnAnswer(solver_exit::kAnswerFile);
    endWithTheRun();
  }
  // A cancel signal that came while the answer was written ends the solver
  // now, and the answer goes first: a solver ended by a signal leaves none.
  if (const int signal = cancelSignalThatActs(before_); signal != 0) {
    removeOwnAnswer(solver_exit::kAnswerFile);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    _exit(128 + signal);  // not reached: the signal acts as it is let through
  }
  placed_ = true;
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  return 0;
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
