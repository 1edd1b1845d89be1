#pragma once
#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/stop.h"

// A text file held in memory and read line by line from its start. Lines end
// with LF, or CR LF; a CR elsewhere is a blank. A file that holds no LF at all
// but holds a CR (an old Mac editor, some exports) has its lines ended by CR.
// UTF-8 byte-order marks before a line's first value are skipped.
struct TextReader {
  std::string name;
  std::string data;       // the file's bytes when they were copied in
  std::string_view text;  // the file's bytes: `data`, or a read-only mapping of a large file
  size_t pos = 0;         // start of the next unread line
  int64_t line = 0;       // number of the line nextLine gave last, counted from 1 as the file stands
  char lineEnd = '\n';    // '\r' for a file whose lines are ended by CR alone
  void* mapped = nullptr;  // the mapping, released by closeText
  size_t mappedBytes = 0;
};

// Loads a text file; nullptr when it cannot be opened.
TextReader* tryOpenText(std::string_view name);
// Loads a text file; a missing file ends the run (diagnostic 29).
TextReader* openText(std::string_view name);
void closeText(TextReader*& reader);
// Releases every text still open: for a run that was stopped inside a process
// that goes on.
void closeAllTexts();

// The one owner of a text held in memory: released when it goes out of scope;
// the readers borrow it. A move hands it on; there are no copies.
class OwnedText {
 public:
  OwnedText() = default;
  explicit OwnedText(TextReader* reader) : reader_(reader) {}
  OwnedText(OwnedText&& other) noexcept : reader_(std::exchange(other.reader_, nullptr)) {}
  OwnedText& operator=(OwnedText&& other) noexcept {
    if (this != &other) {
      closeText(reader_);
      reader_ = std::exchange(other.reader_, nullptr);
    }
    return *this;
  }
  OwnedText(const OwnedText&) = delete;
  OwnedText& operator=(const OwnedText&) = delete;
  ~OwnedText() { closeText(reader_); }

  TextReader* get() const { return reader_; }
  TextReader& operator*() const { return *reader_; }
  explicit operator bool() const { return reader_ != nullptr; }

 private:
  TextReader* reader_ = nullptr;
};
void rewindText(TextReader& reader);
// The next line without its line end, and without the byte-order marks (with
// the blanks among them) before its first value; false at the end of the file.
bool nextLine(TextReader& reader, std::string_view& line);

// Value conversion by the free-format rules: an integer is an optional sign and
// decimal digits; a real is an integer, a decimal number or a number with an
// exponent introduced by E or D. False when the text is not such a value.
bool parseFreeInt(std::string_view token, int32_t& value);
bool parseFreeReal(std::string_view token, double& value);
// Splits the next value off `rest` (separators: blanks, a comma, a comma with blanks).
bool nextFreeToken(std::string_view& rest, std::string_view& token);

// A free-format read in progress over a text file held in memory: the values of
// one read are taken one by one, continuing over as many lines as needed. Fast
// readers use it in place of readFree where a read has many values.
struct FreeCursor {
  TextReader* reader;
  std::string_view rest;  // unread part of the current line
  // The entry the read takes, when it is one ("FORCEN", 2): a value that does
  // not convert is named by it as well as by its line.
  const char* section = nullptr;
  int32_t entry = 0;
  int32_t taken = 0;  // values converted so far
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

// The conversion diagnostic (64) for a value of the read: the value, its line
// and, for an entry, the section, the entry and the value's place in it.
[[noreturn]] void valueNotConverted(const FreeCursor& c, std::string_view token, const char* kind);

inline int32_t takeFreeInt(FreeCursor& c) {
  std::string_view token = nextFreeValue(c);
  int32_t v;
  if (!parseFreeInt(token, v)) valueNotConverted(c, token, "an integer");
  ++c.taken;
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
  if (!parsePlainReal(token, v) && !parseFreeReal(token, v)) valueNotConverted(c, token, "a number");
  ++c.taken;
  return v;
}

// The part of the current line that a finished read leaves unread, from its
// first value on (blanks at the end left out), when that value is a number by
// the rules above; empty otherwise. A read ignores the rest of its last line,
// so a number there was most likely meant to be read (a value too many, a
// decimal comma, a second entry on the line); a word there is a note.
std::string_view unreadNumbers(const FreeCursor& c);
// The unread part as a warning quotes it: quotedValue of at most its first
// kUnreadQuoteBytes bytes, cut after a value, with " ..." when it goes on.
std::string quotedUnread(std::string_view unread);
inline constexpr size_t kUnreadQuoteBytes = 60;

// A text target of `width` characters: the value cut or padded with blanks.
struct FreeText {
  char* chars;
  int width;
};

struct FreeTarget {
  enum Kind { kInt, kReal, kText } kind;
  void* p;
  int width = 0;
  FreeTarget(int32_t& v) : kind(kInt), p(&v) {}
  FreeTarget(double& v) : kind(kReal), p(&v) {}
  FreeTarget(FreeText t) : kind(kText), p(t.chars), width(t.width) {}
};

// One free-format read: starts at the next line, skips blank lines, continues
// over as many lines as needed and ignores the rest of its last line. A read
// without targets skips one line. End of file ends the run (24), a value that
// does not convert ends it (64).
void readFreeList(TextReader& reader, std::span<const FreeTarget> targets);
inline void readFree(TextReader& reader) { readFreeList(reader, {}); }
template <class... Targets>
void readFree(TextReader& reader, Targets&&... targets) {
  const FreeTarget list[] = {FreeTarget(targets)...};
  readFreeList(reader, std::span<const FreeTarget>(list, sizeof...(Targets)));
}
