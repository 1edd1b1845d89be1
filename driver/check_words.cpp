/*
 * Ends or warns the run for the model checks and builds the number and list words that their lines
 * quote.
 */
#include "driver/check_words.h"

#include <charconv>

namespace model_check {

void refuse(const std::string& text) { stopRunSaying("solid3d: " + text); }
void warn(const std::string& text) { warnRun(text); }

std::string realText(double v) {
  char buf[32];
  // With no format given, to_chars writes the shortest text that reads back as exactly v, and 32
  // characters hold any double.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string nodeList(const int32_t* nodes, int count) {
  std::string s;
  for (int k = 0; k < count; ++k) s += (k ? " " : "") + std::to_string(nodes[k]);
  return s;
}

std::string counted(int64_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

}  // namespace model_check
