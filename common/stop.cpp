/*
 * Ends runs with their diagnostics, warnings and quoted values. Every stop builds its text and
 * goes through endRun: inside a TrialScope on this thread it throws TrialStop; while a RunScope is
 * alive it flushes output and throws a RunStop carrying the status and text; otherwise it cleans
 * up, writes the text and exits with the status. setStopContext records the element and group that
 * stopRun() names, and flush hooks let other output be written before any error text.
 */
#include "common/stop.h"

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "common/console.h"
#include "common/files.h"
#include "common/freeformat.h"
#include "common/gbk_text.h"
#include "common/table.h"

namespace {
// At most kMaxHooks distinct hooks are kept: registerFlushHook ignores a repeat and drops any
// beyond the eighth.
constexpr int kMaxHooks = 8;
FlushHook g_hooks[kMaxHooks];
int g_hookCount = 0;
int g_openRuns = 0;  // RunScopes alive

const char* g_contextGroup = nullptr;
int32_t g_contextElement = 0;
int64_t g_contextLines = 0;  // console lines written before the context was set

bool g_warningsQuiet = false;

// Thread-local, so a trial on one thread never turns another thread's stop into a TrialStop.
thread_local bool t_inTrial = false;
thread_local bool t_trialSpoke = false;

// Said when an allocation fails where no step names what it could not have.
constexpr std::string_view kNoMemoryLine =
    "solid3d: error 41: insufficient memory: not enough memory for the run to go on\r\n";

// Flushing stdout first keeps the console lines ahead of the error text when both reach the same
// terminal or file.
void writeErrorText(std::string_view text) {
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// Every stop ends here, once what it has to say is known.
[[noreturn]] void endRun(int code, std::string text) {
  // A trial's stop carries no text and flushes nothing; the trial's code catches it.
  if (t_inTrial) throw TrialStop{};
  flushAllOutput();
  // An exit status keeps only its low 8 bits, so a code of 300 becomes 44.
  RunStop stop{code & 0xFF, std::move(text)};
  if (g_openRuns > 0) throw stop;
  // Nothing would catch the stop: it ends the process here the way a run ends.
  cleanUpStoppedRun();
  std::exit(reportStop(stop));
}

const char* kindText(int number) {
  switch (number) {
    case kEndOfFile: return "end of file during read";
    case kFileNotFound: return "file not found";
    case kNoMemory: return "insufficient memory";
    case kSyntaxError: return "free-format syntax error";
    case kConversionError: return "input conversion error";
    case kNotFinite: return "value that is not a finite number";
    case kRecordTooShort: return "read asks for more values than the record holds";
    case kIndexOutOfBounds: return "index outside a table's bounds";
    default: return "run-time error";
  }
}

// Builds, for example, `solid3d: error N: kind (file "a.dat"): detail` with CR LF; the file part
// and the detail part are each left out when empty.
[[noreturn]] void diagnostic(int number, const char* kind, std::string_view detail, std::string_view file) {
  std::string line = "solid3d: error " + std::to_string(number) + ": " + kind;
  if (!file.empty()) line += " (file \"" + std::string(file) + "\")";
  if (!detail.empty()) line += ": " + std::string(detail);
  line += "\r\n";
  endRun(number, std::move(line));
}
}  // namespace

void registerFlushHook(FlushHook hook) {
  for (int k = 0; k < g_hookCount; ++k)
    if (g_hooks[k] == hook) return;
  if (g_hookCount < kMaxHooks) g_hooks[g_hookCount++] = hook;
}

void flushAllOutput() {
  // Hooks run in registration order, then fflush(nullptr) flushes every C output stream.
  for (int k = 0; k < g_hookCount; ++k) g_hooks[k]();
  std::fflush(nullptr);
}

TrialScope::TrialScope() {
  t_inTrial = true;
  t_trialSpoke = false;
}
TrialScope::~TrialScope() { t_inTrial = false; }
bool TrialScope::spoke() const { return t_trialSpoke; }
bool inTrial() { return t_inTrial; }
void noteTrialSpeech() { t_trialSpoke = true; }

RunScope::RunScope() { ++g_openRuns; }
RunScope::~RunScope() { --g_openRuns; }

void cleanUpStoppedRun() {
  closeAllFiles();
  closeAllTexts();
  releaseAllTables();
  setStopContext(nullptr, 0);
}

int reportStop(const RunStop& stop) {
  flushAllOutput();
  // A memory stop whose line could not be had says it from here.
  writeErrorText(stop.text.empty() && stop.status == kNoMemory ? kNoMemoryLine : std::string_view(stop.text));
  return stop.status;
}

RunStop noMemoryStop() {
  flushAllOutput();
  RunStop stop{kNoMemory, {}};
  // With memory exhausted even this copy can throw bad_alloc; the text then stays empty.
  try {
    stop.text = kNoMemoryLine;
  } catch (const std::bad_alloc&) {
    // reportStop writes the line without it.
  }
  return stop;
}

void setStopContext(const char* group, int32_t element) {
  g_contextGroup = group;
  g_contextElement = element;
  // Remembers how many console lines were written, so stopRun() can tell whether a line came after
  // this context was set.
  g_contextLines = consoleLinesWritten();
}

void stopRun(int code) { endRun(code, std::to_string(code) + "\r\n"); }

void stopRun(int code, std::string_view explanation) {
  endRun(code, "solid3d: " + std::string(explanation) + "\r\n" + std::to_string(code) + "\r\n");
}

// A stop given only a text ends with the memory status.
void stopRun(std::string_view text) { endRun(kNoMemory, std::string(text) + "\r\n"); }

void stopRun() {
  std::string line = "solid3d: run stopped";
  if (g_contextGroup)
    line += " at element " + std::to_string(g_contextElement) + " of " + g_contextGroup;
  // The console line that explains the stop, when one was written for it.
  const std::string_view said = lastConsoleLine();
  // With a context, the last console line is quoted only when one was written after
  // setStopContext: set at 10 lines and still at 10, none is quoted.
  if (!said.empty() && (!g_contextGroup || consoleLinesWritten() > g_contextLines))
    line += " after the console line \"" + std::string(said) + "\"";
  line += "\r\n";
  endRun(1, std::move(line));
}

void warnRun(std::string_view text) {
  const std::string line = "solid3d: warning: " + std::string(text) + "\r\n";
  if (!g_warningsQuiet) writeErrorText(line);
}

void setWarningsQuiet(bool quiet) { g_warningsQuiet = quiet; }

namespace {
void appendEscape(std::string& out, unsigned char c) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}
}  // namespace

