#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// One value of a text line, free-format or fixed-layout: a text, an integer or
// a real. Lines are written from lists of these, so a call can mix the three.
struct LineItem {
  enum Kind { kText, kInt, kReal } kind;
  std::string_view text;
  int64_t i = 0;
  double r = 0.0;
  LineItem(std::string_view t) : kind(kText), text(t) {}
  LineItem(const char* t) : kind(kText), text(t) {}
  LineItem(const std::string& t) : kind(kText), text(t) {}
  LineItem(int v) : kind(kInt), i(v) {}
  LineItem(long v) : kind(kInt), i(v) {}
  LineItem(long long v) : kind(kInt), i(v) {}
  LineItem(double v) : kind(kReal), r(v) {}
};
