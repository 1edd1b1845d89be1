// Whole runs at the edges of the machine a run meets: closed standard
// descriptors, a file the result step cannot create, input saved with
// byte-order marks, a repeated section keyword, an address-space limit, a run
// cancelled while the solver works. Each must come to a sound end: the run ends
// with its status; where it fails, a line on standard error says why and no
// result model of any name is left; where it succeeds, its result models are
// those of a plain run and standard error holds only what the case expects.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/refusals.h"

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

// The same model with its "FORCEN" section first.
std::string forcesFirst() {
  std::string text = cantilever();
  const size_t from = text.find("FORCEN"), to = text.find("ENDIPT");
  return text.substr(from, to - from) + text.substr(0, from) + text.substr(to);
}

// A block of n x n x n 20-node hexahedra, clamped at x = 0 (or, with
// `restrained` false, held at one node only: the block turns about it, and the
// solver finds the matrix not positive definite), loaded at the far end.
std::string block(int n, bool restrained = true) {
  const BlockMesh mesh = makeBlock(n, n, n, 100.0 * n, 100.0 * n, 100.0 * n, true);
  std::vector<double> loadZ(mesh.xyz.size(), 0.0);
  for (size_t k = 0; k < mesh.xyz.size(); ++k)
    if (mesh.gridOf[k][0] == 2 * n) loadZ[k] = -10.0;
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  clampedWithEndLoads(mesh.gridOf, loadZ, cons, forces);
  if (!restrained) cons.resize(1);
  return modelText(mesh, "ELEM20", "MATE20", 2.1e5, cons, forces);
}

// Two 8-node hexahedra with enhanced strains held only in z at z = 0: they
// slide in x and y and turn about z, so the matrix is not positive definite.
BlockMesh slidingMesh() { return makeBlock(2, 1, 1, 200.0, 100.0, 100.0, false); }
std::string sliding() {
  const BlockMesh mesh = slidingMesh();
  std::vector<Constraint> cons;
  std::vector<Force> forces;
  for (size_t n = 0; n < mesh.xyz.size(); ++n) {
    if (mesh.gridOf[n][2] == 0) cons.push_back({int(n + 1), {0, 0, 1}, {0, 0, 0}});
    if (mesh.gridOf[n][2] == 1) forces.push_back({int(n + 1), {0.0, 0.0, -100.0}});
  }
  return modelText(mesh, "ELEMC8", "MATEC8", 2.1e5, cons, forces);
}

// A beam of four 20-node hexahedra a thousand times longer than thick,
// clamped at x = 0 and loaded at the far end: held as it should be, but its
// stiffness across the elements is lost to rounding, and the solver finds the
// matrix singular to working precision.
std::string slenderBeam() {
  const BlockMesh mesh = makeBlock(4, 2, 2, 8000.0, 4.0, 4.0, true);
  std::vector<double> loadZ(mesh.xyz.size(), 0.0);
  for (size_t k = 0; k < mesh.xyz.size(); ++k)
    if (mesh.gridOf[k][0] == 8) loadZ[k] = -1.0;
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

// The solver working in `dir`: its number and its name as `ps`, `top` and
// `pgrep` show it (/proc/PID/comm); 0 when none runs there.
struct SolverProcess {
  pid_t pid = 0;
  std::string name;
};
SolverProcess solverIn(const fs::path& dir) {
  std::error_code ec;
  const fs::path want = fs::canonical(dir, ec);
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e1, e2;
    if (fs::read_symlink(entry.path() / "cwd", e1) != want || e1) continue;
    if (fs::read_symlink(entry.path() / "exe", e2).filename() != "tolvemquinaxe.exe" || e2) continue;
    std::string name = slurp((entry.path() / "comm").string());
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return {pid_t(std::stol(pid)), name};
  }
  return {};
}

bool fileHolds(const fs::path& file, const std::string& text) {
  std::error_code ec;
  return fs::is_regular_file(file, ec) && slurp(file.string()).find(text) != std::string::npos;
}

// The cantilever with its "FORCEN" section split in two by a second keyword
// line, and the same model without the second part.
std::string forcesSplit(bool keepSecondPart) {
  std::string text = cantilever();
  const size_t first = text.find("FORCEN\n");
  const size_t split = text.find('\n', text.find('\n', first + 7) + 1) + 1;  // after two entries
  const size_t end = text.find("ENDIPT");
  return text.substr(0, split) + (keepSecondPart ? "FORCEN\n" + text.substr(split, end - split) : "") +
         text.substr(end);
}

