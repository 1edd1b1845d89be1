// The solver's life cycle: a solver with a lifeline ends the moment its run
// ends, and leaves no answer of a run that has ended; what ends it while it
// writes its answer leaves files that agree with its status; a solver started
// by hand works to its end on its own, whoever started it and however that
// ends; the signal mask it is given is the one it keeps. The cases that need
// an exact moment hold the solver there through its test points
// (solver/test_point.h).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/solver_environment.h"
#include "common/solver_exit.h"
#include "solver_test_support.h"
#include "support/refusals.h"
#include "support/test_points.h"

using namespace solver_test;
using test_support::kHooksProgram;
using test_support::refuseDeathSignals;
using test_support::refuseThreads;
using test_support::TestPoints;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

// The exit status of a solver that found its run over.
constexpr int kRunOver = solver_exit::kRunOver;

// A clamped block of 8-node bricks, large enough that the solver works for a
// while (its ordering and factorisation take a good part of a second).
MatSystem clampedBlock(int n) {
  ElasticGrid g;
  g.nx = g.ny = g.nz = n;
  g.fixed = [](int i, int, int, int) { return i == 0; };
  g.load = [n](int i, int, int, int c) { return i == n && c == 2 ? -1.0 : 0.0; };
  return g.build();
}

// Starts `program` in `dir` with its report in "solv.info", our environment
// without a lifeline of ours, plus the lifeline `lifeline` (-1: none) and the
// test points `points` (none: nullptr); `prepare` (system calls only) runs
// before the program. It stays in our process group.
pid_t startProgram(const char* program, const fs::path& dir, int lifeline, const TestPoints* points,
                   bool (*prepare)() = nullptr) {
  test_support::ChildSettings settings{.unset = {solver_environment::kLifelineName}, .ownProcessGroup = false};
  settings.prepare = prepare;
  if (lifeline >= 0) {
    settings.environmentFirst.push_back(std::string(solver_environment::kLifelineName) + "=" +
                                        std::to_string(lifeline));
    settings.handedOn.push_back(lifeline);
  }
  if (points) {
    settings.environmentFirst.push_back(points->setting());
    settings.handedOn.push_back(points->theirs());
  }
  return test_support::startChild(program, dir, {dir / "solv.info", dir / "solv.err"}, settings);
}

pid_t startSolver(const fs::path& dir, int lifeline) { return startProgram(SOLVER_EXE, dir, lifeline, nullptr); }

// The statuses of orphanedAtWork's subreaper that are not the solver's.
constexpr int kNoSubreaper = 77, kNotAtWork = 78, kLost = 79, kNoFilter = 80;

// Starts a subreaper that starts a parent that starts the held solver
// (`prepare` run before it, as startProgram runs it). Once the solver stands
// at work its parent is killed, the subreaper takes the solver in, lets it go
// on, and ends with its status (128 + a signal's), or with kNoSubreaper,
// kNotAtWork, kLost, or kNoFilter when `prepare` could not be set up.
// `lifelineBreaks`: only the parent holds the lifeline's write end, so it
// breaks with the parent; otherwise the subreaper holds it all along.
pid_t orphanedAtWork(const fs::path& dir, TestPoints& points, bool lifelineBreaks, bool (*prepare)() = nullptr) {
  const pid_t reaper = fork();
  if (reaper != 0) {
    points.started();
    return reaper;
  }
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) _exit(kNoSubreaper);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) _exit(kLost);
  const pid_t parent = fork();
  if (parent < 0) _exit(kLost);
  if (parent == 0) {
    if (startProgram(kHooksProgram, dir, ends[0], &points, prepare) < 0) _exit(kLost);
    for (;;) pause();
  }
  if (lifelineBreaks) close(ends[1]);
  if (!points.reached("at-work")) _exit(kNotAtWork);
  int status = 0;
  if (kill(parent, SIGKILL) != 0 || waitpid(parent, &status, 0) != parent) _exit(kLost);
  points.go();
  if (waitpid(-1, &status, 0) < 0) _exit(kLost);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 125) _exit(kNoFilter);
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

