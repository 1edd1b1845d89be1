#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/console.h"
#include "common/files.h"
#include "common/fixed.h"
#include "common/freeformat.h"
#include "common/test_support.h"

TEST(ConsoleLine, ItemLayouts) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {formatConsoleLine({"WARNING: det of mat=", 0.0}),
       " WARNING: det of mat=  0.000000000000000E+000\r\n"},
      {formatConsoleLine({5, "x"}), "            5 x\r\n"},
      {formatConsoleLine({1.0}), "    1.00000000000000     \r\n"},
      {formatConsoleLine({1.0e-5}), "   1.000000000000000E-005\r\n"},
      {formatConsoleLine({123.456}), "    123.456000000000     \r\n"},
      {formatConsoleLine({0.5}), "   0.500000000000000     \r\n"},
      {formatConsoleLine({-1.5}), "   -1.50000000000000     \r\n"},
      {formatConsoleLine({-2.5e20}), "  -2.500000000000000E+020\r\n"},
      {formatConsoleLine({1.0e15}), "   1.000000000000000E+015\r\n"},
      {formatConsoleLine({0.09999}), "   9.999000000000000E-002\r\n"},
      {formatConsoleLine({"a", "b", -7}), " ab          -7\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ConsoleLine, WrapsAtEightyColumns) {
  std::string text39(39, 't');
  std::string got = formatConsoleLine({text39, 1, 2, 3.0});
  std::string first = " " + text39 + "           1           2\r\n";
  EXPECT_EQ(got, first + "    3.00000000000000     \r\n");
  EXPECT_EQ(first.size() - 2, size_t(64));

  // A text that no longer fits starts a new line; after a number it loses its blank there.
  std::string text70(70, 'a');
  EXPECT_EQ(formatConsoleLine({text70, "bbbbbbbbbbbb"}), " " + text70 + "\r\n bbbbbbbbbbbb\r\n");
  EXPECT_EQ(formatConsoleLine({text70, 1, "cc"}), " " + text70 + "\r\n            1 cc\r\n");

  // A text longer than a whole line is split where the line is full.
  std::string text100(100, 'z');
  EXPECT_EQ(formatConsoleLine({text100}), " " + std::string(79, 'z') + "\r\n " + std::string(21, 'z') + "\r\n");

  // Numbers that fill the line to its last column: a long text after them has no
  // room for its blank and starts on the next line; no line exceeds 80 columns.
  std::string text7(7, 's'), ints;
  for (int k = 0; k < 6; ++k) ints += "           1";
  EXPECT_EQ(formatConsoleLine({text7, 1, 1, 1, 1, 1, 1, text100}),
            " " + text7 + ints + "\r\n " + std::string(79, 'z') + "\r\n " + std::string(21, 'z') + "\r\n");
}

TEST(ConsoleLine, GbkBytesPassUnchanged) {
  const char* gbk = "\xbc\xc6\xcb\xe3\xb3\xf5\xca\xbc\xbb\xaf... ...";  // 17 bytes
  EXPECT_EQ(formatConsoleLine({gbk}), std::string(" ") + gbk + "\r\n");
}

TEST(FixedLayout, Fields) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {formatFixed("(E15.6)", {1.0}), "   0.100000E+01"},
      {formatFixed("(E15.6)", {0.0}), "   0.000000E+00"},
      {formatFixed("(E15.6)", {-0.0}), "   0.000000E+00"},
      {formatFixed("(E15.6)", {-123456.75}), "  -0.123457E+06"},
      {formatFixed("(E15.6)", {1.5e-120}), "   0.150000-119"},
      {formatFixed("(E15.6)", {2.0e200}), "   0.200000+201"},
      {formatFixed("(E15.6)", {9.9999996e-3}), "   0.100000E-01"},
      {formatFixed("(E8.6)", {1.0}), "********"},
      {formatFixed("(I3)", {1000}), "***"},
      {formatFixed("(I5)", {-42}), "  -42"},
      {formatFixed("(F12.7)", {0.5}), "   0.5000000"},
      {formatFixed("(F12.7)", {-12.25}), " -12.2500000"},
      {formatFixed("(F4.2)", {123.0}), "****"},
      {formatFixed("(A,I2)", {"ab", 3}), "ab 3"},
      {formatFixed("(A3)", {"abcdef"}), "abc"},
      {formatFixed("(A5)", {"ab"}), "   ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FixedLayout, LineEndsAfterLastValue) {
  EXPECT_EQ(formatFixed("(I10,11E15.6)", {1, 1.0, 2.0, 3.0}).size(), size_t(55));
  std::initializer_list<LineItem> eleven = {1, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
  EXPECT_EQ(formatFixed("(I10,11E15.6)", eleven).size(), size_t(175));
  ScratchDir dir;
  ModelFile* f = openOrCreate("t.txt");
  writeFixedLine(f, "(I5,E15.6)", {7, 1.0});
  closeFile(f);
  EXPECT_EQ(slurp("t.txt"), "    7   0.100000E+01\r\n");
}

TEST(FreeFormat, ReadingRules) {
  ScratchDir dir;
  spit("in.txt",
       "1, 2 3 4\r\n"
       "\n"
       "   \r\n"
       "5 6\n"
       "7 8 9\n"
       "-1.5D2 , 2.5e-1,3 , +4.\n"
       "skipped line\n"
       "name  12\n");
  TextReader* r = openText("in.txt");
  int32_t a, b, c, d;
  readFree(*r, a, b, c);
  EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 2, 3}));  // 4 is ignored
  readFree(*r, a, b, c, d);  // blank lines skipped, continues onto the next line
  EXPECT_EQ((std::vector<int>{a, b, c, d}), (std::vector<int>{5, 6, 7, 8}));  // 9 ignored
  double x, y, z, w;
  readFree(*r, x, y, z, w);
  EXPECT_EQ(x, -150.0);
  EXPECT_EQ(y, 0.25);
  EXPECT_EQ(z, 3.0);
  EXPECT_EQ(w, 4.0);
  readFree(*r);  // no targets: one line skipped
  char name[6];
  readFree(*r, FreeText{name, 6}, a);
  EXPECT_EQ(std::string(name, 6), "name  ");
  EXPECT_EQ(a, 12);
  EXPECT_EXIT(readFree(*r, a), ::testing::ExitedWithCode(24), "in.txt");
  closeText(r);
}

