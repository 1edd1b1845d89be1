#include "common/stop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
constexpr int kMaxHooks = 8;
FlushHook g_hooks[kMaxHooks];
int g_hookCount = 0;

[[noreturn]] void endProcess(int status) {
  flushAllOutput();
  // std::exit closes every stdio stream, so buffered file data reaches the disk.
  std::exit(status & 0xFF);
}

void writeErrorLine(const std::string& line) {
  std::fflush(stdout);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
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

void stopRun(int code) {
  flushAllOutput();
  writeErrorLine(std::to_string(code) + "\r\n");
  endProcess(code);
}

void stopRun(std::string_view text) {
  flushAllOutput();
  writeErrorLine(std::string(text) + "\r\n");
  endProcess(kNoMemory);
}

void stopRun() { endProcess(1); }

namespace {
const char* kindText(int number) {
  switch (number) {
    case kEndOfFile: return "end of file during read";
    case kFileNotFound: return "file not found";
    case kNoMemory: return "insufficient memory";
    case kSyntaxError: return "free-format syntax error";
    case kConversionError: return "input conversion error";
    case kRecordTooShort: return "read asks for more values than the record holds";
    case kIndexOutOfBounds: return "index outside a table's bounds";
    default: return "run-time error";
  }
}
}  // namespace

void runtimeDiagnostic(int number, std::string_view detail, std::string_view file) {
  flushAllOutput();
  std::string line = "solid3d: error " + std::to_string(number) + ": " + kindText(number);
  if (!file.empty()) line += " (file \"" + std::string(file) + "\")";
  if (!detail.empty()) line += ": " + std::string(detail);
  line += "\r\n";
  writeErrorLine(line);
  endProcess(number);
}

void indexDiagnostic(std::string_view table, int position, int64_t value, bool upperBound, int64_t bound) {
  static const char* const kOrdinal[] = {"first", "second", "third", "fourth"};
  std::string detail = "table " + std::string(table) + ", " +
                       (position >= 1 && position <= 4 ? kOrdinal[position - 1] : std::to_string(position)) +
                       " index = " + std::to_string(value) + ", " + (upperBound ? "upper" : "lower") +
                       " bound = " + std::to_string(bound);
  runtimeDiagnostic(kIndexOutOfBounds, detail);
}
