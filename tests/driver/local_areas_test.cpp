#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console.h"
#include "common/table.h"
#include "driver/local_areas.h"
#include "driver_test_support.h"

namespace {
const std::string kText = " No. Local Area ,  No. Node , Max Sp3 ==";

// Tables of the result step for a model of `numnp` nodes and `nsolid` cells, with
// SP3 of node i given by sp3[i - 1] (0 beyond).
struct ResultTables {
  std::vector<double> rdata;
  std::vector<int32_t> idata, nod;
  Table2<double> RDATA;
  Table2<int32_t> IDATA;
  Table1<int32_t> NOD;
  ResultTables(int32_t numnp, int32_t nsolid, const std::vector<double>& sp3)
      : rdata(size_t(numnp) * 11 + 1), idata(size_t(nsolid) * 21 + 1), nod(size_t(numnp) + 1) {
    RDATA = {rdata.data(), numnp, 11, "RDATA"};
    IDATA = {idata.data(), nsolid, 21, "IDATA"};
    NOD = {nod.data(), numnp, "NOD"};
    for (size_t i = 0; i < sp3.size(); ++i) RDATA(int64_t(i) + 1, 10) = sp3[i];
  }
  void run() { reportLocalAreas(int32_t(RDATA.n1), int32_t(IDATA.n1), RDATA, IDATA, NOD); }
  std::string report() {
    ::testing::internal::CaptureStdout();
    run();
    flushConsole();
    return ::testing::internal::GetCapturedStdout();
  }
};

std::string areaLines(const char* areaAndNode, const char* value) {
  return kText + areaAndNode + "\r\n " + value + "\r\n";
}
}  // namespace

TEST(LocalAreas, LargestSp3OfEachArea) {
  std::vector<double> sp3(10, 0.0);
  sp3[3] = 10.0;  // node 4
  sp3[6] = 12.5;  // node 7
  sp3[8] = 12.5;  // node 9
  ScratchDir dir;
  ResultTables t(10, 5, sp3);
  // Equal values: the first node of the list stays selected.
  spit("StreeNode.inp", "1 3\n4\n7\n9\n");
  const std::string one = areaLines("           1           7", "   12.5000000000000     ");
  EXPECT_EQ(t.report(), one);
  // The counts may spread over lines; only the first number of a node line counts.
  spit("StreeNode.inp", "2\n3\n  2\n4 9\n7\n9\n9, 4\n4\n");
  EXPECT_EQ(t.report(), one + areaLines("           2           9", "   12.5000000000000     "));
  // An area of no nodes shows node 0 and the start value.
  spit("StreeNode.inp", "2 0 1\n4\n");
  EXPECT_EQ(t.report(), areaLines("           1           0", " -1.000000000000000E+020") +
                            areaLines("           2           4", "   10.0000000000000     "));
  spit("StreeNode.inp", "0\n");
  EXPECT_EQ(t.report(), "");
  std::remove("StreeNode.inp");
  EXPECT_EQ(t.report(), "");
}

TEST(LocalAreas, CapacitiesAndBadFiles) {
  ScratchDir dir;
  ResultTables t(30, 2, std::vector<double>(30, 1.0));
  // 22 areas: the 22nd lies outside IDATA's 21 columns; the first 21 are reported.
  std::string areas = "22";
  for (int a = 0; a < 22; ++a) areas += " 1";
  areas += "\n";
  for (int a = 1; a <= 22; ++a) areas += std::to_string(a) + "\n";
  spit("StreeNode.inp", areas);
  expectStop([&] { t.run(); }, 408 & 0xFF, "area 22 is above the upper bound 21");
  spit("StreeNode.inp", "1 3\n1\n2\n3\n");  // more node numbers than cells
  expectStop([&] { t.run(); }, 408 & 0xFF, "node 3 of an area is above the upper bound 2");
  spit("StreeNode.inp", "1 1\n31\n");
  expectStop([&] { t.run(); }, 408 & 0xFF, "node number 31 of area 1 .*is above the upper bound 30");
  std::string counts = "31";
  for (int a = 0; a < 31; ++a) counts += " 0";
  spit("StreeNode.inp", counts + "\n");  // more areas than nodes
  expectStop([&] { t.run(); }, 408 & 0xFF, "number of areas 31 .*is above the upper bound 30");
  spit("StreeNode.inp", "1 2\n1\n");
  expectStop([&] { t.run(); }, 24, "StreeNode\\.inp");
  spit("StreeNode.inp", "1 1\n1.5\n");
  expectStop([&] { t.run(); }, 64, "StreeNode\\.inp");
}

