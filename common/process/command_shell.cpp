#include "common/process/command_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <utility>
#include <vector>

#include "common/cancel.h"
#include "common/console.h"
#include "common/solver_environment.h"
#include "common/stop.h"

extern char** environ;

namespace {

namespace env = solver_environment;

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The lifeline: a pipe whose read end the command gets and whose write end
// this program alone holds (it closes on exec, so no child keeps it), so the
// pipe breaks exactly when this program ends, however it ends. The write end
// belongs to the cancellation (common/cancel.h), which breaks it too.
class Lifeline {
 public:
  Lifeline() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) {
      error_ = errno;
      return;
    }
    setCancelLifeline(std::exchange(ends_[1], -1));
  }
  ~Lifeline() {
    if (ends_[0] >= 0) ::close(std::exchange(ends_[0], -1));
    breakLifeline();
  }
  Lifeline(const Lifeline&) = delete;
  Lifeline& operator=(const Lifeline&) = delete;

  int error() const { return error_; }
  int readEnd() const { return ends_[0]; }
  // Once the command holds its copy, this program keeps only the write end.
  void closeReadEnd() { ::close(std::exchange(ends_[0], -1)); }
  // Once the shell has ended, the write end too: a solver that outlived its
  // shell (the shell killed) ends with its run and takes its answer with it.
  void closeWriteEnd() { breakLifeline(); }

 private:
  int ends_[2] = {-1, -1};
  int error_ = 0;
};

// The entries of ours that the child's environment replaces: the solver's
// library settings and the lifeline.
bool replacedForTheChild(std::string_view entry) {
  const std::string_view name = env::entryName(entry);
  if (name == env::kLifelineName) return true;
  for (const std::string_view setting : env::kLibrarySettings)
    if (name == env::entryName(setting)) return true;
  return false;
}

// The child's environment: ours (PATH as the caller left it: the solver is
// named by its path, never looked for), with the solver's library settings
// and the lifeline's descriptor.
std::vector<std::string> childEnvironment(int lifelineReadEnd) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (!replacedForTheChild(*e)) entries.emplace_back(*e);
  for (const char* setting : env::kLibrarySettings) entries.emplace_back(setting);
  entries.push_back(std::string(env::kLifelineName) + "=" + std::to_string(lifelineReadEnd));
  return entries;
}

// The descriptor of the run's claim on its directory (-1: none), which every
// child holds too.
int g_sharedClaim = -1;

// What prepareChildProcesses() found as the program started.
struct StartSettings {
  sigset_t mask;         // the signal mask the program was started with
  int childDefault = 0;  // the error of SIGCHLD's reset, 0 when it took
};
StartSettings& startSettings() {
  static StartSettings settings = [] {
    StartSettings s;
    sigemptyset(&s.mask);
    return s;
  }();
  return settings;
}

// Starts `/bin/sh -c script /bin/sh arguments...` with `environment`, handing
// it the lifeline's read end. Returns the shell's number, or -1 with `error`
// set. The shell's $0 stays "/bin/sh", so its messages read as they would for
// `/bin/sh -c script` alone.
//
// The shell stays in the caller's process group, so that job control (Ctrl-C,
// Ctrl-Z, fg, a terminal's stop on output) acts on it with this program. It
// asks the kernel for SIGKILL when this program's thread that forked it ends:
// the main thread, which lives as long as the program. Until the shell is known
// to the cancellation the cancel signals wait.
pid_t startShell(std::vector<std::string> words, std::vector<std::string> environment, int lifelineReadEnd,
                 int& error) {
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The cancel signals the caller of this program holds back, taken from the
  // mask it was started with, not from this thread's mask of the moment: a
  // hold of them around the fork must not leave the run's programs deaf.
  const sigset_t given = startSettings().mask;

  const sigset_t cancel = cancelSignalSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &cancel, &before);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: system calls only, until the shell runs.
    restoreCancelDefaults(given);
    pthread_sigmask(SIG_SETMASK, &given, nullptr);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ::_exit(126);
    // This program ended before the request took hold.
    if (::getppid() != parent) ::_exit(128 + SIGKILL);
    if (::fcntl(lifelineReadEnd, F_SETFD, 0) != 0) ::_exit(126);
    if (g_sharedClaim >= 0 && ::fcntl(g_sharedClaim, F_SETFD, 0) != 0) ::_exit(126);
    ::execve("/bin/sh", argv.data(), envp.data());
    ::_exit(127);
  }
  error = pid < 0 ? errno : 0;
  if (pid > 0) setCancelChild(pid);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return pid;
}

