#pragma once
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

inline double takeFreeReal(FreeCursor& c) {
  std::string_view token = nextFreeValue(c);
  double v;
  if (!parseFreeReal(token, v))
    runtimeDiagnostic(kConversionError, "\"" + std::string(token) + "\" is not a number", c.reader->name);
  return v;
}
