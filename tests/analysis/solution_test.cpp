#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analysis/assembly.h"
#include "analysis/element_table.h"
#include "analysis/passes.h"
#include "analysis/solution.h"
#include "common/console.h"
#include "common/files.h"
#include "common/process/command_shell.h"
#include "common/stop.h"
#include "pass_models.h"

using namespace pass_models;

namespace {

// ---- test-only element routines --------------------------------------------
// Integer-valued symmetric element matrices and quarter-valued loads, so that
// every sum is exact and a dense reference assembly can be compared exactly.
struct Call {
  int dofs;
  int elemno;
  std::vector<double> r, prmt;
};
std::vector<Call> g_calls;
bool g_positiveDefinite = false;
int g_zeroSpring = 0;  // the number of a spring (group 10) whose matrix is all zeros

double entry(int a, int b, int elemno, double material) {
  if (a == b) return (g_positiveDefinite ? 100.0 : 8.0) + material + a;
  return double((a * b + elemno) % 5 - 2);
}

template <int N>
void testElement(double* R, double*, const double* PRMT, double* ESTIF, double* EMASS, double*, double* ELOAD,
                 int ELEMNO, ElementWorkspace&) {
  g_calls.push_back({N, ELEMNO, std::vector<double>(R, R + N), std::vector<double>(PRMT, PRMT + 8)});
  const bool zero = N == 3 && ELEMNO == g_zeroSpring;
  for (int b = 1; b <= N; ++b)
    for (int a = 1; a <= N; ++a) ESTIF[(a - 1) + N * (b - 1)] = zero ? 0.0 : entry(a, b, ELEMNO, PRMT[0]);
  for (int r = 1; r <= N; ++r) {
    ELOAD[r - 1] = 0.25 * r + ELEMNO;
    EMASS[r - 1] = -1.0;  // the loop never reads this slot
  }
}

struct TestRoutines {
  TestRoutines() {
    g_calls.clear();
    overrideStiffnessRoutine(8, testElement<9>);
    overrideStiffnessRoutine(10, testElement<3>);
  }
  ~TestRoutines() {
    overrideStiffnessRoutine(8, nullptr);
    overrideStiffnessRoutine(10, nullptr);
    overrideSolverCommand(nullptr);
    g_positiveDefinite = false;
    g_zeroSpring = 0;
  }
};

// A routine that notes whether the areas it got held anything but the
// element's coordinates and zeros, then leaves its mark all over them, as a
// routine that used them as scratch would, and which threads each workspace
// served (a trial takes long enough for the workers to join in). A solid
// element whose number is a multiple of 3 speaks during its trial, so it is
// computed again one at a time.
struct AreaProbe {
  std::atomic<int> dirty{0}, ahead{0}, inPlace{0};
  std::mutex m;
  std::map<const ElementWorkspace*, std::set<std::thread::id>> threadsOf;
};
AreaProbe g_probe;

template <int Nodes>
void areaProbe(double* R, double* WORK, const double* PRMT, double* ESTIF, double* EMASS, double*, double* ELOAD,
               int ELEMNO, ElementWorkspace& workspace) {
  (inTrial() ? g_probe.ahead : g_probe.inPlace)++;
  {
    const std::lock_guard<std::mutex> lock(g_probe.m);
    g_probe.threadsOf[&workspace].insert(std::this_thread::get_id());
  }
  if (inTrial()) std::this_thread::sleep_for(std::chrono::microseconds(200));
  const bool clean = std::all_of(R + 3 * Nodes, R + kCoordinateRoom, [](double v) { return v == 0.0; }) &&
                     std::all_of(WORK, WORK + kCoordinateRoom, [](double v) { return v == 0.0; });
  if (!clean) g_probe.dirty++;
  std::fill(R, R + kCoordinateRoom, 1.0 + ELEMNO);
  std::fill(WORK, WORK + kCoordinateRoom, 1.0 + ELEMNO);
  constexpr int N = 3 * Nodes;
  for (int b = 1; b <= N; ++b)
    for (int a = 1; a <= N; ++a) ESTIF[(a - 1) + N * (b - 1)] = entry(a, b, ELEMNO, PRMT[0]);
  for (int r = 0; r < N; ++r) ELOAD[r] = EMASS[r] = 0.0;
  if (inTrial() && ELEMNO % 3 == 0) noteTrialSpeech();
}

const std::vector<int32_t> kSmallNumbers = {1, 2, -1, 3, 0, 4, -1, 5, -1, 1, 6, 7, -1, -1, -1, 8, 9, 10};

// The small model with a third spring, on node 3, whose free dof (equation 5)
// no other element uses: every equation then has a row, and the system goes
// to the solver.
Model connectedSmallModel() {
  Model m = smallModel();
  m.addElement(10, {3, 1});
  return m;
}

// Dense reference of the assembled system: every element dof keeps its own
// place (node k, dof j) in the element matrix; free rows and columns go to K,
// element loads of free dofs and the lifting -K(free, prescribed) u to F.
struct Dense {
  int neq;
  std::vector<double> K, F;
  double& k(int i, int j) { return K[size_t((i - 1) * neq + (j - 1))]; }
};

Dense referenceSystem(const Model& m, const std::vector<int32_t>& nv, int neq) {
  Dense d{neq, std::vector<double>(size_t(neq * neq)), std::vector<double>(size_t(neq))};
  for (size_t k = 0; k < nv.size(); ++k)
    if (nv[k] > 0) d.F[size_t(nv[k] - 1)] += m.disp[k];
  for (int type : {8, 10}) {
    const Group& g = m.groups[size_t(type - 1)];
    const int nodes = g.NNE - 1, n = 3 * nodes;
    for (int e = 0; e < g.NE; ++e) {
      const int32_t* list = g.nodes.data() + e * g.NNE;
      const double material = g.materials[size_t((list[nodes] - 1) * g.NPRM)];
      for (int a = 1; a <= n; ++a) {
        const size_t ka = size_t(3 * (list[(a - 1) / 3] - 1) + (a - 1) % 3);
        const int ea = nv[ka];
        if (ea == 0) continue;
        if (ea > 0) d.F[size_t(ea - 1)] += 0.25 * a + (e + 1);
        for (int b = 1; b <= n; ++b) {
          const int eb = nv[size_t(3 * (list[(b - 1) / 3] - 1) + (b - 1) % 3)];
          if (eb <= 0) continue;
          if (ea > 0)
            d.k(ea, eb) += entry(a, b, e + 1, material);
          else
            d.F[size_t(eb - 1)] -= m.disp[ka] * entry(b, a, e + 1, material);
        }
      }
    }
  }
  return d;
}

struct MatDat {
  int32_t n = 0, m = 0;
  std::vector<int32_t> ia, ja;
  std::vector<double> a, f;
};

MatDat readMatDat(const std::string& bytes) {
  MatDat d;
  d.n = rawValues<int32_t>(bytes, 0, 1)[0];
  d.m = rawValues<int32_t>(bytes, 4, 1)[0];
  size_t off = 8;
  d.ia = rawValues<int32_t>(bytes, off, size_t(d.n) + 1);
  off += 4 * (size_t(d.n) + 1);
  d.ja = rawValues<int32_t>(bytes, off, size_t(d.m));
  off += 4 * size_t(d.m);
  d.a = rawValues<double>(bytes, off, size_t(d.m));
  off += 8 * size_t(d.m);
  d.f = rawValues<double>(bytes, off, size_t(d.n));
  return d;
}

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A stand-in solver that answers with 100 + the equation number.
void prepareAnswer(int neq) {
  std::vector<double> answer;
  for (int e = 1; e <= neq; ++e) answer.push_back(100.0 + e);
  spit("U.known", bytesOf(std::span<const double>(answer)));
  overrideSolverCommand("cp U.known U.res > solv.info");
}

void runPasses() {
  prepareDofStructure(numberingNames(), 0);
  solveStatic(solutionNames());
}

[[maybe_unused]] void limitAddressSpace(size_t bytes) {
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = bytes;
  setrlimit(RLIMIT_AS, &limit);
}

const char* const kConversionFailed = "\xbe\xd8\xd5\xf3\xd7\xaa\xbb\xbb\xb3\xf6\xb4\xed!!!";

}  // namespace

