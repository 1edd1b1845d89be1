#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "analysis/numbering.h"
#include "analysis/passes.h"
#include "common/files.h"
#include "pass_models.h"

using namespace pass_models;

namespace {

// The pass in a child process with the console sent to "console.txt".
void runNumberingChild(int64_t maxnz) {
  std::freopen("console.txt", "wb", stdout);
  auto n = numberingNames();
  buildDofStructure(6, 3, 0, maxnz, n);
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace

TEST(NumberingPass, WritesNumberingBoundaryValuesAndPatternByteForByte) {
  ScratchDir dir;
  Model m = smallModel();
  m.write();
  prepareDofStructure(numberingNames(), 0);

  EXPECT_EQ(slurp("nv"), frame(ints({1, 2, -1, 3, 0, 4, -1, 5, -1, 1, 6, 7, -1, -1, -1, 8, 9, 10})));
  EXPECT_EQ(slurp("bfd"), frame(bytesOf(std::span<const double>(m.disp)) + std::string(18 * 4, '\0')));

  std::vector<double> dofMajor;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 6; ++i) dofMajor.push_back(m.disp[size_t(3 * i + j)]);
  std::string block = bytesOf(std::span<const double>(dofMajor));
  EXPECT_EQ(slurp("unod"), frame(block + std::string(2 * 18 * 8, '\0') + block));

  EXPECT_EQ(slurp("sys"), frame(ints({4, 10, 10, 63, 8, 6})));
  std::string diag = frame(ints({0, 9, 15, 21, 27, 27, 36, 45, 51, 57, 63})) +
                     frame(ints({1, 2, 3, 4, 6, 7, 8, 9, 10,                         // row 1
                                 1, 2, 3, 4, 6, 7, 1, 2, 3, 4, 6, 7, 1, 2, 3, 4, 6, 7,  // rows 2-4
                                 1, 2, 3, 4, 6, 7, 8, 9, 10, 1, 2, 3, 4, 6, 7, 8, 9, 10,  // rows 6-7
                                 1, 6, 7, 8, 9, 10, 1, 6, 7, 8, 9, 10, 1, 6, 7, 8, 9, 10})) +  // rows 8-10
                     frame(ints({1, 11, 18, 25, 0, 32, 42, 49, 56, 63}));
  EXPECT_EQ(slurp("diag"), diag);
}

TEST(NumberingPass, ResolvesTiesInOneSweep) {
  // Node 3 x ties to node 2 x, itself tied to node 1 x (resolved: node 2 comes
  // first); node 4 x ties to node 5 x, tied later (stays a tie code, so the dof
  // counts as prescribed).
  ScratchDir dir;
  Model m;
  m.NUMNP = 5;
  m.coor.assign(15, 0.0);
  m.disp.assign(15, 0.0);
  m.flags = {1, 1, 1, -2, 0, -1, -3, -2, 1, -6, 1, 1, -2, 1, 1};
  m.write();
  prepareDofStructure(numberingNames(), 0);
  EXPECT_EQ(firstRecord<int32_t>("nv"), (std::vector<int32_t>{1, 2, 3, 1, 0, -1, 1, 2, 4, -2, 5, 6, 1, 7, 8}));
  // No element: every row is empty, the last one still points at NNZ.
  EXPECT_EQ(slurp("sys"), frame(ints({0, 8, 10, 0, 0, 1})));
  EXPECT_EQ(slurp("diag"), frame(ints({0, 0, 0, 0, 0, 0, 0, 0, 0})) + frame("") +
                               frame(ints({0, 0, 0, 0, 0, 0, 0, 0})));
}

TEST(NumberingPass, ReservedTotalOfExactlyTheCapacityIsAccepted) {
  // Reserved: 7 x 7 + 6 x 6 + 3 x 3 = 94 entries.
  ScratchDir dir;
  smallModel().write();
  EXPECT_EXIT(runNumberingChild(94), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(fileExists("diag"));
}

TEST(NumberingPass, ReservedTotalAboveTheCapacityStops) {
  ScratchDir dir;
  smallModel().write();
  EXPECT_EXIT(runNumberingChild(93), ::testing::ExitedWithCode(1111 & 0xFF), "^1111\r?\n$");
  EXPECT_EQ(slurp("console.txt"), " EXCEET CORE MEMORY ....          94  >           93\r\n");
  EXPECT_TRUE(fileExists("nv"));
  EXPECT_TRUE(fileExists("bfd"));
  EXPECT_FALSE(fileExists("sys"));
  EXPECT_FALSE(fileExists("diag"));
}

TEST(NumberingPass, CapacityViolationsNameTheTable) {
  struct Case {
    const char* what;
    std::function<void(Model&)> edit;
    const char* table;
  };
  const std::vector<Case> cases = {
      {"node number above NUMNP", [](Model& m) { m.groups[7].nodes[1] = 7; }, "NODVAR"},
      {"node number 0", [](Model& m) { m.groups[9].nodes[0] = 0; }, "NODVAR"},
      {"tie to a node above NUMNP", [](Model& m) { m.flags[9] = -8; }, "NODVAR"},
      {"no free dof", [](Model& m) { m.flags.assign(18, -1); }, "JDIAG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    Model m = smallModel();
    c.edit(m);
    m.write();
    EXPECT_EXIT(runNumberingChild(kMaxNonZeros), ::testing::ExitedWithCode(408 & 0xFF),
                std::string("table ") + c.table);
    EXPECT_FALSE(fileExists("sys"));
  }
}

TEST(NumberingPass, NodeCountsAboveTheFirstCountStop) {
  // "id0" and "coor0" may not hold more nodes than "disp0" announces; the
  // diagnostic names the first node beyond the table. A "coor0" of eight nodes
  // without coordinates reads nothing, but the preliminary "unod" then asks
  // the boundary values of eight nodes.
  struct Case {
    const char* file;
    int32_t perNode;
    const char* detail;
  };
  for (const Case& c : {Case{"id0", 3, "table NODVAR, second index = 7, upper bound = 6"},
                        Case{"coor0", 3, "table COOR, second index = 7, upper bound = 6"},
                        Case{"coor0", 0, "table U0, second index = 7, upper bound = 6"}}) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.perNode));
    ScratchDir dir;
    smallModel().write();
    ModelFile* f = openOrCreate(c.file);
    if (std::string(c.file) == "id0")
      writeRecord(f, int32_t(8), c.perNode, std::span<const int32_t>(std::vector<int32_t>(24, 1)));
    else
      writeRecord(f, int32_t(8), c.perNode, std::span<const double>(std::vector<double>(size_t(8 * c.perNode), 0.0)));
    closeFile(f);
    EXPECT_EXIT(runNumberingChild(kMaxNonZeros), ::testing::ExitedWithCode(408 & 0xFF), c.detail);
  }
}

