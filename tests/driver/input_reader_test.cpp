#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/recovery.h"
#include "driver/input_reader.h"
#include "driver_test_support.h"

namespace {
std::string framed(const Payload& p) {
  const int32_t n = int32_t(p.bytes.size());
  std::string out(reinterpret_cast<const char*>(&n), 4);
  return out + p.bytes + std::string(reinterpret_cast<const char*>(&n), 4);
}

// The twenty "elem0" records of a model without elements, restraints or springs.
std::vector<std::string> emptyElem0() {
  std::vector<std::string> r;
  const int nne[8] = {21, 9, 16, 7, 9, 5, 7, 4};
  const int nprm[8] = {2, 2, 2, 2, 1, 1, 1, 1};
  for (int g = 0; g < 8; ++g) {
    r.push_back(Payload().i(0).i(nne[g]).bytes);
    r.push_back(Payload().i(0).i(nprm[g]).bytes);
  }
  r.push_back(Payload().i(0).i(2).bytes);
  r.push_back(Payload().i(1).i(1).d(0.0).bytes);
  r.push_back(Payload().i(0).i(2).bytes);
  r.push_back(Payload().i(0).i(3).bytes);
  return r;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  return lines;
}

std::string allFiles() {
  return slurp("coor0") + "|" + slurp("elem0") + "|" + slurp("id0") + "|" + slurp("disp0") + "|" +
         slurp("model-1.inp");
}

std::string cubeNodes() {
  return "COOR3D\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n";
}

void expectInputFailure(const std::string& input, int status, const std::string& stderrPattern) {
  SCOPED_TRACE(input);
  ScratchDir dir;
  expectStop([&] { InputRun run(input); }, status & 0xFF, stderrPattern);
}

// The input of `input` stops with the stress recovery's code 55555 (its low
// byte as the status); returns the console lines it printed.
std::string expectRecoveryRoomStop(const std::string& input) {
  ::testing::internal::CaptureStdout();
  const std::optional<RunStop> stop = runSteps([&] { InputRun run(input); });
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(stop.has_value());
  if (stop) {
    EXPECT_EQ(stop->status, 55555 & 0xFF);
    EXPECT_EQ(stop->text, "55555\r\n");
  }
  return console;
}
}  // namespace

TEST(InputReader, NodesOnlyGiveAllFourFiles) {
  ScratchDir dir;
  {
    InputRun run("COOR3D\n1 0 0 0\n2 1.5 2 3\nENDIPT\n");
    ASSERT_TRUE(run.model.found);
    EXPECT_EQ(run.model.NUMNP, 2);
    EXPECT_EQ(run.model.nsolid, 0);
    EXPECT_EQ(run.model.maxElemData, 0);
  }
  EXPECT_EQ(slurp("coor0"), framed(Payload().i(2).i(3).d(0).d(0).d(0).d(1.5).d(2).d(3)));
  EXPECT_EQ(recordsOf(slurp("coor0"))[0].size(), size_t(56));
  EXPECT_EQ(recordsOf(slurp("elem0")), emptyElem0());
  EXPECT_EQ(slurp("id0"), framed(Payload().i(2).i(3).i(1).i(1).i(1).i(1).i(1).i(1)));
  EXPECT_EQ(slurp("disp0"), framed(Payload().i(2).i(3).d(0).d(0).d(0).d(0).d(0).d(0)));
  // Without solid elements "model-1.inp" still has its header and node lines.
  EXPECT_EQ(slurp("model-1.inp"),
            "         2         0   11   0   0\r\n"
            "         1   0.000000E+00   0.000000E+00   0.000000E+00\r\n"
            "         2   0.150000E+01   0.200000E+01   0.300000E+01\r\n");
}

// Sections are searched from the top of the file: their order does not matter,
// lines outside sections and after the first "ENDIPT" are ignored, a keyword
// counts by its first six characters, only the first section of a keyword is
// read, and an entry may continue over several lines.
TEST(InputReader, SectionSearchRules) {
  const std::string ordered = cubeNodes() +
                              "ELEMC8\n1 2 3 4 5 6 7 8 1\nMATEC8\n1 1000.0\n"
                              "CONSTR\n1 1 1 1 0 0 0\nRESTRN\n2\nSPRING\n3 0 0 1\nFORCEN\n4 0 0 -5\nENDIPT\n";
  const std::string shuffled =
      "a title line\ncoor3d is not a keyword\n\n"
      "FORCEN\n4, 0, 0, -5\n"
      "SPRING\n  3 0.0 0.0 1.0D0\n"
      "MATEC8 materials\n1 1000.0 ignored values\n"
      "MATEC8\n1 5.0\n"
      "RESTRNX\n\n2\n"
      "ELEMC8\n1 2 3 4\n\n5 6 7 8 1 9 9\n"
      "CONSTR\n1 1 1 1 0 0 0\n"
      "COOR3D 3D nodes\n8 0 1 1\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1 extra\n7 1 1 1\n"
      "ENDIPT\nCOOR3D\n9 5 5 5\nMATEQ4\n1 2.0\n";
  std::string first, second;
  {
    ScratchDir dir;
    {
      InputRun run(ordered);
      EXPECT_EQ(run.model.NUMNP, 8);
      EXPECT_EQ(run.model.NE[1], 1);
      EXPECT_EQ(run.model.maxElemData, 9);
    }
    first = allFiles();
  }
  {
    ScratchDir dir;
    { InputRun run(shuffled); }
    second = allFiles();
    EXPECT_EQ(recordsOf(slurp("elem0"))[11], Payload().i(0).i(1).bytes);  // "MATEQ4" after "ENDIPT"
  }
  EXPECT_EQ(first, second);
}

