#include "common/process/command_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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
// pipe breaks exactly when this program ends, however it ends.
class Lifeline {
 public:
  Lifeline() {
    if (::pipe2(ends_, O_CLOEXEC) != 0) error_ = errno;
  }
  ~Lifeline() {
    for (int& fd : ends_)
      if (fd >= 0) ::close(std::exchange(fd, -1));
  }
  Lifeline(const Lifeline&) = delete;
  Lifeline& operator=(const Lifeline&) = delete;

  int error() const { return error_; }
  int readEnd() const { return ends_[0]; }
  // Once the command holds its copy, this program keeps only the write end.
  void closeReadEnd() { ::close(std::exchange(ends_[0], -1)); }

 private:
  int ends_[2] = {-1, -1};
  int error_ = 0;
};

// The entries of ours that the child's environment replaces: PATH, the
// solver's library settings and the lifeline.
bool replacedForTheChild(std::string_view entry) {
  const std::string_view name = env::entryName(entry);
  if (name == "PATH" || name == env::kLifelineName) return true;
  for (const std::string_view setting : env::kLibrarySettings)
    if (name == env::entryName(setting)) return true;
  return false;
}

// The child's environment: ours, with the program's directory first on PATH,
// the solver's library settings and the lifeline's descriptor.
std::vector<std::string> childEnvironment(int lifelineReadEnd) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (!replacedForTheChild(*e)) entries.emplace_back(*e);
  const char* oldPath = std::getenv("PATH");
  std::string path = oldPath ? oldPath : "/usr/local/bin:/usr/bin:/bin";
  const std::string dir = programDirectory();
  if (!dir.empty()) path = dir + (path.empty() ? "" : ":") + path;
  entries.push_back("PATH=" + path);
  for (const char* setting : env::kLibrarySettings) entries.emplace_back(setting);
  entries.push_back(std::string(env::kLifelineName) + "=" + std::to_string(lifelineReadEnd));
  return entries;
}

// Starts `/bin/sh -c command` with `environment`, handing it the lifeline's
// read end. Returns the shell's number, or -1 with `error` set.
//
// The shell stays in the caller's process group, so that job control (Ctrl-C,
// Ctrl-Z, fg, a terminal's stop on output) acts on it with this program. It
// asks the kernel for SIGKILL when this program's thread that forked it ends:
// the main thread, which lives as long as the program. Until the shell is known
// to the cancellation the cancel signals wait.
pid_t startShell(std::string command, std::vector<std::string> environment, int lifelineReadEnd, int& error) {
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string shell = "/bin/sh", flag = "-c";
  char* argv[] = {shell.data(), flag.data(), command.data(), nullptr};

  const sigset_t cancel = cancelSignalSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &cancel, &before);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: system calls only, until the shell runs.
    restoreCancelDefaults(before);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ::_exit(126);
    // This program ended before the request took hold.
    if (::getppid() != parent) ::_exit(128 + SIGKILL);
    if (::fcntl(lifelineReadEnd, F_SETFD, 0) != 0) ::_exit(126);
    ::execve("/bin/sh", argv, envp.data());
    ::_exit(127);
  }
  error = pid < 0 ? errno : 0;
  if (pid > 0) setCancelChild(pid);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return pid;
}

// Waits for the shell to end and returns its wait status (-1 with `error` set
// when it cannot be read). It waits without reaping, so that the shell's number
// stays its own while a cancellation may still signal it, then reaps it with
// the cancel signals held.
int waitForShell(pid_t pid, int& error) {
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  const sigset_t cancel = cancelSignalSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &cancel, &before);
  setCancelChild(0);
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  error = reaped == pid ? 0 : errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return reaped == pid ? status : -1;
}

// What the solver program's own exit statuses mean. Status 2 is left out: the
// shell gives it too, when it cannot create "solv.info".
const char* solverStatusReason(int code) {
  switch (code) {
    case 3: return " (the stiffness matrix is not positive definite)";
    case 4: return " (not enough memory)";
    case 6: return " (it found its run over: its lifeline had broken)";
    default: return "";
  }
}

}  // namespace

std::string programDirectory() {
  std::vector<char> buffer(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n > 0) return directoryOf(std::string(buffer.data(), size_t(n)));
  // Without /proc: the path the program was started by, taken from the
  // directory it was started in (the program never changes it).
  const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
  if (!started || !std::strchr(started, '/')) return {};
  std::string path = started;
  if (path[0] != '/') {
    if (!::getcwd(buffer.data(), buffer.size())) return {};
    path = std::string(buffer.data()) + "/" + path;
  }
  return directoryOf(path);
}

CommandEnd runCommandLine(const std::string& command) {
  flushConsole();
  flushAllOutput();
  CommandEnd end;
  // A caller that leaves SIGCHLD ignored would have the kernel reap the shell
  // (and the shell its command) and take every status with it.
  struct sigaction childDefault {};
  childDefault.sa_handler = SIG_DFL;
  sigemptyset(&childDefault.sa_mask);
  if (::sigaction(SIGCHLD, &childDefault, nullptr) != 0) {
    end.startError = errno;
    return end;
  }
  Lifeline lifeline;
  if (lifeline.error() != 0) {
    end.startError = lifeline.error();
    return end;
  }
  const pid_t pid = startShell(command, childEnvironment(lifeline.readEnd()), lifeline.readEnd(), end.startError);
  if (pid < 0) return end;
  lifeline.closeReadEnd();
  end.waitStatus = waitForShell(pid, end.waitError);
  return end;
}

std::string solverEndText(const CommandEnd& end) {
  if (end.startError != 0) return std::string("could not be started (") + std::strerror(end.startError) + ")";
  if (end.waitError != 0) return std::string("ended, but how could not be told (") + std::strerror(end.waitError) + ")";
  const int status = end.waitStatus;
  int signal = 0;
  if (WIFSIGNALED(status)) {
    signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 127) return "was not found (the shell's exit status 127)";
    // The shell gives 128 + the number of the signal that ended its command
    // (the solver's own statuses are small).
    if (code <= 128 || code - 128 >= NSIG) return "ended with exit status " + std::to_string(code) + solverStatusReason(code);
    signal = code - 128;
  } else {
    return "ended abnormally";
  }
  const char* name = sigabbrev_np(signal);
  std::string text = "was killed by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(signal));
  if (signal == SIGKILL) text += " (on Linux most often by the kernel's out-of-memory killer)";
  return text;
}
