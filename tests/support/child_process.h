// The one harness that starts a whole program of the project (solid3d, the
// solver, a stand-in) as a child process, the way a user runs it: in a
// working directory of its own, without arguments (unless the settings give
// some), standard input from /dev/null, standard output and standard error into
// files (or closed). The child starts with every signal at its default action
// and none blocked, whatever this test program inherited (nohup, a background
// job of a script), unless the settings ask for something else.
//
// startChild() starts it and returns at once (the caller waits: a run held
// at the solver's test points, a solver with a lifeline); runChild() starts
// it and waits for its end, cancelling it on request. The settings are the
// table of what a harness may ask for: limits, signals, descriptors handed
// on, a PID namespace, a process group of its own, a refusal of the kernel.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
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
  // Cancels the run: sends `cancelSignal` once `cancelWhen` (asked every
  // millisecond while the program runs) says so.
  std::function<bool()> cancelWhen = nullptr;
  int cancelSignal = SIGTERM;
  // The cancel signal goes to the run's whole process group (a batch system's
  // cancel), not to the program alone.
  bool cancelGroup = false;
  // Signals the child starts with blocked, as a caller may leave them.
  std::vector<int> blockedSignals = {};
  // Signals the child starts with ignored, as a caller may leave them.
  std::vector<int> ignoredSignals = {};
  // Standard output into a pipe whose reader goes away after this many lines
  // (`solid3d | head -n N`); what it read is the output file's content.
  std::optional<int> consoleReaderLines = std::nullopt;
  // The program runs in a mount namespace of its own with an empty /proc
  // (needs the right to make one: see privateProcWorks()).
  bool withoutProc = false;
  // The program runs in a mount namespace of its own in which its working
  // directory is read-only, for root too (a read-only bind mount of it;
  // needs the same right).
  bool readOnlyDirectory = false;
  // Environment entries put before ours.
  std::vector<std::string> environmentFirst = {};
  // Programs and arguments the program is run by (a loader, valgrind).
  std::vector<std::string> launcher = {};
  // Arguments given to the program itself, after its name.
  std::vector<std::string> arguments = {};
  // A run still going after this long is killed, with its process group, and
  // reported as -1.
  std::chrono::seconds timeout = std::chrono::seconds(600);
  // Caps the descriptors it may open (RLIMIT_NOFILE, ulimit -n).
  std::optional<rlim_t> openFilesLimit = std::nullopt;
  // Caps the processes of its user (RLIMIT_NPROC, ulimit -u; not enforced for
  // root, whom refusals of the kernel stand in for: support/refusals.h).
  std::optional<rlim_t> processLimit = std::nullopt;
  // Runs in the child just before the program (system calls only); false
  // ends the child with status 125.
  bool (*prepare)() = nullptr;
  // Descriptors of ours the program gets (their close-on-exec cleared): a
  // lifeline, the socket of the solver's test points. Not with
  // openFilesLimit, which closes all but the standard three.
  std::vector<int> handedOn = {};
  // Names of our environment left out of the child's (the entries of
  // environmentFirst are kept).
  std::vector<std::string> unset = {};
  // A process group of its own (so that a run that hangs can be ended whole);
  // otherwise it stays in ours.
  bool ownProcessGroup = true;
  // Process 1 of a PID namespace of its own (with a user namespace where the
  // right to make one needs it); a child that is not ends with status 125.
  bool processOne = false;
};

// Our environment, PATH replaced by `path`.
inline std::vector<std::string> environmentWithPath(const std::string& path) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, "PATH=", 5) != 0) entries.emplace_back(*e);
  entries.push_back("PATH=" + path);
  return entries;
}

// In a child: a mount namespace of its own with an empty /proc.
inline bool hideProc() {
  return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
}

