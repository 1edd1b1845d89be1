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
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "common/solver_exit.h"
#include "e2e/e2e_support.h"
#include "support/test_points.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRealSolver = fs::path(SOLID3D_EXE).parent_path() / "tolvemquinaxe.exe";

// Stand-in solvers. Each writes "solver-started" in the run's directory once
// it runs.
//
// Deaf to the cancel signals, it waits until its lifeline breaks (its run
// has ended, or ends it) and then runs the real solver in its place, which
// finds its run over.
std::string solverDeafToTheCancel() {
  return "#!/bin/sh\n"
         "trap '' TERM INT HUP\n"
         ": > solver-started\n"
         "cat <&\"$TOLVEMQUINAXE_LIFELINE\" > /dev/null\n"
         "exec '" + kRealSolver.string() + "'\n";
}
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
// A solver that ignores its lifeline: it ends only when the kernel ends it
// (the death signal its shell asked for) or after ten minutes.
std::string solverThatIgnoresItsLifeline() {
  return "#!/bin/sh\n"
         ": > solver-started\n"
         "exec sleep 600\n";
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

// A copy of solid3d in `bin` with the solver with test points beside it as
// its solver.
fs::path solid3dWithHeldSolver(const fs::path& bin) {
  fs::create_directories(bin);
  const fs::path program = bin / "solid3d";
  fs::copy_file(SOLID3D_EXE, program, fs::copy_options::overwrite_existing);
  fs::copy_file(test_support::kHooksProgram, bin / "tolvemquinaxe.exe", fs::copy_options::overwrite_existing);
  return program;
}

#define REQUIRE_TEST_POINTS()               \
  if (!test_support::kHooksProgram)         \
  GTEST_SKIP() << "the solver with test points was not built (SOLID3D_TEST_HOOKS=OFF)"

// The solver working in `dir` (its working directory, and its name as the
// kernel keeps it: 15 characters), or 0.
pid_t solverIn(const fs::path& dir) {
  std::error_code ec;
  const fs::path want = fs::canonical(dir, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code e;
    if (fs::read_symlink(entry.path() / "cwd", e) != want || e) continue;
    if (slurp((entry.path() / "comm").string()) == "tolvemquinaxe.e\n") return pid_t(std::atol(name.c_str()));
  }
  return 0;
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
// that directory, in a process group of its own (or in ours) and, with
// `processOne`, as process 1 of a new PID namespace (the harness of
// support/child_process.h). The child starts with every signal at its default
// action and none blocked.
class Started {
 public:
  // With `points`, the solver it runs (the one with test points) holds at
  // their point. Without `ownGroup` it stays in the test's process group: a
  // group of its own that loses its leader while a member is stopped gets
  // SIGHUP and SIGCONT from the kernel, which would end a stopped solver for
  // the run.
  Started(const fs::path& program, const fs::path& dir, bool processOne,
          test_support::TestPoints* points = nullptr, bool ownGroup = true)
      : dir_(dir), out_(dir.string() + ".stdout"), err_(dir.string() + ".stderr"), ownGroup_(ownGroup) {
    test_support::ChildSettings settings{.ownProcessGroup = ownGroup, .processOne = processOne};
    if (points) {
      settings.environmentFirst = {points->setting()};
      settings.handedOn = {points->theirs()};
    }
    pid_ = test_support::startChild(program.string(), dir, {out_, err_}, settings, &error_);
    if (points) points->started();
  }
  ~Started() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      wait();
    }
    // Whatever of the run's job is left, gone before its directory is.
    if (pid_ > 0 && ownGroup_ && kill(-pid_, SIGKILL) == 0)
      for (int k = 0; k < 1000 && workingIn(dir_); ++k) usleep(1000);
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
  fs::path dir_, out_, err_;
  bool ownGroup_;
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
  const fs::path program = solid3dWithSolver(scratch.path() / "bin", solverDeafToTheCancel());

  Started run(program, dir, processOne);
  if (run.pid() < 0 && processOne && (run.error() == EPERM || run.error() == EINVAL)) return std::nullopt;
  CancelledEnd end;
  EXPECT_GT(run.pid(), 0) << std::strerror(run.error());
  if (run.pid() <= 0) return end;
  EXPECT_TRUE(waitUntil(run, [&] { return fs::exists(dir / "solver-started"); })) << run.err();
  EXPECT_EQ(kill(run.pid(), signal), 0);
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
// the signal: the run ends it by its lifeline, into the real solver, which
// finds its run over (a run that went on would find no answer).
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
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string("BySIG") + sigabbrev_np(param.param);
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

// Waits (two minutes at most) until the directory's lock is free: a process
// that ends lets its descriptors go in no fixed order, so the lock may go
// a moment after the end of the test points' socket.
bool lockFreedWithin(const fs::path& dir) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!directoryLockIsFree(dir))
    if (std::chrono::steady_clock::now() > deadline) return false;
    else usleep(1000);
  return true;
}

