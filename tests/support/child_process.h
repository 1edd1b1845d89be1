// Runs a program of the project as a child process, the way a user runs it: in
// a working directory of its own, without arguments, standard input from
// /dev/null, standard output and standard error into files (or closed).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace test_support {

struct ChildOutputs {
  std::filesystem::path out;  // receives standard output
  std::filesystem::path err;  // receives standard error
};

// What the child gets other than our own settings.
struct ChildSettings {
  // Caps every file the program writes (RLIMIT_FSIZE), in bytes.
  std::optional<rlim_t> fileSizeLimit = std::nullopt;
  // Its PATH in place of ours; the rest of the environment stays.
  std::optional<std::string> path = std::nullopt;
  // Caps its address space (RLIMIT_AS), in bytes.
  std::optional<rlim_t> addressSpaceLimit = std::nullopt;
  // Caps its data segment and private writable mappings (RLIMIT_DATA), in bytes.
  std::optional<rlim_t> dataLimit = std::nullopt;
  // Caps its stack (RLIMIT_STACK), in bytes.
  std::optional<rlim_t> stackLimit = std::nullopt;
  // Standard input, output and error (descriptors 0, 1, 2) closed, as a shell's
  // "<&-", ">&-" and "2>&-" leave them, in place of /dev/null and the files.
  std::array<bool, 3> closed = {false, false, false};
  // Cancels the run: sends `cancelSignal` once `cancelWhen` (asked every 10 ms
  // while the program runs) says so.
  std::function<bool()> cancelWhen = nullptr;
  int cancelSignal = SIGTERM;
};

// Our environment, PATH replaced by `path`.
inline std::vector<std::string> environmentWithPath(const std::string& path) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) entries.emplace_back(*e);
  entries.push_back("PATH=" + path);
  return entries;
}

// Runs `program` in `workDir` and returns its exit status (128 + the signal
// number when a signal ended it).
inline int runChild(const std::string& program, const std::filesystem::path& workDir, const ChildOutputs& outputs,
                    const ChildSettings& settings = {}) {
  // Everything the child needs is made before the fork: after it, the child
  // makes only system calls until it runs the program.
  const std::string dir = workDir.string(), out = outputs.out.string(), err = outputs.err.string();
  std::vector<std::string> environment;
  if (settings.path) environment = environmentWithPath(*settings.path);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* const* childEnvironment = settings.path ? envp.data() : environ;
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || fo < 0 || fe < 0 || dup2(in, 0) < 0 || dup2(fo, 1) < 0 || dup2(fe, 2) < 0) _exit(126);
    for (const int fd : {in, fo, fe})
      if (fd > 2) close(fd);
    for (int fd = 0; fd <= 2; ++fd)
      if (settings.closed[size_t(fd)]) close(fd);
    if (settings.fileSizeLimit) {
      const rlimit limit{*settings.fileSizeLimit, *settings.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    if (settings.addressSpaceLimit) {
      const rlimit limit{*settings.addressSpaceLimit, *settings.addressSpaceLimit};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    if (settings.dataLimit) {
      const rlimit limit{*settings.dataLimit, *settings.dataLimit};
      if (setrlimit(RLIMIT_DATA, &limit) != 0) _exit(126);
    }
    if (settings.stackLimit) {
      const rlimit limit{*settings.stackLimit, *settings.stackLimit};
      if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(126);
    }
    if (chdir(dir.c_str()) != 0) _exit(126);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, childEnvironment);
    _exit(127);
  }
  int status = 0;
  bool cancelled = false;
  for (;;) {
    const pid_t done = waitpid(pid, &status, settings.cancelWhen ? WNOHANG : 0);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (done == 0) {
      if (!cancelled && settings.cancelWhen()) {
        kill(pid, settings.cancelSignal);
        cancelled = true;
      }
      usleep(10000);
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace test_support