// The 1-based line of "input.inp" on which the byte at `pos` stands.
int64_t lineAt(const std::string& text, size_t pos) {
  return 1 + std::count(text.begin(), text.begin() + std::ptrdiff_t(pos), '\n');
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

// The number of the parent of process `pid` (/proc/PID/stat), or 0.
pid_t parentOf(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  return pid_t(std::atol(stat.c_str() + close + 4));
}

// The state letter of a process (/proc/PID/stat: 'T' stopped), or 0.
char processState(pid_t pid) {
  const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

// What the descriptors of process `pid` stand for (/proc/PID/fd).
std::vector<std::string> descriptorsOf(pid_t pid) {
  std::vector<std::string> targets;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code e;
    const fs::path target = fs::read_symlink(entry.path(), e);
    if (!e) targets.push_back(target.string());
  }
  return targets;
}

// The files of `dir` among the descriptors of process `pid`, but for those
// named in `except`.
std::vector<std::string> runFilesHeldBy(pid_t pid, const fs::path& dir, const std::set<std::string>& except) {
  std::vector<std::string> held;
  const std::string prefix = fs::canonical(dir).string() + "/";
  for (const std::string& target : descriptorsOf(pid))
    if (target.starts_with(prefix) && !except.contains(target.substr(prefix.size()))) held.push_back(target);
  return held;
}

// What a case notes while its run goes on, for its checks once the run is
// over. Made afresh for every run, so that a run (a round of --gtest_repeat
// too) is judged by its own notes alone.
struct RunNotes {
  bool sent = false;     // the case's signal was sent
  bool sampled = false;  // the run's processes were sampled
  std::vector<std::string> byRun, bySolver;  // the run's files each of them held
  std::vector<std::string> names;                     // the solver's names as seen
};

// Watches a run while it goes on (made for the run's directory and its notes),
// asked every millisecond; it may act on the run's processes.
using Watch = std::function<std::function<bool()>(const fs::path& dir, RunNotes& notes)>;

struct Edge {
  std::string name;                      // the test's name: letters, digits and blanks
  Setup setup;                           // the run's working directory
  test_support::ChildSettings settings;  // how the run is started
  int status;
  // A run that fails: a line of its standard error (a regular expression).
  const char* errorLine = nullptr;
  // A run that succeeds: the working directory of the reference run (every
  // descriptor open, no limit), whose result models it must equal byte for byte.
  Setup reference = nullptr;
  // A run that succeeds: its whole standard error.
  std::string err = {};
  // Anything else the case asks for, once the run is over.
  std::function<void(const fs::path& dir, const Outcome& run, const Outcome& reference)> extra = nullptr;
  // Watches the run while it goes on. A run with a signal is cancelled by it
  // as soon as the solver runs, or when this says so.
  Watch watch = nullptr;
  int cancelSignal = 0;
  // The run ends while its solver works: nothing of it goes on afterwards,
  // and no answer is written later.
  bool endsWhileTheSolverWorks = false;
  // Why the case cannot run on this machine (empty: it can), asked as it runs.
  std::function<std::string()> skipWhy = nullptr;
  // Checks of what the watch noted, once the run is over.
  std::function<void(const RunNotes& notes)> noted = nullptr;
};

// A case prints as its name (in the failure messages and with the tests' list).
void PrintTo(const Edge& edge, std::ostream* os) { *os << edge.name; }

// Once the solver's report holds `text`, and `delay` later.
Watch afterReportSays(std::string text, std::chrono::milliseconds delay) {
  return [=](const fs::path& dir, RunNotes&) {
    auto seen = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [=]() {
      if (!*seen && fileHolds(dir / "solv.info", text)) *seen = std::chrono::steady_clock::now();
      return *seen && std::chrono::steady_clock::now() >= **seen + delay;
    };
  };
}

// Watches the solver of the run: once its report holds `text` (by default any
// content: the solver has started and shows its own name), `look` is called
// with the solver and the run's directory every millisecond until it says it
// is done. Never cancels the run.
using SolverLook = std::function<bool(const SolverProcess& solver, const fs::path& dir, RunNotes& notes)>;
Watch watchTheSolver(SolverLook look, const std::string& text = " ") {
  return [=](const fs::path& dir, RunNotes& notes) {
    auto done = std::make_shared<bool>(false);
    return [=, &notes]() {
      if (*done || !fileHolds(dir / "solv.info", text)) return false;
      if (const SolverProcess solver = solverIn(dir); solver.pid > 0) *done = look(solver, dir, notes);
      return false;
    };
  };
}

// Sends `signal` to the solver once.
SolverLook signalTheSolver(int signal) {
  return [=](const SolverProcess& solver, const fs::path&, RunNotes&) {
    kill(solver.pid, signal);
    return true;
  };
}

// An address-space limit that the program's input step fits in (its input
// tables take 860 MB), and the solver with a factor of a few hundred MiB.
constexpr rlim_t kAddressSpace = 1'000'000 * rlim_t(1024);

// The address sanitizer cannot run under an address-space limit.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitsWork = false;
#else
constexpr bool kLimitsWork = true;
#endif
std::string unlessLimitsWork() { return kLimitsWork ? "" : "the address sanitizer cannot run under these limits"; }

const test_support::ChildSettings kPlain{};

// A limit of processes to name in the runs where the kernel refuses threads
// or processes as it does at that limit (as root the limit itself is not
// enforced). The leak checker of a sanitizer build needs a thread of its own.
constexpr rlim_t kSomeProcesses = 4096;
const std::string kNoLeakCheck = [] {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
}();
std::string unlessRefusalsWork() {
  return test_support::kSeccompArch != 0 ? "" : "no seccomp filter here to refuse threads and processes";
}

// The file name of the CHOLMOD library the solver loads ("libcholmod.so.3"),
// as its loader lists it.
std::string cholmodLibraryName() {
  const std::string command = "LD_TRACE_LOADED_OBJECTS=1 '" + std::string(SOLVER_EXE) + "' 2>/dev/null";
  std::string listing;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) listing.append(buffer, n);
    pclose(p);
  }
  const size_t at = listing.find("libcholmod.so");
  if (at == std::string::npos) return "libcholmod.so";
  const size_t end = listing.find_first_of(" \t\n", at);
  return listing.substr(at, end - at);
}
test_support::ChildSettings closing(bool in, bool out, bool err) { return {.closed = {in, out, err}}; }

// The solver killed on its own and its shell killed read the same.
constexpr const char* kKilledBySigkill =
    "the solver program tolvemquinaxe\\.exe was killed by SIGKILL \\(on Linux most often by the kernel's "
    "out-of-memory killer\\) and wrote no answer";

// The shell failed before the solver started.
constexpr const char* kShellFailed =
    "the shell /bin/sh ended with exit status [0-9]+ before it started the solver program tolvemquinaxe\\.exe "
    "\\(its message stands above\\), so no answer was written\r\n";

