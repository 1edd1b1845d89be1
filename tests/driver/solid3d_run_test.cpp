// Runs of the real solid3d program in scratch directories.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_sequence.h"
#include "driver_test_support.h"

namespace fs = std::filesystem;

namespace {
std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string stageLine(std::string_view text) { return " " + std::string(text) + "\r\n"; }

// A run directory inside a scratch directory, so the console files stay outside it.
struct RunDir {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "run";
  RunDir() { fs::create_directory(dir); }
  void put(const std::string& name, const std::string& bytes) { spit((dir / name).string(), bytes); }
  ProgramRun run(const test_support::ChildSettings& settings = {}) {
    return runProgramIn(dir.string(), SOLID3D_EXE, settings);
  }
};
}  // namespace

TEST(Solid3dRun, StageLineBytes) {
  EXPECT_EQ(stageLine(kStageDataCheck), " \xca\xfd\xbe\xdd\xbc\xec\xb2\xe9\x2e\x2e\x2e\x20\x2e\x2e\x2e\r\n");
  EXPECT_EQ(kStageSetUp.size(), size_t(17));
  EXPECT_EQ(kStageCheckPaths, "\xcb\xd1\xcb\xf7\xd0\xa3\xba\xcb\xc2\xb7\xbe\xb6... ...");
  EXPECT_EQ(kStageCheckPaths.size(), size_t(19));
}

// Without a readable "input.inp" the run did nothing, and says so.
TEST(Solid3dRun, MissingInput) {
  RunDir missing;
  ProgramRun r = missing.run();
  EXPECT_EQ(r.status, 29);
  EXPECT_EQ(r.out, stageLine(kStageDataCheck));
  EXPECT_NE(r.err.find("input.inp"), std::string::npos) << r.err;
  EXPECT_TRUE(filesIn(missing.dir).empty());

  RunDir directory;
  fs::create_directory(directory.dir / "input.inp");
  r = directory.run();
  EXPECT_EQ(r.status, 29);
  EXPECT_EQ(filesIn(directory.dir), std::set<std::string>{"input.inp"});
}

// solid3d takes no arguments: any argument list, even one empty argument, gets
// the usage line and status 2 before anything is read, written or removed.
TEST(Solid3dRun, ArgumentsAreRefused) {
  const std::string usage = "usage: solid3d (no arguments): it reads \"input.inp\" in the current directory\r\n";
  const std::string input = "COOR3D\n1 0 0 0\nENDIPT\n", stale = "stale\r\n";
  const std::vector<std::vector<std::string>> argumentLists = {
      {"other.inp"}, {"--help"}, {""}, {"input.inp"}, {"-o", "out.inp", "other.inp"}};
  for (const std::vector<std::string>& arguments : argumentLists) {
    SCOPED_TRACE(::testing::PrintToString(arguments));
    RunDir d;
    d.put("input.inp", input);
    d.put("model.inp", stale);
    const ProgramRun r = d.run({.arguments = arguments});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, usage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(filesIn(d.dir), (std::set<std::string>{"input.inp", "model.inp"}));
    EXPECT_EQ(slurp((d.dir / "input.inp").string()), input);
    EXPECT_EQ(slurp((d.dir / "model.inp").string()), stale);
  }
}