// A read of the file ignores the rest of its last line. A number there (a
// second node number on a line, a count too many) is named on standard error
// with the file and the line; the report stays the one without it. A word
// there is a note and stays silent.
TEST(LocalAreas, NumbersLeftUnreadOnALineAreWarned) {
  const auto warning = [](const std::string& text) { return "solid3d: warning: StreeNode.inp: " + text + "\r\n"; };
  struct Case {
    const char* typed;
    const char* meant;
    std::string warnings;
  } cases[] = {
      {"1 2\n4 9\n7\n", "1 2\n4\n7\n",
       warning("line 2 gives node number 4 of area 1 (its node 1), and \"9\" after it on that line is not read")},
      {"2 1\n2 3\n4\n7\n9, 4\n", "2 1\n2\n4\n7\n9\n",
       warning("the counts on lines 1 to 2 take their 3 values, and \"3\" after them on line 2 is not read") +
           warning("line 5 gives node number 9 of area 2 (its node 2), and \"4\" after it on that line is not read")},
      {"1 1 7\n4\n", "1 1\n4\n",
       warning("the counts on line 1 take their 2 values, and \"7\" after them on that line is not read")},
      {"1 2   areas: one\n4  corner 2\n7\n", "1 2\n4\n7\n", ""},
  };
  std::vector<double> sp3(10, 0.0);
  sp3[3] = 10.0;
  sp3[6] = 12.5;
  ScratchDir dir;
  ResultTables t(10, 5, sp3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    spit("StreeNode.inp", c.meant);
    ::testing::internal::CaptureStderr();
    const std::string meant = t.report();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    spit("StreeNode.inp", c.typed);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(t.report(), meant);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warnings);
  }
}

// A number of the file outside the table it indexes is named as the file
// gives it: the area, the node number and its line; a value that is not a
// number names its line. The statuses are those of the tables' diagnostics.
TEST(LocalAreas, BadNumbersNameTheirAreaAndLine) {
  const std::string head = "solid3d: error 408: index outside a table's bounds (file \"StreeNode.inp\"): ";
  std::string areas22 = "22";
  for (int a = 0; a < 22; ++a) areas22 += " 1";
  areas22 += "\n";
  for (int a = 1; a <= 22; ++a) areas22 += std::to_string(a) + "\n";
  std::string areas31 = "31\n";
  for (int a = 0; a < 31; ++a) areas31 += " 0";
  struct Case {
    std::string file;
    int status;
    std::string line;
  } cases[] = {
      {"1 2\n1\n31\n", 408, head + "node number 31 of area 1 (its node 2, line 3) is above the upper bound 30 (NUMNP, the node count)"},
      {"2 1 1\n4\n\n0\n", 408, head + "node number 0 of area 2 (its node 1, line 4) is below the lower bound 1"},
      {"1 1\n-7\n", 408, head + "node number -7 of area 1 (its node 1, line 2) is below the lower bound 1"},
      {areas22, 408,
       head + "node number 22 of area 22 (its node 1, line 23): area 22 is above the upper bound 21 (at most 21 areas)"},
      {"1 3\n1\n2\n3\n", 408,
       head + "node number 3 of area 1 (its node 3, line 4): node 3 of an area is above the upper bound 2 (nsolid: no "
              "more nodes in an area than the model has solid elements)"},
      {areas31 + "\n", 408,
       head + "the number of areas 31 (line 1) is above the upper bound 30 (NUMNP: no more areas than the model has "
              "nodes)"},
      {"1 2\n1\n\n1.5\n", 64,
       "solid3d: error 64: input conversion error (file \"StreeNode.inp\"): \"1.5\" is not an integer (line 4)"},
      {"2\n1 x\n", 64, "solid3d: error 64: input conversion error (file \"StreeNode.inp\"): \"x\" is not an integer (line 2)"},
  };
  ScratchDir dir;
  ResultTables t(30, 2, std::vector<double>(30, 1.0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    spit("StreeNode.inp", c.file);
    ::testing::internal::CaptureStdout();
    const std::optional<RunStop> stop = runSteps([&] { t.run(); });
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->status, c.status & 0xFF);
    EXPECT_EQ(stop->text, c.line + "\r\n");
  }
}
