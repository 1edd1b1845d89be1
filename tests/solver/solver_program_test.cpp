// The solver program tolvemquinaxe.exe run as a subprocess on small systems:
// known solutions, the "mat.dat" checks, matrices that are not positive definite.

#include <gtest/gtest.h>
#include <unistd.h>

#include <iostream>

#include "solver_test_support.h"

using namespace solver_test;

namespace {

// A 6x6 symmetric positive definite matrix with some zeros off the diagonal.
std::vector<std::vector<double>> denseSpd() {
  return {{10, -1, 0, 2, 0, 0.5},  {-1, 8, -2, 0, 1, 0}, {0, -2, 9, -1, 0, 0},
          {2, 0, -1, 7, -1.5, 0},  {0, 1, 0, -1.5, 6, 1}, {0.5, 0, 0, 0, 1, 5}};
}

const std::vector<double> kKnown = {1.0, -2.0, 3.0, 0.5, -1.5, 2.0};

MatSystem smallSystem() {
  const auto a = denseSpd();
  std::vector<double> b(6, 0.0);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) b[i] += a[i][j] * kKnown[j];
  return fromDense(a, b);
}


bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(SolverProgram, SolvesSmallSystemWithKnownSolution) {
  ScratchDir dir;
  const MatSystem s = smallSystem();
  const RunResult r = solve(s, dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_TRUE(r.hasResult);
  ASSERT_EQ(r.resultBytes.size(), 6u * 8u);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.x[i], kKnown[i], 1e-12) << "equation " << i + 1;
  EXPECT_FALSE(fs::exists(dir.path() / "U.res.partial"));
  EXPECT_TRUE(r.err.empty()) << r.err;
}

// Under an address-space limit (a batch system's memory limit) the solver
// either solves, on the threads that fit, or ends at once with status 4 and
// the limit named: the libraries' own thread pools, which alone took about
// 1 GiB of address space on 8 cores, start no more, and nothing waits forever
// for memory that never comes.
TEST(SolverProgram, UnderAnAddressSpaceLimitSolvesOrSaysWhy) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#endif
  const struct {
    const char* name;
    rlim_t limitMiB;
    int exitCode;
  } cases[] = {{"room for the program and its threads", 400, 0}, {"no room for the BLAS work buffer", 150, 4}};
  // Also where /proc cannot be read (a container, a chroot): the limit holds
  // all the same, and the library settings need no /proc either.
  const bool hidingWorks = test_support::privateProcWorks();
  if (!hidingWorks) std::cout << "[  NOTE    ] runs without /proc skipped: no right to make a mount namespace\n";
  for (const bool withoutProc : {false, true}) {
    if (withoutProc && !hidingWorks) continue;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (withoutProc ? ", without /proc" : ""));
      ScratchDir dir;
      const RunResult r = solve(smallSystem(), dir,
                                {.addressSpaceLimit = c.limitMiB << 20, .withoutProc = withoutProc,
                                 .timeout = std::chrono::seconds(60)});
      ASSERT_EQ(r.exitCode, c.exitCode) << r.out << r.err;
      if (c.exitCode == 0) {
        ASSERT_TRUE(r.hasResult);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.x[i], kKnown[i], 1e-12) << "equation " << i + 1;
        EXPECT_TRUE(contains(r.out, "memory under the address-space limit (ulimit -v) of 400 MiB")) << r.out;
      } else {
        EXPECT_FALSE(r.hasResult);
        EXPECT_TRUE(contains(r.err, "not enough memory for the work buffer of the BLAS under the address-space limit "
                                    "(ulimit -v) of 150 MiB"))
            << r.err;
      }
    }
  }
}