// A UTF-8 byte-order mark is no text before a line's first value: at the
// start of the file, several in a row, after blanks, at the start of a later
// line, on a line of its own; in a small (copied) text and a large (mapped)
// one, also after a rewind. After a line's first value the same bytes are text,
// and a line without a mark keeps its blanks.
TEST(FreeFormat, ByteOrderMarksBeforeALinesFirstValueAreSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  for (const size_t filler : {size_t(0), size_t(2) << 20}) {
    SCOPED_TRACE(filler);
    ScratchDir dir;
    spit("in.txt", mark + mark + "COOR3D 7\r\n" + " \t" + mark + " ENDIPT\n\n" + mark + "\r\n" + mark + "  " + mark +
                       "12\n" + "A" + mark + " 1 " + mark + "2\n" + "  5 6\n" + std::string(filler, ' ') + "\n");
    TextReader* r = openText("in.txt");
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::string> lines;
      std::string_view line;
      for (int k = 0; k < 7; ++k) {
        ASSERT_TRUE(nextLine(*r, line));
        lines.emplace_back(line);
      }
      EXPECT_EQ(lines, (std::vector<std::string>{"COOR3D 7", " ENDIPT", "", "", "12", "A" + mark + " 1 " + mark + "2",
                                                 "  5 6"}));
      rewindText(*r);
    }
    char word[6];
    int32_t count = 0, a = 0, b = 0;
    readFree(*r, FreeText{word, 6}, count);
    EXPECT_EQ(std::string(word, 6), "COOR3D");
    EXPECT_EQ(count, 7);
    readFree(*r, FreeText{word, 6});
    EXPECT_EQ(std::string(word, 6), "ENDIPT");
    readFree(*r, a);  // the blank line and the line of a mark alone are skipped
    EXPECT_EQ(a, 12);
    readFree(*r, FreeText{word, 6}, a);
    EXPECT_EQ(std::string(word, 6), "A" + mark + "  ");
    EXPECT_EQ(a, 1);
    readFree(*r, a, b);
    EXPECT_EQ(a * 10 + b, 56);
    closeText(r);
  }
}

// Lines end with LF or CR LF. A text that holds no LF but holds CRs (an old
// Mac editor) has its lines ended by CR, in a small (copied) text and a large
// (mapped) one; a text that holds an LF keeps LF as its line end, and a CR
// elsewhere in it is a blank.
TEST(FreeFormat, LineEnds) {
  for (const size_t filler : {size_t(0), size_t(2) << 20}) {
    SCOPED_TRACE(filler);
    ScratchDir dir;
    const std::string blanks(filler, ' ');
    for (const std::string end : {"\n", "\r\n", "\r"}) {
      spit("in.txt", "COOR3D 7" + end + "1 2" + end + end + "  3" + end + blanks + end);
      TextReader* r = openText("in.txt");
      std::vector<std::string> lines;
      std::string_view line;
      while (nextLine(*r, line)) lines.emplace_back(line);
      EXPECT_EQ(lines, (std::vector<std::string>{"COOR3D 7", "1 2", "", "  3", blanks}));
      rewindText(*r);
      char word[6];
      int32_t count = 0, a = 0, b = 0;
      readFree(*r, FreeText{word, 6}, count);
      readFree(*r, a);  // 2 is ignored
      readFree(*r, b);  // the empty line is skipped
      EXPECT_EQ(std::string(word, 6) + " " + std::to_string(count * 100 + a * 10 + b), "COOR3D 713");
      closeText(r);
    }
    // An LF anywhere: lines end at LF; the lone CR separates 2 and 3 as a blank.
    spit("in.txt", "1 2\r3\r\r\n4\r\n" + blanks + "\r");
    TextReader* r = openText("in.txt");
    int32_t a = 0, b = 0;
    readFree(*r, a);
    readFree(*r, b);
    EXPECT_EQ(a * 10 + b, 14);
    rewindText(*r);
    std::string_view line;
    ASSERT_TRUE(nextLine(*r, line));
    EXPECT_EQ(line, "1 2\r3\r");
    closeText(r);
  }
}

TEST(FreeFormat, ConversionErrors) {
  ScratchDir dir;
  spit("bad.txt", "1.0\nabc\n1e\n99999999999\n");
  TextReader* r = openText("bad.txt");
  int32_t i;
  double x;
  EXPECT_EXIT(readFree(*r, i), ::testing::ExitedWithCode(64), "1\\.0");
  readFree(*r);
  EXPECT_EXIT(readFree(*r, x), ::testing::ExitedWithCode(64), "abc");
  readFree(*r);
  EXPECT_EXIT(readFree(*r, x), ::testing::ExitedWithCode(64), "1e");
  readFree(*r);
  EXPECT_EXIT(readFree(*r, i), ::testing::ExitedWithCode(64), "99999999999");
  closeText(r);
}
