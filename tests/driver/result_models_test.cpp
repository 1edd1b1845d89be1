#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/files.h"
#include "common/fixed.h"
#include "common/table.h"
#include "driver/result_models.h"
#include "driver_test_support.h"

namespace {
// Nodal results with recognisable values: Ux = i, Uy = -i, Uz = i/2, stress c
// = 10 i + c, SP3 = 100 + i, SP4 = 200 + i.
double resultValue(int32_t i, int c) {
  switch (c) {
    case 1: return i;
    case 2: return -i;
    case 3: return 0.5 * i;
    case 10: return 100.0 + i;
    case 11: return 200.0 + i;
    default: return 10.0 * i + (c - 3);
  }
}

void writeResultFiles(int32_t numnp, int extraValues = 0) {
  const char* names[3] = {"unod", "unodb", "unods"};
  const int first[3] = {1, 4, 10}, count[3] = {3, 6, 2};
  for (int f = 0; f < 3; ++f) {
    std::vector<double> v;
    for (int c = first[f]; c < first[f] + count[f]; ++c)
      for (int32_t i = 1; i <= numnp; ++i) v.push_back(resultValue(i, c));
    for (int k = 0; k < extraValues; ++k) v.push_back(-1.0);
    OwnedFile file(openOrCreate(names[f]));
    writeRecord(file.get(), std::span<const double>(v));
    file.close();
  }
}

std::string dataLines(int32_t numnp) {
  std::string out;
  for (int32_t i = 1; i <= numnp; ++i) {
    std::vector<LineItem> items{LineItem(int(i))};
    for (int c = 1; c <= 11; ++c) items.emplace_back(resultValue(i, c));
    out += formatFixed("(I10,11E15.6)", std::span<const LineItem>(items)) + "\r\n";
  }
  return out;
}

const std::string kLabels =
    "11 1 1 1 1 1 1 1 1 1 1 1\r\nUx, mm\r\nUy, mm\r\nUz, mm\r\nSxx, MPa\r\nSyy, MPa\r\nSzz, MPa\r\nSxy, MPa\r\n"
    "Sxz, MPa\r\nSyz, MPa\r\nSP3, MPa\r\nSP4, MPa\r\n";

// The input step on `input`, and the synthetic results loaded for the result step.
struct ResultStep {
  InputRun run;
  int32_t numnp, nsolid;
  std::vector<double> rdata;
  std::vector<int32_t> idata;
  Table2<double> RDATA;
  Table2<int32_t> IDATA;
  explicit ResultStep(const std::string& input)
      : run(input),
        numnp(run.model.NUMNP),
        nsolid(run.model.nsolid),
        rdata(size_t(numnp) * 11 + 1),
        idata(size_t(nsolid) * 21 + 1),
        RDATA{rdata.data(), numnp, 11, "RDATA"},
        IDATA{idata.data(), nsolid, 21, "IDATA"} {
    writeResultFiles(numnp, 3);
    loadNodalResults(numnp, RDATA);
  }
  // The result step, the nodal values of "model-1.inp" into `model1`.
  void write(OwnedFile model1) { writeResultModels(numnp, run.model.NE, nsolid, RDATA, IDATA, std::move(model1)); }
};

// Runs the input step on `input`, then the result step on the synthetic results.
void runResultStep(const std::string& input) {
  ResultStep step(input);
  ASSERT_TRUE(step.run.model.found);
  step.write(std::move(step.run.model.model1));
}

// Twenty nodes on a line, a 6-node and a 15-node wedge and two 20-node
// hexahedra: "model.inp" (corners) is shorter than "model-20.inp".
std::string mixedCells() {
  std::string input = "COOR3D\n";
  for (int i = 1; i <= 20; ++i) input += std::to_string(i) + " " + std::to_string(i) + " 0 0\n";
  return input +
         "ELEMW6\n1 2 3 4 5 6 5\n"
         "ELEM15\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 4\n"
         "ELEM20\n1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 3\n"
         "ELEM20\n20 19 18 17 16 15 14 13 12 11 10 9 8 7 6 5 4 3 2 1 1\n"
         "MATE20\n1 1\n2 1\n3 1\nMATE15\n1 1\n2 1\n3 1\n4 1\nMATEW6\n1 1\n2 1\n3 1\n4 1\n5 1\nENDIPT\n";
}

// A file size limit on this process while it lives; a write beyond it fails
// (the signal it raises is ignored, as the programs do).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    const rlimit limited{bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  void (*handler_)(int);
  rlimit old_{};
};

