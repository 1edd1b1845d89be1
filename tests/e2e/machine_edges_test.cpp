// Whole runs at the edges of the machine a run meets: closed standard
// descriptors, a file the result step cannot create, input saved with a
// byte-order mark, an address-space limit, a run cancelled while the solver
// works. Each must come to a sound end: the run ends with its status;
// where it fails, a line on standard error says why and no result model of any
// name is left; where it succeeds, its result models are those of a plain run.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>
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

// A block of n x n x n 20-node hexahedra, clamped at x = 0, loaded at the
// far end.
std::string block(int n) {
  const BlockMesh mesh = makeBlock(n, n, n, 100.0 * n, 100.0 * n, 100.0 * n, true);
  std::vector<double> loadZ(mesh.xyz.size(), 0.0);
  for (size_t k = 0; k < mesh.xyz.size(); ++k)
    if (mesh.gridOf[k][0] == 2 * n) loadZ[k] = -10.0;
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  clampedWithEndLoads(mesh.gridOf, loadZ, cons, forces);
  return modelText(mesh, "ELEM20", "MATE20", 2.1e5, cons, forces);
}

// The processes whose working directory is `dir` (the solver and its shell),
// with the names of their programs.
std::vector<std::string> programsIn(const fs::path& dir) {
  std::vector<std::string> found;
  std::error_code ec;
  const fs::path want = fs::canonical(dir, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e1, e2;
    const fs::path cwd = fs::read_symlink(entry.path() / "cwd", e1);
    const fs::path exe = fs::read_symlink(entry.path() / "exe", e2);
    if (!e1 && cwd == want) found.push_back(e2 ? "?" : exe.filename().string());
  }
  return found;
}

bool solverRunsIn(const fs::path& dir) {
  const std::vector<std::string> programs = programsIn(dir);
  return std::find(programs.begin(), programs.end(), "tolvemquinaxe.exe") != programs.end();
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
  // A run cancelled by this signal as soon as the solver runs (0: none).
  int cancelSignal = 0;
};

// An address-space limit that the program's input step fits in (its input
// tables take 860 MB), and the solver with a factor of a few hundred MiB.
constexpr rlim_t kAddressSpace = 1'000'000 * rlim_t(1024);

// The address sanitizer cannot run under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitsWork = false;
#else
constexpr bool kLimitsWork = true;
#endif

const test_support::ChildSettings kPlain{};
test_support::ChildSettings closing(bool in, bool out, bool err) { return {.closed = {in, out, err}}; }
}  // namespace