#define REQUIRE_TEST_POINTS()                                                                              \
  if (!kHooksProgram) GTEST_SKIP() << "the solver with test points was not built (SOLID3D_TEST_HOOKS=OFF)"

// The solver with test points, paused at `points`' point.
pid_t startHeldSolver(const fs::path& dir, int lifeline, TestPoints& points) {
  const pid_t pid = startProgram(kHooksProgram, dir, lifeline, &points);
  points.started();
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

// A run that ended before its solver started: the solver ends at once, before
// its main() begins (its libraries loaded, nothing of the solve done).
TEST(SolverLifeCycle, EndsAtOnceWhenItsRunIsAlreadyOver) {
  REQUIRE_TEST_POINTS();
  ScratchDir dir;
  writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(4)));
  Pipe lifeline;
  close(std::exchange(lifeline.write, -1));
  TestPoints points("main");
  const pid_t solver = startHeldSolver(dir.path(), lifeline.read, points);
  ASSERT_GT(solver, 0);
  const bool began = points.reached("main");
  if (began) points.go();
  const std::optional<int> status = exitWithin(solver, std::chrono::milliseconds(60000));
  ASSERT_TRUE(status.has_value());
  EXPECT_FALSE(began) << "its main() began with its run over";
  EXPECT_EQ(*status, kRunOver);
  EXPECT_FALSE(fs::exists(dir.path() / "U.res"));
  EXPECT_EQ(readFile(dir.path() / "solv.info").find("tolvemquinaxe: sparse"), std::string::npos);
}

// A solver started by hand belongs to no run: it works to its end however
// its starter ends, and its starter ends here while the solver is held at
// work: a script that puts it in the background and leaves, a thread that
// starts it and ends (the kernel ties a parent-death signal to the thread).
TEST(SolverLifeCycle, StartedByHandItWorksToItsEndOnItsOwn) {
  REQUIRE_TEST_POINTS();
  {
    SCOPED_TRACE("nohup from a script that ends");
    ScratchDir dir;
    writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(4)));
    TestPoints points("at-work");
    Pipe input;  // the script ends when this closes
    const std::string script = "cd '" + dir.path().string() + "' && nohup '" + kHooksProgram +
                               "' > log 2>&1 & read line; exit 0";
    const std::string setting = points.setting();
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
      if (dup2(input.read, 0) < 0 || fcntl(points.theirs(), F_SETFD, 0) != 0) _exit(126);
      char* argv[] = {const_cast<char*>("/bin/bash"), const_cast<char*>("-c"), const_cast<char*>(script.c_str()),
                      nullptr};
      std::vector<char*> envp;
      for (char** e = environ; e && *e; ++e)
        if (!solver_environment::namesEntry(*e, solver_environment::kLifelineName)) envp.push_back(*e);
      envp.push_back(const_cast<char*>(setting.c_str()));
      envp.push_back(nullptr);
      execve("/bin/bash", argv, envp.data());
      _exit(127);
    }
    points.started();
    close(std::exchange(input.read, -1));
    ASSERT_TRUE(points.reached("at-work")) << points.seen() << readFile(dir.path() / "log");
    close(std::exchange(input.write, -1));
    ASSERT_EQ(exitWithin(shell, std::chrono::milliseconds(60000)), 0);
    // The script has ended, with the solver still at work.
    points.go();
    EXPECT_FALSE(points.reached("the solver's end")) << "no test point after this one";
    EXPECT_NE(readFile(dir.path() / "log").find("solution written to \"U.res\""), std::string::npos)
        << points.seen() << readFile(dir.path() / "log");
    EXPECT_TRUE(fs::exists(dir.path() / "U.res"));
  }
  {
    SCOPED_TRACE("started from a thread that ends");
    ScratchDir dir;
    writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(4)));
    TestPoints points("at-work");
    pid_t solver = -1, starter = 0;
    bool atWork = false;
    std::thread thread([&] {
      starter = gettid();
      solver = startHeldSolver(dir.path(), -1, points);
      atWork = solver > 0 && points.reached("at-work");
    });
    thread.join();
    ASSERT_GT(solver, 0);
    ASSERT_TRUE(atWork) << points.seen();
    // The kernel sends a parent-death signal as it lets the thread go, which
    // may come after the join: the thread is gone once /proc no longer lists it.
    const fs::path task = "/proc/self/task/" + std::to_string(starter);
    ASSERT_TRUE(fs::exists("/proc/self/task")) << "no /proc: cannot tell when the thread is gone";
    while (fs::exists(task)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    points.go();
    const std::optional<int> status = exitWithin(solver, std::chrono::milliseconds(120000));
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0) << readFile(dir.path() / "solv.err");
    EXPECT_TRUE(fs::exists(dir.path() / "U.res"));
  }
}