TEST(SolutionPass, AssemblesLiftsPrescribedValuesAndHandsTheUpperTriangleOver) {
  ScratchDir dir;
  TestRoutines routines;
  Model m = connectedSmallModel();
  m.write();
  prepareAnswer(10);
  testing::internal::CaptureStdout();
  runPasses();
  const std::string console = testing::internal::GetCapturedStdout();

  // "mat.dat": the upper triangle of the full pattern, row 5 only its diagonal
  // (node 3 has its spring alone), values and right-hand side equal to the
  // dense reference.
  const std::string bytes = slurp("mat.dat");
  const MatDat mat = readMatDat(bytes);
  ASSERT_EQ(mat.n, 10);
  ASSERT_EQ(mat.m, 37);
  ASSERT_EQ(bytes.size(), size_t(12 + 12 * 10 + 12 * 37));
  EXPECT_EQ(mat.ia, (std::vector<int32_t>{0, 9, 14, 18, 21, 22, 27, 31, 34, 36, 37}));
  const std::vector<std::vector<int32_t>> rows = {{1, 2, 3, 4, 6, 7, 8, 9, 10}, {2, 3, 4, 6, 7}, {3, 4, 6, 7}, {4, 6, 7},
                                                  {5},  {6, 7, 8, 9, 10}, {7, 8, 9, 10}, {8, 9, 10}, {9, 10}, {10}};
  Dense ref = referenceSystem(m, kSmallNumbers, 10);
  for (int i = 1; i <= 10; ++i) {
    std::vector<int32_t> cols(mat.ja.begin() + mat.ia[size_t(i - 1)], mat.ja.begin() + mat.ia[size_t(i)]);
    EXPECT_EQ(cols, rows[size_t(i - 1)]) << "row " << i;
    for (int32_t p = mat.ia[size_t(i - 1)]; p < mat.ia[size_t(i)]; ++p)
      EXPECT_EQ(mat.a[size_t(p)], ref.k(i, mat.ja[size_t(p)])) << "row " << i << " column " << mat.ja[size_t(p)];
  }
  EXPECT_EQ(mat.f, ref.F);

  // "unod": a free dof gets its equation's answer (tied dofs the same one), every
  // other dof its boundary value, dof-major.
  std::vector<double> expected(18);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 3; ++j) {
      const int32_t e = kSmallNumbers[size_t(3 * i + j)];
      expected[size_t(6 * j + i)] = e > 0 ? 100.0 + e : m.disp[size_t(3 * i + j)];
    }
  EXPECT_EQ(slurp("unod"), frame(bytesOf(std::span<const double>(expected))));

  // Element calls: the groups' elements in order, numbered from 1, with their
  // coordinates and the material set followed by 1, 1, m, IE, NE.
  ASSERT_EQ(g_calls.size(), 5u);
  EXPECT_EQ(g_calls[0].elemno, 1);
  EXPECT_EQ(g_calls[1].elemno, 2);
  EXPECT_EQ(g_calls[0].r, (std::vector<double>{1, 2, 3, 2, 4, 6, 4, 8, 12}));
  EXPECT_EQ(std::vector<double>(g_calls[1].prmt.begin(), g_calls[1].prmt.begin() + 6),
            (std::vector<double>{5.0, 1.0, 1.0, 1.0, 2.0, 2.0}));
  EXPECT_EQ(g_calls[3].dofs, 3);
  EXPECT_EQ(g_calls[3].r, (std::vector<double>{6, 12, 18}));
  EXPECT_EQ(g_calls[3].prmt, (std::vector<double>{0, 0, 2, 1.0, 1.0, 2.0, 2.0, 3.0}));
  EXPECT_EQ(g_calls[4].r, (std::vector<double>{3, 6, 9}));

  // Console: the timing lines (A, F12.7, A) and the progress lines, in order.
  const std::vector<std::string> lines = splitLines(console);
  ASSERT_EQ(lines.size(), 6u);
  const std::string seconds = "\xc3\xeb";
  const std::vector<std::pair<std::string, bool>> lineTexts = {
      {" \xb5\xa5\xd4\xaa\xbc\xc6\xcb\xe3\xba\xc4\xca\xb1 ", true},
      {" \xca\xfd\xbe\xdd\xd5\xfb\xc0\xed\xb2\xa2\xca\xe4\xb3\xf6.......", false},
      {" \xca\xfd\xbe\xdd\xd5\xfb\xc0\xed\xca\xe4\xb3\xf6\xba\xc4\xca\xb1 ", true},
      {" \xb4\xfa\xca\xfd\xb7\xbd\xb3\xcc\xc7\xf3\xbd\xe2... ...", false},
      {" \xb4\xfa\xca\xfd\xb7\xbd\xb3\xcc\xc7\xf3\xbd\xe2\xba\xc4\xca\xb1 ", true},
      {" \xbc\xc6\xcb\xe3\xce\xbb\xd2\xc6... ...", false},
  };
  for (size_t k = 0; k < lines.size(); ++k) {
    const auto& [text, timed] = lineTexts[k];
    if (!timed) {
      EXPECT_EQ(lines[k], text);
      continue;
    }
    ASSERT_EQ(lines[k].size(), text.size() + 12 + 2) << k;
    EXPECT_EQ(lines[k].substr(0, text.size()), text);
    const std::string field = lines[k].substr(text.size(), 12);
    EXPECT_EQ(field[4], '.') << field;  // seconds with 7 decimals: "   0.0012345"
    EXPECT_GE(std::atof(field.c_str()), 0.0);
    EXPECT_EQ(lines[k].substr(text.size() + 12), seconds);
  }
}

