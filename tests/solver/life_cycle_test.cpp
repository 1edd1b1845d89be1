// The solver's life cycle: a solver with a lifeline ends the moment its run
// ends, and never puts an answer in place after it; a solver started by hand
// works to its end on its own, whoever started it and however that ends; the
// signal mask it is given is the one it keeps.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/solver_environment.h"
#include "solver_test_support.h"

using namespace solver_test;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// The exit status of a solver that found its run over.
constexpr int kRunOver = 6;

// A clamped block of 8-node bricks, large enough that the solver works for a
// while (its ordering and factorisation take a good part of a second).
MatSystem clampedBlock(int n) {
  ElasticGrid g;
  g.nx = g.ny = g.nz = n;
  g.fixed = [](int i, int, int, int) { return i == 0; };
  g.load = [n](int i, int, int, int c) { return i == n && c == 2 ? -1.0 : 0.0; };
  return g.build();
}

// Starts the solver in `dir` with its report in "solv.info", our environment
// without a lifeline of ours, plus the lifeline `lifeline` (-1: none).
// System calls only after the fork.
pid_t startSolver(const fs::path& dir, int lifeline) {
  std::vector<std::string> environment;
  for (char** e = environ; e && *e; ++e)
    if (!solver_environment::namesEntry(*e, solver_environment::kLifelineName)) environment.emplace_back(*e);
  if (lifeline >= 0)
    environment.push_back(std::string(solver_environment::kLifelineName) + "=" + std::to_string(lifeline));
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const std::string report = (dir / "solv.info").string(), errors = (dir / "solv.err").string(), where = dir.string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(report.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(where.c_str()) != 0) _exit(126);
    if (lifeline >= 0 && fcntl(lifeline, F_SETFD, 0) != 0) _exit(126);
    char* argv[] = {const_cast<char*>(SOLVER_EXE), nullptr};
    execve(SOLVER_EXE, argv, envp.data());
    _exit(127);
  }
  return pid;
}

// The exit status of child `pid` (128 + a signal's number), waiting up to
// `limit`; nothing when it is still running then.
std::optional<int> exitWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (Clock::now() > until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Waits up to `limit` for `file` to hold `text`.
bool holdsWithin(const fs::path& file, const std::string& text, std::chrono::seconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (readFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A pipe whose ends close on exec.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = ends[0];
    write = ends[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
};

}  // namespace

// The lifeline breaks while the solver works and its parent lives on (a caller
// that reaps orphans, as a service manager does): the solver ends within a
// second, by its watcher alone, and leaves no answer.
TEST(SolverLifeCycle, EndsWhenItsLifelineBreaksWhileItsParentLives) {
  ScratchDir dir;
  writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(26)));
  Pipe lifeline;
  const pid_t solver = startSolver(dir.path(), lifeline.read);
  ASSERT_GT(solver, 0);
  // Once it orders the matrix.
  ASSERT_TRUE(holdsWithin(dir.path() / "solv.info", "large blocks", std::chrono::seconds(60)));
  ASSERT_EQ(exitWithin(solver, std::chrono::milliseconds(0)), std::nullopt) << "the solver ended on its own";
  close(std::exchange(lifeline.write, -1));
  const std::optional<int> status = exitWithin(solver, std::chrono::milliseconds(1000));
  if (!status) kill(solver, SIGKILL), waitpid(solver, nullptr, 0);
  ASSERT_TRUE(status.has_value()) << "still working a second after its run ended";
  EXPECT_EQ(*status, kRunOver);
  EXPECT_FALSE(fs::exists(dir.path() / "U.res"));
  EXPECT_FALSE(fs::exists(dir.path() / "U.res.partial"));
  EXPECT_NE(readFile(dir.path() / "solv.info").find("its run has ended (the lifeline broke)"), std::string::npos);
}