// With its watcher at work, the solver of a run lives on when its parent
// ends (a shell killed alone, as a batch system or `kill` may do): the kernel's
// death signal was only the backstop until then, and would come first, as a
// SIGKILL. The solver's parent here ends while the solver is held at work; a
// subreaper takes the solver in and tells how it ended.
TEST(SolverLifeCycle, OnceItsWatcherRunsItOutlivesItsParent) {
  REQUIRE_TEST_POINTS();
  ScratchDir dir;
  writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(4)));
  TestPoints points("at-work");
  // The lifeline holds all along: the subreaper keeps its write end.
  const pid_t reaper = orphanedAtWork(dir.path(), points, false);
  ASSERT_GE(reaper, 0);
  const std::optional<int> status = exitWithin(reaper, std::chrono::milliseconds(120000));
  ASSERT_TRUE(status.has_value());
  if (*status == kNoSubreaper) GTEST_SKIP() << "no child subreaper here (PR_SET_CHILD_SUBREAPER)";
  EXPECT_EQ(*status, 0) << (*status == 128 + SIGKILL ? "killed when its parent ended " : "")
                        << readFile(dir.path() / "solv.info") << readFile(dir.path() / "solv.err");
  EXPECT_TRUE(fs::exists(dir.path() / "U.res"));
}

// Without the kernel's death signal (refused) the watcher alone ends the
// solver with its run: its lifeline breaks while it works (held at work) and
// its parent, the test, lives on. It warns of nothing.
TEST(SolverLifeCycle, WithoutTheDeathSignalItsWatcherIsEnough) {
  REQUIRE_TEST_POINTS();
  ScratchDir dir;
  writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(4)));
  Pipe lifeline;
  TestPoints points("at-work");
  const pid_t solver = startProgram(kHooksProgram, dir.path(), lifeline.read, &points, refuseDeathSignals);
  points.started();
  ASSERT_GT(solver, 0);
  const bool atWork = points.reached("at-work");
  if (atWork) close(std::exchange(lifeline.write, -1));
  const std::optional<int> status = exitWithin(solver, std::chrono::milliseconds(60000));
  if (!status) kill(solver, SIGKILL), waitpid(solver, nullptr, 0);
  ASSERT_TRUE(status.has_value()) << "still working with its run over";
  if (*status == 125) GTEST_SKIP() << "no seccomp filter here to refuse the death signal";
  ASSERT_TRUE(atWork) << points.seen();
  const std::string report = readFile(dir.path() / "solv.info");
  EXPECT_EQ(*status, kRunOver) << report;
  EXPECT_EQ(report.find("warning"), std::string::npos) << report;
  EXPECT_FALSE(fs::exists(dir.path() / "U.res"));
}