TEST(SolutionPass, EveryElementGetsZerosBeyondItsCoordinatesAZeroWorkAreaAndAWorkspaceOfItsThread) {
  // Forty 6-node wedges (computed ahead, every third again in place) and the
  // two triangles of the small model (always in place).
  ScratchDir dir;
  TestRoutines routines;
  g_probe.dirty = g_probe.ahead = g_probe.inPlace = 0;
  g_probe.threadsOf.clear();
  overrideStiffnessRoutine(4, areaProbe<6>);
  overrideStiffnessRoutine(8, areaProbe<3>);
  Model m = smallModel();
  for (int e = 0; e < 40; ++e) m.addElement(4, {1, 2, 3, 4, 5, 6, 1});
  m.groups[3].NMAT = 1;
  m.groups[3].materials = {1.0, 0.3};
  m.write();
  prepareAnswer(10);
  testing::internal::CaptureStdout();
  runPasses();
  testing::internal::GetCapturedStdout();
  overrideStiffnessRoutine(4, nullptr);
  EXPECT_EQ(g_probe.dirty, 0);
  EXPECT_EQ(g_probe.ahead, 40);
  EXPECT_EQ(g_probe.inPlace, 13 + 2);
  for (const auto& [workspace, threads] : g_probe.threadsOf) EXPECT_EQ(threads.size(), 1u);
}