// Whatever the environment and however it is started, the solver takes its
// library settings and keeps its name: a settings entry repeated with another
// value first, an environment of thousands of entries, the program started by
// the dynamic loader or under valgrind.
TEST(SolverProgram, TakesItsLibrarySettingsHoweverItIsStarted) {
  std::vector<std::string> many;
  for (int k = 0; k < 5000; ++k) many.push_back("SOLID3D_TEST_ENTRY_" + std::to_string(k) + "=x");
  struct Case {
    const char* name;
    test_support::ChildSettings settings;
  };
  std::vector<Case> cases = {
      {"OPENBLAS_NUM_THREADS repeated", {.environmentFirst = {"OPENBLAS_NUM_THREADS=4", "OPENBLAS_NUM_THREADS=1"}}},
      {"5,000 environment entries", {.environmentFirst = many}},
      {"started by the dynamic loader", {.launcher = {"/lib64/ld-linux-x86-64.so.2"}}},
  };
#if !defined(__SANITIZE_ADDRESS__)
  if (access("/usr/bin/valgrind", X_OK) == 0)
    cases.push_back({"under valgrind", {.launcher = {"/usr/bin/valgrind", "-q", "--error-exitcode=99"}}});
  else
    std::cout << "[  NOTE    ] the run under valgrind skipped: /usr/bin/valgrind is not installed\n";
#endif
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    c.settings.timeout = std::chrono::seconds(300);
    const RunResult r = solve(smallSystem(), dir, c.settings);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_TRUE(r.hasResult);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.x[i], kKnown[i], 1e-12) << "equation " << i + 1;
    if (std::string(c.name) != "under valgrind") {
      EXPECT_TRUE(contains(r.out, "library threads: OPENBLAS_NUM_THREADS=1, OMP_THREAD_LIMIT=1")) << r.out;
    }
  }
}

