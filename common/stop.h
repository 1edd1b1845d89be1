#pragma once
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// The ways a run ends before the end of the main program. Every stop flushes the
// console and every open file first, so what was written survives, and then ends
// the run with a RunStop (below).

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

// A value of the user's files between quotes, for a line on standard error,
// which is GBK text: every character of GBK stands as it is (gbk_text.h),
// every other byte as an escape ("\x92"), and so do control bytes. The bytes
// are read as GBK whatever else they may be: of a minus sign U+2212 saved as
// UTF-8 (E2 88 92), E2 88 is a GBK character and stands, and 92 is escaped.
std::string quotedValue(std::string_view value);

// A warning: the run goes on. One line on standard error, "solid3d: warning: "
// and the text, written after what the console holds so far.
void warnRun(std::string_view text);
// A process that runs many runs quietly (a fuzz target) keeps warnings off
// standard error; they are still built.
void setWarningsQuiet(bool quiet);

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
// A required file that cannot be opened or created (`doing`: "cannot
// create", or empty): the status of the file-not-found diagnostic, with the
// system's reason. Out of descriptors (EMFILE, ENFILE) is named as that, "too
// many open files", not as a missing file.
[[noreturn]] void openFailed(std::string_view file, std::string_view doing, int errorNumber);
// A write (or the flush or close after it) that the system refused: the status
// of the end-of-file diagnostic, the words "write failed", the file and the
// system's reason.
[[noreturn]] void writeFailed(std::string_view file, int errorNumber);

// An allocation the run cannot go on without found no memory: the
// insufficient-memory diagnostic (status 41) with what could not be had
// ("cannot reserve ...") and the file it was for, when there is one. A stop
// like every other: what was written before it is written out first.
[[noreturn]] void stopForMemory(std::string_view what, std::string_view file = {});

// Runs `allocate` and returns what it returns; when an allocation in it finds
// no memory, the run stops with stopForMemory(what, file). `what` is a text, or
// a function that makes it: a text built from numbers is then only made when
// it is needed. `allocate` should do little besides the allocation it names.
template <class Allocate, class What>
decltype(auto) namedAllocation(Allocate&& allocate, const What& what, std::string_view file = {}) {
  try {
    return allocate();
  } catch (const std::bad_alloc&) {
    if constexpr (std::is_invocable_v<const What&>)
      stopForMemory(what(), file);
    else
      stopForMemory(what, file);
  }
}

// An index outside a table: names the table, the index position (1 = first
// index), its value and the violated bound. Exit status 408.
[[noreturn]] void indexDiagnostic(std::string_view table, int position, int64_t value, bool upperBound,
                                  int64_t bound, std::string_view note = {});

// How a stop ends a run: the exit status (the low 8 bits of the stop's code) and
// the lines the stop has for standard error, line ends included. Inside a run
// (runSteps) a stop throws it: the steps unwind, every owner on the way closes
// what it holds, and the catcher writes the text and ends with the status.
// Outside any run (a unit test that calls a step on its own) nothing would catch
// it, so the stop ends the process in place the same way: the text on standard
// error, then the status as exit status.
struct RunStop {
  int status = 0;
  std::string text;
};

// Marks a run in progress for as long as it lives: stops throw RunStop.
class RunScope {
 public:
  RunScope();
  ~RunScope();
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
};

// What a stopped run leaves behind, for a process that goes on after it: closes
// every file and text still open, gives back every table still reserved and
// forgets the element that was being worked on.
void cleanUpStoppedRun();

// The stop of a run in which an allocation failed that no step names itself:
// the insufficient-memory status and a general line, written out as any stop.
RunStop noMemoryStop();

// Runs `steps` as one run. A stop inside them unwinds to here, what the run left
// open is closed and given back, and the stop is returned; nothing when the
// steps ran to their end. Everything the steps use must be theirs: files, texts
// and tables opened before the run are closed and given back by a stop too. An
// allocation that fails where no step catches it ends the run the same way,
// with noMemoryStop(), never by an abort.
template <class Steps>
std::optional<RunStop> runSteps(Steps&& steps) {
  RunScope run;
  try {
    steps();
  } catch (RunStop& stop) {
    cleanUpStoppedRun();
    return std::move(stop);
  } catch (const std::bad_alloc&) {
    cleanUpStoppedRun();
    return noMemoryStop();
  }
  return std::nullopt;
}

// Ends a stopped run as the process does: writes out what is still buffered,
// then the stop's text on standard error; returns the exit status.
int reportStop(const RunStop& stop);

// A trial: a step run ahead on a helper thread, whose words and stop must not
// happen there. While a TrialScope lives on a thread, console output from that
// thread is only noted and a stop throws TrialStop before it does anything, so
// the caller can run the step again in its place, where what it says and where
// it stops come out as they always do.
struct TrialStop {};

class TrialScope {
 public:
  TrialScope();
  ~TrialScope();
  TrialScope(const TrialScope&) = delete;
  TrialScope& operator=(const TrialScope&) = delete;
  // Whether the step wrote to the console (or would have) during the trial.
  bool spoke() const;
};

// For the console: whether this thread runs a trial, and a note that it spoke.
bool inTrial();
void noteTrialSpeech();

// What a stop writes out before it ends the run: the console and the file
// layers register a hook each for what they hold in buffers of their own.
using FlushHook = void (*)();
void registerFlushHook(FlushHook hook);
void flushAllOutput();
