#pragma once
#include <cstdint>
#include <string_view>

// The ways a run ends before the end of the main program. Every stop flushes the
// console and every open file first, so what was written survives.

// A fatal condition found by the system itself, reported as a numeric code: the
// code's digits on standard error, the code (its low 8 bits) as exit status.
[[noreturn]] void stopRun(int code);
// An allocation failure with a message of its own: the message on standard
// error, exit status 41 (insufficient memory).
[[noreturn]] void stopRun(std::string_view text);
// A failure whose console lines are already written: nothing more is written;
// the exit status is 1 so the run is never taken for a success.
[[noreturn]] void stopRun();

// Diagnostic numbers of the run-time failures.
enum DiagnosticNumber : int {
  kEndOfFile = 24,
  kFileNotFound = 29,
  kNoMemory = 41,
  kSyntaxError = 59,
  kConversionError = 64,
  kRecordTooShort = 67,
  kIndexOutOfBounds = 408,
};

// A failure that no step handles itself: one diagnostic line on standard error
// naming the kind of failure (and the file when there is one), exit status =
// the diagnostic number.
[[noreturn]] void runtimeDiagnostic(int number, std::string_view detail, std::string_view file = {});

// An index outside a table: names the table, the index position (1 = first
// index), its value and the violated bound. Exit status 408.
[[noreturn]] void indexDiagnostic(std::string_view table, int position, int64_t value, bool upperBound,
                                  int64_t bound);

// Throws away what stops would otherwise flush (used by the console and the
// file layer to register their flush hooks).
using FlushHook = void (*)();
void registerFlushHook(FlushHook hook);
void flushAllOutput();
