#include "analysis/command_shell.h"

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

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The name of an environment entry "NAME=value".
std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The entries of ours that the child's environment replaces: PATH, the
// solver's library settings and the lifeline.
bool replacedForTheChild(std::string_view entry) {
  namespace env = solver_environment;
  const std::string_view name = nameOf(entry);
  if (name == "PATH" || name == env::kLifelineName) return true;
  for (const std::string_view setting : env::kLibrarySettings)
    if (name == nameOf(setting)) return true;
  return false;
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

int runCommandLine(const std::string& command) {
  flushConsole();
  flushAllOutput();

  // The lifeline: the child gets the read end, this program alone holds the
  // write end (it closes on exec everywhere else), so the pipe breaks exactly
  // when this program ends, however it ends.
  int lifeline[2] = {-1, -1};
  if (::pipe2(lifeline, O_CLOEXEC) != 0) lifeline[0] = lifeline[1] = -1;
  struct LifelineOwner {
    int (&ends)[2];
    ~LifelineOwner() {
      for (int& fd : ends)
        if (fd >= 0) ::close(std::exchange(fd, -1));
    }
  } lifelineOwner{lifeline};

  // The child's environment: ours, with the program's directory first on PATH,
  // the solver's library settings and the lifeline.
  namespace env = solver_environment;
  std::vector<std::string> entries;
  const char* oldPath = std::getenv("PATH");
  std::string path = oldPath ? oldPath : "/usr/local/bin:/usr/bin:/bin";
  std::string dir = programDirectory();
  if (!dir.empty()) path = dir + (path.empty() ? "" : ":") + path;
  for (char** e = environ; e && *e; ++e)
    if (!replacedForTheChild(*e)) entries.emplace_back(*e);
  entries.push_back("PATH=" + path);
  for (const char* setting : env::kLibrarySettings) entries.emplace_back(setting);
  if (lifeline[0] >= 0) entries.push_back(std::string(env::kLifelineName) + "=" + std::to_string(lifeline[0]));
  std::vector<char*> envp;
  for (auto& s : entries) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string shell = "/bin/sh", flag = "-c", line = command;
  char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};

  // The command stays in the caller's process group, so that job control
  // (Ctrl-C, Ctrl-Z, fg, a terminal's stop on output) acts on it with this
  // program. Should this program end, the kernel kills the shell; the solver
  // watches the lifeline. Until the child is known to the cancellation the
  // signals wait.
  sigset_t cancel, before;
  sigemptyset(&cancel);
  addCancelSignals(cancel);
  pthread_sigmask(SIG_BLOCK, &cancel, &before);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child: system calls only, until the shell runs.
    restoreCancelDefaults();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(128 + SIGKILL);
    if (lifeline[0] >= 0) ::fcntl(lifeline[0], F_SETFD, 0);
    ::execve("/bin/sh", argv, envp.data());
    ::_exit(127);
  }
  if (pid > 0) setCancelChild(pid);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return -1;
  ::close(std::exchange(lifeline[0], -1));

  // Wait without reaping, so that the child's number stays its own while a
  // cancellation may still signal it; then reap it with the signals held.
  siginfo_t info{};
  while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) break;
  }
  pthread_sigmask(SIG_BLOCK, &cancel, nullptr);
  setCancelChild(0);
  int status = 0;
  pid_t reaped = 0;
  while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return reaped == pid ? status : -1;
}