std::vector<std::string> resultModelsIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "model.inp" || name == "model-20.inp" || name.ends_with(".partial")) names.push_back(name);
  }
  return names;
}
}  // namespace

TEST(ResultModels, OneEightNodeHexahedron) {
  ScratchDir dir;
  spit("model.inp", std::string(100000, 'x'));  // an earlier result is replaced
  runResultStep("COOR3D\n1 0 0 0\n2 1 0 0\n3 1 1 0\n4 0 1 0\n5 0 0 1\n6 1 0 1\n7 1 1 1\n8 0.333333333 1 1\n"
                "ELEMC8\n1 2 3 4 5 6 7 8 2\nMATEC8\n1 1.0\n2 2.0\nENDIPT\n");
  const std::string expected =
      "         8         1   11   0   0\r\n"
      "         1   0.000000E+00   0.000000E+00   0.000000E+00\r\n"
      "         2   0.100000E+01   0.000000E+00   0.000000E+00\r\n"
      "         3   0.100000E+01   0.100000E+01   0.000000E+00\r\n"
      "         4   0.000000E+00   0.100000E+01   0.000000E+00\r\n"
      "         5   0.000000E+00   0.000000E+00   0.100000E+01\r\n"
      "         6   0.100000E+01   0.000000E+00   0.100000E+01\r\n"
      "         7   0.100000E+01   0.100000E+01   0.100000E+01\r\n"
      "         8   0.333333E+00   0.100000E+01   0.100000E+01\r\n"
      "         1  2  hex         1         2         3         4         5         6         7         8\r\n" +
      kLabels + dataLines(8);
  EXPECT_EQ(slurp("model.inp"), expected);
  EXPECT_EQ(slurp("model-20.inp"), expected);
  // "model-1.inp" holds the same geometry and values; its header was written
  // when only the 20-node hexahedra were known.
  std::string model1 = expected;
  model1.replace(0, 20, "         8         0");
  EXPECT_EQ(slurp("model-1.inp"), model1);
}

TEST(ResultModels, CornerAndFullCells) {
  ScratchDir dir;
  runResultStep(mixedCells());
  std::string nodes20, nodes15, nodes6;
  for (int i = 1; i <= 20; ++i) appendI(nodes20, 10, i);
  nodes15 = nodes20.substr(0, 150);
  nodes6 = nodes20.substr(0, 60);
  const std::string cornerCells = "         1  3  hex" + nodes20.substr(0, 80) + "\r\n" +
                                  "         2  4  prism" + nodes6 + "\r\n" + "         3  5  prism" + nodes6 + "\r\n";
  const std::string fullCells = "         1  3  hex" + nodes20 + "\r\n" + "         2  4  prism" + nodes15 + "\r\n" +
                                "         3  5  prism" + nodes6 + "\r\n";
  const std::string model = slurp("model.inp"), full = slurp("model-20.inp");
  EXPECT_EQ(model.substr(0, 35), "        20         3   11   0   0\r\n");
  const size_t cellsAt = 35 + 20 * 57;
  EXPECT_EQ(model.substr(cellsAt, cornerCells.size()), cornerCells);
  EXPECT_EQ(full.substr(cellsAt, fullCells.size()), fullCells);
  EXPECT_EQ(model.substr(cellsAt + cornerCells.size()), kLabels + dataLines(20));
  EXPECT_EQ(full.substr(0, cellsAt), model.substr(0, cellsAt));
}