// Without its watcher (no thread starts: the limit of processes), the
// kernel's death signal alone ends the solver when its parent ends: the
// parent is killed while the solver is held at work, and a subreaper takes the
// solver in and tells how it ended.
TEST(SolverLifeCycle, WithoutItsWatcherTheDeathSignalEndsItWithItsParent) {
  REQUIRE_TEST_POINTS();
  ScratchDir dir;
  writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(4)));
  TestPoints points("at-work");
  const pid_t reaper = orphanedAtWork(dir.path(), points, true, refuseThreads);
  ASSERT_GE(reaper, 0);
  const std::optional<int> status = exitWithin(reaper, std::chrono::milliseconds(120000));
  ASSERT_TRUE(status.has_value());
  if (*status == kNoSubreaper) GTEST_SKIP() << "no child subreaper here (PR_SET_CHILD_SUBREAPER)";
  if (*status == kNoFilter) GTEST_SKIP() << "no seccomp filter here to refuse the threads";
  // With its watcher at work it would have dropped the death signal and
  // ended with 6 when the lifeline broke.
  EXPECT_EQ(*status, 128 + SIGKILL) << readFile(dir.path() / "solv.info") << readFile(dir.path() / "solv.err");
  EXPECT_FALSE(fs::exists(dir.path() / "U.res"));
}

namespace {

// What reaches a solver held at a test point, and what it then leaves.
struct AnswerCase {
  const char* name;
  const char* point;       // where the solver is held
  int signal;              // sent to the solver there (0: none)
  bool runEnds;            // the lifeline breaks there
  int status;              // the solver's exit status (128 + a signal's)
  bool answer;             // U.res stays
  // Another program's file takes this name there (the solver's own is moved
  // aside): nullptr, "U.res.partial" or "U.res". It must stay as it is.
  const char* replaced = nullptr;
};

// The content of a file that another program puts in the solver's way.
constexpr const char* kAnotherFile = "another run's file\n";

const AnswerCase kAnswerCases[] = {
    // The lifeline breaks after the last look at it before the rename: the
    // answer goes again, status 6 and the files agree.
    {"RunEndsJustBeforeTheRename", "renaming", 0, true, kRunOver, false},
    // The lifeline breaks after the rename, before the answer's fate is
    // decided: the decision comes after the rename, and takes it back.
    {"RunEndsJustAfterTheRename", "renamed", 0, true, kRunOver, false},
    // The answer stands for good: a run that ends now does not take it.
    {"RunEndsOnceTheAnswerStands", "placed", 0, true, 0, true},
    // A cancel signal in the middle of the write waits for the answer's
    // fate, then ends the solver, without an answer or a partial one.
    {"SigtermWhileTheAnswerIsWritten", "writing", SIGTERM, false, 128 + SIGTERM, false},
    {"SigintWhileTheAnswerIsWritten", "writing", SIGINT, false, 128 + SIGINT, false},
    {"SighupWhileTheAnswerIsWritten", "writing", SIGHUP, false, 128 + SIGHUP, false},
    // The solver renames and removes only the file it wrote: one that took
    // its name (a later run's, where the directory could not be locked)
    // stays as it is, whether the run has ended or not.
    {"AnotherFileTakesThePartialsNameAsTheRunEnds", "renaming", 0, true, kRunOver, false, "U.res.partial"},
    {"AnotherFileTakesThePartialsName", "renaming", 0, false, solver_exit::kFailure, false, "U.res.partial"},
    {"AnotherFileTakesTheAnswersNameAsTheRunEnds", "renamed", 0, true, kRunOver, false, "U.res"},
};

void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }

class TheAnswer : public ::testing::TestWithParam<AnswerCase> {};

}  // namespace

