// Runs of the real solid3d on inputs that used to end with a wrong or stale
// result, or with a failure that said nothing useful: each must end with its
// status and a diagnostic that names what is wrong, and leave no result model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver_test_support.h"

namespace fs = std::filesystem;

namespace {
// Two 8-node hexahedra with enhanced strains side by side, fixed at x = 0,
// loaded at x = 4.
const std::string kTwelveNodes =
    "COOR3D\n1 0 0 0\n2 2 0 0\n3 2 1 0\n4 0 1 0\n5 0 0 1\n6 2 0 1\n7 2 1 1\n8 0 1 1\n"
    "9 4 0 0\n10 4 1 0\n11 4 0 1\n12 4 1 1\n";
const std::string kTwoBricks = "ELEMC8\n1 2 3 4 5 6 7 8 1\n2 9 10 3 6 11 12 7 1\n";
const std::string kFixedEnd = "CONSTR\n1 1 1 1 0 0 0\n4 1 1 1 0 0 0\n5 1 1 1 0 0 0\n8 1 1 1 0 0 0\n";

std::string modulus(const std::string& e) { return "MATEC8\n1 " + e + "\n"; }
std::string tipLoad(const std::string& f) { return "FORCEN\n11 0 0 " + f + "\n12 0 0 " + f + "\nENDIPT\n"; }
std::string pairModel(const std::string& e = "2.1E5", const std::string& f = "-100") {
  return kTwelveNodes + kTwoBricks + modulus(e) + kFixedEnd + tipLoad(f);
}

// The 20-node cantilever of the fuzzing corpus with another modulus or tip load.
std::string hex20Model(const std::string& e, const std::string& f) {
  std::istringstream in(slurp(std::string(PROJECT_SOURCE_DIR_PATH) + "/tests/fuzz/corpus/input/hex20_cantilever.inp"));
  std::string line, out, section;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && !std::isdigit(static_cast<unsigned char>(line[0]))) {
      section = line;
    } else if (section == "MATE20") {
      line = "1 " + e;
    } else if (section == "FORCEN" && !line.empty()) {
      line = line.substr(0, line.find(',')) + " 0 0 " + f;
    }
    out += line + "\n";
  }
  return out;
}

std::set<std::string> filesIn(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A run directory inside a scratch directory, holding result models of an
// earlier run that a failed run must not leave behind.
struct StaleRun {
  ScratchDir scratch;
  fs::path dir = scratch.path() / "run";
  explicit StaleRun(const std::string& input) {
    fs::create_directory(dir);
    spit((dir / "input.inp").string(), input);
    spit((dir / "model.inp").string(), "stale\r\n");
    spit((dir / "model-20.inp").string(), "stale\r\n");
  }
  ProgramRun run() { return runProgramIn(dir.string(), SOLID3D_EXE); }
  void expectNoResultModel(const std::string& what) {
    for (const std::string& name : filesIn(dir))
      EXPECT_TRUE(name != "model.inp" && name != "model-20.inp" && name.find(".partial") == std::string::npos)
          << what << ": " << name << " left behind";
  }
};

// The value of an E15.6 field; a three-digit exponent stands without the letter E.
double fieldValue(std::string field) {
  const size_t sign = field.find_last_of("+-");
  if (field.find('E') == std::string::npos && sign != std::string::npos && sign > 0 && field[sign - 1] != ' ')
    field.insert(sign, "E");
  return std::stod(field);
}

const char* const kConversionFailed = "\xbe\xd8\xd5\xf3\xd7\xaa\xbb\xbb\xb3\xf6\xb4\xed!!!";
}  // namespace

