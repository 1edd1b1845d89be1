// A run where batch machines and containers put it: as process 1 of a PID
// namespace (a container's entry point without an init, `unshare -pf`), and
// in a directory where another run works or was killed.
//
// The runs here stop in their solver for as long as the test needs: a copy of
// solid3d works beside a stand-in solver (a script) that signals its start and
// then waits for a file of the test before it goes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRealSolver = fs::path(SOLID3D_EXE).parent_path() / "tolvemquinaxe.exe";

// Stand-in solvers. Each writes "solver-started" in the run's directory once
// it runs.
//
// Deaf to the cancel signals, it waits for "go" and then runs the real solver
// in its place: a run that goes on after its cancellation ends with its result
// models.
std::string solverThatWaits() {
  return "#!/bin/sh\n"
         "trap '' TERM INT HUP\n"
         ": > solver-started\n"
         "while [ ! -e go ]; do sleep 0.01; done\n"
         "exec '" + kRealSolver.string() + "'\n";
}
// Leaves a program at work (its number in "lingering.pid") that outlives the
// run, as a solver does for the moment its lifeline takes to end it.
std::string solverThatLingers() {
  return "#!/bin/sh\n"
         "sleep 600 &\n"
         "echo $! > lingering.pid\n"
         ": > solver-started\n"
         "wait\n";
}

// A copy of solid3d in `bin` with `solverScript` beside it as its solver.
fs::path solid3dWithSolver(const fs::path& bin, const std::string& solverScript) {
  fs::create_directories(bin);
  const fs::path program = bin / "solid3d";
  fs::copy_file(SOLID3D_EXE, program, fs::copy_options::overwrite_existing);
  spit((bin / "tolvemquinaxe.exe").string(), solverScript);
  fs::permissions(bin / "tolvemquinaxe.exe", fs::perms::owner_all);
  return program;
}

// Does a process work in `dir` (its working directory)? Processes that have
// ended (zombies) have none.
bool workingIn(const fs::path& dir) {
  std::error_code ec;
  const fs::path want = fs::canonical(dir, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    std::error_code e;
    if (fs::read_symlink(entry.path() / "cwd", e) == want && !e) return true;
  }
  return false;
}

// A program started in a directory of its own, its console into files beside
// that directory, in a process group of its own and, with `processOne`, as
// process 1 of a new PID namespace. The child starts with every signal at its
// default action and none blocked.
class Started {
 public:
  Started(const fs::path& program, const fs::path& dir, bool processOne)
      : out_(dir.string() + ".stdout"), err_(dir.string() + ".stderr"), processOne_(processOne) {
    strings_ = {program.string(), dir.string(), out_.string(), err_.string()};
    argv_ = {strings_[0].data(), nullptr};
    stack_.resize(256 * 1024);
    pid_ = clone(&Started::child, stack_.data() + stack_.size(), (processOne ? CLONE_NEWPID : 0) | SIGCHLD, this);
    // Without the right to make one, a PID namespace may still come with a
    // user namespace of its own.
    if (pid_ < 0 && processOne && errno == EPERM)
      pid_ = clone(&Started::child, stack_.data() + stack_.size(), CLONE_NEWUSER | CLONE_NEWPID | SIGCHLD, this);
    if (pid_ < 0) error_ = errno;
  }
  ~Started() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      wait();
    }
    // Whatever of the run's job is left, gone before its directory is.
    if (pid_ > 0 && kill(-pid_, SIGKILL) == 0)
      for (int k = 0; k < 1000 && workingIn(strings_[1]); ++k) usleep(1000);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }
  int error() const { return error_; }
  // Its wait status once it has ended, asked without waiting.
  std::optional<int> ended() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
    return status_;
  }
  // Waits for its end (SIGKILL after two minutes) and returns its wait status.
  int wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!ended()) {
      if (std::chrono::steady_clock::now() > deadline) kill(pid_, SIGKILL);
      usleep(1000);
    }
    return *status_;
  }
  std::string err() const { return slurp(err_.string()); }

 private:
  // System calls only, until the program runs.
  static int child(void* self) {
    const Started& s = *static_cast<Started*>(self);
    setpgid(0, 0);
    for (int k = 1; k < NSIG; ++k)
      if (k != SIGKILL && k != SIGSTOP) signal(k, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(s.strings_[2].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(s.strings_[3].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    for (const int fd : {in, out, err})
      if (fd > 2) close(fd);
    if (chdir(s.strings_[1].c_str()) != 0) _exit(126);
    if (s.processOne_ && getpid() != 1) _exit(125);
    execve(s.argv_[0], s.argv_.data(), environ);
    _exit(127);
  }

  fs::path out_, err_;
  bool processOne_;
  std::vector<std::string> strings_;  // program, directory, output, error
  std::vector<char*> argv_;
  std::vector<char> stack_;
  pid_t pid_ = -1;
  int error_ = 0;
  std::optional<int> status_;
};

// Waits until `ready` says so or the program has ended; whether `ready` did.
bool waitUntil(Started& run, const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!ready()) {
    if (run.ended() || std::chrono::steady_clock::now() > deadline) return ready();
    usleep(1000);
  }
  return true;
}

// How a run ended, in the words of its wait status.
std::string ending(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by SIG") + sigabbrev_np(WTERMSIG(status));
  return "wait status " + std::to_string(status);
}

// How a run cancelled by `signal` while its solver works ended (its wait
// status), with its standard error and the result models it left; nothing
// when no PID namespace could be made for it as process 1.
struct CancelledEnd {
  int status = -1;
  std::string err;
  std::vector<std::string> models;
};
std::optional<CancelledEnd> cancelWhileTheSolverWorks(int signal, bool processOne) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "run";
  fs::create_directory(dir);
  spit((dir / "input.inp").string(), cantilever());
  const fs::path program = solid3dWithSolver(scratch.path() / "bin", solverThatWaits());

  Started run(program, dir, processOne);
  if (run.pid() < 0 && processOne && (run.error() == EPERM || run.error() == EINVAL)) return std::nullopt;
  CancelledEnd end;
  EXPECT_GT(run.pid(), 0) << std::strerror(run.error());
  if (run.pid() <= 0) return end;
  EXPECT_TRUE(waitUntil(run, [&] { return fs::exists(dir / "solver-started"); })) << run.err();
  EXPECT_EQ(kill(run.pid(), signal), 0);
  waitUntil(run, [&] { return run.err().find("cancelled") != std::string::npos; });
  spit((dir / "go").string(), "");
  end.status = run.wait();
  end.err = run.err();
  end.models = resultModelsIn(dir);
  return end;
}

