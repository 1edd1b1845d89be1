/*
 * Opens, tracks and closes the run's binary files, and writes and reads framed records on them.
 * Every open goes through openWith, which buffers the stream and registers it in g_openFiles until
 * closeFile or closeFileQuietly removes it, so closeAllFiles can release whatever a stop left
 * open. Files from openOrCreate, or rewound, carry truncateOnWrite; beginRecord, rawPut and
 * writeText call beforeWrite first, so the old content past the first write is cut off. A record
 * is written by beginRecord, recordPut calls and endRecord, and read by beginRead, recordGet calls
 * and endRead, each sequence sharing one RecordWriter or RecordReader.
 */
#include "common/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "common/stop.h"

namespace {
// Changed only through setSubrecordLimit, where zero or a negative value restores kSubrecordLimit.
int64_t g_subrecordLimit = kSubrecordLimit;
constexpr size_t kBufferBytes = 1 << 20;
// Every file that is open, so that a run stopped inside a process that goes on
// (the fuzzing build) can close them.
std::vector<ModelFile*> g_openFiles;

// Every mode ends in "e" (close on exec): the programs the run starts get none
// of its files.
ModelFile* openWith(std::string_view name, const char* mode) {
  // On a failed open nothing is registered and errno is left as fopen set it, for the callers'
  // memory check and diagnostic.
  std::string path(name);
  std::FILE* fp = std::fopen(path.c_str(), mode);
  if (!fp) return nullptr;
  std::setvbuf(fp, nullptr, _IOFBF, kBufferBytes);
  auto* f = new ModelFile;
  f->fp = fp;
  f->name = std::move(path);
  g_openFiles.push_back(f);
  return f;
}

// A file that cannot be opened for want of memory ends the run as any failed
// allocation does (41), not as a missing file.
void stopIfNoMemory(std::string_view name) {
  if (errno == ENOMEM) stopForMemory(std::string("cannot open: ") + std::strerror(ENOMEM), name);
}

void forget(ModelFile* f) {
  auto it = std::find(g_openFiles.begin(), g_openFiles.end(), f);
  if (it != g_openFiles.end()) g_openFiles.erase(it);
}

// Runs before the first write after openOrCreate or rewindFile. The position is taken before the
// flush, and the flush must come before ftruncate, which works on the descriptor. Example: a
// 100-byte file opened by openOrCreate and given 10 bytes ends at 10 bytes; one only read keeps
// all 100.
void beforeWrite(ModelFile* f) {
  if (!f->truncateOnWrite) return;
  f->truncateOnWrite = false;
  long pos = std::ftell(f->fp);
  std::fflush(f->fp);
  if (pos >= 0 && ftruncate(fileno(f->fp), pos) != 0) writeFailed(f->name, errno);
  std::fseek(f->fp, pos, SEEK_SET);
}

void writeBytes(ModelFile* f, const void* data, size_t bytes) {
  if (bytes == 0) return;
  if (std::fwrite(data, 1, bytes, f->fp) != bytes) writeFailed(f->name, errno);
}

void readBytes(ModelFile* f, void* data, size_t bytes) {
  if (bytes == 0) return;
  // A short read means the file ended inside the value, whatever the cause.
  if (std::fread(data, 1, bytes, f->fp) != bytes) runtimeDiagnostic(kEndOfFile, {}, f->name);
}

// The narrowing holds because a subrecord never exceeds g_subrecordLimit, whose default fits in 32
// bits.
void writeCount(ModelFile* f, int64_t count) {
  int32_t c = int32_t(count);
  writeBytes(f, &c, 4);
}

int32_t readCount(ModelFile* f) {
  int32_t c;
  readBytes(f, &c, 4);
  return c;
}

void skipBytes(ModelFile* f, int64_t bytes) {
  if (bytes == 0) return;
  if (std::fseek(f->fp, long(bytes), SEEK_CUR) != 0) runtimeDiagnostic(kEndOfFile, {}, f->name);
}
}  // namespace

void setSubrecordLimit(int64_t bytes) { g_subrecordLimit = bytes > 0 ? bytes : kSubrecordLimit; }
int64_t subrecordLimit() { return g_subrecordLimit; }

