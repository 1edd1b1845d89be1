/*
 * Formats fixed-layout text lines. formatFixed walks a layout string with LayoutCursor, which
 * yields one Field per value, expanding repeat counts; each value goes to appendI, appendE,
 * appendF or appendA according to its field. A value that does not fit its width becomes a row of
 * asterisks, and a bad layout, or more values than fields, ends the run. writeFixedLine and
 * printFixedLine add CR LF and send the line to a file or the console.
 */
#include "common/fixed.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/console.h"
#include "common/files.h"
#include "common/stop.h"

namespace {
// Right-justifies s in w columns; text longer than w yields w asterisks. Example: 12345 in I4
// gives "****".
void pad(std::string& out, const char* s, size_t len, int w) {
  if (len > size_t(w)) {
    out.append(size_t(w), '*');
    return;
  }
  out.append(size_t(w) - len, ' ');
  out.append(s, len);
}
}  // namespace

void appendI(std::string& out, int w, int64_t v) {
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  pad(out, buf, size_t(res.ptr - buf), w);
}

// Writes 0.ddd with a two-digit exponent after E, or, for exponents of 100 to 999, a sign and
// three digits with no E; larger exponents, non-finite values and d outside 1..40 fill the field
// with asterisks.
void appendE(std::string& out, int w, int d, double v) {
  if (!std::isfinite(v) || d < 1 || d > 40) {
    out.append(size_t(w), '*');
    return;
  }
  char text[64];
  size_t n = 0;
  int exponent = 0;  // of the form 0.ddd
  char digits[48];
  if (v == 0.0) {
    std::memset(digits, '0', size_t(d));
  } else {
    char buf[80];
    // to_chars gives d.ddd followed by e and the exponent; the dot is dropped and the exponent
    // raised by one to move to the 0.ddd form. Example: 123.456 with d = 4 gives "1.235e+02", then
    // digits 1235 and exponent 3, so "0.1235E+03".
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, d - 1);
    *res.ptr = '\0';
    int k = 0;
    const char* p = buf;
    for (; *p != 'e'; ++p)
      if (*p != '.') digits[k++] = *p;
    exponent = std::atoi(p + 1) + 1;
    if (v < 0.0) text[n++] = '-';
  }
  text[n++] = '0';
  text[n++] = '.';
  std::memcpy(text + n, digits, size_t(d));
  n += size_t(d);
  int ae = exponent < 0 ? -exponent : exponent;
  if (ae <= 99) {
    text[n++] = 'E';
    text[n++] = exponent < 0 ? '-' : '+';
    text[n++] = char('0' + ae / 10);
    text[n++] = char('0' + ae % 10);
  } else if (ae <= 999) {
    text[n++] = exponent < 0 ? '-' : '+';
    text[n++] = char('0' + ae / 100);
    text[n++] = char('0' + ae / 10 % 10);
    text[n++] = char('0' + ae % 10);
  } else {
    out.append(size_t(w), '*');
    return;
  }
  pad(out, text, n, w);
}

void appendF(std::string& out, int w, int d, double v) {
  if (!std::isfinite(v)) {
    out.append(size_t(w), '*');
    return;
  }
  char buf[400];
  size_t n = 0;
  // The sign is written separately because the digits come from fabs; -0.0 does not compare below
  // zero, so it prints unsigned.
  if (v < 0.0) buf[n++] = '-';
  auto res = std::to_chars(buf + n, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, d);
  pad(out, buf, size_t(res.ptr - buf), w);
}

// With a width, a longer text keeps its first w bytes and a shorter one is right-justified.
void appendA(std::string& out, std::string_view t, int w) {
  if (w < 0) {
    out.append(t);
  } else if (t.size() >= size_t(w)) {
    out.append(t.substr(0, size_t(w)));
  } else {
    out.append(size_t(w) - t.size(), ' ');
    out.append(t);
  }
}

namespace {
struct Field {
  char kind;  // 'I', 'E', 'F', 'A'
  int w;      // -1 for A without width
  int d;
};

// Returns -1 when no digit is there, which lets callers tell an absent width from a given one.
int readNumber(std::string_view s, size_t& pos) {
  int v = 0;
  bool any = false;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    v = v * 10 + (s[pos++] - '0');
    any = true;
  }
  return any ? v : -1;
}

[[noreturn]] void badLayout(std::string_view layout) {
  runtimeDiagnostic(kSyntaxError, "bad line layout " + std::string(layout));
}

// Next field of the layout, repeat counts expanded through `repeatLeft`.
struct LayoutCursor {
  std::string_view s;
  size_t pos = 0;
  Field current{};
  int repeatLeft = 0;
  bool next(Field& f) {
    if (repeatLeft > 0) {
      --repeatLeft;
      f = current;
      return true;
    }
    while (pos < s.size() && (s[pos] == '(' || s[pos] == ',' || s[pos] == ' ' || s[pos] == ')')) ++pos;
    if (pos >= s.size()) return false;
    // A leading count repeats the field. Example: "11E15.6" yields eleven E15.6 fields, with ten
    // of them left in repeatLeft.
    int count = readNumber(s, pos);
    if (count < 0) count = 1;
    if (pos >= s.size()) badLayout(s);
    // Clearing bit 0x20 upper-cases an ASCII letter, so lower-case field letters are accepted.
    Field g{char(s[pos] & ~0x20), -1, 0};
    ++pos;
    g.w = readNumber(s, pos);
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      g.d = readNumber(s, pos);
    }
    // Only A may lack a width. For E and F a missing .d leaves d at 0, which passes here.
    if ((g.kind != 'A' && g.w < 1) || ((g.kind == 'E' || g.kind == 'F') && g.d < 0) ||
        (g.kind != 'I' && g.kind != 'E' && g.kind != 'F' && g.kind != 'A'))
      badLayout(s);
    current = g;
    repeatLeft = count - 1;
    f = g;
    return true;
  }
};
}  // namespace

std::string formatFixed(std::string_view layout, std::span<const LineItem> items) {
  std::string out;
  LayoutCursor cursor{layout};
  for (const LineItem& item : items) {
    Field f;
    // More values than the layout has fields end the run; fields beyond the last value are
    // ignored.
    if (!cursor.next(f)) badLayout(layout);
    switch (f.kind) {
      case 'I': appendI(out, f.w, item.kind == LineItem::kReal ? int64_t(item.r) : item.i); break;
      case 'E': appendE(out, f.w, f.d, item.kind == LineItem::kReal ? item.r : double(item.i)); break;
      case 'F': appendF(out, f.w, f.d, item.kind == LineItem::kReal ? item.r : double(item.i)); break;
      default: appendA(out, item.text, f.w); break;
    }
  }
  return out;
}

void writeFixedLine(ModelFile* file, std::string_view layout, std::initializer_list<LineItem> items) {
  std::string line = formatFixed(layout, items);
  line.append("\r\n");
  writeText(file, line);
}

void printFixedLine(std::string_view layout, std::initializer_list<LineItem> items) {
  std::string line = formatFixed(layout, items);
  line.append("\r\n");
  writeConsole(line);
}