// Does /bin/sh fail to send a command's output to a file when it may open no
// more than nine descriptors (dash does: it keeps the old output above 10)?
bool shellFailsWithNineDescriptors() {
  ScratchDir scratch;
  test_support::ChildSettings settings{.arguments = {"-c", "true > probe"}};
  settings.openFilesLimit = 9;
  const fs::path dir = scratch.path();
  return test_support::runChild("/bin/sh", dir, {dir / "out", dir / "err"}, settings) != 0;
}

std::vector<Edge> machineEdges() {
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
      {.name = "standard output closed", .setup = files(cantilever()), .settings = closing(false, true, false),
       .status = 0, .reference = files(cantilever())},
      {.name = "standard output and error closed", .setup = files(cantilever()),
       .settings = closing(false, true, true), .status = 0, .reference = files(cantilever())},
      {.name = "all three standard descriptors closed", .setup = files(cantilever()),
       .settings = closing(true, true, true), .status = 0, .reference = files(cantilever())},
      // Text saved by a Windows editor: the byte-order mark hides nothing.
      {.name = "byte-order mark before COOR3D", .setup = files(kByteOrderMark + cantilever()), .settings = kPlain,
       .status = 0, .reference = files(cantilever())},
      {.name = "byte-order mark before FORCEN", .setup = files(kByteOrderMark + forcesFirst()), .settings = kPlain,
       .status = 0, .reference = files(forcesFirst())},
      {.name = "byte-order mark on StreeNode.inp", .setup = files(cantilever(), kByteOrderMark + kAreas),
       .settings = kPlain, .status = 0, .reference = files(cantilever(), kAreas),
       .extra =
           [](const fs::path&, const Outcome& run, const Outcome& reference) {
             EXPECT_THAT(reference.out, ::testing::HasSubstr("No. Local Area"));
             EXPECT_EQ(untimedLines(run.out), untimedLines(reference.out));
           }},
      // A mark is no text wherever it stands before a line's first word.
      {.name = "two byte-order marks before FORCEN", .setup = files(kByteOrderMark + kByteOrderMark + forcesFirst()),
       .settings = kPlain, .status = 0, .reference = files(forcesFirst())},
      {.name = "a blank before the byte-order mark", .setup = files(" " + kByteOrderMark + forcesFirst()),
       .settings = kPlain, .status = 0, .reference = files(forcesFirst())},
      {.name = "a blank line then a line that starts with the byte-order mark",
       .setup = files("\n" + kByteOrderMark + forcesFirst()), .settings = kPlain, .status = 0,
       .reference = files(forcesFirst())},
      {.name = "byte-order marks on later lines of StreeNode.inp",
       .setup = files(cantilever(),
                      "2\n" + kByteOrderMark + "2 2\n1\n " + kByteOrderMark + kByteOrderMark + "12\n4\n9\n"),
       .settings = kPlain, .status = 0, .reference = files(cantilever(), kAreas),
       .extra =
           [](const fs::path&, const Outcome& run, const Outcome& reference) {
             EXPECT_EQ(untimedLines(run.out), untimedLines(reference.out));
           }},
  };

  // A second "FORCEN" line: only the first section is read, and standard
  // error says so with the lines of both keyword lines.
  {
    const std::string split = forcesSplit(true);
    const size_t first = split.find("FORCEN"), second = split.find("FORCEN", first + 1);
    edges.push_back({.name = "FORCEN split in two",
                     .setup = files(split),
                     .settings = kPlain,
                     .status = 0,
                     .reference = files(forcesSplit(false)),
                     .err = "solid3d: warning: the keyword \"FORCEN\" on line " +
                            std::to_string(lineAt(split, second)) + " repeats the one on line " +
                            std::to_string(lineAt(split, first)) + "; only the first \"FORCEN\" section is read\r\n",
                     .extra = [](const fs::path&, const Outcome& run, const Outcome& reference) {
                       EXPECT_EQ(untimedLines(run.out), untimedLines(reference.out));
                     }});
  }

  // A limit under which OpenBLAS would ask for a work buffer forever:
  // the factorisation runs on as many threads as fit, one if need be, and the
  // results are the same bits; a model that does not fit ends in seconds with
  // the solver's reason.
  edges.push_back({.name = "address-space limit the factor fits",
                   .setup = files(block(16)),
                   .settings = {.addressSpaceLimit = kAddressSpace},
                   .status = 0,
                   .reference = files(block(16)),
                   .skipWhy = unlessLimitsWork});
  edges.push_back({.name = "address-space limit the factor does not fit",
                   .setup = files(block(18)),
                   .settings = {.addressSpaceLimit = kAddressSpace},
                   .status = 24,
                   .errorLine = "tolvemquinaxe\\.exe ended with exit status 4 \\(not enough memory\\)",
                   .extra =
                       [](const fs::path&, const Outcome& run, const Outcome&) {
                         EXPECT_THAT(run.err, ::testing::HasSubstr("not enough memory for the factorisation under "
                                                                   "the address-space limit (ulimit -v)"));
                       },
                   .skipWhy = unlessLimitsWork});
  // A stack limit of 64 KiB (ulimit -s 64): nothing large lives on the stack,
  // neither the buffers of the files nor the element routines' matrices (the
  // enhanced bricks' take tens of KiB), and the worker threads' stacks do not
  // follow the limit (the solver's products need about 120 KiB there). The
  // results are those of a plain run.
  const test_support::ChildSettings smallStack{.stackLimit = 64 * 1024};
  edges.push_back({.name = "stack limit of 64 KiB 20-node hexahedra",
                   .setup = files(block(10)),
                   .settings = smallStack,
                   .status = 0,
                   .reference = files(block(10)),
                   .skipWhy = unlessLimitsWork});
  edges.push_back({.name = "stack limit of 64 KiB enhanced 8-node hexahedra",
                   .setup = files(cantilever(), kAreas),
                   .settings = smallStack,
                   .status = 0,
                   .reference = files(cantilever(), kAreas),
                   .skipWhy = unlessLimitsWork});
  // Cancelled while the solver works: the solver ends with the run, nothing
  // writes an answer later, no result model is left.
  for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    edges.push_back({.name = std::string("cancelled by ") + name,
                     .setup = files(block(10)),
                     .settings = kPlain,
                     .status = 128 + signal,
                     .errorLine = signal == SIGTERM  ? "the run was cancelled \\(SIGTERM\\)"
                                  : signal == SIGINT ? "the run was cancelled \\(SIGINT\\)"
                                                     : "the run was cancelled \\(SIGHUP\\)",
                     .cancelSignal = signal,
                     .endsWhileTheSolverWorks = true});
  }

  // However the run ends while the solver works, the solver ends with it: a
  // SIGKILL as the solver starts (still loading its libraries) or while it
  // orders the matrix, and a SIGKILL of a run whose caller left SIGTERM
  // blocked.
  struct KilledRun {
    const char* name;
    int blockSize;
    test_support::ChildSettings settings;
    Watch when;  // nothing: as soon as the solver runs
  };
  const KilledRun killedRuns[] = {
      {"SIGKILL as the solver starts", 14, kPlain, afterReportSays("", std::chrono::milliseconds(1))},
      {"SIGKILL while the solver orders the matrix", 16, kPlain,
       afterReportSays("large blocks", std::chrono::milliseconds(200))},
      {"SIGKILL of a run started with SIGTERM blocked", 10, {.blockedSignals = {SIGTERM}}, nullptr},
  };
  for (const KilledRun& run : killedRuns)
    edges.push_back({.name = run.name,
                     .setup = files(block(run.blockSize)),
                     .settings = run.settings,
                     .status = 128 + SIGKILL,
                     .watch = run.when,
                     .cancelSignal = SIGKILL,
                     .endsWhileTheSolverWorks = true});
  // The ordering library catches SIGTERM for its own errors while it runs, and
  // would take a cancellation for one (the solver would go on with another
  // ordering): a SIGTERM that reaches the solver then waits for the ordering's
  // end and ends it there, before it reports its ordering.
  edges.push_back({.name = "SIGTERM to the solver while it orders the matrix",
                   .setup = files(block(16)),
                   .settings = kPlain,
                   .status = 24,
                   .errorLine = "the solver program tolvemquinaxe\\.exe was killed by SIGTERM and wrote no answer",
                   .extra =
                       [](const fs::path& dir, const Outcome&, const Outcome&) {
                         EXPECT_THAT(slurp((dir / "solv.info").string()), ::testing::HasSubstr("large blocks"));
                         EXPECT_FALSE(fileHolds(dir / "solv.info", " ordering "));
                       },
                   .watch = watchTheSolver(signalTheSolver(SIGTERM), "large blocks"),
                   .endsWhileTheSolverWorks = true});
  // A caller that blocks SIGTERM keeps it from the whole job: a batch
  // system's cancel of the job's process group waits in solid3d and in the
  // solver alike, and the run goes to its end.
  edges.push_back({.name = "SIGTERM to the job of a caller that blocks it",
                   .setup = files(block(10)),
                   .settings = {.cancelGroup = true, .blockedSignals = {SIGTERM}},
                   .status = 0,
                   .reference = files(block(10)),
                   .watch =
                       [](const fs::path& dir, RunNotes& notes) {
                         return [&notes, dir] { return notes.sent = fileHolds(dir / "solv.info", "large blocks"); };
                       },
                   .cancelSignal = SIGTERM,
                   .noted = [](const RunNotes& notes) { EXPECT_TRUE(notes.sent); }});
  // A caller that leaves SIGCHLD ignored: the run still learns how its solver
  // ended.
  edges.push_back({.name = "SIGCHLD ignored by the caller",
                   .setup = files(block(8, false)),
                   .settings = {.ignoredSignals = {SIGCHLD}},
                   .status = 24,
                   .errorLine = "tolvemquinaxe\\.exe ended with exit status 3 \\(the stiffness matrix is not "
                                "positive definite: it fails at equation "});
  // A solver that finds the matrix not positive definite names the equation
  // where it fails; the run names its node and dof too (the equations are
  // numbered node by node, the free dofs of each in order).
  edges.push_back(
      {.name = "a model held only in z",
       .setup = files(sliding()),
       .settings = kPlain,
       .status = 24,
       .errorLine = "the solver program tolvemquinaxe\\.exe ended with exit status 3 \\(the stiffness matrix is not "
                    "positive definite: it fails at equation [0-9]+ \\(node [0-9]+, dof [123]\\); probably the model "
                    "is not restrained against rigid motion, or its elements are far longer than thick\\) and wrote "
                    "no answer \\(its report is in \"solv\\.info\"\\)",
       .extra =
           [](const fs::path& dir, const Outcome& run, const Outcome&) {
             const std::string report = slurp((dir / "solv.info").string());
             const std::string words = "it fails at equation ";
             const size_t at = report.find(words);
             ASSERT_NE(at, std::string::npos) << report;
             const int equation = std::atoi(report.c_str() + at + words.size());
             const BlockMesh mesh = slidingMesh();
             int counted = 0;
             std::string place;
             for (size_t n = 0; n < mesh.xyz.size() && place.empty(); ++n)
               for (int dof = 1; dof <= 3 && place.empty(); ++dof) {
                 if (dof == 3 && mesh.gridOf[n][2] == 0) continue;
                 if (++counted == equation)
                   place = "equation " + std::to_string(equation) + " (node " + std::to_string(n + 1) + ", dof " +
                           std::to_string(dof) + ")";
               }
             ASSERT_FALSE(place.empty()) << equation;
             EXPECT_THAT(run.err, ::testing::HasSubstr("it fails at " + place + "; probably"));
           }});
  // Elements far longer than thick end the solve as a free body does (the
  // solver's status 3): both causes are named.
  edges.push_back(
      {.name = "a clamped beam of elements a thousand times longer than thick",
       .setup = files(slenderBeam()),
       .settings = kPlain,
       .status = 24,
       .errorLine = "the solver program tolvemquinaxe\\.exe ended with exit status 3 \\(the stiffness matrix is not "
                    "positive definite: it fails at equation [0-9]+ \\(node [0-9]+, dof [123]\\); probably the model "
                    "is not restrained against rigid motion, or its elements are far longer than thick\\) and wrote "
                    "no answer",
       .extra =
           [](const fs::path& dir, const Outcome& run, const Outcome&) {
             EXPECT_THAT(slurp((dir / "solv.info").string()), ::testing::HasSubstr("singular to working precision"));
             EXPECT_THAT(run.err, ::testing::HasSubstr(" its elements are far longer than thick (a hundred times and "
                                                       "more: their stiffness is lost to rounding),\n"));
           }});
  // The shell fails before the solver starts: it says why on standard error,
  // and the run names the shell and its status, not the solver. Where the
  // report cannot be created (any shell), and where the shell runs out of
  // descriptors as it sends the solver's output there (dash under ulimit -n 9).
  edges.push_back({.name = "a directory where the solver's report goes",
                   .setup =
                       [](const fs::path& dir) {
                         files(cantilever())(dir);
                         fs::create_directory(dir / "solv.info");
                       },
                   .settings = kPlain,
                   .status = 24,
                   .errorLine = kShellFailed});
  edges.push_back({.name = "nine descriptors at most",
                   .setup = files(cantilever()),
                   .settings = {.openFilesLimit = 9},
                   .status = 24,
                   .errorLine = kShellFailed,
                   .extra =
                       [](const fs::path& dir, const Outcome& run, const Outcome&) {
                         EXPECT_EQ(fs::file_size(dir / "solv.info"), 0u);
                         EXPECT_THAT(run.err, ::testing::HasSubstr("/bin/sh: "));
                       },
                   .skipWhy = [] {
                     return std::string(shellFailsWithNineDescriptors()
                                            ? ""
                                            : "this /bin/sh sends a command's output to a file under ulimit -n 9");
                   }});
  // A solver killed on its own (on Linux most often by the kernel's
  // out-of-memory killer): the run names the signal. (The shell runs the
  // solver in its place: no shell stands between them while the solver
  // works.)
  edges.push_back({.name = "the solver killed by SIGKILL",
                   .setup = files(block(10)),
                   .settings = kPlain,
                   .status = 24,
                   .errorLine = kKilledBySigkill,
                   .watch = watchTheSolver(signalTheSolver(SIGKILL))});
  // The solver gets none of the run's files: only the report the shell sends
  // its standard output to, and the run's claim on its directory (the
  // directory itself). The solver is held still (SIGSTOP) while the two are
  // sampled: it cannot end between two reads, nor can the run, which waits
  // for it.
  edges.push_back({.name = "no file of the run in the solver",
                   .setup = files(block(10)),
                   .settings = kPlain,
                   .status = 0,
                   .reference = files(block(10)),
                   .watch = watchTheSolver([](const SolverProcess& solver, const fs::path& dir, RunNotes& notes) {
                     if (kill(solver.pid, SIGSTOP) != 0) return false;
                     bool stopped = false;
                     for (int k = 0; k < 1000 && !(stopped = processState(solver.pid) == 'T'); ++k)
                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                     // Still the solver of this run, now that it stands still.
                     const pid_t run = stopped && solverIn(dir).pid == solver.pid ? parentOf(solver.pid) : 0;
                     if (run > 0) {
                       // The report is the shell's; the system and the answer the
                       // solver opens itself.
                       notes.byRun = runFilesHeldBy(run, dir, {"solv.info"});
                       notes.bySolver = runFilesHeldBy(solver.pid, dir, {"solv.info", "mat.dat", "U.res.partial"});
                       notes.sampled = true;
                     }
                     kill(solver.pid, SIGCONT);
                     return notes.sampled;
                   }),
                   .noted =
                       [](const RunNotes& notes) {
                         ASSERT_TRUE(notes.sampled);
                         EXPECT_THAT(notes.byRun, ::testing::Not(::testing::IsEmpty()));
                         EXPECT_EQ(notes.bySolver, std::vector<std::string>{});
                       }});
  // The solver shows its own name to ps, top, pgrep and killall (the kernel
  // keeps 15 characters of it), from the moment it reports to its end.
  edges.push_back({.name = "the solver's name",
                   .setup = files(block(10)),
                   .settings = kPlain,
                   .status = 0,
                   .reference = files(block(10)),
                   .watch = watchTheSolver([](const SolverProcess& solver, const fs::path&, RunNotes& notes) {
                     if (!solver.name.empty()) notes.names.push_back(solver.name);
                     return false;
                   }),
                   .noted =
                       [](const RunNotes& notes) {
                         const std::set<std::string> seen(notes.names.begin(), notes.names.end());
                         EXPECT_EQ(seen, std::set<std::string>{"tolvemquinaxe.e"});
                       }});
  // Without /proc (a container, a chroot), under an address-space limit: the
  // run finds its solver, the solver takes its library settings and counts
  // what it holds against the limit, and the results are those of a plain run.
  // (The sanitizers read /proc themselves.)
  edges.push_back({.name = "without proc",
                   .setup = files(block(12)),
                   .settings = {.addressSpaceLimit = kAddressSpace,
                                .withoutProc = true,
                                .timeout = std::chrono::seconds(300)},
                   .status = 0,
                   .reference = files(block(12)),
                   .skipWhy = [] {
                     if (!kLimitsWork) return std::string("the sanitizers need /proc");
                     return std::string(test_support::privateProcWorks() ? "" : "no right to make a mount namespace");
                   }});
  // Limits named as what they are. Four descriptors at most (ulimit -n 4):
  // "input.inp" is there, but the run can open no more files.
  edges.push_back({.name = "four descriptors at most",
                   .setup = files(cantilever()),
                   .settings = {.openFilesLimit = 4},
                   .status = 29,
                   .errorLine = "^solid3d: error 29: too many open files \\(file \"input\\.inp\"\\): the run may open no "
                                "more files \\(the limit of open files of the process, ulimit -n, is reached\\)\r\n$",
                   .skipWhy = [] {
                     return std::string(kLimitsWork ? "" : "the sanitizers need descriptors of their own as the run ends");
                   }});
  // Eight descriptors at most (ulimit -n 8): the run gets as far as its
  // solver, but the lifeline it hands the solver cannot be made. The line that
  // docs/batch-runs.md quotes.
  edges.push_back({.name = "eight descriptors at most",
                   .setup = files(cantilever()),
                   .settings = {.openFilesLimit = 8},
                   .status = 24,
                   .errorLine = "^solid3d: error 24: end of file during read \\(file \"U\\.res\"\\): the solver program "
                                "tolvemquinaxe\\.exe could not be started \\(Too many open files: the limit of open "
                                "files of the process \\(ulimit -n\\) is reached\\) and wrote no answer \\(its report "
                                "could not be written to \"solv\\.info\"\\)\r\n$",
                   .skipWhy = [] {
                     return std::string(kLimitsWork ? "" : "the sanitizers need descriptors of their own as the run ends");
                   }});
  // The limit of processes (ulimit -u, which counts threads), where no more
  // threads start: the run and its solver work on the threads they have (the
  // same bits on any number), and the solver's report says that it ends with
  // its run only by the kernel's death signal.
  edges.push_back({.name = "no thread can start",
                   .setup = files(block(6)),
                   .settings = {.environmentFirst = {kNoLeakCheck},
                                .processLimit = kSomeProcesses,
                                .prepare = test_support::refuseThreads},
                   .status = 0,
                   .reference = files(block(6)),
                   .extra =
                       [](const fs::path& dir, const Outcome&, const Outcome&) {
                         EXPECT_THAT(slurp((dir / "solv.info").string()),
                                     ::testing::HasSubstr(
                                         " warning: the lifeline's watcher could not be started (Resource temporarily "
                                         "unavailable: the limit of processes (ulimit -u " +
                                         std::to_string(kSomeProcesses) + ", threads counted) is reached)"));
                       },
                   .skipWhy = unlessRefusalsWork});
  // ... and where not even the solver can start.
  edges.push_back({.name = "no process can start",
                   .setup = files(cantilever()),
                   .settings = {.environmentFirst = {kNoLeakCheck},
                                .processLimit = kSomeProcesses,
                                .prepare = test_support::refuseProcesses},
                   .status = 24,
                   .errorLine = "the solver program tolvemquinaxe\\.exe could not be started \\(Resource temporarily "
                                "unavailable: the limit of processes \\(ulimit -u [0-9]+, threads counted\\) is "
                                "reached\\), so no answer was written|the solver program tolvemquinaxe\\.exe could not "
                                "be started \\(Resource temporarily unavailable: the limit of processes \\(ulimit -u "
                                "[0-9]+, threads counted\\) is reached\\) and wrote no answer",
                   .skipWhy = unlessRefusalsWork});
  // A solver that the system cannot load (a library it needs is broken): the
  // shell's 127 with the solver beside solid3d is named as that.
  edges.push_back({.name = "a solver whose library cannot be loaded",
                   .setup =
                       [](const fs::path& dir) {
                         files(cantilever())(dir);
                         fs::create_directory(dir / "brokenlibs");
                         spit((dir / "brokenlibs" / cholmodLibraryName()).string(), "not a library\n");
                       },
                   .settings = {.environmentFirst = {"LD_LIBRARY_PATH=brokenlibs"}},
                   .status = 24,
                   .errorLine = "the solver program tolvemquinaxe\\.exe could not be loaded: it stands beside solid3d, "
                                "but the system could not load it or the libraries it needs \\(the shell's exit "
                                "status 127; the loader's message stands above\\) and wrote no answer",
                   .extra =
                       [](const fs::path&, const Outcome& run, const Outcome&) {
                         EXPECT_THAT(run.err, ::testing::HasSubstr("error while loading shared libraries"));
                       }});
  // A console reader that goes away (`solid3d | head -n 10`): the console is
  // not the product, the run goes on to its result models.
  for (const int lines : {10, 11}) {
    edges.push_back({.name = "solid3d piped to head -n " + std::to_string(lines),
                     .setup = files(cantilever(), kAreas),
                     .settings = {.consoleReaderLines = lines},
                     .status = 0,
                     .reference = files(cantilever(), kAreas)});
  }
  return edges;
}