// The directory's claim lasts as long as any process of the run. A run
// killed by SIGKILL while its solver writes its answer (held there, as on a
// disk whose fsync takes long) leaves the solver at work: a run started then
// in the same directory is refused at once and touches nothing, and the old
// solver, once it goes on, takes its answer back (its lifeline broke) and
// ends; only then is the claim let go, and the next run runs whole.
TEST(RunGround, ARunStartedWhileAKilledRunsSolverWritesIsRefused) {
  REQUIRE_TEST_POINTS();
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "run";
  fs::create_directory(dir);
  spit((dir / "input.inp").string(), cantilever());
  test_support::TestPoints points("writing");
  Started first(solid3dWithHeldSolver(scratch.path() / "bin"), dir, false, &points);
  ASSERT_GT(first.pid(), 0) << std::strerror(first.error());
  ASSERT_TRUE(points.reached("writing")) << points.seen() << first.err();
  ASSERT_EQ(kill(first.pid(), SIGKILL), 0);
  const int status = first.wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << ending(status);
  ASSERT_TRUE(fs::exists(dir / "U.res.partial"));
  const Listing before = listingOf(dir);

  const fs::path console = scratch.path() / "second";
  const int second =
      test_support::runChild(SOLID3D_EXE, dir, {console.string() + ".stdout", console.string() + ".stderr"});
  EXPECT_EQ(second, 75) << slurp(console.string() + ".stderr");
  EXPECT_EQ(slurp(console.string() + ".stderr"), kBusyLine);
  EXPECT_TRUE(listingOf(dir) == before) << "the directory changed";

  points.go();
  ASSERT_TRUE(points.ended()) << "the old run's solver still works: " << points.seen();
  EXPECT_FALSE(fs::exists(dir / "U.res"));
  EXPECT_FALSE(fs::exists(dir / "U.res.partial"));
  EXPECT_NE(slurp((dir / "solv.info").string()).find("its run has ended (the lifeline broke)"), std::string::npos);
  ASSERT_TRUE(lockFreedWithin(dir));

  const fs::path next = scratch.path() / "next";
  EXPECT_EQ(test_support::runChild(SOLID3D_EXE, dir, {next.string() + ".stdout", next.string() + ".stderr"}), 0)
      << slurp(next.string() + ".stderr");
  EXPECT_FALSE(slurp((dir / "model.inp").string()).empty());
}

// A run killed by SIGKILL takes its shell with it even where the solver does
// not watch its lifeline (a stand-in that never looks): the kernel's death
// signal, which the shell asks for before it runs the solver and which the
// solver inherits, ends it, and with it the run's claim on the directory.
TEST(RunGround, AKilledRunsShellEndsByTheKernelsDeathSignal) {
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "run";
  fs::create_directory(dir);
  spit((dir / "input.inp").string(), cantilever());
  Started first(solid3dWithSolver(scratch.path() / "bin", solverThatIgnoresItsLifeline()), dir, false);
  ASSERT_GT(first.pid(), 0) << std::strerror(first.error());
  ASSERT_TRUE(waitUntil(first, [&] { return fs::exists(dir / "solver-started"); })) << first.err();
  ASSERT_TRUE(workingIn(dir));
  ASSERT_EQ(kill(first.pid(), SIGKILL), 0);
  const int status = first.wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << ending(status);
  // The kernel sends the signal as the run ends; half a minute is a watchdog.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (workingIn(dir) && std::chrono::steady_clock::now() < deadline) usleep(1000);
  EXPECT_FALSE(workingIn(dir)) << "the solver's stand-in outlived its run";
  EXPECT_TRUE(lockFreedWithin(dir));
}

// How a run cancelled while its solver writes its answer is left.
struct CancelledWrite {
  const char* name;
  // What the test does once the solver holds in its write and the run has
  // been sent SIGTERM.
  enum { kHoldOn, kLetItGoOn, kStopped, kStoppedInItsWrite } then;
};

void PrintTo(const CancelledWrite& c, std::ostream* os) { *os << c.name; }

class CancelledInTheWrite : public ::testing::TestWithParam<CancelledWrite> {};

