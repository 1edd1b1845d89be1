#include "common/console.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/stop.h"

namespace {
constexpr size_t kLineWidth = 80;

void flushHook() { std::fflush(stdout); }
struct RegisterHook {
  RegisterHook() { registerFlushHook(&flushHook); }
} g_registerHook;

// Digits of |v| rounded to `digits` significant digits, and the decimal exponent
// of the first digit.
void roundedDigits(double v, int digits, char* out, int& exponent) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, digits - 1);
  *res.ptr = '\0';
  int n = 0;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') out[n++] = *p;
  out[n] = '\0';
  exponent = std::atoi(p + 1);
}

void appendPadded(std::string& out, const char* s, size_t len, size_t width) {
  if (len < width) out.append(width - len, ' ');
  out.append(s, len);
}
}  // namespace

std::string formatConsoleReal(double v) {
  std::string out;
  if (!std::isfinite(v)) {
    const char* t = std::isnan(v) ? "NaN" : (v > 0 ? "Infinity" : "-Infinity");
    appendPadded(out, t, std::strlen(t), 24);
    return out;
  }
  char digits[32];
  int e = 0;
  const bool negative = v < 0.0;
  if (v != 0.0) roundedDigits(v, 15, digits, e);
  char text[40];
  size_t n = 0;
  if (negative) text[n++] = '-';
  if (v != 0.0 && e >= -1 && e <= 14) {
    // Fixed point with 15 significant digits in 19 columns, then 5 blanks.
    if (e == -1) {
      text[n++] = '0';
      text[n++] = '.';
      for (int k = 0; k < 15; ++k) text[n++] = digits[k];
    } else {
      for (int k = 0; k <= e; ++k) text[n++] = digits[k];
      text[n++] = '.';
      for (int k = e + 1; k < 15; ++k) text[n++] = digits[k];
    }
    appendPadded(out, text, n, 19);
    out.append(5, ' ');
    return out;
  }
  if (v == 0.0) {
    std::memcpy(digits, "000000000000000", 16);
    e = 0;
  }
  text[n++] = digits[0];
  text[n++] = '.';
  for (int k = 1; k < 15; ++k) text[n++] = digits[k];
  text[n++] = '0';  // the value carries 15 significant digits; the 16th shown is zero
  text[n++] = 'E';
  text[n++] = e < 0 ? '-' : '+';
  int ae = e < 0 ? -e : e;
  text[n++] = char('0' + ae / 100);
  text[n++] = char('0' + ae / 10 % 10);
  text[n++] = char('0' + ae % 10);
  appendPadded(out, text, n, 24);
  return out;
}

namespace {

// A console line being laid out: items of text and numbers, broken into lines
// of kLineWidth columns, each line starting with a blank.
class LineLayout {
 public:
  LineLayout() {
    out_.reserve(96);
    out_.push_back(' ');
  }

  void addText(std::string_view t) {
    if (previousWasNumber_) {
      // The blank belongs to the text: when the text does not fit after it, or
      // the line has no room left even for the blank, the text starts a new line.
      if (used() + 1 + t.size() > kLineWidth && (t.size() <= kLineWidth - 1 || used() >= kLineWidth)) {
        newLine();
      } else {
        out_.push_back(' ');
      }
    } else if (used() + t.size() > kLineWidth && used() > 1 && t.size() <= kLineWidth - 1) {
      newLine();
    }
    // Split a text that is longer than what is left where the line is full.
    while (used() + t.size() > kLineWidth) {
      const size_t room = used() < kLineWidth ? kLineWidth - used() : 0;
      out_.append(t.substr(0, room));
      t.remove_prefix(room);
      newLine();
    }
    out_.append(t);
    previousWasNumber_ = false;
  }

  void addNumber(const std::string& field) {
    if (used() + field.size() > kLineWidth) newLine();
    out_.append(field);
    previousWasNumber_ = true;
  }

  std::string finish() {
    out_.append("\r\n");
    return std::move(out_);
  }

 private:
  size_t used() const { return out_.size() - lineStart_; }
  void newLine() {
    out_.append("\r\n ");
    lineStart_ = out_.size() - 1;
    previousWasNumber_ = false;
  }

  std::string out_;
  size_t lineStart_ = 0;
  bool previousWasNumber_ = false;
};

// An integer right-aligned in 12 columns, or 12 stars when it does not fit.
std::string formatConsoleInt(int64_t v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  const size_t len = size_t(res.ptr - buf);
  if (len > 12) return std::string(12, '*');
  std::string field;
  appendPadded(field, buf, len, 12);
  return field;
}

}  // namespace

std::string formatConsoleLine(std::initializer_list<LineItem> items) {
  LineLayout line;
  for (const LineItem& item : items) {
    if (item.kind == LineItem::kText)
      line.addText(item.text);
    else
      line.addNumber(item.kind == LineItem::kInt ? formatConsoleInt(item.i) : formatConsoleReal(item.r));
  }
  return line.finish();
}

void printLine(std::initializer_list<LineItem> items) { writeConsole(formatConsoleLine(items)); }

namespace {
std::string g_lastLine;
int64_t g_linesWritten = 0;
}  // namespace

void writeConsole(std::string_view bytes) {
  if (inTrial()) return noteTrialSpeech();
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  // Kept for a stop that has no words of its own: it repeats this line.
  while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
  while (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
  if (!bytes.empty()) g_lastLine.assign(bytes);
  ++g_linesWritten;
}

int64_t consoleLinesWritten() { return g_linesWritten; }

std::string_view lastConsoleLine() { return g_lastLine; }

void flushConsole() { std::fflush(stdout); }