class SoundEnd : public ::testing::TestWithParam<Edge> {};

// Each run comes to a sound end: the run ends with its status; where it fails,
// a line on standard error says why and no result model of any name is left;
// where it succeeds, its result models are those of a plain run and standard
// error holds only what the case expects.
TEST_P(SoundEnd, OfTheRun) {
  const Edge& edge = GetParam();
  if (edge.skipWhy)
    if (const std::string why = edge.skipWhy(); !why.empty()) GTEST_SKIP() << why;
  ScratchDir scratch;
  const fs::path dir = scratch.path() / "run";
  fs::create_directory(dir);
  edge.setup(dir);
  test_support::ChildSettings settings = edge.settings;
  RunNotes notes;
  if (edge.watch || edge.cancelSignal) {
    settings.cancelWhen = edge.watch ? edge.watch(dir, notes) : [dir] { return solverRunsIn(dir); };
    if (edge.cancelSignal) settings.cancelSignal = edge.cancelSignal;
  }
  const Outcome run = runIn(dir, settings);
  EXPECT_EQ(run.status, edge.status) << run.err;
  if (edge.endsWhileTheSolverWorks) {
    // Nothing of the run goes on: within a second no program works there,
    // and none writes an answer later.
    for (int k = 0; k < 100 && !programsIn(dir).empty(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(programsIn(dir), std::vector<std::string>{});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(programsIn(dir), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "U.res"));
    EXPECT_FALSE(fs::exists(dir / "U.res.partial"));
  }
  // The ordering never falls back from METIS.
  EXPECT_FALSE(fileHolds(dir / "solv.info", "ordering                             : AMD"));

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
      EXPECT_EQ(run.err, edge.err);
    }
    for (const char* model : {"model.inp", "model-20.inp"}) {
      const std::string want = slurp((refDir / model).string());
      EXPECT_FALSE(want.empty()) << model;
      EXPECT_TRUE(slurp((dir / model).string()) == want) << model << " differs from the reference run's";
    }
  }
  if (edge.extra) edge.extra(dir, run, reference);
  if (edge.noted) edge.noted(notes);
}

