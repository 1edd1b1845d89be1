#include "common/stop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/console.h"

namespace {
constexpr int kMaxHooks = 8;
FlushHook g_hooks[kMaxHooks];
int g_hookCount = 0;
int64_t g_errorLines = 0;
bool g_errorQuiet = false;

const char* g_contextGroup = nullptr;
int32_t g_contextElement = 0;
int64_t g_contextLines = 0;  // console lines written before the context was set

[[noreturn]] void endProcess(int status) {
  flushAllOutput();
#ifdef SOLID3D_FUZZ
  throw RunStopped{status & 0xFF};
#else
  // std::exit closes every stdio stream, so buffered file data reaches the disk.
  std::exit(status & 0xFF);
#endif
}

void writeErrorLine(const std::string& line) {
  ++g_errorLines;
  if (g_errorQuiet) return;
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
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

[[noreturn]] void diagnostic(int number, const char* kind, std::string_view detail, std::string_view file) {
  flushAllOutput();
  std::string line = "solid3d: error " + std::to_string(number) + ": " + kind;
  if (!file.empty()) line += " (file \"" + std::string(file) + "\")";
  if (!detail.empty()) line += ": " + std::string(detail);
  line += "\r\n";
  writeErrorLine(line);
  endProcess(number);
}
}  // namespace

void registerFlushHook(FlushHook hook) {
  for (int k = 0; k < g_hookCount; ++k)
    if (g_hooks[k] == hook) return;
  if (g_hookCount < kMaxHooks) g_hooks[g_hookCount++] = hook;
}

void flushAllOutput() {
  for (int k = 0; k < g_hookCount; ++k) g_hooks[k]();
  std::fflush(nullptr);
}

int64_t errorLinesWritten() { return g_errorLines; }
void setErrorOutputQuiet(bool quiet) { g_errorQuiet = quiet; }

void setStopContext(const char* group, int32_t element) {
  g_contextGroup = group;
  g_contextElement = element;
  g_contextLines = consoleLinesWritten();
}

void stopRun(int code) {
  flushAllOutput();
  writeErrorLine(std::to_string(code) + "\r\n");
  endProcess(code);
}

void stopRun(int code, std::string_view explanation) {
  flushAllOutput();
  writeErrorLine("solid3d: " + std::string(explanation) + "\r\n");
  writeErrorLine(std::to_string(code) + "\r\n");
  endProcess(code);
}

void stopRun(std::string_view text) {
  flushAllOutput();
  writeErrorLine(std::string(text) + "\r\n");
  endProcess(kNoMemory);
}

void stopRun() {
  flushAllOutput();
  std::string line = "solid3d: run stopped";
  if (g_contextGroup)
    line += " at element " + std::to_string(g_contextElement) + " of " + g_contextGroup;
  // The console line that explains the stop, when one was written for it.
  const std::string_view said = lastConsoleLine();
  if (!said.empty() && (!g_contextGroup || consoleLinesWritten() > g_contextLines))
    line += " after the console line \"" + std::string(said) + "\"";
  line += "\r\n";
  writeErrorLine(line);
  endProcess(1);
}

void stopRunSaying(std::string_view line) {
  flushAllOutput();
  writeErrorLine(std::string(line) + "\r\n");
  endProcess(1);
}

void runtimeDiagnostic(int number, std::string_view detail, std::string_view file) {
  diagnostic(number, kindText(number), detail, file);
}

void writeFailed(std::string_view file, int errorNumber) {
  diagnostic(kEndOfFile, "write failed", errorNumber != 0 ? std::strerror(errorNumber) : "", file);
}

void indexDiagnostic(std::string_view table, int position, int64_t value, bool upperBound, int64_t bound,
                     std::string_view note) {
  static const char* const kOrdinal[] = {"first", "second", "third", "fourth"};
  std::string detail = "table " + std::string(table) + ", " +
                       (position >= 1 && position <= 4 ? kOrdinal[position - 1] : std::to_string(position)) +
                       " index = " + std::to_string(value) + ", " + (upperBound ? "upper" : "lower") +
                       " bound = " + std::to_string(bound);
  if (!note.empty()) detail += ": " + std::string(note);
  runtimeDiagnostic(kIndexOutOfBounds, detail);
}