// A run that ended before its solver started: the solver ends at once.
TEST(SolverLifeCycle, EndsAtOnceWhenItsRunIsAlreadyOver) {
  ScratchDir dir;
  writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(4)));
  Pipe lifeline;
  close(std::exchange(lifeline.write, -1));
  const pid_t solver = startSolver(dir.path(), lifeline.read);
  ASSERT_GT(solver, 0);
  const std::optional<int> status = exitWithin(solver, std::chrono::milliseconds(30000));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, kRunOver);
  EXPECT_FALSE(fs::exists(dir.path() / "U.res"));
  EXPECT_EQ(readFile(dir.path() / "solv.info").find("tolvemquinaxe: sparse"), std::string::npos);
}

// A solver started by hand belongs to no run: it works to its end however
// its starter ends: a script that puts it in the background and leaves, a
// thread that starts it and ends (the kernel ties a parent-death signal to
// the thread).
TEST(SolverLifeCycle, StartedByHandItWorksToItsEndOnItsOwn) {
  {
    SCOPED_TRACE("nohup from a script that ends");
    ScratchDir dir;
    writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(18)));
    const std::string script = "cd '" + dir.path().string() + "'; nohup '" SOLVER_EXE "' > log 2>&1 & sleep 0.3; exit";
    ASSERT_EQ(std::system(("/bin/bash -c \"" + script + "\"").c_str()), 0);
    EXPECT_TRUE(holdsWithin(dir.path() / "log", "solution written to \"U.res\"", std::chrono::seconds(120)))
        << readFile(dir.path() / "log");
    EXPECT_TRUE(fs::exists(dir.path() / "U.res"));
  }
  {
    SCOPED_TRACE("started from a thread that ends");
    ScratchDir dir;
    writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(18)));
    pid_t solver = -1;
    std::thread starter([&] {
      solver = startSolver(dir.path(), -1);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // until the solver is well under way
    });
    starter.join();
    ASSERT_GT(solver, 0);
    const std::optional<int> status = exitWithin(solver, std::chrono::milliseconds(120000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << readFile(dir.path() / "solv.err");
    EXPECT_TRUE(fs::exists(dir.path() / "U.res"));
  }
}

// Under process 1 (a container's entry point, a shell that runs its last
// command in place) a solver with a lifeline works as under any parent.
TEST(SolverLifeCycle, WorksUnderProcessOne) {
  ScratchDir dir;
  writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(6)));
  const pid_t outer = fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    // A PID namespace of its own, whose first process is the solver's parent.
    if (unshare(CLONE_NEWPID) != 0) _exit(77);
    const pid_t first = fork();
    if (first < 0) _exit(78);
    if (first == 0) {
      if (getpid() != 1) _exit(79);
      Pipe lifeline;
      const pid_t solver = startSolver(dir.path(), lifeline.read);
      if (solver < 0) _exit(80);
      int status = 0;
      while (waitpid(solver, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  const std::optional<int> status = exitWithin(outer, std::chrono::milliseconds(120000));
  ASSERT_TRUE(status.has_value());
  if (*status == 77) GTEST_SKIP() << "no right to make a PID namespace here";
  EXPECT_EQ(*status, 0) << readFile(dir.path() / "solv.info") << readFile(dir.path() / "solv.err");
  EXPECT_TRUE(fs::exists(dir.path() / "U.res"));
}

// The signal mask the solver is given is the one it keeps: a SIGTERM that its
// caller holds back waits, and the solver works to its end.
TEST(SolverLifeCycle, KeepsTheSignalsItsCallerHolds) {
  ScratchDir dir;
  auto sent = std::make_shared<bool>(false);
  test_support::ChildSettings settings;
  settings.blockedSignals = {SIGTERM};
  settings.cancelSignal = SIGTERM;
  settings.cancelWhen = [&dir, sent] {
    return *sent = readFile(dir.path() / "solv.info").find("large blocks") != std::string::npos;
  };
  const RunResult r = solve(clampedBlock(18), dir, settings);
  EXPECT_TRUE(*sent);
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(r.hasResult);
}