bool fileExists(std::string_view name) {
  struct stat st;
  return ::stat(std::string(name).c_str(), &st) == 0;
}

int64_t fileSize(std::string_view name) {
  struct stat st;
  if (::stat(std::string(name).c_str(), &st) != 0) return -1;
  return int64_t(st.st_size);
}

ModelFile* tryOpenExisting(std::string_view name) {
  // Read-write first, then read-only, so a file without write permission can still be read.
  ModelFile* f = openWith(name, "r+be");
  if (!f) f = openWith(name, "rbe");
  return f;
}

ModelFile* openExisting(std::string_view name) {
  ModelFile* f = tryOpenExisting(name);
  // Want of memory is checked before the open diagnostic, so it stops the run as a memory failure.
  if (!f) stopIfNoMemory(name);
  if (!f) openFailed(name, {}, errno);
  return f;
}

ModelFile* openForReading(std::string_view name) {
  ModelFile* f = openWith(name, "rbe");
  if (!f) stopIfNoMemory(name);
  if (!f) openFailed(name, {}, errno);
  return f;
}

ModelFile* tryOpenOrCreate(std::string_view name) {
  ModelFile* f = openWith(name, "r+be");
  if (f) {
    // The old content survives until a write; a file opened this way and only read is left
    // unchanged.
    f->truncateOnWrite = true;
    return f;
  }
  // Creating it anew would empty a file that is there.
  stopIfNoMemory(name);
  f = openWith(name, "w+be");
  if (!f) stopIfNoMemory(name);
  return f;
}

ModelFile* openOrCreate(std::string_view name) {
  ModelFile* f = tryOpenOrCreate(name);
  if (!f) openFailed(name, "cannot create", errno);
  return f;
}

// errno and the name are saved before the delete, and the pointer is cleared before writeFailed
// can throw, so no caller closes the file twice.
void closeFile(ModelFile*& file) {
  if (!file) return;
  forget(file);
  // Closing writes what the buffer still holds: a refusal there is a failed write.
  const bool failed = std::fclose(file->fp) != 0;
  const int error = errno;
  const std::string name = std::move(file->name);
  delete file;
  file = nullptr;
  if (failed) writeFailed(name, error);
}

void syncFile(ModelFile* file) {
  if (std::fflush(file->fp) != 0 || ::fsync(fileno(file->fp)) != 0) writeFailed(file->name, errno);
}

void closeFileQuietly(ModelFile*& file) {
  if (!file) return;
  forget(file);
  std::fclose(file->fp);
  delete file;
  file = nullptr;
}

void closeAllFiles() {
  // closeFileQuietly removes each file from g_openFiles through forget, which ends the loop; it
  // gets a copy because it clears the pointer it is given.
  while (!g_openFiles.empty()) {
    ModelFile* f = g_openFiles.back();
    closeFileQuietly(f);
  }
}

