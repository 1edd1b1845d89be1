#include "analysis/solver_end.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "common/process/process_limit.h"
#include "common/solver_exit.h"

namespace {

constexpr const char* kSolver = "the solver program tolvemquinaxe.exe ";

// The words of the solver's status 3 that name the equation.
constexpr std::string_view kFailsAt = solver_exit::kFailsAtEquation;

// The end of the report that the solver's last lines stand in.
constexpr std::streamoff kReportTail = 1 << 20;

// What the solver program's own exit statuses mean. Status 2 (a malformed
// "mat.dat") is told in the solver's own message.
std::string solverStatusReason(int code, const std::string& failingPlace) {
  switch (code) {
    case solver_exit::kNotPositiveDefinite:
      // Its report, on standard error above, says why in full.
      return " (the stiffness matrix is not positive definite" +
             (failingPlace.empty() ? std::string() : ": " + std::string(kFailsAt) + failingPlace) +
             "; probably the model is not restrained against rigid motion, or its elements are far longer than "
             "thick)";
    case solver_exit::kNoMemory: return " (not enough memory)";
    case solver_exit::kRunOver: return " (it found its run over: its lifeline had broken)";
    default: return "";
  }
}

}  // namespace

SolverReport readSolverReport(const char* name) {
  SolverReport report;
  struct stat st;
  if (::stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return report;
  report.file = true;
  report.spoke = st.st_size > 0;
  if (!report.spoke) return report;
  std::ifstream in(name, std::ios::binary);
  if (st.st_size > kReportTail) in.seekg(-kReportTail, std::ios::end);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const size_t at = text.rfind(kFailsAt);
  if (at == std::string::npos) return report;
  int64_t equation = 0;
  for (size_t k = at + kFailsAt.size(); k < text.size() && text[k] >= '0' && text[k] <= '9'; ++k) {
    equation = equation * 10 + (text[k] - '0');
    if (equation > INT32_MAX) return report;
  }
  report.failingEquation = equation;
  return report;
}

bool shellFailedBeforeTheSolver(const CommandEnd& end, const SolverReport& report) {
  if (end.startError != 0 || end.waitError != 0 || !WIFEXITED(end.waitStatus)) return false;
  const int code = WEXITSTATUS(end.waitStatus);
  // 127: nothing to run; above 128: the solver ended by a signal; the
  // solver's own failures are its own, said in its report or not.
  return code != 127 && code <= 128 && !solver_exit::onlyTheSolverGives(code) && !report.spoke;
}

std::string solverEndText(const CommandEnd& end, const SolverReport& report, const std::string& failingPlace) {
  if (end.startError != 0) return kSolver + std::string("could not be started (") + startFailureText(end.startError) + ")";
  if (end.waitError != 0)
    return kSolver + std::string("ended, but how could not be told (") + std::strerror(end.waitError) + ")";
  const int status = end.waitStatus;
  int signal = 0;
  if (WIFSIGNALED(status)) {
    signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    if (code == 127 && report.programPresent && !report.spoke)
      return kSolver + std::string("could not be loaded: it stands beside solid3d, but the system could not load it or "
                                   "the libraries it needs (the shell's exit status 127; the loader's message stands "
                                   "above)");
    if (code == 127) return kSolver + std::string("was not found beside solid3d (the shell's exit status 127)");
    if (shellFailedBeforeTheSolver(end, report))
      return "the shell /bin/sh ended with exit status " + std::to_string(code) +
             " before it started the solver program tolvemquinaxe.exe (its message stands above)";
    // The shell gives 128 + the number of the signal that ended its command
    // (the solver's own statuses are small).
    if (code <= 128 || code - 128 >= NSIG)
      return kSolver + ("ended with exit status " + std::to_string(code)) + solverStatusReason(code, failingPlace);
    signal = code - 128;
  } else {
    return kSolver + std::string("ended abnormally");
  }
  const char* name = sigabbrev_np(signal);
  std::string text = kSolver + ("was killed by " + (name ? "SIG" + std::string(name) : "signal " + std::to_string(signal)));
  if (signal == SIGKILL) text += " (on Linux most often by the kernel's out-of-memory killer)";
  return text;
}
