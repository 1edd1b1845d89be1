#pragma once
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "common/line_item.h"

struct ModelFile;

// Single fields of fixed-layout lines, appended to `out`.
void appendI(std::string& out, int w, int64_t v);      // Iw
void appendE(std::string& out, int w, int d, double v);  // Ew.d
void appendF(std::string& out, int w, int d, double v);  // Fw.d
void appendA(std::string& out, std::string_view t, int w = -1);  // A (w < 0) or Aw

// Formats values by a layout such as "(I10,11E15.6)" or "(A,F12.7,A)". The line
// ends after the field of the last value; no CR LF is added.
std::string formatFixed(std::string_view layout, std::span<const LineItem> items);
inline std::string formatFixed(std::string_view layout, std::initializer_list<LineItem> items) {
  return formatFixed(layout, std::span<const LineItem>(items.begin(), items.size()));
}

// One line (CR LF added) to a text file or to the console.
void writeFixedLine(ModelFile* file, std::string_view layout, std::initializer_list<LineItem> items);
void printFixedLine(std::string_view layout, std::initializer_list<LineItem> items);
