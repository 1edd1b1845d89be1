#include <gtest/gtest.h>

#include "common/console.h"
#include "common/files.h"
#include "common/stop.h"
#include "common/table.h"
#include "common/test_support.h"

TEST(StopDeathTest, ExitStatusesAndMessages) {
  EXPECT_EXIT(stopRun(55555), ::testing::ExitedWithCode(55555 & 0xFF), "^55555\r\n$");
  EXPECT_EXIT(stopRun(1234), ::testing::ExitedWithCode(1234 & 0xFF), "^1234\r\n$");
  EXPECT_EXIT(stopRun("*** Not enough memory for nodvar ***"), ::testing::ExitedWithCode(41),
              "^\\*\\*\\* Not enough memory for nodvar \\*\\*\\*\r\n$");
  EXPECT_EXIT(stopRun(), ::testing::ExitedWithCode(1), "^solid3d: run stopped\r\n$");
  EXPECT_EXIT(
      {
        setStopContext("ELEMC8", 7);
        printLine("T0 singular");
        stopRun();
      },
      ::testing::ExitedWithCode(1), "^solid3d: run stopped at element 7 of ELEMC8 after the console line \"T0 singular\"\r\n$");
  // A console line from before the element does not explain its stop.
  EXPECT_EXIT(
      {
        printLine("stage");
        setStopContext("ELEMQ4", 2);
        stopRun();
      },
      ::testing::ExitedWithCode(1), "^solid3d: run stopped at element 2 of ELEMQ4\r\n$");
  EXPECT_EXIT(stopRun(1, "node 3 is not connected"), ::testing::ExitedWithCode(1),
              "^solid3d: node 3 is not connected\r\n1\r\n$");
}

TEST(StopDeathTest, ConsoleAndFilesAreFlushedBeforeTheEnd) {
  ScratchDir dir;
  EXPECT_EXIT(
      {
        printLine("before the stop");
        ModelFile* f = openOrCreate("kept");
        writeRecord(f, int32_t(42));
        stopRun(2222);
      },
      ::testing::ExitedWithCode(2222 & 0xFF), "2222");
  EXPECT_EQ(slurp("kept").size(), size_t(12));
}

TEST(TableDeathTest, IndexOutsideNamesTableIndexAndBound) {
  std::vector<double> storage(6);
  Table2<double> t{storage.data(), 2, 3, "RDATA"};
  t(2, 3) = 1.0;
  EXPECT_EQ(storage[5], 1.0);
  EXPECT_EXIT(t(3, 1), ::testing::ExitedWithCode(408 & 0xFF), "RDATA.*first.*3.*upper.*2");
  EXPECT_EXIT(t(1, 0), ::testing::ExitedWithCode(408 & 0xFF), "RDATA.*second.*0.*lower.*1");
  Table1<int> n{nullptr, 0, "NOD"};
  EXPECT_EXIT(n(1), ::testing::ExitedWithCode(408 & 0xFF), "NOD.*first.*1.*upper.*0");
}