// Waits for the shell to end and returns its wait status (-1 with `error` set
// when it cannot be read). It waits without reaping, so that the shell's number
// stays its own while a cancellation may still signal it, then breaks the
// lifeline (before anything looks for the solver's answer) and reaps the shell
// with the cancel signals held.
int waitForShell(pid_t pid, Lifeline& lifeline, int& error) {
  siginfo_t info{};
  int waited = 0;
  while ((waited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT)) < 0 && errno == EINTR) {
  }
  if (waited == 0) lifeline.closeWriteEnd();
  const sigset_t cancel = cancelSignalSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &cancel, &before);
  setCancelChild(0);
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  error = reaped == pid ? 0 : errno;
  lifeline.closeWriteEnd();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return reaped == pid ? status : -1;
}

}  // namespace

std::string programDirectory(int* error) {
  if (error) *error = 0;
  std::vector<char> buffer(4096);
  // A path that fills the buffer may have been cut short: read it again into
  // a larger one.
  ssize_t n = 0;
  while ((n = ::readlink("/proc/self/exe", buffer.data(), buffer.size())) > 0 && size_t(n) == buffer.size() &&
         buffer.size() < (size_t(1) << 20))
    buffer.resize(buffer.size() * 4);
  if (n > 0 && size_t(n) < buffer.size()) return directoryOf(std::string(buffer.data(), size_t(n)));
  // The kernel names no path longer than its limit.
  if (n < 0 && errno == ENAMETOOLONG) {
    if (error) *error = ENAMETOOLONG;
    return {};
  }
  // Without /proc: the path the program was started by, taken from the
  // directory it was started in (the program never changes it); a path
  // without a slash names a file of that directory (the kernel searches no
  // PATH).
  const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (!started || !*started) return {};
  std::string path = started;
  if (path[0] != '/') {
    if (!::getcwd(buffer.data(), buffer.size())) {
      if (error) *error = errno == ERANGE ? ENAMETOOLONG : errno;
      return {};
    }
    path = std::string(buffer.data()) + "/" + path;
  }
  return directoryOf(path);
}

void prepareChildProcesses() {
  StartSettings& settings = startSettings();
  pthread_sigmask(SIG_BLOCK, nullptr, &settings.mask);
  struct sigaction childDefault {};
  childDefault.sa_handler = SIG_DFL;
  sigemptyset(&childDefault.sa_mask);
  settings.childDefault = ::sigaction(SIGCHLD, &childDefault, nullptr) == 0 ? 0 : errno;
}

void shareWithChildPrograms(int claim) { g_sharedClaim = claim; }

CommandEnd runCommandLine(const std::string& script, const std::vector<std::string>& arguments,
                          std::span<const char* const> leftovers) {
  flushConsole();
  flushAllOutput();
  setCancelFiles(CancelFiles::kChildLeftovers, leftovers);
  CommandEnd end;
  if (startSettings().childDefault != 0) {
    end.startError = startSettings().childDefault;
    return end;
  }
  Lifeline lifeline;
  if (lifeline.error() != 0) {
    end.startError = lifeline.error();
    return end;
  }
  std::vector<std::string> words = {"/bin/sh", "-c", script, "/bin/sh"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const pid_t pid = startShell(std::move(words), childEnvironment(lifeline.readEnd()), lifeline.readEnd(),
                               end.startError);
  if (pid < 0) return end;
  lifeline.closeReadEnd();
  end.waitStatus = waitForShell(pid, lifeline, end.waitError);
  return end;
}
