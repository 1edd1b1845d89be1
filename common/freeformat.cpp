#include "common/freeformat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/stat.h>

#include "common/stop.h"

namespace {
constexpr off_t kMapThreshold = off_t(1) << 20;
// Every text that is open, so that a run stopped inside a process that goes on
// (the fuzzing build) can release them.
std::vector<TextReader*> g_openTexts;

TextReader* remember(TextReader* r) {
  g_openTexts.push_back(r);
  return r;
}

void release(TextReader* reader) {
  if (reader->mapped) ::munmap(reader->mapped, reader->mappedBytes);
  delete reader;
}

// A text loaded and ready to read (byte-order marks are left to nextLine,
// which skips them at the start of every line, the first included). Its line
// end is LF; a text that holds no LF but holds a CR was written with CR line
// ends, and CR ends its lines. So a text that holds an LF is read the same
// whatever CRs it holds, and a text with neither is one line either way.
TextReader* ready(TextReader* r) {
  const std::string_view t = r->text;
  if (!t.empty() && !std::memchr(t.data(), '\n', t.size()) && std::memchr(t.data(), '\r', t.size()))
    r->lineEnd = '\r';
  return remember(r);
}
}  // namespace

namespace {
// Reads the rest of the file into `data`, straight into its storage: a regular
// file of `expected` bytes in one piece, anything else in growing pieces.
// False when the read fails.
bool readWhole(std::FILE* fp, std::string& data, size_t expected) {
  size_t used = 0;
  for (;;) {
    // One byte more than a regular file holds, so that its end is seen.
    if (used == data.size()) data.resize(std::max({expected + 1, 2 * data.size(), size_t(1) << 16}));
    const size_t got = std::fread(data.data() + used, 1, data.size() - used, fp);
    used += got;
    if (got == 0) break;
  }
  data.resize(used);
  return std::ferror(fp) == 0;
}
}  // namespace

TextReader* tryOpenText(std::string_view name) {
  std::string path(name);
  std::FILE* fp = std::fopen(path.c_str(), "rbe");  // closes on exec, as every file of the run
  if (!fp) {
    if (errno == ENOMEM) stopForMemory(std::string("cannot open: ") + std::strerror(ENOMEM), path);
    // A file that is there but cannot be opened for want of descriptors is
    // not a missing file.
    if (errno == EMFILE || errno == ENFILE) openFailed(path, {}, errno);
    return nullptr;
  }
  TextReader* r = nullptr;
  struct stat st;
  const bool regular = ::fstat(fileno(fp), &st) == 0 && S_ISREG(st.st_mode);
  try {
    r = new TextReader;
    r->name = path;
    // A large file is mapped rather than copied: copying means faulting in fresh
    // memory page by page, which costs more than reading the text.
    if (regular && st.st_size >= kMapThreshold) {
      void* p = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fileno(fp), 0);
      if (p != MAP_FAILED) {
        r->mapped = p;
        r->mappedBytes = size_t(st.st_size);
        r->text = std::string_view(static_cast<const char*>(p), r->mappedBytes);
      }
    }
    if (!r->mapped) {
      if (!readWhole(fp, r->data, regular ? size_t(st.st_size) : 0)) {
        std::fclose(fp);
        delete r;
        return nullptr;
      }
      r->text = r->data;
    }
    std::fclose(fp);
    fp = nullptr;
    return ready(r);
  } catch (const std::bad_alloc&) {
    if (fp) std::fclose(fp);
    if (r) release(r);
  }
  // The text could not be had: what was taken for it is given back first.
  stopForMemory(regular ? "cannot hold the file in memory (" + std::to_string(st.st_size) + " bytes)"
                        : std::string("cannot hold the file in memory"),
                path);
}

TextReader* openText(std::string_view name) {
  TextReader* r = tryOpenText(name);
  if (!r) runtimeDiagnostic(kFileNotFound, {}, name);
  return r;
}

void closeText(TextReader*& reader) {
  if (!reader) return;
  auto it = std::find(g_openTexts.begin(), g_openTexts.end(), reader);
  if (it != g_openTexts.end()) g_openTexts.erase(it);
  release(reader);
  reader = nullptr;
}

void closeAllTexts() {
  while (!g_openTexts.empty()) {
    release(g_openTexts.back());
    g_openTexts.pop_back();
  }
}

void rewindText(TextReader& reader) {
  reader.pos = 0;
  reader.line = 0;
}

namespace {
inline bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// A line from its first byte that is neither a blank nor part of a UTF-8
// byte-order mark, when a mark stands before its first value; else the line
// unchanged. Windows editors save text with a mark in front, and tools that
// join or re-save text leave marks at the start of later lines too, after
// blanks or several in a row; a mark is never text, and a first word behind
// one (a section keyword, a count) would not be recognised.
std::string_view withoutLeadingMarks(std::string_view line) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  size_t i = 0, after = 0;
  while (i < line.size()) {
    if (isBlank(line[i])) {
      ++i;
    } else if (line.substr(i, kByteOrderMark.size()) == kByteOrderMark) {
      i += kByteOrderMark.size();
      after = i;
    } else {
      break;
    }
  }
  return line.substr(after);
}
}  // namespace

