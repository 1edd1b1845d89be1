#include "driver/model_lines.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <string>

#include "common/files.h"
#include "common/fixed.h"
#include "common/stop.h"

namespace {
constexpr std::string_view kLineEnd = "\r\n";

// Exact powers of ten (every one up to 1e22 is a double).
constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                               1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// |v| scaled by 10^(5 - k) with one correctly rounded operation, or a negative
// value when the power is not exact.
inline double scaleToSixDigits(double a, int k) {
  const int p = 5 - k;
  if (p >= 0) return p <= 22 ? a * kPow10[p] : -1.0;
  return -p <= 22 ? a / kPow10[-p] : -1.0;
}

// The 15 columns of an E15.6 field, right-aligned: "   0.ddddddE+xx" or
// "  -0.ddddddE+xx", from the six digits and an exponent of at most two digits.
inline void appendE15_6Text(std::string& out, bool negative, int64_t digits, int exponent) {
  char text[15];
  text[0] = ' ';
  text[1] = ' ';
  text[2] = negative ? '-' : ' ';
  text[3] = '0';
  text[4] = '.';
  for (int i = 10; i >= 5; --i) {
    text[i] = char('0' + digits % 10);
    digits /= 10;
  }
  const int ae = exponent < 0 ? -exponent : exponent;
  text[11] = 'E';
  text[12] = exponent < 0 ? '-' : '+';
  text[13] = char('0' + ae / 10);
  text[14] = char('0' + ae % 10);
  out.append(text, sizeof text);
}
}  // namespace

// The E15.6 fields of the model lines are the bulk of their text, so they take a
// short path: the six digits come from one scaling by an exact power of ten,
// whose rounding error (below 2e-10 of a unit in the sixth digit's place) can
// only matter when the scaled value lies that close to a rounding midpoint.
// Those rare values, and every value outside 1e-17..1e27, go through appendE.
void appendE15_6(std::string& out, double v) {
  const double a = std::fabs(v);
  if (!(a >= 1e-17 && a < 1e27)) {
    appendE(out, 15, 6, v);
    return;
  }
  int k = int(std::floor(std::log10(a)));
  double s = scaleToSixDigits(a, k);
  if (s >= 0.0 && s < 100000.0) s = scaleToSixDigits(a, --k);
  else if (s >= 1000000.0) s = scaleToSixDigits(a, ++k);
  if (!(s >= 100000.0 && s < 1000000.0)) {
    appendE(out, 15, 6, v);
    return;
  }
  const double floorS = std::floor(s);
  const double fraction = s - floorS;  // exact: s < 2^20
  if (std::fabs(fraction - 0.5) < 1e-9) {
    appendE(out, 15, 6, v);
    return;
  }
  int64_t q = int64_t(floorS) + (fraction > 0.5 ? 1 : 0);
  int exponent = k + 1;  // of the form 0.dddddd
  if (q == 1000000) {
    q = 100000;
    ++exponent;
  }
  appendE15_6Text(out, v < 0.0, q, exponent);
}

void appendHeaderLine(std::string& out, int64_t nodes, int64_t cells) {
  appendI(out, 10, nodes);
  appendI(out, 10, cells);
  appendA(out, kHeaderTail, 13);
  out.append(kLineEnd);
}

void appendNodeLine(std::string& out, int64_t node, double x, double y, double z) {
  appendI(out, 10, node);
  appendE15_6(out, x);
  appendE15_6(out, y);
  appendE15_6(out, z);
  out.append(kLineEnd);
}

void appendCellLine(std::string& out, int64_t cell, int64_t material, std::string_view kindText,
                    const int32_t* nodes, int count) {
  appendI(out, 10, cell);
  appendI(out, 3, material);
  appendA(out, kindText);
  for (int k = 0; k < count; ++k) appendI(out, 10, nodes[k]);
  out.append(kLineEnd);
}

void appendComponentAndLabelLines(std::string& out) {
  appendA(out, kComponentLine);
  out.append(kLineEnd);
  for (const char* label : kResultLabels) {
    appendA(out, label);
    out.append(kLineEnd);
  }
}

void appendDataLine(std::string& out, int64_t node, const double values[kRdataColumns]) {
  appendI(out, 10, node);
  for (int c = 0; c < kRdataColumns; ++c) appendE15_6(out, values[c]);
  out.append(kLineEnd);
}

namespace {
// Sinks whose lines are not yet on their file: a stop writes them out first, so
// that what was written before it survives.
constexpr int kMaxLiveSinks = 8;
TextSink* g_liveSinks[kMaxLiveSinks];

void flushLiveSinks() {
  for (TextSink*& sink : g_liveSinks)
    if (sink && sink->file) {
      TextSink* s = sink;
      sink = nullptr;  // a failing write must not come back here
      s->flush();
    }
}
}  // namespace

TextSink::TextSink(ModelFile* f) : file(f) {
#ifndef SOLID3D_FUZZ
  // (The fuzzing build writes tiny files many thousand times: there a large
  // reservation per file would cost more than the writing.)
  constexpr size_t kReserved = kChunkBytes + 4096;
  namedAllocation([&] { buffer.reserve(kReserved); },
                  [] { return "cannot reserve " + std::to_string(kReserved) + " bytes for its lines"; }, f->name);
#endif
  registerFlushHook(&flushLiveSinks);
  for (TextSink*& sink : g_liveSinks)
    if (!sink) {
      sink = this;
      return;
    }
  indexDiagnostic("TextSink", 1, kMaxLiveSinks + 1, true, kMaxLiveSinks);
}

TextSink::~TextSink() {
  // Every stop writes out the sinks and forgets them before it unwinds them. A
  // sink that an exception unwinds while it is still here was written out by
  // none: the run ends for want of memory where no step named it (runSteps
  // stops it after the unwinding). What a stop writes out first is written out
  // now, while the sinks and their files are still there; a write that fails
  // then says nothing, the run ends for the memory it wanted.
  if (std::uncaught_exceptions() > 0 && std::find(std::begin(g_liveSinks), std::end(g_liveSinks), this) !=
                                            std::end(g_liveSinks)) {
    try {
      flushAllOutput();
    } catch (...) {
    }
  }
  for (TextSink*& sink : g_liveSinks)
    if (sink == this) sink = nullptr;
}

void TextSink::flush() {
  if (!buffer.empty()) writeText(file, buffer);
  buffer.clear();
}