TEST(MachineEdges, EachRunComesToASoundEnd) {
  std::vector<Edge> edges = {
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

  // A limit the old solver hung under (OpenBLAS asking for a buffer forever):
  // the factorisation runs on as many threads as fit, one if need be, and the
  // results are the same bits; a model that does not fit ends in seconds with
  // the solver's reason.
  if (kLimitsWork) {
    edges.push_back({.name = "address-space limit, the factor fits",
                     .setup = files(block(16)),
                     .settings = {.addressSpaceLimit = kAddressSpace},
                     .status = 0,
                     .reference = files(block(16))});
    edges.push_back({.name = "address-space limit, the factor does not fit",
                     .setup = files(block(18)),
                     .settings = {.addressSpaceLimit = kAddressSpace},
                     .status = 24,
                     .errorLine = "tolvemquinaxe\\.exe ended with exit status 4 \\(not enough memory\\)",
                     .extra = [](const Outcome& run, const Outcome&) {
                       EXPECT_THAT(run.err, ::testing::HasSubstr("not enough memory for the factorisation under the "
                                                                 "address-space limit (ulimit -v)"));
                     }});
  }
  // A stack limit of 64 KiB (ulimit -s 64): nothing large lives on the stack,
  // neither the buffers of the files nor the element routines' matrices (the
  // enhanced bricks' take tens of KiB), and the worker threads' stacks do not
  // follow the limit (the solver's products need about 100 KiB there). The
  // results are those of a plain run.
  if (kLimitsWork) {
    const test_support::ChildSettings smallStack{.stackLimit = 64 * 1024};
    edges.push_back({.name = "stack limit of 64 KiB, 20-node hexahedra",
                     .setup = files(block(10)),
                     .settings = smallStack,
                     .status = 0,
                     .reference = files(block(10))});
    edges.push_back({.name = "stack limit of 64 KiB, enhanced 8-node hexahedra",
                     .setup = files(cantilever(), kAreas),
                     .settings = smallStack,
                     .status = 0,
                     .reference = files(cantilever(), kAreas)});
  }
  // Cancelled while the solver works: the solver ends with the run, nothing
  // writes an answer later, no result model is left.
  for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    edges.push_back({.name = name,
                     .setup = files(block(10)),
                     .settings = kPlain,
                     .status = 128 + signal,
                     .errorLine = signal == SIGTERM  ? "the run was cancelled \\(SIGTERM\\)"
                                  : signal == SIGINT ? "the run was cancelled \\(SIGINT\\)"
                                                     : "the run was cancelled \\(SIGHUP\\)",
                     .cancelSignal = signal});
  }

  for (const Edge& edge : edges) {
    SCOPED_TRACE(edge.name);
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "run";
    fs::create_directory(dir);
    edge.setup(dir);
    test_support::ChildSettings settings = edge.settings;
    if (edge.cancelSignal) {
      settings.cancelWhen = [dir] { return solverRunsIn(dir); };
      settings.cancelSignal = edge.cancelSignal;
    }
    const Outcome run = runIn(dir, settings);
    EXPECT_EQ(run.status, edge.status) << run.err;
    if (edge.cancelSignal) {
      // Nothing of the run goes on: within moments no program works there.
      for (int k = 0; k < 500 && !programsIn(dir).empty(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(programsIn(dir), std::vector<std::string>{});
      EXPECT_FALSE(fs::exists(dir / "U.res"));
    }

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

// ---- Memory limits a little above what the input tables take ----------------
// Under an address-space or data limit a little above the 860 MB of the input
// tables, an allocation of the input step fails: the text of "input.inp", the
// lines of "model-1.inp", the buffer of a record. Which one, and at which
// limit, moves with the build, so each row sweeps a band of limits. Every run
// ends as a plain run under the limit does, or with status 41, one line that
// names what could not be had and no result model; never by a signal.
namespace {
struct MemoryBand {
  const char* name;
  std::string input;
  bool dataLimit;  // RLIMIT_DATA, else RLIMIT_AS
  rlim_t fromKiB, toKiB, stepKiB;
  // A run that gets past the input step: its status, and the line it fails
  // with (else its result models are those of a plain run).
  int status = 0;
  const char* errorLine = nullptr;
};

// The insufficient-memory diagnostic that names what it could not have: a
// table, or a file and what was wanted for it.
constexpr const char* kNamedShortage =
    "solid3d: error 41: insufficient memory( \\(file \"[^\"]+\"\\))?: cannot (reserve|hold|open) [^\r\n]+\r\n";
}  // namespace

TEST(MachineEdges, AnAllocationThatFailsEndsWithStatus41) {
  if (!kLimitsWork) GTEST_SKIP() << "the address sanitizer cannot run under these limits";
  const MemoryBand bands[] = {
      {.name = "address-space limit, 12^3 block", .input = block(12), .dataLimit = false,
       .fromKiB = 849'500, .toKiB = 850'700, .stepKiB = 100},
      {.name = "data limit, 12^3 block", .input = block(12), .dataLimit = true,
       .fromKiB = 843'800, .toKiB = 845'000, .stepKiB = 100},
      // Past the input step its factor does not fit under these limits.
      {.name = "address-space limit, 18^3 block", .input = block(18), .dataLimit = false,
       .fromKiB = 849'600, .toKiB = 851'800, .stepKiB = 200, .status = 24,
       .errorLine = "tolvemquinaxe\\.exe ended with exit status 4 \\(not enough memory\\)"},
  };
  for (const MemoryBand& band : bands) {
    SCOPED_TRACE(band.name);
    ScratchDir scratch;
    const fs::path refDir = scratch.path() / "reference";
    for (rlim_t kib = band.fromKiB; kib <= band.toKiB; kib += band.stepKiB) {
      SCOPED_TRACE(std::to_string(kib) + " KiB");
      const fs::path dir = scratch.path() / std::to_string(kib);
      fs::create_directory(dir);
      files(band.input)(dir);
      test_support::ChildSettings settings;
      (band.dataLimit ? settings.dataLimit : settings.addressSpaceLimit) = kib * 1024;
      const Outcome run = runIn(dir, settings);
      if (run.status == 41) {
        EXPECT_THAT(run.err, ::testing::MatchesRegex(kNamedShortage));
        EXPECT_EQ(resultModelsIn(dir), std::vector<std::string>{});
        continue;
      }
      EXPECT_EQ(run.status, band.status) << run.err;
      if (run.status != band.status) continue;
      if (band.errorLine) {
        EXPECT_THAT(run.err, ::testing::ContainsRegex(band.errorLine));
        EXPECT_EQ(resultModelsIn(dir), std::vector<std::string>{});
        continue;
      }
      if (!fs::exists(refDir)) {
        fs::create_directory(refDir);
        files(band.input)(refDir);
        ASSERT_EQ(runIn(refDir, kPlain).status, 0);
      }
      for (const char* model : {"model.inp", "model-20.inp"})
        EXPECT_TRUE(slurp((dir / model).string()) == slurp((refDir / model).string())) << model;
    }
  }
}