// The test's name: the case's words joined in camel case.
std::string edgeName(const ::testing::TestParamInfo<Edge>& info) {
  std::string name;
  bool upper = true;
  for (const char c : info.param.name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      upper = true;
      continue;
    }
    name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(MachineEdges, SoundEnd, ::testing::ValuesIn(machineEdges()), edgeName);

}  // namespace

namespace {

struct TerminalRun {
  int status = -1;  // -1: still going after the time allowed, then killed
  std::string screen;
};

// A run on a terminal, started the way an interactive shell starts a job: a
// session of its own on a pseudo-terminal with `tostop` set (output of a
// background job stops it), the job in a process group of its own in the
// foreground. `during` is called every millisecond with the terminal and the
// job's process group.
TerminalRun runOnTerminal(const fs::path& dir, const std::function<void(int terminal, pid_t job)>& during) {
  TerminalRun result;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return result;
  const std::string slaveName = ptsname(master);
  const std::string dirName = dir.string();
  int jobPipe[2], goPipe[2];
  if (pipe(jobPipe) != 0 || pipe(goPipe) != 0) return result;
  const pid_t shell = fork();
  if (shell == 0) {
    setsid();
    const int tty = open(slaveName.c_str(), O_RDWR);  // the session's terminal
    termios mode{};
    tcgetattr(tty, &mode);
    mode.c_lflag |= TOSTOP;
    tcsetattr(tty, TCSANOW, &mode);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
      char go;
      if (read(goPipe[0], &go, 1) != 1) _exit(126);
      for (int fd = 0; fd <= 2; ++fd) dup2(tty, fd);
      if (chdir(dirName.c_str()) != 0) _exit(126);
      execl(SOLID3D_EXE, SOLID3D_EXE, static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(job, job);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(tty, job);
    if (write(jobPipe[1], &job, sizeof job) != sizeof job || write(goPipe[1], "g", 1) != 1) _exit(126);
    int status = 0;
    while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
  close(jobPipe[1]);
  pid_t job = 0;
  if (read(jobPipe[0], &job, sizeof job) != sizeof job) job = 0;
  fcntl(master, F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  bool killed = false;
  for (;;) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) result.screen.append(buffer, size_t(n));
    if (waitpid(shell, &status, WNOHANG) == shell) break;
    if (job > 0 && !killed) during(master, job);
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      if (job > 0) kill(-job, SIGKILL);
      kill(shell, SIGKILL);
      killed = true;
    }
    usleep(1000);
  }
  close(master);
  for (const int fd : {jobPipe[0], goPipe[0], goPipe[1]}) close(fd);
  result.status = killed ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

// The solver that runs is the one beside solid3d, whatever the name of their
// directory holds: a ':' (which a PATH entry cannot hold), blanks, quotes, '$',
// '`', ';' and '*' (which the shell must not read). Another program of the
// solver's name, on the caller's PATH or where a PATH split at the ':' would
// look, never runs.
TEST(MachineEdges, TheSolverBesideSolid3dRunsWhateverItsDirectoryIsCalled) {
  const fs::path solver = fs::path(SOLID3D_EXE).parent_path() / "tolvemquinaxe.exe";
  if (!fs::exists(solver)) GTEST_SKIP() << "no solver program beside solid3d";
  const char* callerPath = std::getenv("PATH");
  const std::string path = callerPath ? callerPath : "/usr/bin:/bin";
  struct Case {
    const char* what;
    std::string programs;  // the programs' directory, under the scratch directory
    std::string decoy;     // where a decoy stands, under the scratch directory
    bool decoyFirst;       // the decoy's directory first on the caller's PATH, else last
  } cases[] = {
      {"a ':' with a decoy where the part before it points", "run:3/bin", "run", false},
      {"a ':' with a decoy first on the caller's PATH", "run:4/bin", "first", true},
      {"a ':' with a decoy last on the caller's PATH", "run:5/bin", "last", false},
      {"blanks, quotes, $, backquotes, ; and * in the name", "run 6 $(touch pwned) `touch pwned` 'q\" ;*:x/bin",
       "decoys", true},
  };
  ScratchDir scratch;
  const fs::path reference = scratch.path() / "reference";
  fs::create_directory(reference);
  files(cantilever())(reference);
  ASSERT_EQ(runIn(reference, kPlain).status, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir place;
    const fs::path programs = place.path() / c.programs, decoys = place.path() / c.decoy;
    const fs::path work = place.path() / "work";
    fs::create_directories(programs);
    fs::create_directories(decoys);
    fs::create_directory(work);
    for (const fs::path& program : {fs::path(SOLID3D_EXE), solver})
      fs::copy_file(program, programs / program.filename());
    // A decoy leaves its mark where it runs and ends as a solver that succeeded.
    spit((decoys / "tolvemquinaxe.exe").string(), "#!/bin/sh\ntouch decoy-ran\nexit 0\n");
    fs::permissions(decoys / "tolvemquinaxe.exe", fs::perms::owner_all);
    files(cantilever())(work);
    const std::string decoyPath = c.decoyFirst ? decoys.string() + ":" + path : path + ":" + decoys.string();
    const int status = test_support::runChild((programs / "solid3d").string(), work,
                                              {place.path() / "out", place.path() / "err"}, {.path = decoyPath});
    EXPECT_EQ(status, 0) << slurp((place.path() / "err").string());
    EXPECT_FALSE(fs::exists(work / "decoy-ran"));
    EXPECT_THAT(slurp((work / "solv.info").string()), ::testing::StartsWith(" tolvemquinaxe: "));
    for (const char* model : {"model.inp", "model-20.inp"})
      EXPECT_TRUE(slurp((work / model).string()) == slurp((reference / model).string())) << model;
    for (const auto& entry : fs::recursive_directory_iterator(place.path()))
      EXPECT_NE(entry.path().filename(), "pwned") << entry.path();
  }
}

// On a terminal the run is one job with its solver: the solver may write its
// message while `tostop` is set, and Ctrl-Z stops the whole run, the solver
// with it, until the job goes on.
TEST(MachineEdges, OnATerminalTheRunIsOneJob) {
  if (const int probe = posix_openpt(O_RDWR | O_NOCTTY); probe < 0) {
    GTEST_SKIP() << "no pseudo-terminal to be had here";
  } else {
    close(probe);
  }
  {
    SCOPED_TRACE("a failing solver's message with tostop");
    ScratchDir scratch;
    files(block(8, false))(scratch.path());
    const TerminalRun run = runOnTerminal(scratch.path(), [](int, pid_t) {});
    EXPECT_EQ(run.status, 24) << run.screen;
    EXPECT_THAT(run.screen, ::testing::HasSubstr("not positive definite"));
  }
  {
    SCOPED_TRACE("Ctrl-Z while the solver works, then the job goes on");
    ScratchDir scratch;
    const fs::path dir = scratch.path();
    files(block(12))(dir);
    bool suspended = false, resumed = false;
    std::vector<char> solverStates;
    const TerminalRun run = runOnTerminal(dir, [&](int terminal, pid_t job) {
      if (resumed) return;
      const SolverProcess solver = solverIn(dir);
      if (!suspended) {
        if (solver.pid == 0) return;
        suspended = write(terminal, "\x1a", 1) == 1;  // Ctrl-Z
        return;
      }
      if (processState(job) != 'T') return;
      // The run is stopped: within a second, so is its solver.
      for (int k = 0; k < 100 && processState(solver.pid) != 'T'; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      solverStates.push_back(processState(solver.pid));
      kill(-job, SIGCONT);  // fg
      resumed = true;
    });
    EXPECT_EQ(run.status, 0) << run.screen;
    EXPECT_TRUE(resumed);
    EXPECT_EQ(solverStates, std::vector<char>{'T'});
  }
}

// A directory that is read-only (a file system mounted read-only, here for
// root too): the run names it, and says that the result models of an earlier
// run stand there because they could not be removed; they are left as they
// were.
TEST(MachineEdges, AReadOnlyDirectoryIsNamed) {
  if (!test_support::privateProcWorks()) GTEST_SKIP() << "no right to make a mount namespace";
  const struct {
    const char* what;
    bool earlierModels;
    std::string err;
  } cases[] = {
      {"after an earlier run", true,
       "solid3d: error 29: file not found (file \"model-1.inp\"): cannot create: Read-only file system: the "
       "directory is read-only, so the result models of an earlier run (model.inp, model-20.inp) stand: they could "
       "not be removed\r\n"},
      {"without an earlier run", false,
       "solid3d: error 29: file not found (file \"model-1.inp\"): cannot create: Read-only file system: the "
       "directory is read-only\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir scratch;
    const fs::path dir = scratch.path() / "run";
    fs::create_directory(dir);
    files(cantilever())(dir);
    if (c.earlierModels) {
      spit((dir / "model.inp").string(), "an earlier run's model.inp\n");
      spit((dir / "model-20.inp").string(), "an earlier run's model-20.inp\n");
    }
    const Outcome run = runIn(dir, {.readOnlyDirectory = true});
    EXPECT_EQ(run.status, 29);
    EXPECT_EQ(run.err, c.err);
    if (c.earlierModels) {
      EXPECT_EQ(slurp((dir / "model.inp").string()), "an earlier run's model.inp\n");
      EXPECT_EQ(slurp((dir / "model-20.inp").string()), "an earlier run's model-20.inp\n");
    }
  }
}

// ---- Memory limits a little above what the input tables take ----------------
// Under an address-space or data limit a little above the 860 MB of the input
// tables, an allocation of the input step fails: the text of "input.inp", the
// lines of "model-1.inp", the buffer of a record. Which one, and at which
// limit, moves with the build, so each row sweeps a band of limits. Every run
// ends as a plain run under the limit does, or with status 41, one line that
// names what could not be had and no result model; never by a signal. In each
// band at least one run meets the failure.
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
    int shortages = 0;
    for (rlim_t kib = band.fromKiB; kib <= band.toKiB; kib += band.stepKiB) {
      SCOPED_TRACE(std::to_string(kib) + " KiB");
      const fs::path dir = scratch.path() / std::to_string(kib);
      fs::create_directory(dir);
      files(band.input)(dir);
      test_support::ChildSettings settings;
      (band.dataLimit ? settings.dataLimit : settings.addressSpaceLimit) = kib * 1024;
      const Outcome run = runIn(dir, settings);
      if (run.status == 41) {
        ++shortages;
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
    EXPECT_GT(shortages, 0) << "no run of the band met an allocation that fails";
  }
}
