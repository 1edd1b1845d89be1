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
// A failure whose console lines are already written: exit status 1, so the run
// is never taken for a success. One line on standard error says where the run
// stopped (the element being worked on, when a loop has said so) and repeats the
// last console line.
[[noreturn]] void stopRun();
// As stopRun(), with the caller's own words as its line on standard error.
[[noreturn]] void stopRunSaying(std::string_view line);
// As stopRun(code), with a line that explains the code written before it.
[[noreturn]] void stopRun(int code, std::string_view explanation);

// The element an element loop is working on, named by a stop that has no words
// of its own. group: the element section ("ELEMC8"); nullptr clears it.
void setStopContext(const char* group, int32_t element);

// Diagnostic numbers of the run-time failures.
enum DiagnosticNumber : int {
  kEndOfFile = 24,
  kFileNotFound = 29,
  kNoMemory = 41,
  kSyntaxError = 59,
  kConversionError = 64,
  kNotFinite = 65,
  kRecordTooShort = 67,
  kIndexOutOfBounds = 408,
};

// A failure that no step handles itself: one diagnostic line on standard error
// naming the kind of failure (and the file when there is one), exit status =
// the diagnostic number.
[[noreturn]] void runtimeDiagnostic(int number, std::string_view detail, std::string_view file = {});
// A write (or the flush or close after it) that the system refused: the status
// of the end-of-file diagnostic, the words "write failed", the file and the
// system's reason.
[[noreturn]] void writeFailed(std::string_view file, int errorNumber);

// An index outside a table: names the table, the index position (1 = first
// index), its value and the violated bound. Exit status 408.
[[noreturn]] void indexDiagnostic(std::string_view table, int position, int64_t value, bool upperBound,
                                  int64_t bound, std::string_view note = {});

// In the fuzzing build a stop does not end the process: it throws this, after
// writing what a stop writes, so that a diagnostic is an ordinary outcome of a
// fuzz input. errorLines counts the lines written on standard error so far.
struct RunStopped {
  int status;
};
int64_t errorLinesWritten();
// The fuzzing build keeps standard error quiet; the lines are still counted.
void setErrorOutputQuiet(bool quiet);

// Throws away what stops would otherwise flush (used by the console and the
// file layer to register their flush hooks).
using FlushHook = void (*)();
void registerFlushHook(FlushHook hook);
void flushAllOutput();