bool nextLine(TextReader& reader, std::string_view& line) {
  const std::string_view d = reader.text;
  if (reader.pos >= d.size()) return false;
  const char* start = d.data() + reader.pos;
  const void* nl = std::memchr(start, reader.lineEnd, d.size() - reader.pos);
  size_t len = nl ? size_t(static_cast<const char*>(nl) - start) : d.size() - reader.pos;
  reader.pos += len + (nl ? 1 : 0);
  ++reader.line;
  if (len > 0 && start[len - 1] == '\r') --len;
  line = withoutLeadingMarks(std::string_view(start, len));
  return true;
}

bool nextFreeToken(std::string_view& rest, std::string_view& token) {
  size_t i = 0, n = rest.size();
  // Skip blanks and one comma (with blanks around it) before the value.
  while (i < n && isBlank(rest[i])) ++i;
  if (i < n && rest[i] == ',') {
    ++i;
    while (i < n && isBlank(rest[i])) ++i;
  }
  if (i >= n) {
    rest = {};
    return false;
  }
  size_t start = i;
  while (i < n && !isBlank(rest[i]) && rest[i] != ',') ++i;
  token = rest.substr(start, i - start);
  // A value is followed by blanks and at most one comma: consume them.
  while (i < n && isBlank(rest[i])) ++i;
  if (i < n && rest[i] == ',') ++i;
  rest.remove_prefix(i);
  return true;
}

bool parseFreeInt(std::string_view t, int32_t& value) {
  if (t.empty()) return false;
  const char* b = t.data();
  const char* e = b + t.size();
  bool neg = false;
  if (*b == '+' || *b == '-') {
    neg = *b == '-';
    ++b;
  }
  if (b == e) return false;
  int64_t v = 0;
  for (const char* p = b; p < e; ++p) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    if (v > int64_t(2147483648LL)) return false;
  }
  if (neg) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  value = int32_t(v);
  return true;
}

bool parseFreeReal(std::string_view t, double& value) {
  if (t.empty() || t.size() > 400) return false;
  char buf[408];
  size_t n = 0;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    i = 1;
  }
  bool digits = false, exponentSeen = false;
  for (; i < t.size(); ++i) {
    char c = t[i];
    if (c >= '0' && c <= '9') {
      if (!exponentSeen) digits = true;
      buf[n++] = c;
    } else if (c == '.' && !exponentSeen) {
      buf[n++] = c;
    } else if ((c == 'E' || c == 'e' || c == 'D' || c == 'd') && !exponentSeen && digits) {
      exponentSeen = true;
      buf[n++] = 'e';
      if (i + 1 < t.size() && (t[i + 1] == '+' || t[i + 1] == '-')) buf[n++] = t[++i];
      if (i + 1 >= t.size()) return false;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  double v;
  auto res = std::from_chars(buf, buf + n, v);
  if (res.ec == std::errc::invalid_argument || res.ptr != buf + n) return false;
  if (res.ec == std::errc::result_out_of_range) return false;
  value = neg ? -v : v;
  return true;
}

void readFreeList(TextReader& reader, std::span<const FreeTarget> targets) {
  if (targets.empty()) {
    std::string_view line;
    if (!nextLine(reader, line)) runtimeDiagnostic(kEndOfFile, {}, reader.name);
    return;
  }
  FreeCursor c = beginFreeRead(reader);
  for (const FreeTarget& t : targets) {
    switch (t.kind) {
      case FreeTarget::kInt: *static_cast<int32_t*>(t.p) = takeFreeInt(c); break;
      case FreeTarget::kReal: *static_cast<double*>(t.p) = takeFreeReal(c); break;
      case FreeTarget::kText: {
        const std::string_view token = nextFreeValue(c);
        char* chars = static_cast<char*>(t.p);
        const size_t w = size_t(t.width);
        const size_t m = token.size() < w ? token.size() : w;
        std::memcpy(chars, token.data(), m);
        std::memset(chars + m, ' ', w - m);
        break;
      }
    }
  }
}

void valueNotConverted(const FreeCursor& c, std::string_view token, const char* kind) {
  std::string detail = quotedValue(token) + " is not " + kind + " (line " + std::to_string(c.reader->line);
  if (c.section)
    detail += ", value " + std::to_string(c.taken + 1) + " of " + c.section + " entry " + std::to_string(c.entry);
  detail += ")";
  runtimeDiagnostic(kConversionError, detail, c.reader->name);
}

std::string_view unreadNumbers(const FreeCursor& c) {
  std::string_view rest = c.rest, token;
  if (!nextFreeToken(rest, token)) return {};
  int32_t i;
  double v;
  if (!parseFreeInt(token, i) && !parsePlainReal(token, v) && !parseFreeReal(token, v)) return {};
  // From the first value to the end of the line, without the blanks at its end.
  std::string_view unread = c.rest.substr(size_t(token.data() - c.rest.data()));
  while (!unread.empty() && isBlank(unread.back())) unread.remove_suffix(1);
  return unread;
}

std::string quotedUnread(std::string_view unread) {
  if (unread.size() <= kUnreadQuoteBytes) return quotedValue(unread);
  // Cut after the last value that ends within the room; a separator is never
  // part of a character, so no character is cut in two.
  std::string_view head = unread.substr(0, kUnreadQuoteBytes + 1);
  size_t cut = head.size();
  while (cut > 0 && !isBlank(head[cut - 1]) && head[cut - 1] != ',') --cut;
  while (cut > 0 && (isBlank(head[cut - 1]) || head[cut - 1] == ',')) --cut;
  if (cut == 0) cut = kUnreadQuoteBytes;  // one long value: cut where the room ends
  return quotedValue(unread.substr(0, cut)) + " ...";
}