OwnedFile& OwnedFile::operator=(OwnedFile&& other) {
  if (this != &other) {
    // The file this object held is closed before the other one's is taken over.
    close();
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

OwnedFile::~OwnedFile() noexcept(false) {
  // A throw from a destructor during unwinding would end the process, so a close under a live
  // exception reports nothing.
  if (std::uncaught_exceptions() > 0)
    closeFileQuietly(file_);
  else
    closeFile(file_);
}

void deleteIfPresent(std::string_view name) {
  std::string path(name);
  if (fileExists(path)) std::remove(path.c_str());
}

void rewindFile(ModelFile* file) {
  // Flushed first so that buffered writes land before the position moves; truncateOnWrite then
  // cuts whatever the next write does not overwrite.
  std::fflush(file->fp);
  std::rewind(file->fp);
  file->truncateOnWrite = true;
}

// Each subrecord is a leading count, its data and a trailing count. The leading count is negative
// when more subrecords follow, and the trailing count is negative for every subrecord after the
// first. Example, 10 bytes with limit 4: -4 [4] 4, -4 [4] -4, 2 [2] -2. A record of 0 bytes is 0
// then 0.
RecordWriter beginRecord(ModelFile* file, int64_t totalBytes) {
  beforeWrite(file);
  int64_t sub = totalBytes < g_subrecordLimit ? totalBytes : g_subrecordLimit;
  RecordWriter w{file, totalBytes, sub, sub, true};
  writeCount(file, totalBytes > sub ? -sub : sub);
  return w;
}

namespace {
// Trailing count of the current subrecord: negative when it continues an earlier one.
void closeSubrecord(RecordWriter& w) { writeCount(w.file, w.firstSub ? w.subLen : -w.subLen); }
}  // namespace

void recordPut(RecordWriter& w, const void* data, size_t bytes) {
  const char* p = static_cast<const char*>(data);
  int64_t left = int64_t(bytes);
  // The whole put is checked against the declared length before any byte is written.
  if (left > w.remaining) runtimeDiagnostic(kRecordTooShort, "record written beyond its declared length", w.file->name);
  while (left > 0) {
    // A full subrecord is closed and the next one opened only when more data arrive, so the last
    // one is closed by endRecord.
    if (w.subLeft == 0) {
      closeSubrecord(w);
      w.firstSub = false;
      int64_t sub = w.remaining < g_subrecordLimit ? w.remaining : g_subrecordLimit;
      w.subLen = w.subLeft = sub;
      writeCount(w.file, w.remaining > sub ? -sub : sub);
    }
    int64_t take = left < w.subLeft ? left : w.subLeft;
    writeBytes(w.file, p, size_t(take));
    p += take;
    left -= take;
    w.subLeft -= take;
    w.remaining -= take;
  }
}

void endRecord(RecordWriter& w) {
  // Without this check the frames would disagree with the bytes actually written.
  if (w.remaining != 0) runtimeDiagnostic(kRecordTooShort, "record ended before its declared length", w.file->name);
  closeSubrecord(w);
}

RecordReader beginRead(ModelFile* file) {
  int32_t lead = readCount(file);
  // Only the leading counts steer the reading; a negative one means the record continues.
  RecordReader r{file, lead < 0 ? -int64_t(lead) : int64_t(lead), lead < 0};
  return r;
}

namespace {
// Steps from a used-up subrecord into the next one of the chain.
void nextSubrecord(RecordReader& r) {
  // The trailing count's value is not checked.
  readCount(r.file);  // trailing count of the finished subrecord
  int32_t lead = readCount(r.file);
  r.subLeft = lead < 0 ? -int64_t(lead) : int64_t(lead);
  r.continues = lead < 0;
}
}  // namespace

void recordGet(RecordReader& r, void* data, size_t bytes) {
  char* p = static_cast<char*>(data);
  int64_t left = int64_t(bytes);
  while (left > 0) {
    // A loop rather than an if, so that empty subrecords in a chain are stepped over.
    while (r.subLeft == 0) {
      if (!r.continues) runtimeDiagnostic(kRecordTooShort, {}, r.file->name);
      nextSubrecord(r);
    }
    int64_t take = left < r.subLeft ? left : r.subLeft;
    readBytes(r.file, p, size_t(take));
    p += take;
    left -= take;
    r.subLeft -= take;
  }
}

void endRead(RecordReader& r) {
  for (;;) {
    // Skips the data left in each subrecord of the chain, then the trailing count of the last one.
    skipBytes(r.file, r.subLeft);
    r.subLeft = 0;
    if (!r.continues) break;
    nextSubrecord(r);
  }
  readCount(r.file);
}

namespace file_detail {
void rawPut(ModelFile* f, const void* data, size_t bytes) {
  // Unframed bytes, but they still cut old content after the first write as records do.
  beforeWrite(f);
  writeBytes(f, data, bytes);
}
void rawGet(ModelFile* f, void* data, size_t bytes) { readBytes(f, data, bytes); }
}  // namespace file_detail

void writeText(ModelFile* file, std::string_view bytes) {
  // No line end is added; the caller's bytes carry their own.
  beforeWrite(file);
  writeBytes(file, bytes.data(), bytes.size());
}