// In a child: a mount namespace of its own in which `dir` is read-only.
inline bool makeReadOnly(const char* dir) {
  return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(dir, dir, nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, dir, nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Can this machine give a child a /proc of its own (root, or the right to
// make mount namespaces)?
inline bool privateProcWorks() {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) _exit(hideProc() && access("/proc/self", F_OK) != 0 ? 0 : 1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// What a child is started with: made in full before the fork, so that the
// child makes only system calls until it runs the program.
struct ChildPlan {
  const ChildSettings* settings = nullptr;
  std::string dir, out, err;
  std::vector<std::string> environment, args;
  std::vector<char*> envp, argv;
  sigset_t blocked;
  int consoleWriteEnd = -1;  // standard output into this pipe instead of `out`
  std::vector<std::pair<int, rlim_t>> limits;

  // The child's side. System calls only.
  static int childMain(void* self) {
    const ChildPlan& plan = *static_cast<const ChildPlan*>(self);
    const ChildSettings& settings = *plan.settings;
    if (settings.ownProcessGroup) setpgid(0, 0);
    for (int s = 1; s < NSIG; ++s)
      if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
    for (const int s : settings.ignoredSignals) signal(s, SIG_IGN);
    sigprocmask(SIG_SETMASK, &plan.blocked, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int fo =
        plan.consoleWriteEnd >= 0 ? plan.consoleWriteEnd : open(plan.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int fe = open(plan.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || fo < 0 || fe < 0 || dup2(in, 0) < 0 || dup2(fo, 1) < 0 || dup2(fe, 2) < 0) _exit(126);
    for (const int fd : {in, fo, fe})
      if (fd > 2) close(fd);
    for (int fd = 0; fd <= 2; ++fd)
      if (settings.closed[size_t(fd)]) close(fd);
    // A limit on descriptors counts those the run opens itself only when it
    // inherits none but the standard three (a test runner may leave its own open).
    if (settings.openFilesLimit) close_range(3, ~0U, 0);
    for (const auto& [resource, value] : plan.limits) {
      const rlimit limit{value, value};
      if (setrlimit(resource, &limit) != 0) _exit(126);
    }
    if (settings.withoutProc && !hideProc()) _exit(125);
    if (settings.readOnlyDirectory && !makeReadOnly(plan.dir.c_str())) _exit(125);
    if (chdir(plan.dir.c_str()) != 0) _exit(126);
    if (settings.processOne && getpid() != 1) _exit(125);
    for (const int fd : settings.handedOn)
      if (fcntl(fd, F_SETFD, 0) != 0) _exit(126);
    if (settings.prepare && !settings.prepare()) _exit(125);
    execve(plan.argv[0], plan.argv.data(), plan.envp.data());
    _exit(127);
  }
};

inline void makePlan(ChildPlan& plan, const std::string& program, const std::filesystem::path& workDir,
                     const ChildOutputs& outputs, const ChildSettings& settings) {
  plan.settings = &settings;
  plan.dir = workDir.string();
  plan.out = outputs.out.string();
  plan.err = outputs.err.string();
  plan.environment = settings.environmentFirst;
  const auto dropped = [&](const char* entry) {
    for (const std::string& name : settings.unset)
      if (std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=') return true;
    return false;
  };
  if (settings.path) {
    for (std::string& entry : environmentWithPath(*settings.path))
      if (!dropped(entry.c_str())) plan.environment.push_back(std::move(entry));
  } else {
    for (char** e = environ; e && *e; ++e)
      if (!dropped(*e)) plan.environment.emplace_back(*e);
  }
  for (std::string& entry : plan.environment) plan.envp.push_back(entry.data());
  plan.envp.push_back(nullptr);
  plan.args = settings.launcher;
  plan.args.push_back(program);
  plan.args.insert(plan.args.end(), settings.arguments.begin(), settings.arguments.end());
  for (std::string& a : plan.args) plan.argv.push_back(a.data());
  plan.argv.push_back(nullptr);
  sigemptyset(&plan.blocked);
  for (const int s : settings.blockedSignals) sigaddset(&plan.blocked, s);
  const std::pair<int, std::optional<rlim_t>> limits[] = {{RLIMIT_FSIZE, settings.fileSizeLimit},
                                                          {RLIMIT_AS, settings.addressSpaceLimit},
                                                          {RLIMIT_DATA, settings.dataLimit},
                                                          {RLIMIT_STACK, settings.stackLimit},
                                                          {RLIMIT_NOFILE, settings.openFilesLimit},
                                                          {RLIMIT_NPROC, settings.processLimit}};
  for (const auto& [resource, value] : limits)
    if (value) plan.limits.emplace_back(resource, *value);
}

// Starts `program` in `workDir` as the settings say and returns its number at
// once (-1 with `error` set when it could not be started).
inline pid_t startChild(const std::string& program, const std::filesystem::path& workDir, const ChildOutputs& outputs,
                        const ChildSettings& settings, int* error = nullptr, int consoleWriteEnd = -1) {
  ChildPlan plan;
  makePlan(plan, program, workDir, outputs, settings);
  plan.consoleWriteEnd = consoleWriteEnd;
  pid_t pid = -1;
  if (settings.processOne) {
    std::vector<char> stack(256 * 1024);
    pid = clone(&ChildPlan::childMain, stack.data() + stack.size(), CLONE_NEWPID | SIGCHLD, &plan);
    // Without the right to make one, a PID namespace may still come with a
    // user namespace of its own.
    if (pid < 0 && errno == EPERM)
      pid = clone(&ChildPlan::childMain, stack.data() + stack.size(), CLONE_NEWUSER | CLONE_NEWPID | SIGCHLD, &plan);
  } else {
    pid = fork();
    if (pid == 0) ChildPlan::childMain(&plan);
  }
  if (error) *error = pid < 0 ? errno : 0;
  if (pid > 0 && settings.ownProcessGroup) setpgid(pid, pid);
  return pid;
}

// Runs `program` in `workDir` and returns its exit status (128 + the signal
// number when a signal ended it).
inline int runChild(const std::string& program, const std::filesystem::path& workDir, const ChildOutputs& outputs,
                    const ChildSettings& settings = {}) {
  const std::string out = outputs.out.string();
  int console[2] = {-1, -1};
  if (settings.consoleReaderLines && pipe2(console, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = startChild(program, workDir, outputs, settings, nullptr, console[1]);
  if (pid < 0) throw std::runtime_error("fork failed");

  // The console reader: takes lines until it has enough, then goes away.
  std::string consoleRead;
  if (settings.consoleReaderLines) {
    close(console[1]);
    fcntl(console[0], F_SETFL, O_NONBLOCK);
  }
  int linesLeft = settings.consoleReaderLines.value_or(0);
  auto readConsole = [&] {
    if (console[0] < 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(console[0], buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n && linesLeft > 0; ++i) {
        consoleRead += buffer[i];
        if (buffer[i] == '\n') --linesLeft;
      }
      if (linesLeft == 0) break;
    }
    if (linesLeft == 0 || n == 0) {
      close(console[0]);
      console[0] = -1;
    }
  };

  int status = 0;
  bool timedOut = false;
  if (!settings.cancelWhen && !settings.consoleReaderLines) {
    // Nothing to watch: wait for the end, with a watchdog for a run that hangs.
    std::mutex m;
    std::condition_variable ended;
    bool done = false;
    std::thread watchdog([&] {
      std::unique_lock<std::mutex> lock(m);
      if (!ended.wait_for(lock, settings.timeout, [&] { return done; })) {
        kill(-pid, SIGKILL);
        timedOut = true;
      }
    });
    pid_t reaped;
    while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    {
      std::lock_guard<std::mutex> lock(m);
      done = true;
    }
    ended.notify_all();
    watchdog.join();
    if (reaped != pid) throw std::runtime_error("waitpid failed");
  } else {
    const auto deadline = std::chrono::steady_clock::now() + settings.timeout;
    bool cancelled = false;
    for (;;) {
      const pid_t done = waitpid(pid, &status, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
      readConsole();
      if (!cancelled && settings.cancelWhen && settings.cancelWhen()) {
        kill(settings.cancelGroup ? -pid : pid, settings.cancelSignal);
        cancelled = true;
      }
      if (!timedOut && std::chrono::steady_clock::now() > deadline) {
        kill(-pid, SIGKILL);
        timedOut = true;
      }
      usleep(1000);
    }
  }
  if (console[0] >= 0) close(console[0]);
  if (settings.consoleReaderLines) {
    const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fo >= 0) {
      if (write(fo, consoleRead.data(), consoleRead.size()) < 0) {
      }
      close(fo);
    }
  }
  if (timedOut) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace test_support