TEST(Reliability, BadModelsEndWithANamedDiagnosticAndNoResult) {
  std::string gap = kTwelveNodes, twice = kTwelveNodes, unconnected = kTwelveNodes + "13 9 9 9\n";
  gap.replace(gap.find("\n12 4 1 1"), 9, "\n13 4 1 1");
  twice.replace(twice.find("\n12 4 1 1"), 9, "\n11 4 1 1");
  std::string flat = kTwelveNodes;
  for (const char* top : {"\n5 0 0 1", "\n6 2 0 1", "\n7 2 1 1", "\n8 0 1 1"})
    flat.replace(flat.find(top), 8, std::string(top).substr(0, 7) + "0");
  std::string allFixed = "CONSTR\n";
  for (int n = 1; n <= 12; ++n) allFixed += std::to_string(n) + " 1 1 1 0 0 0\n";
  const std::string rest = kTwoBricks + modulus("2.1E5") + kFixedEnd + tipLoad("-100");

  struct Case {
    const char* what;
    std::string input;
    int status;
    std::string message;  // on standard error
    std::string console;  // on standard output, when it matters
  } cases[] = {
      // Node numbering.
      {"a node number beyond the node count", gap + rest, 408 & 0xFF,
       "node number 13 of COOR3D entry 12 is above the upper bound 12", ""},
      {"a node number given twice", twice + rest, 408 & 0xFF,
       "node number 11 is given twice in COOR3D, by entries 11 and 12", ""},
      {"an element on a node that does not exist", kTwelveNodes + "ELEMC8\n1 2 3 4 5 6 7 8 1\n2 9 10 3 6 11 13 7 1\n" +
           modulus("2.1E5") + kFixedEnd + tipLoad("-100"),
       408 & 0xFF, "node number 13 of ELEMC8 entry 2 (its node 7) is above the upper bound 12", ""},
      {"an element on node 0", kTwelveNodes + "ELEMC8\n0 2 3 4 5 6 7 8 1\n" + modulus("1") + tipLoad("1"),
       408 & 0xFF, "node number 0 of ELEMC8 entry 1 (its node 1) is below the lower bound 1", ""},
      {"a spring on a node that does not exist", kTwelveNodes + kTwoBricks + modulus("1") + "SPRING\n14 1 0 0\n" +
           tipLoad("1"),
       408 & 0xFF, "node number 14 of SPRING entry 1", ""},
      // Values beyond the range of a double.
      {"loads that add up beyond the range", pairModel("2.1E5", "1e308") + "", 65,
       "the load of equation", ""},
      {"an element matrix beyond the range", hex20Model("1e308", "-10"), 65,
       "the stiffness of ELEM20 element 1 (element group 1) holds a value that is not finite", ""},
      {"stresses beyond the range", hex20Model("2.1E5", "1e306"), 65, "the result Sxx (column 4) of node 1", ""},
      // Diagnostics that say what is wrong.
      {"a node that no element uses", unconnected + rest, 1,
       "solid3d: node 13 is not connected: no element uses it", kConversionFailed},
      {"a zero modulus", pairModel("0"), 1,
       "solid3d: Young's modulus 0 of MATEC8 entry 1 (material set 1) is not above 0: a solid needs a positive modulus\r\n",
       ""},
      {"a flat element", flat + rest, 1, "run stopped at element 1 of ELEMC8", ""},
      {"no free degree of freedom", kTwelveNodes + kTwoBricks + modulus("1") + allFixed + "ENDIPT\n", 408 & 0xFF,
       "the model has no free degree of freedom", ""},
      {"a face whose material number is the lowest integer",
       kTwelveNodes + kTwoBricks + modulus("2.1E5") + "ELEMQ4\n5 6 7 8 -2147483648\nMATEQ4\n1 10\n" + kFixedEnd +
           tipLoad("-100"),
       408 & 0xFF, "material number -2147483648 of ELEMQ4 entry 1 is below the lower bound 1", ""},
  };
  // A second FORCEN entry for the same node makes the loads add up.
  cases[5].input.replace(cases[5].input.find("ENDIPT"), 6, "11 0 0 1e308\nENDIPT");

  for (Case& c : cases) {
    StaleRun d(c.input);
    const ProgramRun r = d.run();
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    if (!c.console.empty()) {
      EXPECT_NE(r.out.find(c.console), std::string::npos) << c.what;
    }
    d.expectNoResultModel(c.what);
  }
}