class CancelledRun : public ::testing::TestWithParam<int> {};

// A run cancelled while its solver works ends as a cancelled run, whatever
// its process number: the cancel line alone on standard error, status 128 +
// the signal's number, no result model. Elsewhere it is ended by the signal
// itself (a calling shell then knows it was cancelled); as process 1 of a PID
// namespace (a container's entry point) the kernel drops the signal it raises
// to end itself, so it exits with that status. The stand-in solver is deaf to
// the signal and goes on, into the real solver, only once the run has said
// it was cancelled: a run that went on would end with its result models.
TEST_P(CancelledRun, EndsWithTheSignalsStatus) {
  const int signal = GetParam();
  const std::string line = "solid3d: the run was cancelled (SIG" + std::string(sigabbrev_np(signal)) + ")\r\n";
  {
    SCOPED_TRACE("not process 1");
    const std::optional<CancelledEnd> end = cancelWhileTheSolverWorks(signal, false);
    ASSERT_TRUE(end.has_value());
    EXPECT_TRUE(WIFSIGNALED(end->status) && WTERMSIG(end->status) == signal) << ending(end->status);
    EXPECT_EQ(end->err, line);
    EXPECT_EQ(end->models, std::vector<std::string>{});
  }
  SCOPED_TRACE("process 1 of a PID namespace");
  const std::optional<CancelledEnd> end = cancelWhileTheSolverWorks(signal, true);
  if (!end) GTEST_SKIP() << "no right to make a PID namespace here";
  EXPECT_TRUE(WIFEXITED(end->status) && WEXITSTATUS(end->status) == 128 + signal) << ending(end->status);
  EXPECT_EQ(end->err, line);
  EXPECT_EQ(end->models, std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(RunGround, CancelledRun, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("BySIG") + sigabbrev_np(info.param);
                         });

// What a directory holds: each entry's bytes and times, and the directory's
// own times (an entry made or removed changes them).
using Listing = std::map<std::string, std::tuple<std::string, int64_t, int64_t>>;

int64_t nanoseconds(const timespec& t) { return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

Listing listingOf(const fs::path& dir) {
  Listing listing;
  struct stat st {};
  if (stat(dir.c_str(), &st) == 0) listing["."] = {"", nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (stat(entry.path().c_str(), &st) != 0) continue;
    listing[entry.path().filename().string()] = {slurp(entry.path().string()), nanoseconds(st.st_mtim),
                                                 nanoseconds(st.st_ctim)};
  }
  return listing;
}

// Whether another open of the directory can take its lock now (it is let go
// at once).
bool directoryLockIsFree(const fs::path& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

const std::string kBusyLine =
    "solid3d: another run is working in this directory: this run stopped before it read or wrote anything\r\n";
const std::string kUsageLine =
    "usage: solid3d (no arguments): it reads \"input.inp\" in the current directory\r\n";

// A second run started while the first works in the same directory refuses
// at once with its own status and touches nothing there; the first goes on
// to its results. Arguments are refused before the directory is looked at.
TEST(RunGround, ASecondRunInTheDirectoryTouchesNothing) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "run";
  fs::create_directory(dir);
  spit((dir / "input.inp").string(), cantilever());
  Started first(solid3dWithSolver(scratch.path() / "bin", solverThatWaits()), dir, false);
  ASSERT_GT(first.pid(), 0) << std::strerror(first.error());
  ASSERT_TRUE(waitUntil(first, [&] { return fs::exists(dir / "solver-started"); })) << first.err();
  // The first run's files, as they stand while its solver works.
  ASSERT_TRUE(fs::exists(dir / "mat.dat"));
  ASSERT_TRUE(fs::exists(dir / "model-1.inp"));
  const Listing before = listingOf(dir);

  struct Second {
    std::vector<std::string> arguments;
    int status;
    std::string err;
  };
  for (const Second& second : {Second{{}, 75, kBusyLine}, Second{{"--help"}, 2, kUsageLine}}) {
    SCOPED_TRACE(second.arguments.empty() ? "no arguments" : second.arguments[0]);
    const fs::path console = scratch.path() / "second";
    const int status = test_support::runChild(SOLID3D_EXE, dir, {console.string() + ".stdout", console.string() + ".stderr"},
                                              {.arguments = second.arguments});
    EXPECT_EQ(status, second.status);
    EXPECT_EQ(slurp(console.string() + ".stderr"), second.err);
    EXPECT_EQ(slurp(console.string() + ".stdout"), "");
    EXPECT_TRUE(listingOf(dir) == before) << "the directory changed";
  }

  spit((dir / "go").string(), "");
  const int status = first.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ending(status) << first.err();
  EXPECT_EQ(first.err(), "");
  EXPECT_FALSE(slurp((dir / "model.inp").string()).empty());
}

// A run killed by SIGKILL leaves nothing that keeps the next run out, even
// while a program its solver left is still at work there: the lock is the
// run's own, never its shell's or its solver's.
TEST(RunGround, ARunAfterAKilledRunIsNotRefused) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "run";
  fs::create_directory(dir);
  spit((dir / "input.inp").string(), cantilever());
  Started first(solid3dWithSolver(scratch.path() / "bin", solverThatLingers()), dir, false);
  ASSERT_GT(first.pid(), 0) << std::strerror(first.error());
  ASSERT_TRUE(waitUntil(first, [&] { return fs::exists(dir / "solver-started"); })) << first.err();
  const pid_t lingering = pid_t(std::atol(slurp((dir / "lingering.pid").string()).c_str()));
  ASSERT_GT(lingering, 0);
  struct EndLingering {
    pid_t pid;
    ~EndLingering() { kill(pid, SIGKILL); }
  } endLingering{lingering};

  EXPECT_FALSE(directoryLockIsFree(dir)) << "the run does not hold its directory's lock";
  ASSERT_EQ(kill(first.pid(), SIGKILL), 0);
  const int status = first.wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << ending(status);
  ASSERT_EQ(kill(lingering, 0), 0) << "the solver's program should still be at work";

  const fs::path console = scratch.path() / "next";
  const int next = test_support::runChild(SOLID3D_EXE, dir, {console.string() + ".stdout", console.string() + ".stderr"});
  EXPECT_EQ(next, 0) << slurp(console.string() + ".stderr");
  EXPECT_FALSE(slurp((dir / "model.inp").string()).empty());
}

// The path of `name` on our PATH, or nothing.
std::optional<fs::path> onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', start), dirs.size());
    const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
    if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Why strace cannot inject a failure here (empty: it can).
std::string straceUnusableWhy() {
  if (!onPath("strace")) return "strace is not installed";
  const int status = std::system("strace -qq -o /dev/null -e trace=none true > /dev/null 2>&1");
  return status == 0 ? "" : "strace cannot trace here (ptrace not permitted)";
}

// A directory on a file system that cannot lock it (ENOLCK, EOPNOTSUPP): the
// run works there as it always has, without the lock.
TEST(RunGround, ADirectoryThatCannotBeLockedStillRuns) {
  if (const std::string why = straceUnusableWhy(); !why.empty()) GTEST_SKIP() << why;
  for (const char* error : {"ENOLCK", "EOPNOTSUPP"}) {
    SCOPED_TRACE(error);
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "run";
    fs::create_directory(dir);
    spit((dir / "input.inp").string(), cantilever());
    const fs::path trace = scratch.path() / "trace", console = scratch.path() / "console";
    // The leak checker of a sanitizer build cannot work under strace.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const int status = test_support::runChild(
        SOLID3D_EXE, dir, {console.string() + ".stdout", console.string() + ".stderr"},
        {.environmentFirst = {std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0"},
         .launcher = {onPath("strace")->string(), "-qq", "-o", trace.string(), "-e", "trace=flock", "-e",
                      std::string("inject=flock:error=") + error}});
    EXPECT_THAT(slurp(trace.string()), ::testing::HasSubstr(std::string(error) + " ("));
    EXPECT_THAT(slurp(trace.string()), ::testing::HasSubstr("(INJECTED)"));
    EXPECT_EQ(status, 0) << slurp(console.string() + ".stderr");
    EXPECT_EQ(slurp(console.string() + ".stderr"), "");
    EXPECT_FALSE(slurp((dir / "model.inp").string()).empty());
  }
}

}  // namespace
