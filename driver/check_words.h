#pragma once
// What the checks of the model share: how they end the run or warn, the words
// of their lines, and allocations that name what they are for.
#include <cstdint>
#include <string>
#include <vector>

#include "common/stop.h"

namespace model_check {

// Ends the run with status 1 and "solid3d: <text>" on standard error.
[[noreturn]] void refuse(const std::string& text);
// One warning line on standard error; the run goes on.
void warn(const std::string& text);

// Shortest text that reads back as the value ("210000", "-1", "0.5").
std::string realText(double v);
// "1 2 3 4": node numbers separated by blanks.
std::string nodeList(const int32_t* nodes, int count);
// "1 node", "8 nodes".
std::string counted(int64_t count, const char* what);

// `n` values of T, the allocation failure naming `what` the storage is for.
template <class T>
void reserveFor(std::vector<T>& v, size_t n, const char* what) {
  namedAllocation([&] { v.assign(n, T{}); },
                  [&] { return "cannot reserve " + std::to_string(n * sizeof(T)) + " bytes for " + what; });
}

}  // namespace model_check