TEST(SolutionPass, SubrecordChainsGiveTheSameSystem) {
  // With a tiny subrecord limit every record of the passes becomes a chain;
  // the reader joins them and the hand-over is unchanged.
  std::string plainMat, plainUnod;
  for (int64_t limit : {kSubrecordLimit, int64_t(40)}) {
    ScratchDir dir;
    TestRoutines routines;
    connectedSmallModel().write();
    prepareAnswer(10);
    setSubrecordLimit(limit);
    testing::internal::CaptureStdout();
    runPasses();
    testing::internal::GetCapturedStdout();
    setSubrecordLimit(kSubrecordLimit);
    if (limit == kSubrecordLimit) {
      plainMat = slurp("mat.dat");
      plainUnod = bytesOf(std::span<const double>(firstRecord<double>("unod")));
      continue;
    }
    int32_t lead = rawValues<int32_t>(slurp("diag"), 0, 1)[0];
    EXPECT_EQ(lead, -40) << "record 1 of \"diag\" is a chain";
    EXPECT_EQ(slurp("mat.dat"), plainMat);
    EXPECT_EQ(bytesOf(std::span<const double>(firstRecord<double>("unod"))), plainUnod);
  }
}

TEST(SolutionPass, AnOldAnswerIsNeverReadAsThisRunsAnswer) {
  // The stand-in solver writes nothing; "U.res" of an earlier run is there.
  ScratchDir dir;
  TestRoutines routines;
  connectedSmallModel().write();
  std::vector<double> old(10, 7.0);
  spit("U.res", bytesOf(std::span<const double>(old)));
  overrideSolverCommand("true");
  EXPECT_EXIT(
      {
        std::freopen("console.txt", "wb", stdout);
        runPasses();
        std::exit(0);
      },
      ::testing::ExitedWithCode(24), "U\\.res");
  EXPECT_EQ(slurp("unod").size(), size_t(8 + 4 * 18 * 8)) << "only the numbering pass's preliminary file";
}