TEST(SolverProgram, ReportsSizesOrderingTimesAndResidual) {
  ScratchDir dir;
  const RunResult r = solve(smallSystem(), dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(contains(r.out, "equations")) << r.out;
  EXPECT_TRUE(contains(r.out, "n =               6")) << r.out;
  EXPECT_TRUE(contains(r.out, "m =              14")) << r.out;
  EXPECT_TRUE(contains(r.out, "ordering")) << r.out;
  EXPECT_TRUE(contains(r.out, "METIS")) << r.out;
  EXPECT_TRUE(contains(r.out, "entries of the factor L")) << r.out;
  EXPECT_TRUE(contains(r.out, "flops")) << r.out;
  EXPECT_TRUE(contains(r.out, "time: analysis")) << r.out;
  EXPECT_TRUE(contains(r.out, "time: factorisation")) << r.out;
  EXPECT_TRUE(contains(r.out, "relative residual ||Ax-b||/||b||")) << r.out;
  EXPECT_TRUE(contains(r.out, "OPENBLAS_NUM_THREADS=1, OMP_THREAD_LIMIT=1")) << r.out;
}

TEST(SolverProgram, SolvesOneEquation) {
  ScratchDir dir;
  const RunResult r = solve(fromDense({{4.0}}, {2.0}), dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(r.x.size(), 1u);
  EXPECT_EQ(r.x[0], 0.5);
}

TEST(SolverProgram, SolvesDiagonalSystem) {
  ScratchDir dir;
  std::vector<std::vector<double>> a(5, std::vector<double>(5, 0.0));
  std::vector<double> b(5);
  for (int i = 0; i < 5; ++i) {
    a[i][i] = 2.0 * (i + 1);
    b[i] = 1.0;
  }
  const RunResult r = solve(fromDense(a, b), dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(r.x.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(r.x[i], 1.0 / (2.0 * (i + 1)));
}

TEST(SolverProgram, ZeroRightHandSideGivesZeroSolution) {
  ScratchDir dir;
  MatSystem s = smallSystem();
  s.rhs.assign(6, 0.0);
  const RunResult r = solve(s, dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_EQ(r.x.size(), 6u);
  for (double v : r.x) EXPECT_EQ(v, 0.0);
}

TEST(SolverProgram, NoEquationsGiveEmptyResult) {
  ScratchDir dir;
  const RunResult r = solve(MatSystem{}, dir);  // 12 bytes: 0, 0, row start 0
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ASSERT_TRUE(r.hasResult);
  EXPECT_TRUE(r.resultBytes.empty());
}

TEST(SolverProgram, MissingMatDatFailsWithoutResult) {
  ScratchDir dir;
  const RunResult r = runSolver(dir.path());
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(r.hasResult);
  EXPECT_TRUE(contains(r.err, "mat.dat")) << r.err;
  EXPECT_TRUE(contains(r.out, "mat.dat")) << r.out;
}

TEST(SolverProgram, ResultOfEarlierRunIsRemovedWhenSolvingFails) {
  ScratchDir dir;
  writeFile(dir.path() / "U.res", std::string(48, '\x01'));
  std::string bytes = bytesOf(smallSystem());
  bytes.pop_back();
  writeFile(dir.path() / "mat.dat", bytes);
  const RunResult r = runSolver(dir.path());
  EXPECT_NE(r.exitCode, 0);
  EXPECT_FALSE(r.hasResult);
}

// ---------------------------------------------------------------------------
// Malformed files: a clear message on both streams, exit status 2, no "U.res".

struct Malformation {
  const char* name;
  std::function<void(MatSystem&, std::string&)> apply;  // edits the system, or the bytes after it
  const char* expected;                                // part of the message
};

void PrintTo(const Malformation& m, std::ostream* os) { *os << m.name; }

class MalformedMatDat : public ::testing::TestWithParam<Malformation> {};

TEST_P(MalformedMatDat, IsRejectedWithClearMessage) {
  const Malformation& mal = GetParam();
  ScratchDir dir;
  MatSystem s = smallSystem();
  std::string bytes;
  mal.apply(s, bytes);
  if (bytes.empty()) bytes = bytesOf(s);
  writeFile(dir.path() / "mat.dat", bytes);
  const RunResult r = runSolver(dir.path());
  EXPECT_EQ(r.exitCode, 2) << r.out << r.err;
  EXPECT_FALSE(r.hasResult);
  EXPECT_FALSE(fs::exists(dir.path() / "U.res.partial"));
  EXPECT_TRUE(contains(r.err, mal.expected)) << r.err;
  EXPECT_TRUE(contains(r.out, mal.expected)) << r.out;
  EXPECT_TRUE(contains(r.err, "mat.dat")) << r.err;
}

// Entry p of the small system's row `row` (0-based both).
int entryOf(const MatSystem& s, int row, int p) { return s.rowStart[row] + p; }

INSTANTIATE_TEST_SUITE_P(
    SolverProgram, MalformedMatDat,
    ::testing::Values(
        Malformation{"OneByteShort",
                     [](MatSystem& s, std::string& b) {
                       b = bytesOf(s);
                       b.pop_back();
                     },
                     "bytes long"},
        Malformation{"OneByteLong",
                     [](MatSystem& s, std::string& b) {
                       b = bytesOf(s);
                       b.push_back('\0');
                     },
                     "bytes long"},
        Malformation{"HeaderCut", [](MatSystem&, std::string& b) { b = std::string(4, '\0'); }, "header"},
        Malformation{"NegativeCount",
                     [](MatSystem& s, std::string& b) {
                       b = bytesOf(s);
                       const std::int32_t neg = -6;
                       std::memcpy(b.data(), &neg, 4);
                     },
                     "negative"},
        Malformation{"ColumnsNotAscending",
                     [](MatSystem& s, std::string&) {
                       // row 1 holds columns 1, 2, 4, 6: swap 2 and 4
                       std::swap(s.column[entryOf(s, 0, 1)], s.column[entryOf(s, 0, 2)]);
                     },
                     "does not ascend"},
        Malformation{"RepeatedColumn",
                     [](MatSystem& s, std::string&) { s.column[entryOf(s, 0, 2)] = s.column[entryOf(s, 0, 1)]; },
                     "does not ascend"},
        Malformation{"ColumnBelowRow",
                     [](MatSystem& s, std::string&) { s.column[entryOf(s, 2, 0)] = 2; },  // row 3: column 3 -> 2
                     "below the diagonal"},
        Malformation{"ColumnBeyondN", [](MatSystem& s, std::string&) { s.column.back() = 7; }, "exceeds the equation count"},
        Malformation{"ColumnZero", [](MatSystem& s, std::string&) { s.column[0] = 0; }, "below the diagonal"},
        Malformation{"RowStartsDecrease",
                     [](MatSystem& s, std::string&) { s.rowStart[2] = s.rowStart[1] - 1; },
                     "row starts decrease"},
        Malformation{"FirstRowStartNotZero", [](MatSystem& s, std::string&) { s.rowStart[0] = 1; }, "first row start"},
        Malformation{"LastRowStartNotM", [](MatSystem& s, std::string&) { s.rowStart.back() -= 1; }, "last row start"},
        Malformation{"ValueNotFinite", [](MatSystem& s, std::string&) { s.value[3] = std::nan(""); }, "not a finite number"},
        Malformation{"RhsNotFinite", [](MatSystem& s, std::string&) { s.rhs[5] = HUGE_VAL; }, "not a finite number"}),
    [](const ::testing::TestParamInfo<Malformation>& param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// Not positive definite: the failing equation named on both streams, exit
// status 3, no "U.res".

namespace {
void expectNotPositiveDefinite(const RunResult& r, long n) {
  EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
  EXPECT_FALSE(r.hasResult);
  const long eq = namedEquation(r.err);
  EXPECT_GE(eq, 1) << r.err;
  EXPECT_LE(eq, n) << r.err;
  EXPECT_EQ(namedEquation(r.out), eq) << r.out;
  EXPECT_TRUE(contains(r.err, "not restrained against rigid motion")) << r.err;
}
}  // namespace

TEST(SolverProgram, SingularLaplacianNamesAnEquation) {
  // A chain of 8 springs with both ends free: the constant vector is a null vector.
  const int n = 8;
  std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
  for (int i = 0; i + 1 < n; ++i) {
    a[i][i] += 1, a[i + 1][i + 1] += 1, a[i][i + 1] -= 1, a[i + 1][i] -= 1;
  }
  std::vector<double> b(n, 0.0);
  b[n - 1] = 1.0;
  ScratchDir dir;
  expectNotPositiveDefinite(solve(fromDense(a, b), dir), n);
}

TEST(SolverProgram, EmptyRowNamesItsEquation) {
  MatSystem s = smallSystem();
  // Equation 4 loses all its entries (its row and its column).
  std::vector<std::vector<double>> a = denseSpd();
  for (int j = 0; j < 6; ++j) a[3][j] = a[j][3] = 0.0;
  MatSystem e;
  e.n = 6;
  for (int i = 0; i < 6; ++i) {
    for (int j = i; j < 6; ++j) {
      if (a[i][j] != 0.0) {
        e.column.push_back(j + 1);
        e.value.push_back(a[i][j]);
      }
    }
    e.rowStart.push_back(e.m());
  }
  e.rhs = s.rhs;
  ASSERT_EQ(e.rowStart[4], e.rowStart[3]);  // the row is empty
  ScratchDir dir;
  const RunResult r = solve(e, dir);
  expectNotPositiveDefinite(r, 6);
  EXPECT_EQ(namedEquation(r.err), 4) << r.err;
  EXPECT_TRUE(contains(r.err, "empty")) << r.err;
}

TEST(SolverProgram, NegativeDiagonalNamesItsEquation) {
  std::vector<std::vector<double>> a = denseSpd();
  a[4][4] = -6.0;
  ScratchDir dir;
  const RunResult r = solve(fromDense(a, std::vector<double>(6, 1.0)), dir);
  expectNotPositiveDefinite(r, 6);
  EXPECT_EQ(namedEquation(r.err), 5) << r.err;
}

TEST(SolverProgram, IndefiniteMatrixNamesAnEquation) {
  ScratchDir dir;
  expectNotPositiveDefinite(solve(fromDense({{1, 2}, {2, 1}}, {1, 1}), dir), 2);
}

// Loads and stiffnesses far beyond 1e154 (where a plain norm overflows) are
// solved like ordinary ones: a power-of-two scale gives the same digits.
TEST(SolverProgram, ExtremeScalesAreSolvedNotRejected) {
  ScratchDir base;
  const RunResult unit = solve(smallSystem(), base);
  ASSERT_EQ(unit.exitCode, 0) << unit.err;
  struct Case {
    int matrixExponent, rhsExponent;
  } cases[] = {{0, 600}, {0, -900}, {700, 0}, {-800, 0}, {700, 900}, {-500, -500}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.matrixExponent) + " " + std::to_string(c.rhsExponent));
    MatSystem s = smallSystem();
    for (double& v : s.value) v = std::ldexp(v, c.matrixExponent);
    for (double& v : s.rhs) v = std::ldexp(v, c.rhsExponent);
    ScratchDir dir;
    const RunResult r = solve(s, dir);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    ASSERT_EQ(r.x.size(), unit.x.size());
    for (std::size_t i = 0; i < r.x.size(); ++i)
      EXPECT_EQ(r.x[i], std::ldexp(unit.x[i], c.rhsExponent - c.matrixExponent)) << "equation " << i + 1;
  }
  // Decimal loads of 1e200: the solution to rounding.
  MatSystem s = smallSystem();
  for (double& v : s.rhs) v *= 1e200;
  ScratchDir dir;
  const RunResult r = solve(s, dir);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(r.x[i] / 1e200, kKnown[i], 1e-12);

  // A solution beyond the range of a double is a failure of its own kind.
  MatSystem over = smallSystem();
  for (double& v : over.value) v = std::ldexp(v, -700);
  for (double& v : over.rhs) v = std::ldexp(v, 700);
  ScratchDir overDir;
  const RunResult o = solve(over, overDir);
  EXPECT_EQ(o.exitCode, 5);
  EXPECT_TRUE(contains(o.err, "beyond the range of a double")) << o.err;
  EXPECT_FALSE(o.hasResult);
}