// A node that no element uses stops the run at the matrix conversion, before
// the solver, however many of its dofs are free (from one on: the entry count
// of the matrix alone gives one away only from two on), with the same console
// and the same lines; the code stays the last line on standard error.
TEST(Reliability, UnconnectedNodeKeepsTheCodeLine) {
  struct Case {
    const char* what;
    const char* constraint;  // of node 13
  } cases[] = {{"three free dofs", ""}, {"two free dofs", "13 0 1 0 0 0 0\n"}, {"one free dof", "13 1 0 1 0 0 0\n"}};
  std::string firstErr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StaleRun d(kTwelveNodes + "13 9 9 9\n" + kTwoBricks + modulus("2.1E5") + kFixedEnd + c.constraint +
               tipLoad("-100"));
    const ProgramRun r = d.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "solid3d: node 13 is not connected: no element uses it, so its free degrees of freedom (equation 25 "
              "and any others) have no stiffness\r\n1\r\n");
    ASSERT_GE(r.out.size(), std::string(kConversionFailed).size() + 3);
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(kConversionFailed).size() - 3),
              " " + std::string(kConversionFailed) + "\r\n");
    EXPECT_FALSE(fs::exists(d.dir / "mat.dat"));
    EXPECT_FALSE(fs::exists(d.dir / "solv.info"));
    d.expectNoResultModel(c.what);
  }
}

// More material sets in a solid section than the stress recovery takes (150)
// stop the run at input, with the recovery's diagnostic: the solver never runs.
TEST(Reliability, SolidSetsBeyondTheRecoveryStopBeforeTheSolve) {
  std::string sets = "MATEC8\n";
  for (int m = 1; m <= 151; ++m) sets += std::to_string(m) + " 2.1E5\n";
  StaleRun d(kTwelveNodes + kTwoBricks + sets + kFixedEnd + tipLoad("-100"));
  const ProgramRun r = d.run();
  EXPECT_EQ(r.status, 408 & 0xFF);
  EXPECT_EQ(r.err,
            "solid3d: error 408: index outside a table's bounds: table EMATE, first index = 301, upper bound = 300: "
            "MATEC8 has 151 material sets; the stress recovery takes at most 150 for a solid section\r\n");
  EXPECT_EQ(r.out, " \xca\xfd\xbe\xdd\xbc\xec\xb2\xe9... ...\r\n");
  EXPECT_FALSE(fs::exists(d.dir / "solv.info"));
  EXPECT_FALSE(fs::exists(d.dir / "mat.dat"));
  d.expectNoResultModel("151 sets");
}

// "CONSTR" flags other than 0 and 1 leave their dofs free: the run gives the
// result models of the same entries with 0, and names each such entry on
// standard error.
TEST(Reliability, ConstraintFlagsOtherThanZeroAndOneGiveTheResultsOfZero) {
  const std::string model = kTwelveNodes + kTwoBricks + modulus("2.1E5") + kFixedEnd;
  StaleRun zero(model + "9 0 0 0 0 0 0\n10 0 0 0 0 0 0\n" + tipLoad("-100"));
  ASSERT_EQ(zero.run().status, 0);
  StaleRun odd(model + "9 2 0 0 0 0 0\n10 0 -1 0 0 0 0\n" + tipLoad("-100"));
  const ProgramRun r = odd.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "solid3d: warning: CONSTR entry 5: the flag 2 of dof 1 is neither 0 nor 1, so it prescribes nothing: "
            "the dof stays free\r\n"
            "solid3d: warning: CONSTR entry 6: the flag -1 of dof 2 is neither 0 nor 1, so it prescribes nothing: "
            "the dof stays free\r\n");
  for (const char* name : {"model.inp", "model-20.inp"})
    EXPECT_EQ(slurp((odd.dir / name).string()), slurp((zero.dir / name).string())) << name;
}

