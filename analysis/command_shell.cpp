#include "analysis/command_shell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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
  pid_t pid = 0;
  if (::posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}