// A cancelled run ends its solver, waits for it, removes what it left, and
// only then ends, by the signal: once its status is known, no process of the
// run works in the directory, nothing writes there any more, and neither
// "U.res" nor "U.res.partial" is there. The solver holds in its write (a
// disk whose fsync never ends: the run kills it after a while), goes on once
// the signal has reached it (it takes its answer back), or is stopped
// (SIGSTOP) before the run is cancelled. Stopped in its write, with the
// signals held, it is continued by the run (SIGCONT): its watcher sees the
// lifeline break at once and waits for the answer's fate, where a solver left
// stopped would stay so until the run killed it after its wait.
TEST_P(CancelledInTheWrite, EndsWithItsSolver) {
  REQUIRE_TEST_POINTS();
  const CancelledWrite c = GetParam();
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "run";
  fs::create_directory(dir);
  spit((dir / "input.inp").string(), cantilever());
  const bool stopped = c.then == CancelledWrite::kStopped || c.then == CancelledWrite::kStoppedInItsWrite;
  const bool goesOn = c.then == CancelledWrite::kLetItGoOn || c.then == CancelledWrite::kStoppedInItsWrite;
  test_support::TestPoints points(c.then == CancelledWrite::kStopped ? "at-work" : "writing");
  Started run(solid3dWithHeldSolver(scratch.path() / "bin"), dir, false, &points, false);
  ASSERT_GT(run.pid(), 0) << std::strerror(run.error());
  ASSERT_TRUE(points.reached(c.then == CancelledWrite::kStopped ? "at-work" : "writing")) << points.seen();
  const pid_t solver = solverIn(dir);
  ASSERT_GT(solver, 0);
  if (stopped) {
    // Stopped, it cannot take the byte that lets it go on.
    ASSERT_EQ(kill(solver, SIGSTOP), 0);
    for (int k = 0; k < 60000; ++k) {
      const std::string stat = slurp("/proc/" + std::to_string(solver) + "/stat");
      const size_t close = stat.rfind(')');
      if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'T') break;
      usleep(1000);
    }
    if (c.then == CancelledWrite::kStopped) points.go();
  }
  ASSERT_EQ(kill(run.pid(), SIGTERM), 0);
  if (goesOn) {
    // The run has broken the lifeline (after the signal): the watcher waits
    // for the answer's fate, and the run waits for the solver.
    EXPECT_TRUE(points.reached("watcher-waits")) << points.seen();
    EXPECT_FALSE(run.ended().has_value()) << "the run ended before its solver";
    points.go();
  }
  const int status = run.wait();
  // At the run's end: nothing of it is left.
  const pid_t left = solverIn(dir);
  if (left > 0) kill(left, SIGKILL);  // not to outlive the test
  EXPECT_EQ(left, 0) << "the cancelled run's solver works on";
  EXPECT_FALSE(workingIn(dir)) << "a process of the cancelled run works on";
  EXPECT_FALSE(fs::exists(dir / "U.res.partial"));
  EXPECT_FALSE(fs::exists(dir / "U.res"));
  EXPECT_TRUE(directoryLockIsFree(dir) || lockFreedWithin(dir));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << ending(status);
  EXPECT_EQ(run.err(), "solid3d: the run was cancelled (SIGTERM)\r\n");
  EXPECT_EQ(resultModelsIn(dir), std::vector<std::string>{});
  if (goesOn) {
    EXPECT_NE(slurp((dir / "solv.info").string()).find("its run has ended (the lifeline broke)"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(RunGround, CancelledInTheWrite,
                         ::testing::Values(CancelledWrite{"HeldInItsWrite", CancelledWrite::kHoldOn},
                                           CancelledWrite{"GoingOnOnceSignalled", CancelledWrite::kLetItGoOn},
                                           CancelledWrite{"Stopped", CancelledWrite::kStopped},
                                           CancelledWrite{"StoppedInItsWrite", CancelledWrite::kStoppedInItsWrite}),
                         [](const ::testing::TestParamInfo<CancelledWrite>& param) {
                           return std::string(param.param.name);
                         });

// A solver killed in its answer (SIGKILL, as the out-of-memory killer does)
// while its run goes on: the run judges how the solver ended before it looks
// for the answer, names the signal, and removes what the solver left, a
// partial answer (killed while it writes) or one that stands but whose fate
// was never decided (killed between the rename and the decision).
TEST(RunGround, ASolverKilledInItsAnswerLeavesNoAnswer) {
  REQUIRE_TEST_POINTS();
  for (const char* point : {"writing", "renamed"}) {
    SCOPED_TRACE(point);
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "run";
    fs::create_directory(dir);
    spit((dir / "input.inp").string(), cantilever());
    test_support::TestPoints points(point);
    Started run(solid3dWithHeldSolver(scratch.path() / "bin"), dir, false, &points);
    ASSERT_GT(run.pid(), 0) << std::strerror(run.error());
    ASSERT_TRUE(points.reached(point)) << points.seen() << run.err();
    const pid_t solver = solverIn(dir);
    ASSERT_GT(solver, 0);
    EXPECT_TRUE(fs::exists(dir / (std::string(point) == "writing" ? "U.res.partial" : "U.res")));
    ASSERT_EQ(kill(solver, SIGKILL), 0);
    const int status = run.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 24) << ending(status) << run.err();
    EXPECT_THAT(run.err(), ::testing::HasSubstr("the solver program tolvemquinaxe.exe was killed by SIGKILL (on Linux "
                                                "most often by the kernel's out-of-memory killer) and wrote no answer"));
    EXPECT_FALSE(fs::exists(dir / "U.res.partial"));
    EXPECT_FALSE(fs::exists(dir / "U.res"));
    EXPECT_EQ(resultModelsIn(dir), std::vector<std::string>{});
  }
}

// The working directory removed while the solver works (held at work): the
// solver can write no answer there, and the run names what happened.
TEST(RunGround, AWorkingDirectoryRemovedDuringTheSolveIsNamed) {
  REQUIRE_TEST_POINTS();
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "run";
  fs::create_directory(dir);
  spit((dir / "input.inp").string(), cantilever());
  test_support::TestPoints points("at-work");
  Started run(solid3dWithHeldSolver(scratch.path() / "bin"), dir, false, &points);
  ASSERT_GT(run.pid(), 0) << std::strerror(run.error());
  ASSERT_TRUE(points.reached("at-work")) << points.seen() << run.err();
  fs::remove_all(dir);
  points.go();
  const int status = run.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 24) << ending(status) << run.err();
  EXPECT_THAT(run.err(), ::testing::EndsWith("solid3d: error 24: end of file during read (file \"U.res\"): the "
                                             "working directory was removed while the solver program "
                                             "tolvemquinaxe.exe ran, so its answer cannot be read\r\n"));
}

// solid3d in a directory whose path is so long that the solver's path beside
// it passes the system's limit (PATH_MAX): the run says so, not that the
// solver is missing.
TEST(RunGround, AProgramDirectoryBeyondThePathLimitIsNamed) {
  ScratchDir scratch;
  fs::path bin = scratch.path();
  // Just below the limit for solid3d's own path, beyond it for the solver's.
  const size_t want = size_t(PATH_MAX) - 1 - std::string("/tolvemquinaxe.exe").size() + 4;
  while (bin.string().size() + 1 < want) {
    const size_t room = want - bin.string().size() - 1;
    bin /= std::string(std::min<size_t>(room, 200), 'd');
  }
  ASSERT_LT(bin.string().size() + std::string("/solid3d").size(), size_t(PATH_MAX) - 1);
  ASSERT_GE(bin.string().size() + std::string("/tolvemquinaxe.exe").size(), size_t(PATH_MAX));
  fs::create_directories(bin);
  const fs::path program = bin / "solid3d";
  fs::copy_file(SOLID3D_EXE, program);
  // The solver beside it, made through the directory: its own path is too long
  // for the system to name.
  const int binFd = open(bin.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(binFd, 0);
  struct CloseBin {
    int fd;
    ~CloseBin() {
      unlinkat(fd, "tolvemquinaxe.exe", 0);
      close(fd);
    }
  } closeBin{binFd};
  const int solverFd = openat(binFd, "tolvemquinaxe.exe", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  ASSERT_GE(solverFd, 0);
  const std::string script = "#!/bin/sh\nexit 0\n";
  ASSERT_EQ(write(solverFd, script.data(), script.size()), ssize_t(script.size()));
  close(solverFd);
  const fs::path dir = scratch.path() / "run";
  fs::create_directory(dir);
  spit((dir / "input.inp").string(), cantilever());
  const fs::path console = scratch.path() / "console";
  const int status =
      test_support::runChild(program.string(), dir, {console.string() + ".stdout", console.string() + ".stderr"});
  EXPECT_EQ(status, 24);
  EXPECT_THAT(slurp(console.string() + ".stderr"),
              ::testing::ContainsRegex("the solver program tolvemquinaxe\\.exe could not be started \\(its path "
                                       "beside solid3d is [0-9]+ bytes long, longer than the system's limit of "
                                       "[0-9]+\\)"));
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
