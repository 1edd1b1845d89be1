#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

namespace {
int openDescriptors() {
  return int(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}
}  // namespace

// Inside a run a stop unwinds to the run with the status and the text it would
// end the process with; it writes nothing itself.
TEST(RunStop, UnwindsToTheRunWithItsStatusAndText) {
  struct Case {
    void (*stop)();
    int status;
    std::string text;
  } cases[] = {
      {[] { stopRun(55555); }, 55555 & 0xFF, "55555\r\n"},
      {[] { stopRun(1, "node 3 is not connected"); }, 1, "solid3d: node 3 is not connected\r\n1\r\n"},
      {[] { stopRun("*** Not enough memory for nodvar ***"); }, 41, "*** Not enough memory for nodvar ***\r\n"},
      {[] { runtimeDiagnostic(kEndOfFile, {}, "unod"); }, 24,
       "solid3d: error 24: end of file during read (file \"unod\")\r\n"},
      {[] { namedAllocation([] { throw std::bad_alloc(); }, "cannot reserve the pattern by node"); }, 41,
       "solid3d: error 41: insufficient memory: cannot reserve the pattern by node\r\n"},
      {[] {
         namedAllocation([]() -> int { throw std::bad_alloc(); }, [] { return "cannot reserve " + std::to_string(8); },
                         "diag");
       },
       41, "solid3d: error 41: insufficient memory (file \"diag\"): cannot reserve 8\r\n"},
  };
  for (const Case& c : cases) {
    ::testing::internal::CaptureStderr();
    const std::optional<RunStop> stop = runSteps(c.stop);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    ASSERT_TRUE(stop.has_value()) << c.text;
    EXPECT_EQ(stop->status, c.status);
    EXPECT_EQ(stop->text, c.text);
  }
  EXPECT_FALSE(runSteps([] {}).has_value());
}

// An allocation that finds memory hands back what it made, and the words that
// would name it are never made.
TEST(RunStop, NamedAllocationThatSucceedsReturnsItsResult) {
  int made = 0;
  const auto words = [&made] {
    ++made;
    return std::string("cannot reserve the lines");
  };
  const std::optional<RunStop> stop = runSteps([&] {
    EXPECT_EQ(namedAllocation([] { return std::vector<int>(3, 7); }, words), std::vector<int>(3, 7));
    int target = 0;
    namedAllocation([&] { target = 5; }, words, "diag");
    EXPECT_EQ(target, 5);
  });
  EXPECT_FALSE(stop.has_value());
  EXPECT_EQ(made, 0);
}

// A stopped run's files are written out and closed, its tables given back, and
// the element it worked on forgotten; main then writes the text last. An
// allocation that fails where no step names what it wanted ends the run the
// same way, with the insufficient-memory status, never by an abort.
TEST(RunStop, StoppedRunLeavesNothingOpen) {
  const struct {
    void (*end)();
    int status;
    std::string text;
  } endings[] = {
      {[] { stopRun(2222); }, 2222 & 0xFF, "2222\r\n"},
      {[] { throw std::bad_alloc(); }, 41,
       "solid3d: error 41: insufficient memory: not enough memory for the run to go on\r\n"},
  };
  for (const auto& ending : endings) {
    ScratchDir dir;
    const int descriptorsBefore = openDescriptors();
    const std::optional<RunStop> stop = runSteps([&] {
      ModelFile* f = openOrCreate("kept");
      writeRecord(f, int32_t(42));
      reserveTable<double>(1 << 20, "BIG");
      setStopContext("ELEMC8", 7);
      ending.end();
    });
    ASSERT_TRUE(stop.has_value()) << ending.text;
    EXPECT_EQ(slurp("kept").size(), size_t(12));
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
    EXPECT_EQ(runSteps([] { stopRun(); })->text, "solid3d: run stopped\r\n");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(reportStop(*stop), ending.status);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), ending.text);
  }
}

// A file's owner reports a close that cannot write what was buffered; while a
// stop unwinds it, it closes the file quietly and the stop keeps its words.
TEST(RunStop, FileOwnerReportsAFailedCloseUnlessAStopUnwinds) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::optional<RunStop> failed = runSteps([] {
    const OwnedFile full(openExisting("/dev/full"));
    writeRaw(full.get(), int32_t(7));
  });
  ASSERT_TRUE(failed.has_value());
  EXPECT_EQ(failed->status, 24);
  EXPECT_EQ(failed->text, "solid3d: error 24: write failed (file \"/dev/full\"): No space left on device\r\n");

  const std::optional<RunStop> stopped = runSteps([] {
    const OwnedFile full(openExisting("/dev/full"));
    writeRaw(full.get(), int32_t(7));
    stopRun(1234);
  });
  ASSERT_TRUE(stopped.has_value());
  EXPECT_EQ(stopped->text, "1234\r\n");
}

