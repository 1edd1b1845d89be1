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
  expectStop([&] { t.run(); }, 408 & 0xFF, "IDATA.*second index = 22.*upper bound = 21");
  spit("StreeNode.inp", "1 3\n1\n2\n3\n");  // more node numbers than cells
  expectStop([&] { t.run(); }, 408 & 0xFF, "IDATA.*first index = 3.*upper bound = 2");
  spit("StreeNode.inp", "1 1\n31\n");
  expectStop([&] { t.run(); }, 408 & 0xFF, "RDATA.*31.*upper bound = 30");
  std::string counts = "31";
  for (int a = 0; a < 31; ++a) counts += " 0";
  spit("StreeNode.inp", counts + "\n");  // more areas than nodes
  expectStop([&] { t.run(); }, 408 & 0xFF, "NOD.*31.*upper bound = 30");
  spit("StreeNode.inp", "1 2\n1\n");
  expectStop([&] { t.run(); }, 24, "StreeNode\\.inp");
  spit("StreeNode.inp", "1 1\n1.5\n");
  expectStop([&] { t.run(); }, 64, "StreeNode\\.inp");
}