// Bad input ends the run at input: one stage line, the diagnostic, its status,
// and none of the files of the input step, neither those it began nor those
// an earlier run left: a stop while the nodes are read, one at a capacity of
// the input, one at an entry, and a model that the checks after the input
// refuse.
TEST(Solid3dRun, BadInput) {
  std::string sets151 = "MATEC8\n";
  for (int m = 1; m <= 151; ++m) sets151 += std::to_string(m) + " 2.1E5\n";
  const std::string brick = "COOR3D\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n"
                            "ELEMC8\n1 2 3 4 5 6 7 8 1\n";
  struct Case {
    std::string input;
    int status;
    const char* message;
  } cases[] = {
      {"COOR3D\n1 0 0 0\n", 24, "input.inp"},
      {"COOR3D\n1 0 0 x\nENDIPT\n", 64, "\"x\""},
      {"COOR3D\n1 0 0 0\n2 1 0 0\nFORCEN\n3 1 0 0\nENDIPT\n", 408 & 0xFF, "FORCEN entry 1"},
      {"COOR3D\n1 0 0 0\nELEMW6\n1 1 1 1 1 1 100\nENDIPT\n", 408 & 0xFF, "material number 100"},
      {brick + sets151 + "ENDIPT\n", 408 & 0xFF, "MATEC8 has 151 material sets"},
      {brick + "MATEC8\n1 2.1E5\nENDIPT\n", 1, "nothing holds the part"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 80));
    RunDir d;
    d.put("input.inp", c.input);
    for (const char* earlier : {"coor0", "elem0", "id0", "disp0", "model-1.inp"}) d.put(earlier, "earlier run");
    ProgramRun r = d.run();
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, stageLine(kStageDataCheck));
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(filesIn(d.dir), std::set<std::string>{"input.inp"});
  }
}

// Standard error of a run is GBK text, also when a value of the model is not:
// of a minus sign U+2212 saved as UTF-8, the byte that is no part of a GBK
// character stands in the message as an escape, on its line, section and
// entry, and the README's iconv pipe reads the whole of it.
TEST(Solid3dRun, StandardErrorOfAUnicodeMinusIsGbkText) {
  RunDir d;
  d.put("input.inp", "COOR3D\n1 0 0 0\n2 1 0 0\nFORCEN\n2 0 0 \xE2\x88\x92" "125\nENDIPT\n");
  const ProgramRun r = d.run();
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.out, stageLine(kStageDataCheck));
  EXPECT_EQ(r.err,
            "solid3d: error 64: input conversion error (file \"input.inp\"): \"\xE2\x88\\x92" "125\" is not a "
            "number (line 5, value 4 of FORCEN entry 1)\r\n");
  spit((d.scratch.path() / "stderr.txt").string(), r.err);
  const std::string convert =
      "iconv -f GBK -t UTF-8 " + (d.scratch.path() / "stderr.txt").string() + " > " + (d.scratch.path() / "utf8.txt").string();
  EXPECT_EQ(std::system(convert.c_str()), 0);
  // E2 88 is the GBK character U+922D, E9 88 AD in UTF-8.
  EXPECT_EQ(slurp((d.scratch.path() / "utf8.txt").string()),
            "solid3d: error 64: input conversion error (file \"input.inp\"): \"\xE9\x88\xAD\\x92" "125\" is not a "
            "number (line 5, value 4 of FORCEN entry 1)\r\n");
}

// A value typed with a Chinese character in it is quoted with the character
// as it stands.
TEST(Solid3dRun, AChineseCharacterOfAValueIsQuotedAsItStands) {
  RunDir d;
  d.put("input.inp", "COOR3D\n1 0 0 0\n2 1\xD6\xB5 0 0\nENDIPT\n");  // "1值"
  const ProgramRun r = d.run();
  EXPECT_EQ(r.status, 64);
  EXPECT_EQ(r.err,
            "solid3d: error 64: input conversion error (file \"input.inp\"): \"1\xD6\xB5\" is not a number (line 3, "
            "value 2 of COOR3D entry 2)\r\n");
}

