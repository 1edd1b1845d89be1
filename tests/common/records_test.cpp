/*
 * Tests the framed-record and raw file I/O of common/files.h by writing through ModelFile handles
 * inside a ScratchDir and checking the bytes, or the values read back. A framed record is a 4-byte
 * byte count, the data, and the same count again. A record longer than the subrecord limit splits
 * into a chain of subrecords whose counts carry signs that mark continuation. Read and open
 * failures end the process with code 24, 29 or 67 and a message naming the file, which the death
 * tests match.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <vector>

#include "common/files.h"
#include "common/test_support.h"

namespace {
// Builds a byte string from small ints; values above 127 such as 0xF8 wrap into char, so expected
// layouts can be written in hex.
std::string bytesOf(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s.push_back(char(b));
  return s;
}

// Reads a 4-byte count at byte offset off; memcpy avoids a misaligned load, and the caller must
// keep off + 4 within s.
int32_t intAt(const std::string& s, size_t off) {
  int32_t v;
  std::memcpy(&v, s.data() + off, 4);
  return v;
}

// Sets the per-subrecord data limit for one test and restores kSubrecordLimit on scope exit, so a
// failed ASSERT that returns early still leaves later tests with the default.
struct LimitGuard {
  explicit LimitGuard(int64_t n) { setSubrecordLimit(n); }
  ~LimitGuard() { setSubrecordLimit(kSubrecordLimit); }
};
}  // namespace

TEST(FramedRecord, LayoutOfIntegersAndRealAndEmptyRecord) {
  ScratchDir dir;
  ModelFile* f = openOrCreate("rec");
  writeRecord(f, int32_t(2), int32_t(3), 1.5);
  writeRecord(f);
  closeFile(f);
  // 16 = 4 + 4 + 8 data bytes, framed front and back; 1.5 is the little-endian double
  // 0x3FF8000000000000; the empty record is just two zero counts.
  EXPECT_EQ(slurp("rec"), bytesOf({0x10, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x10, 0, 0, 0,
                                   0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(FramedRecord, ReaderTakesLeadingValuesAndSkipsTheRest) {
  ScratchDir dir;
  ModelFile* f = openOrCreate("rec");
  std::vector<double> table = {1.0, 2.0, 3.0};
  writeRecord(f, int32_t(3), std::span<const double>(table));
  writeRecord(f, int32_t(7));
  writeRecord(f);
  rewindFile(f);
  int32_t n = 0;
  double first[2] = {};
  // Only 2 of the 3 doubles are asked for; the third is skipped so the next read starts at the
  // record holding 7.
  readRecord(f, n, std::span<double>(first, 2));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(first[0], 1.0);
  EXPECT_EQ(first[1], 2.0);
  int32_t seven = 0;
  readRecord(f, seven);
  EXPECT_EQ(seven, 7);
  readRecord(f);  // the empty record, skipped without targets
  closeFile(f);
}

TEST(FramedRecordDeathTest, ReadErrors) {
  ScratchDir dir;
  ModelFile* f = openOrCreate("rec");
  writeRecord(f);
  writeRecord(f, int32_t(1));
  closeFile(f);
  // Code 67: the first record is empty, yet one int is asked for.
  EXPECT_EXIT(
      {
        ModelFile* g = openExisting("rec");
        int32_t v;
        readRecord(g, v);
      },
      ::testing::ExitedWithCode(67), "67.*rec");
  // Code 24: the third read runs past the end of a two-record file.
  EXPECT_EXIT(
      {
        ModelFile* g = openExisting("rec");
        readRecord(g);
        readRecord(g);
        readRecord(g);
      },
      ::testing::ExitedWithCode(24), "24.*rec");
  EXPECT_EXIT(openExisting("missing"), ::testing::ExitedWithCode(29), "29.*missing");
  // openOrCreate leaves an empty file, so the first read meets end of file.
  EXPECT_EXIT(
      {
        ModelFile* g = openOrCreate("created-empty");
        int32_t v;
        readRecord(g, v);
      },
      ::testing::ExitedWithCode(24), "created-empty");
}

// A file that cannot be opened: one that is not there is named as missing
// (and a read-only open never creates it); one that is there while the run
// may open no more files is named as that, whichever way it is opened.
TEST(FramedRecordDeathTest, OpenFailuresNamedAsWhatTheyAre) {
  ScratchDir dir;
  ModelFile* f = openOrCreate("rec");
  writeRecord(f, int32_t(1));
  closeFile(f);
  // The pattern is anchored at both ends, so the whole of stderr must match, including the CRLF
  // ending.
  EXPECT_EXIT(openForReading("missing"), ::testing::ExitedWithCode(29),
              "^solid3d: error 29: file not found \\(file \"missing\"\\): No such file or directory\r\n$");
  EXPECT_FALSE(std::filesystem::exists("missing"));
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers need descriptors of their own as the process ends";
#endif
  // The limit drops to zero only inside the death-test child, so the parent keeps its descriptors;
  // the open then fails even though rec exists.
  const auto withoutDescriptors = [](auto open) {
    const rlimit none{0, 0};
    setrlimit(RLIMIT_NOFILE, &none);
    open();
  };
  const char* const tooMany =
      "^solid3d: error 29: too many open files \\(file \"rec\"\\): the run may open no more files \\(the limit of "
      "open files of the process, ulimit -n, is reached\\)\r\n$";
  EXPECT_EXIT(withoutDescriptors([] { openExisting("rec"); }), ::testing::ExitedWithCode(29), tooMany);
  EXPECT_EXIT(withoutDescriptors([] { openForReading("rec"); }), ::testing::ExitedWithCode(29), tooMany);
  EXPECT_EXIT(withoutDescriptors([] { openOrCreate("rec"); }), ::testing::ExitedWithCode(29),
              "^solid3d: error 29: too many open files \\(file \"rec\"\\): cannot create: the run may open no more "
              "files \\(the limit of open files of the process, ulimit -n, is reached\\)\r\n$");
}

TEST(FramedRecord, SubrecordChainFramingAndReadBack) {
  ScratchDir dir;
  LimitGuard limit(10);  // 10 data bytes per subrecord: values straddle the frames
  ModelFile* f = openOrCreate("chain");
  std::vector<int32_t> v = {1, 2, 3, 4, 5, 6};  // 24 bytes -> subrecords of 10, 10, 4
  writeRecord(f, std::span<const int32_t>(v));
  writeRecord(f, int32_t(99));
  closeFile(f);
  std::string s = slurp("chain");
  // 24 data bytes, plus 8 framing bytes for each of 3 subrecords, plus 12 for the record holding
  // 99.
  ASSERT_EQ(s.size(), size_t(24 + 3 * 8 + 12));
  EXPECT_EQ(intAt(s, 0), -10);   // first: continues
  EXPECT_EQ(intAt(s, 14), 10);   // first trailing count is positive
  EXPECT_EQ(intAt(s, 18), -10);  // middle: negative on both sides
  EXPECT_EQ(intAt(s, 32), -10);
  EXPECT_EQ(intAt(s, 36), 4);    // last: positive lead, negative trail
  EXPECT_EQ(intAt(s, 44), -4);
  EXPECT_EQ(intAt(s, 48), 4);

  // The reader joins the chain itself: 6 ints come back though they span 3 subrecords and straddle
  // their frames.
  ModelFile* g = openExisting("chain");
  std::vector<int32_t> back(6);
  readRecord(g, std::span<int32_t>(back));
  EXPECT_EQ(back, v);
  int32_t next = 0;
  readRecord(g, next);
  EXPECT_EQ(next, 99);
  rewindFile(g);
  int32_t one = 0;
  readRecord(g, one);  // a partial read skips the rest of the chain
  readRecord(g, next);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(next, 99);
  closeFile(g);
}

TEST(FramedRecord, ChainOfExactMultipleEndsWithFullSubrecord) {
  ScratchDir dir;
  LimitGuard limit(8);
  ModelFile* f = openOrCreate("chain");
  writeRecord(f, 1.0, 2.0);
  closeFile(f);
  std::string s = slurp("chain");
  // 16 data bytes fill exactly two 8-byte subrecords and no empty third one follows: 16 + 2 * 8 =
  // 32.
  ASSERT_EQ(s.size(), size_t(32));
  EXPECT_EQ(intAt(s, 0), -8);
  EXPECT_EQ(intAt(s, 12), 8);
  // The last subrecord leads with a positive count even though it is full.
  EXPECT_EQ(intAt(s, 16), 8);
  EXPECT_EQ(intAt(s, 28), -8);
}

TEST(FramedRecord, OpenOrCreateReplacesOldContent) {
  ScratchDir dir;
  spit("old", std::string(100, 'x'));
  ModelFile* f = openOrCreate("old");
  writeRecord(f, int32_t(5));
  closeFile(f);
  // 12 = 4 + 4 + 4; none of the 100 old bytes remain.
  EXPECT_EQ(slurp("old").size(), size_t(12));
}

TEST(RawStream, ValuesBackToBack) {
  ScratchDir dir;
  ModelFile* f = openOrCreate("raw");
  std::vector<double> x = {0.25, -2.0};
  writeRaw(f, int32_t(2), std::span<const double>(x));
  closeFile(f);
  // No framing: 4 + 2 * 8 = 20 bytes.
  EXPECT_EQ(slurp("raw").size(), size_t(20));
  ModelFile* g = openExisting("raw");
  int32_t n = 0;
  double y[2];
  readRaw(g, n, std::span<double>(y, 2));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(y[0], 0.25);
  EXPECT_EQ(y[1], -2.0);
  // All 20 bytes are consumed, so one more int exits with code 24.
  EXPECT_EXIT(readRaw(g, n), ::testing::ExitedWithCode(24), "raw");
  closeFile(g);
}

TEST(Files, ExistenceAndDeletion) {
  ScratchDir dir;
  EXPECT_FALSE(fileExists("a"));
  deleteIfPresent("a");  // absent: nothing happens
  spit("a", "x");
  EXPECT_TRUE(fileExists("a"));
  deleteIfPresent("a");
  EXPECT_FALSE(fileExists("a"));
  // tryOpenExisting reports an absent file with nullptr instead of exiting as openExisting does.
  EXPECT_EQ(tryOpenExisting("a"), nullptr);
}
