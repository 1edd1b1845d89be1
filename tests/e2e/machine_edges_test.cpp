// Whole runs at the edges of the machine a run meets: closed standard
// descriptors, a file the result step cannot create, input saved with a
// byte-order mark. Each must come to a sound end: the run ends with its status;
// where it fails, a line on standard error says why and no result model of any
// name is left; where it succeeds, its result models are those of a plain run.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"

namespace fs = std::filesystem;

namespace {
// A run of the program in a directory of its own; its console goes to files
// beside the directory.
struct Outcome {
  int status = -1;
  std::string out, err;
};

Outcome runIn(const fs::path& dir, const test_support::ChildSettings& settings) {
  const fs::path out = dir.string() + ".stdout", err = dir.string() + ".stderr";
  Outcome o;
  o.status = test_support::runChild(SOLID3D_EXE, dir, {out, err}, settings);
  o.out = slurp(out.string());
  o.err = slurp(err.string());
  return o;
}

// Two 8-node hexahedra with enhanced strains, clamped at x = 0, a load at the
// far corners.
std::string cantilever() {
  const BlockMesh mesh = makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false);
  std::vector<double> loadZ(mesh.xyz.size(), 0.0);
  for (size_t n = 0; n < mesh.xyz.size(); ++n)
    if (mesh.gridOf[n][0] == 2) loadZ[n] = -250.0;
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  clampedWithEndLoads(mesh.gridOf, loadZ, cons, forces);
  return modelText(mesh, "ELEMC8", "MATEC8", 2.1e5, cons, forces);
}

// The same model with its "FORCEN" section first.
std::string forcesFirst() {
  std::string text = cantilever();
  const size_t from = text.find("FORCEN"), to = text.find("ENDIPT");
  return text.substr(from, to - from) + text.substr(0, from) + text.substr(to);
}

// Two local areas of the cantilever.
const std::string kAreas = "2\n2 2\n1\n12\n4\n9\n";
const std::string kByteOrderMark = "\xEF\xBB\xBF";

using Setup = std::function<void(const fs::path& dir)>;

Setup files(std::string input, std::string areas = {}) {
  return [=](const fs::path& dir) {
    spit((dir / "input.inp").string(), input);
    if (!areas.empty()) spit((dir / "StreeNode.inp").string(), areas);
  };
}

// The console without its timing lines (the GBK words "time taken").
std::vector<std::string> untimedLines(const std::string& console) {
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = console.find('\n', start)) != std::string::npos) {
    const std::string line = console.substr(start, end - start);
    if (line.find("\xba\xc4\xca\xb1") == std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> resultModelsIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "model.inp" || name == "model-20.inp" || name.ends_with(".partial")) names.push_back(name);
  }
  return names;
}

struct Edge {
  const char* name;
  Setup setup;                          // the run's working directory
  test_support::ChildSettings settings;  // how the run is started
  int status;
  // A run that fails: a line of its standard error (a regular expression).
  const char* errorLine = nullptr;
  // A run that succeeds: the working directory of the reference run (every
  // descriptor open, no limit), whose result models it must equal byte for byte.
  Setup reference = nullptr;
  // Anything else the case asks for.
  std::function<void(const Outcome& run, const Outcome& reference)> extra = nullptr;
};

const test_support::ChildSettings kPlain{};
test_support::ChildSettings closing(bool in, bool out, bool err) { return {.closed = {in, out, err}}; }
}  // namespace

TEST(MachineEdges, EachRunComesToASoundEnd) {
  const std::vector<Edge> edges = {
      // A stop in the result step, after "model.inp.partial" was created.
      {.name = "model-20.inp.partial cannot be created",
       .setup =
           [](const fs::path& dir) {
             files(cantilever())(dir);
             fs::create_symlink("model-20.inp.partial", dir / "model-20.inp.partial");
           },
       .settings = kPlain,
       .status = 29,
       .errorLine = "error 29: file not found \\(file \"model-20\\.inp\\.partial\"\\): cannot create"},
      // The first file opened must not take the place of a closed descriptor.
      {.name = ">&-", .setup = files(cantilever()), .settings = closing(false, true, false), .status = 0,
       .reference = files(cantilever())},
      {.name = ">&- 2>&-", .setup = files(cantilever()), .settings = closing(false, true, true), .status = 0,
       .reference = files(cantilever())},
      {.name = "<&- >&- 2>&-", .setup = files(cantilever()), .settings = closing(true, true, true), .status = 0,
       .reference = files(cantilever())},
      // Text saved by a Windows editor: the byte-order mark hides nothing.
      {.name = "byte-order mark before COOR3D", .setup = files(kByteOrderMark + cantilever()), .settings = kPlain,
       .status = 0, .reference = files(cantilever())},
      {.name = "byte-order mark before FORCEN", .setup = files(kByteOrderMark + forcesFirst()), .settings = kPlain,
       .status = 0, .reference = files(forcesFirst())},
      {.name = "byte-order mark on StreeNode.inp", .setup = files(cantilever(), kByteOrderMark + kAreas),
       .settings = kPlain, .status = 0, .reference = files(cantilever(), kAreas),
       .extra =
           [](const Outcome& run, const Outcome& reference) {
             EXPECT_THAT(reference.out, ::testing::HasSubstr("No. Local Area"));
             EXPECT_EQ(untimedLines(run.out), untimedLines(reference.out));
           }},
  };

  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.name);
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "run";
    fs::create_directory(dir);
    edge.setup(dir);
    const Outcome run = runIn(dir, edge.settings);
    EXPECT_EQ(run.status, edge.status) << run.err;

    if (edge.errorLine) {
      EXPECT_THAT(run.err, ::testing::ContainsRegex(edge.errorLine));
      EXPECT_EQ(resultModelsIn(dir), std::vector<std::string>{});
    }
    Outcome reference;
    if (edge.reference) {
      const fs::path refDir = scratch.path() / "reference";
      fs::create_directory(refDir);
      edge.reference(refDir);
      reference = runIn(refDir, kPlain);
      ASSERT_EQ(reference.status, 0) << reference.err;
      if (!edge.settings.closed[2]) {
        EXPECT_EQ(run.err, "");
      }
      for (const char* model : {"model.inp", "model-20.inp"}) {
        const std::string want = slurp((refDir / model).string());
        EXPECT_FALSE(want.empty()) << model;
        EXPECT_TRUE(slurp((dir / model).string()) == want) << model << " differs from the reference run's";
      }
    }
    if (edge.extra) edge.extra(run, reference);
  }
}
