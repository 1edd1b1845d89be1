#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// A file of the working directory, opened for sequential reading or writing.
struct ModelFile {
  std::FILE* fp = nullptr;
  std::string name;
  bool truncateOnWrite = false;  // an existing file opened by openOrCreate or rewound
};

bool fileExists(std::string_view name);
// The size of a file in bytes, -1 when it cannot be told.
int64_t fileSize(std::string_view name);
// Opens an existing file at its start; a missing file ends the run (diagnostic 29).
ModelFile* openExisting(std::string_view name);
// As openExisting, but reports a failed open to the caller (nullptr) instead.
ModelFile* tryOpenExisting(std::string_view name);
// Opens an existing file for reading only (never created); stops the run
// when it cannot be opened.
ModelFile* openForReading(std::string_view name);
// Opens a file at its start, creating it empty when it does not exist. The first
// write replaces the old content: the file then ends after what was written.
ModelFile* openOrCreate(std::string_view name);
// As openOrCreate, but reports a failed create to the caller (nullptr, errno
// set) instead; a want of memory still ends the run.
ModelFile* tryOpenOrCreate(std::string_view name);
// Closes the file; a failure to write what was still buffered ends the run.
void closeFile(ModelFile*& file);
// Closes the file reporting nothing: for a file left open by a stop, which has
// written out everything before it and says what ended the run.
void closeFileQuietly(ModelFile*& file);
// Pushes everything written so far to the disk (a failure ends the run).
void syncFile(ModelFile* file);
// Closes every file still open, reporting nothing: for a run that was stopped
// inside a process that goes on.
void closeAllFiles();
void deleteIfPresent(std::string_view name);
void rewindFile(ModelFile* file);

// The one owner of an open file: it closes the file when it goes out of scope,
// or earlier through close(), and the steps that work on the file borrow it
// through get(). A close that cannot write what was buffered ends the run, so
// the destructor may throw where a stop throws; while a stop unwinds, the file
// is closed quietly (the stop has written out everything before it and says
// what ended the run). A move hands the file on; there are no copies.
class OwnedFile {
 public:
  OwnedFile() = default;
  explicit OwnedFile(ModelFile* file) : file_(file) {}
  OwnedFile(OwnedFile&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  OwnedFile& operator=(OwnedFile&& other);
  OwnedFile(const OwnedFile&) = delete;
  OwnedFile& operator=(const OwnedFile&) = delete;
  ~OwnedFile() noexcept(false);

  ModelFile* get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  void close() { closeFile(file_); }

 private:
  ModelFile* file_ = nullptr;
};

// Largest number of data bytes in one subrecord of a framed record. Records with
// more data become subrecord chains. Tests lower it to exercise the chains.
constexpr int64_t kSubrecordLimit = 2147483639;
void setSubrecordLimit(int64_t bytes);
int64_t subrecordLimit();

// ---- framed records, written piecewise -------------------------------------
// The total data length is fixed when the record starts; the writer then emits
// the subrecord frames as the data pass through.
struct RecordWriter {
  ModelFile* file;
  int64_t remaining;   // data bytes of the record still to come
  int64_t subLen;      // data bytes of the current subrecord
  int64_t subLeft;     // data bytes still to come in the current subrecord
  bool firstSub;
};
RecordWriter beginRecord(ModelFile* file, int64_t totalBytes);
void recordPut(RecordWriter& w, const void* data, size_t bytes);
void endRecord(RecordWriter& w);

struct RecordReader {
  ModelFile* file;
  int64_t subLeft;     // data bytes left in the current subrecord
  bool continues;      // the current subrecord continues in the next one
};
RecordReader beginRead(ModelFile* file);
// Takes bytes from the record; a record that has fewer left ends the run (67).
void recordGet(RecordReader& r, void* data, size_t bytes);
// Skips what is left of the record, trailing count included.
void endRead(RecordReader& r);

// ---- whole records and raw values from argument lists -----------------------
// Values: int32_t, double, or std::span of either (a table's entries in order).
namespace file_detail {
template <class T> struct IsSpan : std::false_type {};
template <class T, size_t N> struct IsSpan<std::span<T, N>> : std::true_type {};

template <class T>
int64_t byteSize(const T& v) {
  if constexpr (IsSpan<T>::value) {
    return int64_t(v.size_bytes());
  } else {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, double>, "record values are int32 or double");
    return int64_t(sizeof(T));
  }
}
template <class T>
void put(RecordWriter& w, const T& v) {
  if constexpr (IsSpan<T>::value)
    recordPut(w, v.data(), v.size_bytes());
  else
    recordPut(w, &v, sizeof v);
}
template <class T>
void get(RecordReader& r, T& v) {
  if constexpr (IsSpan<T>::value) {
    recordGet(r, v.data(), v.size_bytes());
  } else {
    static_assert(std::is_same_v<T, int32_t> || std::is_same_v<T, double>, "record values are int32 or double");
    recordGet(r, &v, sizeof v);
  }
}
void rawPut(ModelFile* f, const void* data, size_t bytes);
void rawGet(ModelFile* f, void* data, size_t bytes);
template <class T>
void rawPutValue(ModelFile* f, const T& v) {
  if constexpr (IsSpan<T>::value)
    rawPut(f, v.data(), v.size_bytes());
  else
    rawPut(f, &v, sizeof v);
}
template <class T>
void rawGetValue(ModelFile* f, T& v) {
  if constexpr (IsSpan<T>::value)
    rawGet(f, v.data(), v.size_bytes());
  else
    rawGet(f, &v, sizeof v);
}
}  // namespace file_detail

template <class... Values>
void writeRecord(ModelFile* file, const Values&... values) {
  int64_t total = (int64_t(0) + ... + file_detail::byteSize(values));
  RecordWriter w = beginRecord(file, total);
  (file_detail::put(w, values), ...);
  endRecord(w);
}

// Targets: int32_t&, double&, or std::span of either. Values beyond the targets
// are skipped; a call without targets skips one record.
template <class... Targets>
void readRecord(ModelFile* file, Targets&&... targets) {
  RecordReader r = beginRead(file);
  (file_detail::get(r, targets), ...);
  endRead(r);
}

template <class... Values>
void writeRaw(ModelFile* file, const Values&... values) {
  (file_detail::rawPutValue(file, values), ...);
}
template <class... Targets>
void readRaw(ModelFile* file, Targets&&... targets) {
  (file_detail::rawGetValue(file, targets), ...);
}

// Text output to a file: the bytes are written as given (lines carry their own CR LF).
void writeText(ModelFile* file, std::string_view bytes);