std::string quotedValue(std::string_view value) {
  std::string out = "\"";
  // A byte that starts a printable GBK character is copied with that character's 1 or 2 bytes; any
  // other byte, such as a lead byte cut off at the end, is written as \x and two hex digits, so
  // "A\r" becomes "A\x0D" in quotes.
  for (size_t i = 0; i < value.size();) {
    const size_t length = gbkCharacterLength(value, i);
    if (length == 0) {
      appendEscape(out, static_cast<unsigned char>(value[i]));
      ++i;
    } else {
      out += value.substr(i, length);
      i += length;
    }
  }
  out += '"';
  return out;
}

void stopRunSaying(std::string_view line) { endRun(1, std::string(line) + "\r\n"); }

void runtimeDiagnostic(int number, std::string_view detail, std::string_view file) {
  diagnostic(number, kindText(number), detail, file);
}

void stopForMemory(std::string_view what, std::string_view file) { runtimeDiagnostic(kNoMemory, what, file); }

void openFailed(std::string_view file, std::string_view doing, int errorNumber) {
  std::string detail(doing);
  if (!detail.empty()) detail += ": ";
  // Running out of descriptors is reported under the file-not-found number but as "too many open
  // files", without the strerror text; diagnostic never returns, so the next line serves only
  // other errors.
  if (errorNumber == EMFILE || errorNumber == ENFILE) {
    // The file may well be there: the run has run out of descriptors.
    detail += errorNumber == EMFILE ? "the run may open no more files (the limit of open files of the process, "
                                      "ulimit -n, is reached)"
                                    : "no more files can be opened (the system's limit of open files is reached)";
    diagnostic(kFileNotFound, "too many open files", detail, file);
  }
  diagnostic(kFileNotFound, kindText(kFileNotFound), detail + std::strerror(errorNumber), file);
}

void writeFailed(std::string_view file, int errorNumber) {
  // A write failure takes the end-of-file number; an error number of 0 leaves the detail out.
  diagnostic(kEndOfFile, "write failed", errorNumber != 0 ? std::strerror(errorNumber) : "", file);
}

void indexDiagnostic(std::string_view table, int position, int64_t value, bool upperBound, int64_t bound,
                     std::string_view note) {
  // Positions 1 to 4 are named in words and others by digits: table K, position 2, value 0, lower
  // bound 1 gives "table K, second index = 0, lower bound = 1".
  static const char* const kOrdinal[] = {"first", "second", "third", "fourth"};
  std::string detail = "table " + std::string(table) + ", " +
                       (position >= 1 && position <= 4 ? kOrdinal[position - 1] : std::to_string(position)) +
                       " index = " + std::to_string(value) + ", " + (upperBound ? "upper" : "lower") +
                       " bound = " + std::to_string(bound);
  if (!note.empty()) detail += ": " + std::string(note);
  runtimeDiagnostic(kIndexOutOfBounds, detail);
}
