#include "analysis/command_shell.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/cancel.h"
#include "common/console.h"
#include "common/stop.h"

extern char** environ;

std::string programDirectory() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  std::string path(buffer.data(), size_t(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

int runCommandLine(const std::string& command) {
  flushConsole();
  flushAllOutput();

  // The child's environment: ours, with the program's directory first on PATH.
  std::vector<std::string> entries;
  const char* oldPath = std::getenv("PATH");
  std::string path = oldPath ? oldPath : "/usr/local/bin:/usr/bin:/bin";
  std::string dir = programDirectory();
  if (!dir.empty()) path = dir + (path.empty() ? "" : ":") + path;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) entries.emplace_back(*e);
  entries.push_back("PATH=" + path);
  std::vector<char*> envp;
  for (auto& s : entries) envp.push_back(s.data());
  envp.push_back(nullptr);

  std::string shell = "/bin/sh", flag = "-c", line = command;
  char* argv[] = {shell.data(), flag.data(), line.data(), nullptr};

  // The command ends with this program: it runs in a process group of its
  // own, which a cancellation signals as a whole (the shell and the solver,
  // even before the solver can look after itself), and should this program
  // end without a word (SIGKILL), the kernel signals the shell. Until the
  // child is known to the cancellation the signals wait.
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
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(128 + SIGTERM);
    ::execve("/bin/sh", argv, envp.data());
    ::_exit(127);
  }
  if (pid > 0) {
    ::setpgid(pid, pid);  // also here: whichever runs first
    setCancelChild(pid);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (pid < 0) return -1;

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