// Prescribed values, restraints and forces: a fixed dof keeps its prescribed
// value (a force is not a displacement), a free dof takes the sum of its forces.
TEST(InputReader, DofFlagsAndBoundaryValues) {
  ScratchDir dir;
  {
    InputRun run(
        "COOR3D\n1 0 0 0\n2 1 0 0\n3 1 1 0\n"
        "CONSTR\n1 0 1 0 0 3 0\n999999 0 0 0 7 7 7\n1 0 1 0 0 8 0\n"
        "RESTRN\n3\n"
        "FORCEN\n1 0 4 0\n2 1 2 3\n2 1 2 3\n3 5 0 9\n"
        "ENDIPT\n");
  }
  EXPECT_EQ(intsOf(recordsOf(slurp("id0"))[0]), (std::vector<int32_t>{3, 3, 1, -1, 1, 1, 1, 1, 1, 1, -1}));
  EXPECT_EQ(realsAfterCounts(recordsOf(slurp("disp0"))[0]),
            (std::vector<double>{0, 8, 0, 2, 4, 6, 5, 0, 0}));
  const auto elem0 = recordsOf(slurp("elem0"));
  ASSERT_EQ(elem0.size(), size_t(20));
  EXPECT_EQ(elem0[16], Payload().i(1).i(2).i(3).i(1).bytes);
  EXPECT_EQ(elem0[17], Payload().i(1).i(1).d(0.0).bytes);
}

// Material rows by number, springs by entry; a spring's direction row reads
// nothing that an earlier section left in RDATA.
TEST(InputReader, MaterialsSpringsAndUnsetRows) {
  ScratchDir dir;
  {
    InputRun run(
        "COOR3D\n1 10 11 12\n3 30 31 32\n2 0 0 0\n"
        "MATE20\n2 200.0\n1 100.0\n"
        "MATEQ8\n1 7.5\n"
        "SPRING\n3 1 0 0\n1 0 2 0\n2 0 0 3\n"
        "ENDIPT\n");
  }
  EXPECT_EQ(realsAfterCounts(recordsOf(slurp("coor0"))[0]), (std::vector<double>{10, 11, 12, 0, 0, 0, 30, 31, 32}));
  const auto elem0 = recordsOf(slurp("elem0"));
  EXPECT_EQ(elem0[1], Payload().i(2).i(2).d(100.0).d(0.3).d(200.0).d(0.3).bytes);
  EXPECT_EQ(elem0[9], Payload().i(1).i(1).d(7.5).bytes);
  EXPECT_EQ(elem0[18], Payload().i(3).i(2).i(3).i(1).i(1).i(2).i(2).i(3).bytes);
  EXPECT_EQ(elem0[19], Payload().i(3).i(3).d(1).d(0).d(0).d(0).d(2).d(0).d(0).d(0).d(3).bytes);
}

TEST(InputReader, SolidCellsAndCounts) {
  std::string nodes = "COOR3D\n";
  for (int i = 1; i <= 20; ++i) nodes += std::to_string(i) + " " + std::to_string(i) + ".0 0 0\n";
  // A face's material number has no cell line to fit: set 100 of 100.
  std::string faceSets = "MATEQ4\n";
  for (int m = 1; m <= 100; ++m) faceSets += std::to_string(m) + " 1.0\n";
  ScratchDir dir;
  {
    InputRun run(nodes +
                 "ELEMW6\n1 2 3 4 5 6 2\n6 5 4 3 2 1 3\nMATEW6\n1 1\n2 1\n3 1\n"
                 "ELEM20\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 1\nMATE20\n1 1\n"
                 "ELEMQ4\n1 2 3 4 100\n" + faceSets + "ENDIPT\n");
    EXPECT_EQ(run.model.NE[0], 1);
    EXPECT_EQ(run.model.NE[3], 2);
    EXPECT_EQ(run.model.nsolid, 3);
    EXPECT_EQ(run.model.maxElemData, 21);
  }
  const auto lines = linesOf(slurp("model-1.inp"));
  ASSERT_EQ(lines.size(), size_t(1 + 20 + 3));
  EXPECT_EQ(lines[0], "        20         1   11   0   0");  // counts the 20-node hexahedra only
  EXPECT_EQ(lines[20], "        20   0.200000E+02   0.000000E+00   0.000000E+00");
  EXPECT_EQ(lines[21].substr(0, 38), "         1  1  hex         1         2");
  EXPECT_EQ(lines[21].size(), size_t(218));
  EXPECT_EQ(lines[22], "         2  2  prism         1         2         3         4         5         6");
  EXPECT_EQ(lines[23], "         3  3  prism         6         5         4         3         2         1");
  const auto elem0 = recordsOf(slurp("elem0"));
  EXPECT_EQ(intsOf(elem0[6]), (std::vector<int32_t>{2, 7, 1, 2, 3, 4, 5, 6, 2, 6, 5, 4, 3, 2, 1, 3}));
  EXPECT_EQ(intsOf(elem0[10]), (std::vector<int32_t>{1, 5, 1, 2, 3, 4, 100}));
}