TEST(SolutionPass, EmptyRowsStopBeforeTheMatrixIsWritten) {
  // Node 3, which no element uses, with one free dof (one empty row: the entry
  // count alone does not give it away) or two: the same stop, the same words.
  struct Case {
    const char* what;
    bool secondFreeDof;
  } cases[] = {{"one free dof", false}, {"two free dofs", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestRoutines routines;
    Model m = smallModel();
    if (c.secondFreeDof) m.flags[6] = 1;
    m.write();
    overrideSolverCommand(": > solver.ran");
    EXPECT_EXIT(
        {
          std::freopen("console.txt", "wb", stdout);
          runPasses();
          std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "^solid3d: node 3 is not connected: no element uses it, so its free degrees of freedom \\(equation 5 "
        "and any others\\) have no stiffness\r?\n1\r?\n$");
    const std::vector<std::string> lines = splitLines(slurp("console.txt"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::string(" ") + kConversionFailed);
    EXPECT_FALSE(fileExists("mat.dat"));
    EXPECT_FALSE(fileExists("solver.ran"));
  }
}

TEST(SolutionPass, TablesOfTheElementLoopNameTheFirstIndexBeyondThem) {
  // Each diagnostic names the first index that lies outside its table.
  struct Case {
    const char* what;
    std::function<void(Model&)> edit;
    void (*between)();  // changes a file between the numbering and the solution pass
    const char* detail;
  };
  const std::vector<Case> cases = {
      {"material above NMAT", [](Model& m) { m.groups[7].nodes[7] = 2; }, nullptr,
       "table EMATE, first index = 2, upper bound = 1"},
      {"material 0", [](Model& m) { m.groups[7].nodes[7] = 0; }, nullptr,
       "table EMATE, first index = 0, lower bound = 1"},
      {"spring material above NMAT: its set starts at 7", [](Model& m) { m.groups[9].nodes[3] = 3; }, nullptr,
       "table EMATE, first index = 7, upper bound = 6"},
      {"10001 spring sets", [](Model& m) {
         m.groups[9].NMAT = 10001;
         m.groups[9].materials.assign(30003, 0.0);
       }, nullptr, "table EMATE, first index = 30001, upper bound = 30000"},
      {"node record above MAXNODE", [](Model&) {}, [] {
         std::vector<int32_t> sys = firstRecord<int32_t>("sys");
         sys[4] = 5;
         ModelFile* f = openOrCreate("sys");
         writeRecord(f, std::span<const int32_t>(sys));
         closeFile(f);
       }, "table NODE, first index = 6, upper bound = 5"},
      {"coor0 of eight nodes", [](Model&) {}, [] {
         ModelFile* f = openOrCreate("coor0");
         writeRecord(f, int32_t(8), int32_t(3), std::span<const double>(std::vector<double>(24, 0.0)));
         closeFile(f);
       }, "table COOR, second index = 7, upper bound = 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestRoutines routines;
    Model m = smallModel();
    c.edit(m);
    m.write();
    EXPECT_EXIT(
        {
          std::freopen("console.txt", "wb", stdout);
          prepareDofStructure(numberingNames(), 0);
          if (c.between) c.between();
          solveStatic(solutionNames());
          std::exit(0);
        },
        ::testing::ExitedWithCode(408 & 0xFF), c.detail);
  }
}

TEST(SolutionPass, SolvesWithTheSolverProgramBesideTheExecutable) {
  const std::filesystem::path solver = std::filesystem::path(programDirectory()) / "tolvemquinaxe.exe";
  if (!std::filesystem::exists(solver)) GTEST_SKIP() << "no solver program beside the test program";
  // Node 3 fully prescribed: no empty row; diagonally dominant element
  // matrices make the system positive definite.
  ScratchDir dir;
  TestRoutines routines;
  g_positiveDefinite = true;
  Model m = smallModel();
  m.flags[7] = -1;
  m.write();
  std::vector<int32_t> nv = kSmallNumbers;
  nv[7] = -1;
  for (int32_t& e : nv)
    if (e > 5) --e;
  testing::internal::CaptureStdout();
  runPasses();
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fileExists("solv.info"));

  // Dense Gaussian elimination of the reference system.
  Dense ref = referenceSystem(m, nv, 9);
  std::vector<double> x = ref.F;
  for (int c = 1; c <= 9; ++c)
    for (int r = c + 1; r <= 9; ++r) {
      const double f = ref.k(r, c) / ref.k(c, c);
      for (int j = c; j <= 9; ++j) ref.k(r, j) -= f * ref.k(c, j);
      x[size_t(r - 1)] -= f * x[size_t(c - 1)];
    }
  for (int r = 9; r >= 1; --r) {
    for (int j = r + 1; j <= 9; ++j) x[size_t(r - 1)] -= ref.k(r, j) * x[size_t(j - 1)];
    x[size_t(r - 1)] /= ref.k(r, r);
  }
  const std::vector<double> unod = firstRecord<double>("unod");
  ASSERT_EQ(unod.size(), 18u);
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 3; ++j) {
      const int32_t e = nv[size_t(3 * i + j)];
      const double want = e > 0 ? x[size_t(e - 1)] : m.disp[size_t(3 * i + j)];
      EXPECT_NEAR(unod[size_t(6 * j + i)], want, 1e-12 * (1.0 + std::fabs(want))) << "node " << i + 1 << " dof " << j + 1;
    }
}

TEST(SolutionPass, ASolverFailureEndsTheRunWithoutAnAnswer) {
  const std::filesystem::path solver = std::filesystem::path(programDirectory()) / "tolvemquinaxe.exe";
  if (!std::filesystem::exists(solver)) GTEST_SKIP() << "no solver program beside the test program";
  // A spring without stiffness alone on node 3: the matrix is singular, the
  // solver writes no "U.res". The diagnostic names "solv.info" only when this
  // run's report is there.
  struct Case {
    const char* what;
    std::function<void()> prepare;  // in the scratch directory, before the passes
    const char* detail;             // on standard error
    bool report;                    // "solv.info" is a file after the run
  } cases[] = {
      // Equation 5, the empty row, is dof 2 of node 3.
      {"the solver fails", [] {},
       "the solver program tolvemquinaxe\\.exe ended with exit status 3 \\(the stiffness matrix is not positive "
       "definite: it fails at equation 5 \\(node 3, dof 2\\); probably the model is not restrained against rigid "
       "motion, or its elements are far longer than thick\\) and wrote no answer \\(its report is in "
       "\"solv\\.info\"\\)",
       true},
      // The shell fails before the solver starts: it says why, and the run
      // names the shell, not the solver.
      {"a directory stands where the report goes", [] { std::filesystem::create_directory("solv.info"); },
       "cannot create solv\\.info.*\n.*the shell /bin/sh ended with exit status 2 before it started the solver "
       "program tolvemquinaxe\\.exe \\(its message stands above\\), so no answer was written\r\n$",
       false},
      {"a shell that fails with status 2 and leaves the report empty",
       [] { overrideSolverCommand(": > solv.info; exit 2"); },
       "the shell /bin/sh ended with exit status 2 before it started the solver program tolvemquinaxe\\.exe",
       true},
      {"a stand-in that writes no report beside the report of an earlier run",
       [] {
         spit("solv.info", "an earlier run's report\n");
         overrideSolverCommand("exit 2");
       },
       "the shell /bin/sh ended with exit status 2 before it started the solver program tolvemquinaxe\\.exe", false},
      // The statuses that only the solver gives are its own, even where it
      // could write nothing into its report (a full disk).
      {"the solver's status 3 with its report empty", [] { overrideSolverCommand(": > solv.info; exit 3"); },
       "the solver program tolvemquinaxe\\.exe ended with exit status 3 \\(the stiffness matrix is not positive "
       "definite; probably .*\\) and wrote no answer \\(its report in \"solv\\.info\" is empty\\)\r\n$",
       true},
      {"the solver's status 4 with its report empty", [] { overrideSolverCommand(": > solv.info; exit 4"); },
       "the solver program tolvemquinaxe\\.exe ended with exit status 4 \\(not enough memory\\) and wrote no "
       "answer \\(its report in \"solv\\.info\" is empty\\)\r\n$",
       true},
      {"the solver's status 5 with its report empty", [] { overrideSolverCommand(": > solv.info; exit 5"); },
       "the solver program tolvemquinaxe\\.exe ended with exit status 5 and wrote no answer \\(its report in "
       "\"solv\\.info\" is empty\\)\r\n$",
       true},
      {"the solver's status 6 with its report empty", [] { overrideSolverCommand(": > solv.info; exit 6"); },
       "the solver program tolvemquinaxe\\.exe ended with exit status 6 \\(it found its run over: its lifeline had "
       "broken\\) and wrote no answer \\(its report in \"solv\\.info\" is empty\\)\r\n$",
       true},
      // A solver that speaks ends with its own status, 2 for a malformed
      // "mat.dat" too.
      {"the solver's own status 2",
       [] { overrideSolverCommand("echo ' *** tolvemquinaxe: \"mat.dat\" is malformed' > solv.info; exit 2"); },
       "the solver program tolvemquinaxe\\.exe ended with exit status 2 and wrote no answer \\(its report is in "
       "\"solv\\.info\"\\)",
       true},
      // An equation the system does not have is not mapped.
      {"a failing equation beyond the system",
       [] {
         overrideSolverCommand(
             "echo ' *** tolvemquinaxe: the stiffness matrix is not positive definite: it fails at equation 11.' "
             "> solv.info; exit 3");
       },
       "ended with exit status 3 \\(the stiffness matrix is not positive definite; probably the model is not "
       "restrained against rigid motion, or its elements are far longer than thick\\) and wrote no answer",
       true},
      // Equation 1 is held by node 1 and, tied to it, node 4: the first names it.
      {"a failing equation with a tied dof",
       [] {
         overrideSolverCommand(
             "echo ' *** tolvemquinaxe: the stiffness matrix is not positive definite: it fails at equation 1.' "
             "> solv.info; exit 3");
       },
       "it fails at equation 1 \\(node 1, dof 1\\); probably .*\\) and wrote no answer", true},
      // The shell's 127 with the solver beside the program ($1 names it): the
      // loader could not load it or its libraries; it is there all the same.
      {"127 with the solver where $1 points", [] { overrideSolverCommand("test -x \"$1\" && exit 127"); },
       "the solver program tolvemquinaxe\\.exe could not be loaded: it stands beside solid3d, but the system could "
       "not load it or the libraries it needs \\(the shell's exit status 127; the loader's message stands above\\) "
       "and wrote no answer",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    TestRoutines routines;
    g_positiveDefinite = true;
    g_zeroSpring = 3;
    connectedSmallModel().write();
    c.prepare();
    EXPECT_EXIT(
        {
          std::freopen("console.txt", "wb", stdout);
          runPasses();
          std::exit(0);
        },
        ::testing::ExitedWithCode(24), c.detail);
    EXPECT_TRUE(fileExists("mat.dat"));
    EXPECT_EQ(std::filesystem::is_regular_file("solv.info"), c.report);
  }
}

TEST(SolutionPass, AllocationFailureStopsWithItsMessageAndTheMemoryStatus) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
  // 500 million nodes: the dof table alone needs 6 GB, the address space is
  // limited to 1 GB.
  ScratchDir dir;
  ModelFile* f = openOrCreate("disp0");
  writeRecord(f, int32_t(500000000), int32_t(3));
  closeFile(f);
  f = openOrCreate("sys");
  writeRecord(f, int32_t(0), int32_t(1), int32_t(10), int32_t(1), int32_t(0), int32_t(1));
  closeFile(f);
  EXPECT_EXIT(
      {
        limitAddressSpace(size_t(1) << 30);
        solveStatic(solutionNames());
        std::exit(0);
      },
      ::testing::ExitedWithCode(41), "^\\*\\*\\* Not enough memory for nodvar \\*\\*\\*\r?\n$");
#endif
}

// The command's positional parameters reach it whole, whatever they hold;
// the command gets the caller's PATH (the solver is named by its path, never
// looked for); the console lines printed so far come first.
TEST(CommandShell, HandsItsArgumentsWholeAndLeavesThePathAlone) {
  ScratchDir dir;
  const std::string argument = "/a dir:3/$(touch pwned) `touch pwned` 'q\" ;*\n/tolvemquinaxe.exe";
  EXPECT_EXIT(
      {
        std::freopen("console.txt", "wb", stdout);
        writeConsole("before ");
        const CommandEnd end = runCommandLine(
            "printf after; printf '%s' \"$PATH\" > path.txt; printf '%s|%s' \"$1\" \"$#\" > arguments.txt",
            {argument});
        writeConsole(" end");
        flushConsole();
        std::exit(end.startError == 0 && end.waitError == 0 && end.waitStatus == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(slurp("console.txt"), "before after end");
  const char* path = std::getenv("PATH");
  EXPECT_EQ(slurp("path.txt"), path ? path : "");
  EXPECT_EQ(slurp("arguments.txt"), argument + "|1");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

// The cancel signals that the program's caller held back are ignored by the
// shell; those it let through stay at their default action, whatever this
// thread holds when it starts the shell (a hold around the fork).
TEST(CommandShell, TheShellsSignalsFollowTheMaskTheProgramWasStartedWith) {
  struct Case {
    const char* what;
    bool heldAtStart, heldAtTheFork, ignoredByTheShell;
  } cases[] = {
      {"let through at start, held at the fork", false, true, false},
      {"held at start, let through at the fork", true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    EXPECT_EXIT(
        {
          sigset_t term;
          sigemptyset(&term);
          sigaddset(&term, SIGTERM);
          sigaddset(&term, SIGHUP);
          signal(SIGTERM, SIG_DFL);
          signal(SIGHUP, SIG_DFL);
          pthread_sigmask(c.heldAtStart ? SIG_BLOCK : SIG_UNBLOCK, &term, nullptr);
          prepareChildProcesses();
          pthread_sigmask(c.heldAtTheFork ? SIG_BLOCK : SIG_UNBLOCK, &term, nullptr);
          const CommandEnd end = runCommandLine("grep '^SigIgn:' /proc/$$/status > ignored.txt");
          std::exit(end.startError == 0 && end.waitError == 0 && end.waitStatus == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // SigIgn: a hexadecimal mask, signal n at bit n - 1.
    const std::string line = slurp("ignored.txt");
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_EQ((ignored >> (SIGTERM - 1)) & 1, c.ignoredByTheShell ? 1u : 0u);
    EXPECT_EQ((ignored >> (SIGHUP - 1)) & 1, c.ignoredByTheShell ? 1u : 0u);
  }
}

// A caller that leaves SIGCHLD ignored: the start-up settings give it back its
// default action, so that the shell's status is not reaped by the kernel.
TEST(CommandShell, TheStartUpSettingsKeepTheShellsStatusWhereSigchldWasIgnored) {
  ScratchDir dir;
  EXPECT_EXIT(
      {
        signal(SIGCHLD, SIG_IGN);
        prepareChildProcesses();
        const CommandEnd end = runCommandLine("exit 3");
        std::exit(end.startError == 0 && end.waitError == 0 && WIFEXITED(end.waitStatus) &&
                          WEXITSTATUS(end.waitStatus) == 3
                      ? 0
                      : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