// A whole run of the bundled cantilever (needs the analysis passes and the solver
// program beside solid3d).
TEST(Solid3dRun, WholeRunOfTheCantilever) {
  RunDir d;
  const fs::path example = fs::path(PROJECT_SOURCE_DIR_PATH) / "examples" / "cantilever";
  fs::copy_file(example / "input.inp", d.dir / "input.inp");
  fs::copy_file(example / "StreeNode.inp", d.dir / "StreeNode.inp");
  d.put("f", "stale");
  d.put("einform", "stale");
  ProgramRun r = d.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  size_t at = 0;
  for (std::string_view stage :
       {kStageDataCheck, kStageSetUp, kStageElements, kStageStresses, kStageResults, kStageCheckPaths}) {
    const size_t found = r.out.find(stageLine(stage), at);
    ASSERT_NE(found, std::string::npos) << "stage line missing or out of order: " << r.out;
    at = found + 1;
  }
  EXPECT_EQ(r.out.find(stageLine(kStageDataCheck)), size_t(0));
  // The report: two areas, two console lines each, after the last stage line.
  const std::string report = r.out.substr(r.out.find(stageLine(kStageCheckPaths)) + stageLine(kStageCheckPaths).size());
  EXPECT_EQ(report.substr(0, 52), " No. Local Area ,  No. Node , Max Sp3 ==           1") << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4);
  EXPECT_EQ(filesIn(d.dir), (std::set<std::string>{"input.inp", "StreeNode.inp", "model.inp", "model-20.inp", "coor0",
                                                   "elem0", "unod", "unodb", "unods", "solv.info"}));

  // Tip deflection against beam theory, F L^3 / (3 E I) = 1.905 mm.
  std::ifstream model(d.dir / "model.inp");
  std::string line;
  int nodes = 0, cells = 0;
  std::getline(model, line);
  std::istringstream(line) >> nodes >> cells;
  EXPECT_EQ(nodes, 261);
  EXPECT_EQ(cells, 32);
  for (int k = 0; k < nodes + cells + 12; ++k) std::getline(model, line);
  double largest = 0.0;
  for (int k = 0; k < nodes; ++k) {
    std::getline(model, line);
    int node;
    double ux, uy, uz;
    std::istringstream(line) >> node >> ux >> uy >> uz;
    largest = std::max(largest, -uz);
  }
  EXPECT_NEAR(largest, 1.905, 0.05);

  // Without local areas the stage line is the last line of the program's own.
  fs::remove(d.dir / "StreeNode.inp");
  r = d.run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string tail = stageLine(kStageCheckPaths);
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// The cantilever and its local areas with the line ends as shipped (CR LF), as
// LF alone and as CR alone (an old Mac editor) give the same result models and
// the same report, byte for byte.
TEST(Solid3dRun, LineEndsOfTheInputFiles) {
  const fs::path example = fs::path(PROJECT_SOURCE_DIR_PATH) / "examples" / "cantilever";
  const auto withLineEnds = [](const std::string& text, const std::string& end) {
    std::string out;
    for (const char c : text) {
      if (c == '\n') out += end;
      else if (c != '\r') out += c;
    }
    return out;
  };
  const std::string shippedInput = slurp((example / "input.inp").string());
  ASSERT_NE(shippedInput.find("\r\n"), std::string::npos);
  std::string model, model20, report;
  for (const std::string end : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(::testing::PrintToString(end));
    RunDir d;
    d.put("input.inp", withLineEnds(shippedInput, end));
    d.put("StreeNode.inp", withLineEnds(slurp((example / "StreeNode.inp").string()), end));
    const ProgramRun r = d.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string lastStage = stageLine(kStageCheckPaths);
    const size_t reportAt = r.out.find(lastStage);
    ASSERT_NE(reportAt, std::string::npos) << r.out;
    const std::string thisReport = r.out.substr(reportAt + lastStage.size());
    const std::string thisModel = slurp((d.dir / "model.inp").string());
    const std::string thisModel20 = slurp((d.dir / "model-20.inp").string());
    if (model.empty()) {
      model = thisModel, model20 = thisModel20, report = thisReport;
      EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
      continue;
    }
    EXPECT_EQ(thisModel, model);
    EXPECT_EQ(thisModel20, model20);
    EXPECT_EQ(thisReport, report);
  }
}