// Whatever reaches the solver while it writes its answer and puts it in
// place, its status and the files it leaves agree: "U.res" stays exactly when
// the solver ends with 0, and "U.res.partial" never stays.
TEST_P(TheAnswer, AgreesWithTheSolversStatus) {
  REQUIRE_TEST_POINTS();
  const AnswerCase& c = GetParam();
  ScratchDir dir;
  writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(4)));
  Pipe lifeline;
  TestPoints points(c.point);
  const pid_t solver = startHeldSolver(dir.path(), lifeline.read, points);
  ASSERT_GT(solver, 0);
  const bool held = points.reached(c.point);
  if (held) {
    if (c.replaced) {
      fs::rename(dir.path() / c.replaced, dir.path() / "moved aside");
      writeFile(dir.path() / c.replaced, kAnotherFile);
    }
    if (c.signal != 0) {
      EXPECT_EQ(kill(solver, c.signal), 0);
    }
    if (c.runEnds) {
      close(std::exchange(lifeline.write, -1));
      // The watcher has seen it, and waits for the answer's fate.
      EXPECT_TRUE(points.reached("watcher-waits")) << "the watcher did not wait: " << points.seen();
    }
    points.go();
  }
  const std::optional<int> status = exitWithin(solver, std::chrono::milliseconds(60000));
  if (!status) kill(solver, SIGKILL), waitpid(solver, nullptr, 0);
  ASSERT_TRUE(held) << points.seen() << readFile(dir.path() / "solv.info");
  ASSERT_TRUE(status.has_value());
  const std::string report = readFile(dir.path() / "solv.info");
  EXPECT_EQ(*status, c.status) << report << readFile(dir.path() / "solv.err");
  if (c.replaced) {
    EXPECT_EQ(readFile(dir.path() / c.replaced), kAnotherFile) << c.replaced << " was not left as it was";
    const fs::path other = dir.path() / (std::string(c.replaced) == "U.res" ? "U.res.partial" : "U.res");
    EXPECT_FALSE(fs::exists(other)) << other;
    if (!c.runEnds) {
      EXPECT_NE(report.find("it is no longer the file this solver wrote"), std::string::npos) << report;
    }
  } else {
    EXPECT_EQ(fs::exists(dir.path() / "U.res"), c.answer);
    EXPECT_FALSE(fs::exists(dir.path() / "U.res.partial"));
  }
  EXPECT_EQ(report.find("solution written to \"U.res\"") != std::string::npos, c.answer) << report;
  if (c.status == kRunOver) {
    EXPECT_NE(report.find("its run has ended (the lifeline broke); no solution written"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(SolverLifeCycle, TheAnswer, ::testing::ValuesIn(kAnswerCases),
                         [](const ::testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

// The partial answer is created exclusively: a file or a link that another
// program puts under its name after the run cleared the directory, before the
// solver creates it (held at work), is never written through. The solver ends
// with its status 5, and the file, the link and the file the link names stay
// as they were.
TEST(SolverLifeCycle, ItsPartialAnswerIsAFileOfItsOwn) {
  REQUIRE_TEST_POINTS();
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a link" : "a file");
    ScratchDir dir;
    writeFile(dir.path() / "mat.dat", bytesOf(clampedBlock(2)));
    Pipe lifeline;
    TestPoints points("at-work");
    const pid_t solver = startHeldSolver(dir.path(), lifeline.read, points);
    ASSERT_GT(solver, 0);
    const bool held = points.reached("at-work");
    const fs::path partial = dir.path() / solver_exit::kPartialAnswerFile, other = dir.path() / "another file";
    if (held) {
      writeFile(link ? other : partial, kAnotherFile);
      if (link) fs::create_symlink("another file", partial);
      points.go();
    }
    const std::optional<int> status = exitWithin(solver, std::chrono::milliseconds(60000));
    if (!status) kill(solver, SIGKILL), waitpid(solver, nullptr, 0);
    ASSERT_TRUE(held) << points.seen() << readFile(dir.path() / "solv.info");
    const std::string report = readFile(dir.path() / "solv.info");
    EXPECT_EQ(status, solver_exit::kFailure) << report;
    EXPECT_NE(report.find("cannot create \"U.res.partial\": File exists"), std::string::npos) << report;
    EXPECT_EQ(fs::is_symlink(partial), link);
    EXPECT_EQ(readFile(partial), kAnotherFile);
    EXPECT_FALSE(fs::exists(dir.path() / solver_exit::kAnswerFile));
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