TEST(NumberingPass, RowBufferHoldsAtMost10001Columns) {
  // A hub node shares triangles with 3334 other nodes: its rows couple
  // 3 x 3335 = 10005 columns. Prescribing four dofs of the others leaves 10001
  // (accepted); three leave 10002 (the row buffer's capacity ends the run).
  for (int prescribed : {4, 3}) {
    SCOPED_TRACE(prescribed);
    ScratchDir dir;
    Model m;
    m.NUMNP = 3335;
    m.coor.assign(3 * 3335, 0.0);
    m.disp.assign(3 * 3335, 0.0);
    m.flags.assign(3 * 3335, 1);
    for (int k = 0; k < prescribed; ++k) m.flags[size_t(3 + k)] = -1;
    for (int t = 0; t < 1667; ++t) m.addElement(8, {1, 2 + 2 * t, 3 + 2 * t, 1});
    m.groups[7].NMAT = 1;
    m.groups[7].materials = {1.0};
    m.write();
    auto run = [] {
      auto n = numberingNames();
      buildDofStructure(3335, 3, 0, kMaxNonZeros, n);
      std::exit(0);
    };
    if (prescribed == 4) {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
      std::vector<int32_t> rowStarts = firstRecord<int32_t>("diag");
      EXPECT_EQ(rowStarts[1] - rowStarts[0], 10001);
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(408 & 0xFF), "table LM, first index = 10002, upper bound = 10001");
    }
  }
}

TEST(NumberingPass, ElementTableBeyondMemoryEndsWithTheMemoryDiagnostic) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
#else
  // The first group announces 500 million elements of two values (4 GB) in an
  // address space of 1 GB: the element table cannot grow to hold them.
  ScratchDir dir;
  Model m = smallModel();
  m.write();
  ModelFile* f = openOrCreate("elem0");
  writeRecord(f, int32_t(500000000), int32_t(2));
  writeRecord(f, int32_t(0), int32_t(2));
  for (size_t g = 1; g < 10; ++g) {
    const Group& group = m.groups[g];
    writeRecord(f, group.NE, group.NNE, std::span<const int32_t>(group.nodes));
    writeRecord(f, group.NMAT, group.NPRM, std::span<const double>(group.materials));
  }
  closeFile(f);
  EXPECT_EXIT(
      {
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = size_t(1) << 30;
        setrlimit(RLIMIT_AS, &limit);
        runNumberingChild(1000);
      },
      ::testing::ExitedWithCode(41), "insufficient memory.*NODE");
#endif
}

TEST(NumberingPass, SortAscendingOrdersInPlace) {
  std::vector<int32_t> v = {5, 3, 9, 1, 3, 7};
  sortAscending(int32_t(v.size()), v.data());
  EXPECT_EQ(v, (std::vector<int32_t>{1, 3, 3, 5, 7, 9}));
}
