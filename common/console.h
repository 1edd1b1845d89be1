#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "common/line_item.h"

// Free-format console lines: one leading blank, texts as stored, integers in 12
// columns, reals in 24 columns, at most 80 columns per line (longer lines wrap),
// CR LF at the end of each line. Texts are byte strings (GBK texts included).

// Builds the bytes of a free-format line (several lines when it wraps), CR LF included.
std::string formatConsoleLine(std::initializer_list<LineItem> items);
// The 24 columns of a real on a free-format line.
std::string formatConsoleReal(double v);

// Writes one free-format line to standard output.
void printLine(std::initializer_list<LineItem> items);
template <class... Items>
void printLine(const Items&... items) {
  printLine({LineItem(items)...});
}
// Writes raw bytes to standard output (used for fixed-layout console lines).
void writeConsole(std::string_view bytes);
void flushConsole();
// The last console line written, without its leading blank and line end.
std::string_view lastConsoleLine();
// The number of console writes so far.
int64_t consoleLinesWritten();