TEST(InputReader, MissingInputCreatesNothing) {
  ScratchDir dir;
  InputTables tables;
  reserveInputTables(tables);
  EXPECT_FALSE(readInputModel(tables).found);
  std::filesystem::create_directory("input.inp");  // exists, but is no readable text file
  EXPECT_FALSE(readInputModel(tables).found);
  releaseInputTables(tables);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

// The material number of a solid element is read back from the three columns of
// its cell line: outside 1..99 the run ends at input.
TEST(InputReader, CellMaterialNumbersWithinTwoDigits) {
  const std::string solids[4][2] = {
      {"ELEM20", "1 2 3 4 5 6 7 8 1 2 3 4 5 6 7 8 1 2 3 4"}, {"ELEMC8", "1 2 3 4 5 6 7 8"},
      {"ELEM15", "1 2 3 4 5 6 7 8 1 2 3 4 5 6 7"},          {"ELEMW6", "1 2 3 4 5 6"}};
  for (const auto& s : solids) {
    expectInputFailure(cubeNodes() + s[0] + "\n" + s[1] + " 100\nENDIPT\n", 408,
                       "material number 100 of " + s[0] + " entry 1 .*upper bound 99");
    expectInputFailure(cubeNodes() + s[0] + "\n" + s[1] + " 7\n" + s[1] + " 0\nENDIPT\n", 408,
                       "material number 0 of " + s[0] + " entry 2 .*lower bound 1");
  }
  std::string sets = "MATEC8\n";
  for (int m = 1; m <= 99; ++m) sets += std::to_string(m) + " 1.0\n";
  ScratchDir dir;
  InputRun run(cubeNodes() + "ELEMC8\n1 2 3 4 5 6 7 8 99\n" + sets + "ENDIPT\n");
  EXPECT_EQ(run.model.nsolid, 1);
}

// A keyword that stands a second time: only its first section is read, and
// one line on standard error names the keyword and the lines of both keyword
// lines. Every keyword that opens a section; "ENDIPT" ends the model, so a
// second one is never looked at.
TEST(InputReader, RepeatedKeywordIsNamedOnStandardError) {
  const auto warning = [](const std::string& keyword, int line, int first) {
    return "solid3d: warning: the keyword \"" + keyword + "\" on line " + std::to_string(line) +
           " repeats the one on line " + std::to_string(first) + "; only the first \"" + keyword +
           "\" section is read\r\n";
  };
  for (const std::string keyword :
       {"COOR3D", "ELEM20", "MATE20", "ELEMC8", "MATEC8", "ELEM15", "MATE15", "ELEMW6", "MATEW6", "ELEMQ8", "MATEQ8",
        "ELEMQ4", "MATEQ4", "ELEMT6", "MATET6", "ELEMT3", "MATET3", "RESTRN", "CONSTR", "SPRING", "FORCEN"}) {
    SCOPED_TRACE(keyword);
    ScratchDir dir;
    ::testing::internal::CaptureStderr();
    {
      InputRun run("COOR3D\n1 0 0 0\n" + keyword + "\n" + keyword + "\nENDIPT\nENDIPT\n");
      EXPECT_EQ(run.model.NUMNP, 1);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              keyword == "COOR3D" ? warning(keyword, 3, 1) + warning(keyword, 4, 1) : warning(keyword, 4, 3));
  }

  // Lines as they stand in the file: CR LF ends one line, an entry continued on
  // the next line takes two, a byte-order mark takes none, and a seven-letter
  // word names the keyword it opens. After the first "ENDIPT" a keyword line is
  // named as not read, a second "ENDIPT" is not.
  const std::string mark = "\xEF\xBB\xBF";
  const std::string input = mark + "COOR3D\r\n" +                              // 1
                            "1 0 0 0\r\n2 1 0 0\r\n3 1 1 0\r\n4 0 1 0\r\n" +     // 2-5
                            "5 0 0 1\r\n6 1 0 1\r\n7 1 1 1\r\n8 0 1 1\r\n" +     // 6-9
                            "ELEMC8\r\n1 2 3 4\r\n5 6 7 8 1\r\n\r\n" +          // 10-13
                            "FORCEN\r\n7 0 0 -1\r\n" +                          // 14-15
                            mark + mark + "FORCEN\r\n8 0 0 -1\r\n" +            // 16-17
                            "  " + mark + "ELEMC8 again\r\n" +                   // 18
                            "FORCENX\n" +                                       // 19
                            "MATEC8\n1 1.0\n" +                                 // 20-21
                            "ENDIPT\r\nFORCEN\r\nCOOR3D\r\nENDIPT\r\n";
  ScratchDir dir;
  ::testing::internal::CaptureStderr();
  {
    InputRun run(input);
    EXPECT_EQ(run.model.NE[1], 1);
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            warning("FORCEN", 16, 14) + warning("ELEMC8", 18, 10) + warning("FORCEN", 19, 14) +
                "solid3d: warning: the keyword \"FORCEN\" on line 23 comes after the \"ENDIPT\" line (line 22), which "
                "ends the model: its section is not read\r\n"
                "solid3d: warning: the keyword \"COOR3D\" on line 24 comes after the \"ENDIPT\" line (line 22), which "
                "ends the model: its section is not read\r\n");
  // Only the force of the first section is read.
  const std::vector<double> disp = realsAfterCounts(recordsOf(slurp("disp0"))[0]);
  ASSERT_EQ(disp.size(), size_t(24));
  EXPECT_EQ(disp[3 * 6 + 2], -1.0);
  EXPECT_EQ(disp[3 * 7 + 2], 0.0);
}

TEST(InputReader, BadInputEndsTheRun) {
  const std::string two = "COOR3D\n1 0 0 0\n2 1 0 0\n";
  struct Case {
    std::string input;
    int status;
    std::string pattern;
  } cases[] = {
      // A section missing and no "ENDIPT"; a section not closed by a keyword line.
      {two + "MATE20\n1 5.0\n", 24, "input\\.inp"},
      {two, 24, "input\\.inp"},
      // An entry cut short: by the end of the file, or by the next keyword line.
      {two + "ELEMW6\n1 2 3\n", 24, "input\\.inp"},
      {two + "ELEMW6\n1 2 3\nENDIPT\n", 64, "ENDIPT"},
      // Values that cannot be read as the numbers they must be.
      {"COOR3D\n1.0 0 0 0\nENDIPT\n", 64, "1\\.0"},
      {two + "CONSTR\n1 1 1 1 0.5 0 0\nENDIPT\n", 64, "0\\.5"},
      {"COOR3D\n1 0 zero 0\nENDIPT\n", 64, "zero"},
      // Numbers outside the tables.
      {two + "MATEC8\n5000001 1.0\nENDIPT\n", 408, "material number 5000001 of MATEC8 entry 1 is above the upper bound 1"},
      {two + "FORCEN\n3 0 0 1\nENDIPT\n", 408, "node number 3 of FORCEN entry 1 is above the upper bound 2"},
      {two + "CONSTR\n3 0 0 1 0 0 0\nENDIPT\n", 408, "node number 3 of CONSTR entry 1 is above the upper bound 2"},
      {two + "CONSTR\n5000001 1 0 0 0 0 0\nENDIPT\n", 408,
       "node number 5000001 of CONSTR entry 1 is above the upper bound 2"},
      {two + "RESTRN\n3\nENDIPT\n", 408, "node number 3 of RESTRN entry 1 is above the upper bound 2"},
  };
  for (const Case& c : cases) expectInputFailure(c.input, c.status, c.pattern);

  std::string restraints = "COOR3D\n1 1 0 0\nRESTRN\n";
  for (int k = 0; k < 200001; ++k) restraints += "1\n";
  expectInputFailure(restraints + "ENDIPT\n", 408, "RESTRN entry 200001 is above the upper bound 200000");
}

// A "COOR3D" node number outside 1..NUMNP names the section and the entry,
// whether it lies within the rows of RDATA or not (0, negative, above
// 5,000,000), and nothing is written outside the table.
TEST(InputReader, NodeNumbersOutsideTheModelNameTheirEntry) {
  const std::string head = "solid3d: error 408: index outside a table's bounds (file \"input.inp\"): node number ";
  const std::string rule = " (node numbers must be 1..3, the number of COOR3D entries, each once)\r\n";
  struct Case {
    const char* number;
    std::string line;
  } cases[] = {
      {"0", head + "0 of COOR3D entry 2 is below the lower bound 1" + rule},
      {"-3", head + "-3 of COOR3D entry 2 is below the lower bound 1" + rule},
      {"5000001", head + "5000001 of COOR3D entry 2 is above the upper bound 3" + rule},
      {"-2147483648", head + "-2147483648 of COOR3D entry 2 is below the lower bound 1" + rule},
      {"2147483647", head + "2147483647 of COOR3D entry 2 is above the upper bound 3" + rule},
      // Within the rows of RDATA, just above the node count.
      {"4", head + "4 of COOR3D entry 2 is above the upper bound 3" + rule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ScratchDir dir;
    const std::string input = "COOR3D\n1 0 0 0\n" + std::string(c.number) + " 1 0 0\n3 0 1 0\nENDIPT\n";
    const std::optional<RunStop> stop = runSteps([&] { InputRun run(input); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->status, 408 & 0xFF);
    EXPECT_EQ(stop->text, c.line);
  }
}

TEST(InputReader, KeywordTestAndPointDistance) {
  // Exact six-character words; a shorter or a lower-case word opens nothing.
  for (const char* word : {"COOR3D", "ELEMT3", "MATET3", "SPRING", "FORCEN", "ENDIPT"})
    EXPECT_TRUE(checkSectionKeyword(word)) << word;
  for (const char* word : {"COOR3", "coor3d", "ELEM21", "", "FORCE"}) EXPECT_FALSE(checkSectionKeyword(word)) << word;
  const double p[3] = {1, 2, 3}, q[3] = {4, 6, 15};
  double d = -1;
  computePointDistance(p, q, d);
  EXPECT_EQ(d, 13.0);
}

// The numbers that index a section's rows, named with their section and entry
// at input: material sets numbered 1..count each once, the material number of
// an element within its section's sets, a FORCEN node within the model, and
// the room of the stress recovery for a solid section's sets.
TEST(InputReader, NumbersOutsideTheirSectionsNameTheEntry) {
  const std::string head = "solid3d: error 408: index outside a table's bounds (file \"input.inp\"): ";
  const std::string brick = cubeNodes() + "ELEMC8\n1 2 3 4 5 6 7 8 1\n";
  std::string sets151 = "MATEC8\n";
  for (int m = 1; m <= 151; ++m) sets151 += std::to_string(m) + " 1.0\n";
  struct Case {
    const char* what;
    std::string input;
    std::string line;
  } cases[] = {
      {"set 2 of one", brick + "MATEC8\n2 210000.0\n",
       head + "material number 2 of MATEC8 entry 1 is above the upper bound 1 (material numbers must be 1..1, the "
              "number of MATEC8 entries, each once)"},
      {"a set given twice", brick + "MATEC8\n1 1.0\n1 2.0\n",
       head + "material number 1 is given twice in MATEC8, by entries 1 and 2 (material numbers must be 1..2, the "
              "number of MATEC8 entries, each once)"},
      {"set 0 of a face section", cubeNodes() + "MATEQ4\n1 1.0\n0 2.0\n",
       head + "material number 0 of MATEQ4 entry 2 is below the lower bound 1 (material numbers must be 1..2, the "
              "number of MATEQ4 entries, each once)"},
      {"set 5,000,001, beyond the rows", cubeNodes() + "MATE20\n5000001 1.0\n",
       head + "material number 5000001 of MATE20 entry 1 is above the upper bound 1 (material numbers must be 1..1, "
              "the number of MATE20 entries, each once)"},
      {"an element's material 2 of 1", cubeNodes() + "ELEMC8\n1 2 3 4 5 6 7 8 1\n5 6 7 8 1 2 3 4 2\nMATEC8\n1 1.0\n",
       head + "material number 2 of ELEMC8 entry 2 is above the upper bound 1 (the number of MATEC8 entries, its "
              "material sets)"},
      {"a face's material 3 of 2", cubeNodes() + "ELEMQ4\n1 2 3 4 3\nMATEQ4\n1 1.0\n2 1.0\n",
       head + "material number 3 of ELEMQ4 entry 1 is above the upper bound 2 (the number of MATEQ4 entries, its "
              "material sets)"},
      {"a face's material 0", cubeNodes() + "ELEMT3\n1 2 3 0\nMATET3\n1 1.0\n",
       head + "material number 0 of ELEMT3 entry 1 is below the lower bound 1"},
      {"an element without its material section", brick,
       head + "material number 1 of ELEMC8 entry 1 is above the upper bound 0 (the number of MATEC8 entries, its "
              "material sets)"},
      {"FORCEN node 0", cubeNodes() + "FORCEN\n8 0 0 1\n0 0 0 1\n",
       head + "node number 0 of FORCEN entry 2 is below the lower bound 1"},
      {"FORCEN node -4", cubeNodes() + "FORCEN\n-4 0 0 1\n", head + "node number -4 of FORCEN entry 1 is below the lower bound 1"},
      {"FORCEN node 5,000,001", cubeNodes() + "FORCEN\n5000001 0 0 1\n",
       head + "node number 5000001 of FORCEN entry 1 is above the upper bound 8 (NUMNP, the node count)"},
      {"FORCEN node 9 of 8", cubeNodes() + "FORCEN\n9 0 0 1\n",
       head + "node number 9 of FORCEN entry 1 is above the upper bound 8 (NUMNP, the node count)"},
      {"151 sets of a solid section", brick + sets151,
       "solid3d: error 408: index outside a table's bounds: table EMATE, first index = 301, upper bound = 300: MATEC8 "
       "has 151 material sets; the stress recovery takes at most 150 for a solid section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::optional<RunStop> stop = runSteps([&] { InputRun run(c.input + "ENDIPT\n"); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->status, 408 & 0xFF);
    EXPECT_EQ(stop->text, c.line + "\r\n");
  }
  // 150 sets fit, and a set of each number in any order is accepted.
  std::string sets150 = "MATEC8\n";
  for (int m = 150; m >= 1; --m) sets150 += std::to_string(m) + " " + std::to_string(m) + ".0\n";
  ScratchDir dir;
  { InputRun run(brick + sets150 + "FORCEN\n8 0 0 1\nENDIPT\n"); }
  const std::vector<double> sets = realsAfterCounts(recordsOf(slurp("elem0"))[3]);
  ASSERT_EQ(sets.size(), size_t(300));
  EXPECT_EQ(sets[0], 1.0);
  EXPECT_EQ(sets[298], 150.0);
}

// A "CONSTR" flag other than 0 and 1 prescribes nothing, as 0 does, and each
// entry with one is named on standard error with its flags and their dofs.
TEST(InputReader, ConstraintFlagsOtherThanZeroAndOneAreWarned) {
  const auto warning = [](const std::string& text) { return "solid3d: warning: CONSTR entry " + text + "\r\n"; };
  struct Case {
    const char* entries;
    std::string warnings;
  } cases[] = {
      {"8 2 0 0 0 0 0\n", warning("1: the flag 2 of dof 1 is neither 0 nor 1, so it prescribes nothing: the dof stays free")},
      {"1 1 1 1 0 0 0\n8 0 0 -1 5 5 5\n",
       warning("2: the flag -1 of dof 3 is neither 0 nor 1, so it prescribes nothing: the dof stays free")},
      {"8 2 1 -1 4 4 4\n", warning("1: the flags 2 of dof 1 and -1 of dof 3 are neither 0 nor 1, so they prescribe "
                                   "nothing: the dofs stay free")},
      {"8 -1 3 2147483647 0 0 0\n", warning("1: the flags -1 of dof 1, 3 of dof 2 and 2147483647 of dof 3 are neither 0 "
                                            "nor 1, so they prescribe nothing: the dofs stay free")},
  };
  const auto filesOf = [](const std::string& constraints, std::string* warnings) {
    ScratchDir dir;
    ::testing::internal::CaptureStderr();
    { InputRun run(cubeNodes() + "CONSTR\n" + constraints + "FORCEN\n8 0 0 -1\nENDIPT\n"); }
    *warnings = ::testing::internal::GetCapturedStderr();
    return slurp("id0") + "|" + slurp("disp0") + "|" + slurp("elem0");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entries);
    // The same entries with 0 for every flag other than 0 and 1.
    std::istringstream in(c.entries);
    std::string zeroed, line;
    while (std::getline(in, line)) {
      std::istringstream values(line);
      std::vector<std::string> v{std::istream_iterator<std::string>(values), std::istream_iterator<std::string>()};
      for (int k = 1; k <= 3; ++k)
        if (v[size_t(k)] != "0" && v[size_t(k)] != "1") v[size_t(k)] = "0";
      for (const std::string& value : v) zeroed += value + " ";
      zeroed += "\n";
    }
    std::string warned, quiet;
    const std::string files = filesOf(c.entries, &warned);
    EXPECT_EQ(warned, c.warnings);
    EXPECT_EQ(files, filesOf(zeroed, &quiet));
    EXPECT_EQ(quiet, "");
  }
}

// The rows of RDATA hold 5,000,000 nodes, and as many material sets of a
// section: entry 5,000,001 is named as soon as it is read, whatever its number.
TEST(InputReader, EntriesBeyondTheRowsNameTheEntry) {
  struct Case {
    const char* section;
    const char* entry;
    const char* holds;
  } cases[] = {{"COOR3D", "1 0 0 0\n", "nodes in a model"}, {"MATEQ4", "1 0\n", "material sets in a section"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    std::string input = std::string(c.section) + "\n";
    input.reserve(size_t(5000001) * std::strlen(c.entry) + 16);
    for (int e = 1; e <= 5000001; ++e) input += c.entry;
    input += "ENDIPT\n";
    ScratchDir dir;
    const std::optional<RunStop> stop = runSteps([&] { InputRun run(input); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->status, 408 & 0xFF);
    EXPECT_EQ(stop->text, "solid3d: error 408: index outside a table's bounds (file \"input.inp\"): " +
                              std::string(c.section) + " entry 5000001 is above the upper bound 5000000 (at most 5000000 " +
                              c.holds + ")\r\n");
  }
}

// A model whose elements the stress recovery's second work block cannot take
// (it holds a group's element record beside six values per node) stops once
// its element sections are read, with the recovery's own console lines and
// code, not after its solve: 20 nodes and the fewest 20-node hexahedra that
// overflow it.
TEST(InputReader, ElementsBeyondTheRecoveryRoomStopAtInput) {
  constexpr int32_t kNodes = 20;
  int64_t elements = 1;
  while (recoveryBlockBWords(kNodes, 21 * elements) <= kRecoveryBlockBLimit) ++elements;
  ASSERT_EQ(elements, 4761900);
  std::string input = "COOR3D\n";
  for (int32_t n = 1; n <= kNodes; ++n) input += std::to_string(n) + " 0 0 0\n";
  const std::string entry = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 1\n";
  input.reserve(input.size() + size_t(elements) * entry.size() + 64);
  input += "ELEM20\n";
  for (int64_t e = 0; e < elements; ++e) input += entry;
  input += "MATE20\n1 210000.0\nENDIPT\n";
  ScratchDir dir;
  const std::string console = expectRecoveryRoomStop(input);
  EXPECT_EQ(console, " exceed memory of array ib\r\n memory of ib = 100000000\r\n memory needed =    " +
                         std::to_string(recoveryBlockBWords(kNodes, 21 * elements)) + "  in prgram elesb\r\n");
}

// A model with more nodes than the stress recovery's work block takes stops
// as soon as its nodes are read, with the recovery's own console lines and
// code, before anything of it is written.
TEST(InputReader, NodesBeyondTheRecoveryRoomStopAtInput) {
  constexpr int32_t kFirstTooMany = (200000001 - 220001) / 72 + 1;  // 2,774,723
  std::string input = "COOR3D\n";
  input.reserve(size_t(kFirstTooMany) * 14 + 16);
  for (int32_t n = 1; n <= kFirstTooMany; ++n) input += std::to_string(n) + " 0 0 0\n";
  input += "ENDIPT\n";
  ScratchDir dir;
  const std::string console = expectRecoveryRoomStop(input);
  EXPECT_EQ(console,
            " exceed memory of array ia\r\n memory of ia = 200000000\r\n memory needed =    200000057  in "
            "prgram elesb\r\n");
  EXPECT_FALSE(fileExists("coor0"));
}

// An entry takes the values it needs and the rest of its last line is not
// read, nor is the rest of a keyword line. A number there is named on standard
// error with the section, the entry and the line; the model read stays the one
// without it, byte for byte. A word there is a note and stays silent.
TEST(InputReader, NumbersLeftUnreadOnALineAreWarned) {
  const auto warning = [](const std::string& text) { return "solid3d: warning: " + text + "\r\n"; };
  // The cube's nodes take lines 1-9: the section keyword of each case stands on line 10.
  std::string many, fifteen;
  for (int k = 0; k < 20; ++k) many += " 1.5";
  for (int k = 0; k < 15; ++k) fifteen += (k ? " " : "") + std::string("1.5");
  struct Case {
    const char* what;
    std::string section;  // as typed
    std::string meant;    // the same without what is not read
    std::string warnings;
  } cases[] = {
      {"CONSTR typed with four values", "CONSTR\n1 1 1 1\n2 1 1 1 0 0 0\n", "CONSTR\n1 1 1 1\n2 1 1\n",
       warning("CONSTR entry 1 on lines 11 to 12 takes its 7 values, and \"1 0 0 0\" after them on line 12 is not "
               "read")},
      {"two FORCEN entries on one line", "FORCEN\n5 0 0 -125 6 0 0 -125\n", "FORCEN\n5 0 0 -125\n",
       warning("FORCEN entry 1 on line 11 takes its 4 values, and \"6 0 0 -125\" after them on that line is not read")},
      {"an entry on the keyword line", "FORCEN 5 0 0 -125\n6 0 0 -125\n", "FORCEN\n6 0 0 -125\n",
       warning("the keyword \"FORCEN\" on line 10 is followed by \"5 0 0 -125\", which is not read: the entries of a "
               "section start on the line after its keyword")},
      {"a decimal comma", "MATEC8\n1 100,5\n", "MATEC8\n1 100\n",
       warning("MATEC8 entry 1 on line 11 takes its 2 values, and \"5\" after them on that line is not read")},
      {"210 000 for E", "MATEC8\n1 210 000\n", "MATEC8\n1 210\n",
       warning("MATEC8 entry 1 on line 11 takes its 2 values, and \"000\" after them on that line is not read")},
      {"a second RESTRN node", "RESTRN\n2 3\n", "RESTRN\n2\n",
       warning("RESTRN entry 1 on line 11 takes its value, and \"3\" after it on that line is not read")},
      {"a real with a D exponent after a SPRING", "SPRING\n3 0 0 1 +2.5D1 spare\n", "SPRING\n3 0 0 1\n",
       warning("SPRING entry 1 on line 11 takes its 4 values, and \"+2.5D1 spare\" after them on that line is not "
               "read")},
      {"CR LF and a blank line inside the entry", "ELEMC8\r\n1 2 3 4\r\n\r\n5 6 7 8 1 9\r\nMATEC8\r\n1 1.0\r\n",
       "ELEMC8\r\n1 2 3 4\r\n\r\n5 6 7 8 1\r\nMATEC8\r\n1 1.0\r\n",
       warning("ELEMC8 entry 1 on lines 11 to 13 takes its 9 values, and \"9\" after them on line 13 is not read")},
      {"a long rest, quoted up to a value within 60 bytes", "FORCEN\n5 0 0 -125" + many + "\n",
       "FORCEN\n5 0 0 -125\n",
       warning("FORCEN entry 1 on line 11 takes its 4 values, and \"" + fifteen +
               "\" ... after them on that line is not read")},
      {"the second entry of a section", "CONSTR\n1 1 1 1 0 0 0\n2 1 1 1 0 0 0 3\n",
       "CONSTR\n1 1 1 1 0 0 0\n2 1 1 1 0 0 0\n",
       warning("CONSTR entry 2 on line 12 takes its 7 values, and \"3\" after them on that line is not read")},
      // Notes in words, also with numbers inside them, and separators alone.
      {"a note after an entry", "FORCEN\n5 0 0 -125   corner\n6 0 0 -1 ! 2nd load, 125 N\n7 0 0 -1,\n",
       "FORCEN\n5 0 0 -125\n6 0 0 -1\n7 0 0 -1\n", ""},
      {"a note on a keyword line", "FORCEN loads 2\n5 0 0 -125\nCONSTR, fixed\n1 1 1 1 0 0 0\n",
       "FORCEN\n5 0 0 -125\nCONSTR\n1 1 1 1 0 0 0\n", ""},
  };
  const auto filesOf = [&](const std::string& section, std::string* warnings) {
    ScratchDir dir;
    ::testing::internal::CaptureStderr();
    const std::optional<RunStop> stop = runSteps([&] { InputRun run(cubeNodes() + section + "ENDIPT\n"); });
    *warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(stop.has_value()) << stop->text;
    return allFiles();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string warned, quiet;
    const std::string files = filesOf(c.section, &warned);
    EXPECT_EQ(warned, c.warnings);
    EXPECT_EQ(files, filesOf(c.meant, &quiet));
    EXPECT_EQ(quiet, "");
  }

  // The keyword line of a repeated keyword is named once, by its own warning;
  // the ENDIPT line carries no data, and after it only keyword lines are
  // looked at (named as not read, by a warning of their own).
  ScratchDir dir;
  ::testing::internal::CaptureStderr();
  { InputRun run(cubeNodes() + "FORCEN\n5 0 0 -1\nFORCEN 6 0 0 -1\nENDIPT 7\nFORCEN\n8 0 0 -1 9\n"); }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            warning("the keyword \"FORCEN\" on line 12 repeats the one on line 10; only the first \"FORCEN\" section "
                    "is read") +
                warning("the keyword \"FORCEN\" on line 14 comes after the \"ENDIPT\" line (line 13), which ends the "
                        "model: its section is not read"));
}

// A node number that no table row of the model stands for is named with its
// section and entry, as the numbering check names the others: CONSTR (when it
// prescribes a dof) and RESTRN nodes outside 1..NUMNP, more CONSTR or RESTRN
// entries than the 200,000 their nodes are kept for, more springs than the
// element computation holds, and more face material sets than it holds.
TEST(InputReader, NodeNumbersAndCountsOfTheSupportsNameTheirEntry) {
  const std::string head = "solid3d: error 408: index outside a table's bounds (file \"input.inp\"): ";
  const auto repeated = [](const std::string& entry, int times) {
    std::string s;
    s.reserve(entry.size() * size_t(times));
    for (int k = 0; k < times; ++k) s += entry;
    return s;
  };
  std::string faceSets = "MATEQ4\n";
  for (int m = 1; m <= 30001; ++m) faceSets += std::to_string(m) + " 1.0\n";
  struct Case {
    const char* what;
    std::string section;
    std::string line;
  } cases[] = {
      {"CONSTR node 9 of 8", "CONSTR\n1 1 0 0 0 0 0\n9 0 1 0 0 0 0\n",
       head + "node number 9 of CONSTR entry 2 is above the upper bound 8 (NUMNP, the node count)"},
      {"CONSTR node 0", "CONSTR\n0 0 0 1 0 0 0\n", head + "node number 0 of CONSTR entry 1 is below the lower bound 1"},
      {"CONSTR node -5", "CONSTR\n-5 1 1 1 0 0 0\n", head + "node number -5 of CONSTR entry 1 is below the lower bound 1"},
      {"CONSTR node 5,000,001", "CONSTR\n5000001 1 0 0 0 0 0\n",
       head + "node number 5000001 of CONSTR entry 1 is above the upper bound 8 (NUMNP, the node count)"},
      {"RESTRN node 0", "RESTRN\n0\n", head + "node number 0 of RESTRN entry 1 is below the lower bound 1"},
      {"RESTRN node -1", "RESTRN\n3\n-1\n", head + "node number -1 of RESTRN entry 2 is below the lower bound 1"},
      {"RESTRN node 9 of 8", "RESTRN\n9\n",
       head + "node number 9 of RESTRN entry 1 is above the upper bound 8 (NUMNP, the node count)"},
      {"RESTRN node 5,000,001", "RESTRN\n5000001\n",
       head + "node number 5000001 of RESTRN entry 1 is above the upper bound 8 (NUMNP, the node count)"},
      {"200,001 CONSTR entries", "CONSTR\n" + repeated("1 0 0 0 0 0 0\n", 200001),
       head + "CONSTR entry 200001 is above the upper bound 200000 (at most 200000 entries in a CONSTR section)"},
      {"200,001 RESTRN entries", "RESTRN\n" + repeated("1\n", 200001),
       head + "RESTRN entry 200001 is above the upper bound 200000 (at most 200000 entries in a RESTRN section)"},
      {"10,001 springs", "SPRING\n" + repeated("1 0 0 1\n", 10001),
       head + "SPRING entry 10001 is above the upper bound 10000 (at most 10000 springs in a model)"},
      {"30,001 sets of a face section", faceSets,
       "solid3d: error 408: index outside a table's bounds: table EMATE, first index = 30001, upper bound = 30000: "
       "MATEQ4 has 30001 material sets; the element computation takes at most 30000 for a face section"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::optional<RunStop> stop = runSteps([&] { InputRun run(cubeNodes() + c.section + "ENDIPT\n"); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->status, 408 & 0xFF);
    EXPECT_EQ(stop->text, c.line + "\r\n");
  }
  // Up to the bounds the input is read; a CONSTR entry that prescribes nothing
  // touches no row, whatever its node.
  faceSets.resize(faceSets.rfind("30001 1.0\n"));
  const std::string fitting[] = {"CONSTR\n9 0 0 0 0 0 0\n-1 0 0 0 5 5 5\n", "SPRING\n" + repeated("1 0 0 1\n", 10000),
                                 faceSets};
  for (const std::string& section : fitting) {
    ScratchDir dir;
    const std::optional<RunStop> stop = runSteps([&] { InputRun run(cubeNodes() + section + "ENDIPT\n"); });
    EXPECT_FALSE(stop.has_value()) << stop->text;
  }
}

// A value that is not a number names its line, as the file stands, and the
// section, the entry and the value's place in it. It is quoted so that
// standard error stays GBK text: a character of GBK as it is, other bytes
// (a UTF-8 minus sign, a stray byte, a control byte) as escapes.
TEST(InputReader, BadValuesNameTheirLineSectionAndEntry) {
  const std::string head = "solid3d: error 64: input conversion error (file \"input.inp\"): ";
  struct Case {
    std::string input;
    std::string line;
  } cases[] = {
      {cubeNodes() + "MATE20\n1 1.0\n2 2.5E+0O\n",
       head + "\"2.5E+0O\" is not a number (line 12, value 2 of MATE20 entry 2)"},
      {"COOR3D\n1 0 0 0\n2 1.0.0 0 0\n", head + "\"1.0.0\" is not a number (line 3, value 2 of COOR3D entry 2)"},
      {cubeNodes() + "ELEMC8\r\n1 2 3 4\r\n\r\n5 6 7 x 1\r\n",
       head + "\"x\" is not an integer (line 13, value 8 of ELEMC8 entry 1)"},
      {cubeNodes() + "FORCEN\n5 0 0 -1\nforcen\n", head + "\"forcen\" is not an integer (line 12, value 1 of FORCEN entry 2)"},
      {cubeNodes() + "ELEMW6\n1 2 3\n", head + "\"ENDIPT\" is not an integer (line 12, value 4 of ELEMW6 entry 1)"},
      {cubeNodes() + "CONSTR\n1 1 1 1 0.5 0 0\n", head + "\"0.5\" is not an integer (line 11, value 5 of CONSTR entry 1)"},
      // U+2212 MINUS SIGN typed by an editor that saves UTF-8: E2 88 is a GBK
      // character, 92 is none.
      {cubeNodes() + "FORCEN\n5 0 0 \xE2\x88\x92" "125\n",
       head + "\"\xE2\x88\\x92" "125\" is not a number (line 11, value 4 of FORCEN entry 1)"},
      // GBK text stays as it is; a byte that is no GBK character and a control byte do not.
      {cubeNodes() + "FORCEN\n5 0 0 \xD6\xD0\xA3\xAC\xFF\x01\n",
       head + "\"\xD6\xD0\xA3\xAC\\xFF\\x01\" is not a number (line 11, value 4 of FORCEN entry 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchDir dir;
    const std::optional<RunStop> stop = runSteps([&] { InputRun run(c.input + "ENDIPT\n"); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->status, 64);
    EXPECT_EQ(stop->text, c.line + "\r\n");
  }
}