// A trial on a helper thread says nothing and does not stop: it only notes that
// it spoke, and a stop throws TrialStop before it writes or flushes anything.
// On the next thread, or after the trial, the console and stops work as ever.
TEST(RunStop, TrialNotesWordsAndStopsWithoutCarryingThemOut) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  bool spoke = false, stopped = false;
  std::thread helper([&] {
    {
      TrialScope quiet;
      printLine("WARNING: det of mat=", 0.0);
      spoke = quiet.spoke();
    }
    TrialScope trial;
    try {
      indexDiagnostic("COOR", 2, 0, false, 1);
    } catch (const TrialStop&) {
      stopped = !trial.spoke();
    }
  });
  helper.join();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(spoke);
  EXPECT_TRUE(stopped);
  EXPECT_FALSE(inTrial());

  ::testing::internal::CaptureStdout();
  printLine("after the trial");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), " after the trial\r\n");
  const std::optional<RunStop> stop = runSteps([] { stopRun(7); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->status, 7);
}

// Values of the user's files are quoted so that standard error stays GBK
// text: GBK characters as they are, every other byte as an escape.
TEST(QuotedValue, KeepsGbkCharactersAndEscapesEverythingElse) {
  struct Case {
    std::string value, quoted;
  } cases[] = {
      {"2.5E+0O", "\"2.5E+0O\""},
      {"", "\"\""},
      {"\xD6\xD0\xCE\xC4", "\"\xD6\xD0\xCE\xC4\""},      // two GBK characters
      {"1\xA3\xAC" "5", "\"1\xA3\xAC" "5\""},             // a full-width comma
      {"\xFF", "\"\\xFF\""},                             // never a GBK byte
      {"\x80", "\"\\x80\""},                             // a lead byte without its pair
      {"1\xD6", "\"1\\xD6\""},                           // a lead byte cut off at the end
      {"\xD6" "1", "\"\\xD6" "1\""},                      // a lead byte before an ASCII digit
      {"\xAA\xA1", "\"\\xAA\\xA1\""},                     // a user-defined cell
      {"\xA2\xAB", "\"\\xA2\\xAB\""},                     // a gap in a row of symbols
      {"a\x01\x1B\x7F", "\"a\\x01\\x1B\\x7F\""},         // control bytes
      {"1\xD6\xB5", "\"1\xD6\xB5\""},                     // "1值", whose two bytes are UTF-8 too
      {"\xAA\xA1\xB0\xA1", "\"\\xAA\xA1\xB0\\xA1\""},         // a byte that pairs into nothing: the next one leads
      // Bytes are read as GBK whatever else they may be: of a minus sign
      // U+2212 saved as UTF-8, E2 88 is a GBK character and 92 is not one;
      // a degree sign U+00B0 is the GBK character C2 B0.
      {"\xE2\x88\x92" "1", "\"\xE2\x88\\x92" "1\""},
      {"20\xC2\xB0", "\"20\xC2\xB0\""},
      {"\xE2\x88", "\"\xE2\x88\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedValue(c.value), c.quoted) << c.value;
}

// A pair of bytes is kept exactly when the converter that the README pipes
// standard error through reads it as one character of GBK.
TEST(QuotedValue, KeepsEveryPairTheConverterReads) {
  const iconv_t gbk = iconv_open("UTF-8", "GBK");
  ASSERT_NE(gbk, iconv_t(-1));
  const auto converts = [&](std::string bytes) {
    char converted[16];
    char* in = bytes.data();
    char* out = converted;
    size_t inLeft = bytes.size(), outLeft = sizeof converted;
    iconv(gbk, nullptr, nullptr, nullptr, nullptr);
    return iconv(gbk, &in, &inLeft, &out, &outLeft) != size_t(-1) && inLeft == 0;
  };
  int kept = 0;
  for (int lead = 0x80; lead < 256; ++lead)
    for (int trail = 0; trail < 256; ++trail) {
      const std::string pair{char(lead), char(trail)};
      // One character of two bytes: the lead byte alone is none.
      const bool character = converts(pair) && !converts(pair.substr(0, 1));
      EXPECT_EQ(quotedValue(pair) == "\"" + pair + "\"", character) << std::hex << lead << " " << trail;
      kept += character;
    }
  iconv_close(gbk);
  EXPECT_GT(kept, 20000);
}

// Whatever bytes a value holds, its quoted form is GBK text by the converter
// the README pipes standard error through.
TEST(QuotedValue, AnyTwoBytesGiveGbkText) {
  ScratchDir dir;
  std::string all;
  for (int lead = 0; lead < 256; ++lead)
    for (int trail = 0; trail < 256; ++trail) {
      const char pair[2] = {char(lead), char(trail)};
      all += quotedValue(std::string_view(pair, 2)) + "\n";
    }
  spit("quoted.txt", all);
  EXPECT_EQ(std::system("iconv -f GBK -t UTF-8 quoted.txt > converted.txt"), 0);
  // The converter reads back every character that was kept: the characters of GBK.
  EXPECT_GT(slurp("converted.txt").size(), all.size());
}
