#pragma once
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/freeformat.h"
#include "common/stop.h"

// A free-format read in progress over a text file held in memory: the values of
// one read are taken one by one, continuing over as many lines as needed. Fast
// readers use it in place of readFree where a read has many values.
struct FreeCursor {
  TextReader* reader;
  std::string_view rest;  // unread part of the current line
};

// Starts a read: it begins on the next line, never in the rest of the current one.
inline FreeCursor beginFreeRead(TextReader& reader) { return FreeCursor{&reader, {}}; }

// The next value of the read; blank lines are skipped, the end of the file ends the run.
inline std::string_view nextFreeValue(FreeCursor& c) {
  std::string_view token;
  while (!nextFreeToken(c.rest, token)) {
    if (!nextLine(*c.reader, c.rest)) runtimeDiagnostic(kEndOfFile, {}, c.reader->name);
  }
  return token;
}

inline int32_t takeFreeInt(FreeCursor& c) {
  std::string_view token = nextFreeValue(c);
  int32_t v;
  if (!parseFreeInt(token, v))
    runtimeDiagnostic(kConversionError, "\"" + std::string(token) + "\" is not an integer", c.reader->name);
  return v;
}

// Most reals of a model are plain decimal numbers; they are converted directly.
// Anything else (a D exponent, a malformed value) goes through parseFreeReal,
// which decides.
inline bool parsePlainReal(std::string_view t, double& value) {
  const char* b = t.data();
  const char* e = b + t.size();
  const bool negative = b < e && *b == '-';
  if (b < e && (*b == '-' || *b == '+')) ++b;
  if (b == e || !((*b >= '0' && *b <= '9') || *b == '.')) return false;
  for (const char* p = b; p < e; ++p)
    if (*p == 'D' || *p == 'd') return false;
  double v;
  auto res = std::from_chars(b, e, v);
  if (res.ec != std::errc() || res.ptr != e) return false;
  value = negative ? -v : v;
  return true;
}

inline double takeFreeReal(FreeCursor& c) {
  std::string_view token = nextFreeValue(c);
  double v;
  if (!parsePlainReal(token, v) && !parseFreeReal(token, v))
    runtimeDiagnostic(kConversionError, "\"" + std::string(token) + "\" is not a number", c.reader->name);
  return v;
}
