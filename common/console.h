#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// Free-format console lines: one leading blank, texts as stored, integers in 12
// columns, reals in 24 columns, at most 80 columns per line (longer lines wrap),
// CR LF at the end of each line. Texts are byte strings (GBK texts included).
struct ConsoleItem {
  enum Kind { kText, kInt, kReal } kind;
  std::string_view text;
  int64_t i = 0;
  double r = 0.0;
  ConsoleItem(std::string_view t) : kind(kText), text(t) {}
  ConsoleItem(const char* t) : kind(kText), text(t) {}
  ConsoleItem(const std::string& t) : kind(kText), text(t) {}
  ConsoleItem(int v) : kind(kInt), i(v) {}
  ConsoleItem(long v) : kind(kInt), i(v) {}
  ConsoleItem(long long v) : kind(kInt), i(v) {}
  ConsoleItem(double v) : kind(kReal), r(v) {}
};

// Builds the bytes of a free-format line (several lines when it wraps), CR LF included.
std::string formatConsoleLine(std::initializer_list<ConsoleItem> items);
// The 24 columns of a real on a free-format line.
std::string formatConsoleReal(double v);

// Writes one free-format line to standard output.
void printLine(std::initializer_list<ConsoleItem> items);
template <class... Items>
void printLine(const Items&... items) {
  printLine({ConsoleItem(items)...});
}
// Writes raw bytes to standard output (used for fixed-layout console lines).
void writeConsole(std::string_view bytes);
void flushConsole();
// The last console line written, without its leading blank and line end.
std::string_view lastConsoleLine();
