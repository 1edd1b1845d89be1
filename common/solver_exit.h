// What the solver program tells the run that started it: its exit statuses
// and the words of its report that solid3d reads. Both programs take them from
// here, so that a change on one side cannot leave the other reading old words.
#pragma once

#include <string_view>

namespace solver_exit {

inline constexpr int kOk = 0;
inline constexpr int kBadInput = 2;             // "mat.dat" missing, unreadable or malformed
inline constexpr int kNotPositiveDefinite = 3;  // not positive definite, or singular to working precision
inline constexpr int kNoMemory = 4;             // out of memory, or the factor cannot fit
inline constexpr int kFailure = 5;              // any other failure (library error, cannot write "U.res")
inline constexpr int kRunOver = 6;              // its run had ended (the lifeline broke): no answer

// The statuses that only the solver gives: a shell that fails before it runs
// its command (it cannot create the report, it runs out of descriptors) ends
// with 1 or 2, or 126 or 127. A command line that ends with one of these ran
// the solver, even when its report stayed empty (a full disk).
inline constexpr bool onlyTheSolverGives(int status) { return status >= kNotPositiveDefinite && status <= kRunOver; }

// The words of status 3 that name the equation where the factorisation
// fails; its number follows them.
inline constexpr std::string_view kFailsAtEquation = "it fails at equation ";

// The answer, and the file it is written to before it is put in place.
inline constexpr const char* kAnswerFile = "U.res";
inline constexpr const char* kPartialAnswerFile = "U.res.partial";

}  // namespace solver_exit