// Loads of 1e60 and 1e200 give finite results that scale with the load.
TEST(Reliability, HugeLoadsGiveFiniteScaledResults) {
  auto dataLine = [](const fs::path& dir, int node) {
    std::istringstream in(slurp((dir / "model-20.inp").string()));
    std::string line;
    for (int k = 0; k < 1 + 12 + 2 + 12 + node; ++k) std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  };
  StaleRun unit(pairModel("2.1E5", "-1"));
  ASSERT_EQ(unit.run().status, 0);
  std::vector<double> columnScale(11, 0.0);
  for (int node = 1; node <= 12; ++node)
    for (int c = 0; c < 11; ++c)
      columnScale[size_t(c)] = std::max(columnScale[size_t(c)], std::fabs(fieldValue(dataLine(unit.dir, node).substr(10 + 15 * c, 15))));
  for (const char* load : {"-1e60", "-1e200"}) {
    StaleRun d(pairModel("2.1E5", load));
    const ProgramRun r = d.run();
    ASSERT_EQ(r.status, 0) << load << "\n" << r.err;
    for (int node = 1; node <= 12; ++node) {
      const std::string line = dataLine(d.dir, node), base = dataLine(unit.dir, node);
      EXPECT_EQ(line.size(), size_t(175));
      EXPECT_EQ(line.find('*'), std::string::npos) << load << ": " << line;
      // Each value is the unit load's times the load, up to the six digits of
      // the field and the rounding of values that are zero in exact arithmetic.
      for (int c = 0; c < 11; ++c) {
        const double v = fieldValue(line.substr(10 + 15 * c, 15)) / -std::stod(load);
        const double u = fieldValue(base.substr(10 + 15 * c, 15));
        EXPECT_NEAR(v, u, 2e-6 * columnScale[size_t(c)]) << load << ", node " << node << ", column " << c + 1;
      }
    }
    EXPECT_EQ(slurp((d.dir / "model.inp").string()).find("stale"), std::string::npos);
  }
}

// A result step that cannot write: the run ends with the write diagnostic and
// the system's reason, and leaves no result model.
TEST(Reliability, ResultStepThatCannotWrite) {
  // One brick (a unit cube) and 3,000 fixed nodes that no element uses: the
  // input step's files stay small, the nodal values of the result step do not.
  std::string input = "COOR3D\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0 1 1\n";
  for (int n = 9; n <= 3008; ++n) input += std::to_string(n) + " " + std::to_string(n % 7) + " " + std::to_string(n % 5) + " " + std::to_string(n % 3) + "\n";
  input += "ELEMC8\n1 2 3 4 5 6 7 8 1\nMATEC8\n1 2.1E5\nCONSTR\n1 1 1 1 0 0 0\n2 1 1 1 0 0 0\n3 1 1 1 0 0 0\n4 1 1 1 0 0 0\n";
  for (int n = 9; n <= 3008; ++n) input += std::to_string(n) + " 1 1 1 0 0 0\n";
  input += "ENDIPT\n";
  {
    StaleRun d(input);
    const ProgramRun r = runProgramIn(d.dir.string(), SOLID3D_EXE, {.fileSizeLimit = 400000});
    EXPECT_EQ(r.status, 24) << r.err;
    EXPECT_NE(r.err.find("write failed (file \"model-1.inp\"): File too large"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("end of file"), std::string::npos) << r.err;
    d.expectNoResultModel("file size limit");
  }
  {
    // A result model that cannot take its name (a directory stands there).
    StaleRun d(pairModel());
    fs::remove(d.dir / "model-20.inp");
    fs::create_directories(d.dir / "model-20.inp" / "in-the-way");
    const ProgramRun r = d.run();
    EXPECT_EQ(r.status, 24) << r.err;
    EXPECT_NE(r.err.find("write failed (file \"model-20.inp\")"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d.dir / "model.inp"));
    EXPECT_FALSE(fs::exists(d.dir / "model.inp.partial"));
    EXPECT_FALSE(fs::exists(d.dir / "model-20.inp.partial"));
  }
}

// Without the solver program the run says so and leaves no result model.
TEST(Reliability, SolverProgramMissing) {
  StaleRun d(pairModel());
  const fs::path alone = d.scratch.path() / "bin";
  fs::create_directory(alone);
  fs::copy_file(SOLID3D_EXE, alone / "solid3d");
  const ProgramRun r = runProgramIn(d.dir.string(), (alone / "solid3d").string(), {.path = "/usr/bin:/bin"});
  EXPECT_EQ(r.status, 24) << r.err;
  EXPECT_NE(r.err.find("the solver program tolvemquinaxe.exe was not found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("U.res"), std::string::npos) << r.err;
  // The shell created "solv.info" before it looked for the program: no report is in it.
  EXPECT_NE(r.err.find("(its report in \"solv.info\" is empty)"), std::string::npos) << r.err;
  d.expectNoResultModel("solver missing");
}