TEST(ResultModels, WithoutSolidElements) {
  ScratchDir dir;
  runResultStep("COOR3D\n1 0 0 0\n2 1 0 0\nELEMT3\n1 2 1 1\nMATET3\n1 1.0\nENDIPT\n");
  const std::string expected =
      "         2         0   11   0   0\r\n"
      "         1   0.000000E+00   0.000000E+00   0.000000E+00\r\n"
      "         2   0.100000E+01   0.000000E+00   0.000000E+00\r\n" +
      kLabels + dataLines(2);
  EXPECT_EQ(slurp("model.inp"), expected);
  EXPECT_EQ(slurp("model-20.inp"), expected);
}

// Coordinates whose E15.6 field has a three-digit exponent (no letter E) read
// back from "model-1.inp" and are written again unchanged.
TEST(ResultModels, NodeLinesWithThreeDigitExponents) {
  ScratchDir dir;
  runResultStep("COOR3D\n1 1.5e-120 -2e200 0\n2 1 -3.25D-100 1e99\nENDIPT\n");
  const std::string nodeLines =
      "         1   0.150000-119  -0.200000+201   0.000000E+00\r\n"
      "         2   0.100000E+01  -0.325000E-99   0.100000+100\r\n";
  const std::string expected = "         2         0   11   0   0\r\n" + nodeLines + kLabels + dataLines(2);
  EXPECT_EQ(slurp("model.inp"), expected);
  EXPECT_EQ(slurp("model-20.inp"), expected);
}

TEST(ResultModels, MissingOrShortResultFiles) {
  std::vector<double> rdata(2 * 11);
  const Table2<double> RDATA{rdata.data(), 2, 11, "RDATA"};
  {
    ScratchDir dir;
    writeResultFiles(2);
    std::remove("unodb");
    expectStop([&] { loadNodalResults(2, RDATA); }, 24, "unodb");
  }
  {
    ScratchDir dir;
    writeResultFiles(1);  // records of one node for a model of two
    expectStop([&] { loadNodalResults(2, RDATA); }, 67, "unod");
  }
}

// A disk that fills up while the models are written (a file size limit that
// the corner model reaches or stays within): the write diagnostic names the
// model that did not fit, and neither model is left under any name. The nodal
// values of "model-1.inp" go to /dev/null here, so that it stays below the
// limit (a whole run writes it in full first, and it would fail first).
TEST(ResultModels, ADiskFullWhileTheModelsAreWrittenLeavesNoneOfThem) {
  int64_t cornerSize = 0;
  {
    ScratchDir dir;
    runResultStep(mixedCells());
    cornerSize = fileSize("model.inp");
    ASSERT_LT(cornerSize, fileSize("model-20.inp"));
  }
  struct Case {
    const char* what;
    rlim_t limit;
    const char* failed;  // the model named by the diagnostic
  } const cases[] = {
      // (Either name: the stop writes out the other model's lines before it ends.)
      {"neither fits", 100, "model(-20)?\\.inp\\.partial"},
      {"the corner model fits", rlim_t(cornerSize), "model-20\\.inp\\.partial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::optional<RunStop> stop = runSteps([&] {
      ResultStep step(mixedCells());
      step.run.model.model1.close();
      OwnedFile values(new ModelFile{std::fopen("/dev/null", "wb"), "model-1.inp"});
      const FileSizeLimit limit(c.limit);
      step.write(std::move(values));
    });
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->status, 24);
    EXPECT_THAT(stop->text, ::testing::ContainsRegex(std::string("write failed \\(file \"") + c.failed +
                                                      "\"\\): File too large"));
    EXPECT_EQ(resultModelsIn(dir.path()), std::vector<std::string>{});
  }
}
