// Field quoting, line assembly and UTF-16 encoding of the export file, and the writer that puts
// a complete file in place only after every system call succeeded.

#include "app/csv_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <utility>

#include "engine/file/secure_wipe.h"
#include "engine/sql/text_utf.h"

namespace brindle {
namespace {

// Bytes collected before they go to the file.
constexpr size_t kFlushSize = 64 * 1024;

}  // namespace

std::string CsvFieldText(std::string_view value) {
  const bool quoted = value.find_first_of(",\"") != std::string_view::npos;
  std::string text;
  text.reserve(value.size() + (quoted ? 2 : 0));
  if (quoted) text += '"';
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') {
      text += "\"\"";
    } else if (c == '\r') {
      // CR LF is one line break.
      text += '|';
      if (i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      // Notes typed on this system separate lines by LF alone; joining the lines without a
      // mark would run the last word of one into the first of the next.
      text += '|';
    } else {
      text += c;
    }
  }
  if (quoted) text += '"';
  return text;
}

std::string CsvLine(const std::vector<std::string>& values) {
  std::string line;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvFieldText(values[i]);
  }
  line += "\r\n";
  return line;
}

std::string Utf16LeBytes(std::string_view utf8) {
  std::u16string units = vlm::Utf8ToUtf16(utf8);
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  vlm::SecureWipe(units.data(), units.capacity() * sizeof(char16_t));
  return bytes;
}

int TCsvFileOps::CreateTemp(std::string& nameTemplate) {
  return ::mkstemp(nameTemplate.data());
}

ssize_t TCsvFileOps::Write(int fd, const void* data, size_t size) {
  return ::write(fd, data, size);
}

int TCsvFileOps::Sync(int fd) {
  return ::fsync(fd);
}

int TCsvFileOps::Close(int fd) {
  return ::close(fd);
}

int TCsvFileOps::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str());
}

int TCsvFileOps::Remove(const std::string& path) {
  return ::unlink(path.c_str());
}

TCsvFileOps& SystemCsvFileOps() {
  static TCsvFileOps ops;
  return ops;
}

TCsvWriter::TCsvWriter(std::string path, TCsvFileOps& ops) : path_(std::move(path)), ops_(ops) {
  // Beside the target, so the final rename stays on one file system. The temporary file is
  // readable by its owner only, which suits a list of passwords.
  std::string name = path_ + ".XXXXXX";
  fd_ = ops_.CreateTemp(name);
  if (fd_ < 0) Fail("create", errno);
  tempPath_ = std::move(name);
  buffer_.reserve(kFlushSize + 1024);
  buffer_.append(kCsvByteOrderMark);
}

TCsvWriter::~TCsvWriter() {
  if (!committed_) Discard();
  vlm::SecureWipe(buffer_);
}

void TCsvWriter::WriteRow(const std::vector<std::string>& values) {
  if (fd_ < 0) throw ECsvWriteError("The export file \"" + path_ + "\" is closed");
  std::string line = CsvLine(values);
  std::string bytes = Utf16LeBytes(line);
  buffer_ += bytes;
  vlm::SecureWipe(line);
  vlm::SecureWipe(bytes);
  if (buffer_.size() >= kFlushSize) Flush();
}

void TCsvWriter::Commit() {
  if (fd_ < 0) throw ECsvWriteError("The export file \"" + path_ + "\" is closed");
  Flush();
  if (ops_.Sync(fd_) != 0) Fail("write", errno);
  const int fd = fd_;
  fd_ = -1;
  // A close can report a write the system deferred; the file is not used after a failed one.
  if (ops_.Close(fd) != 0) Fail("write", errno);
  if (ops_.Rename(tempPath_, path_) != 0) Fail("replace", errno);
  committed_ = true;
}

void TCsvWriter::Flush() {
  size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ops_.Write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write", errno);
    }
    if (n == 0) Fail("write", ENOSPC);
    done += static_cast<size_t>(n);
  }
  vlm::SecureWipe(buffer_);
}

void TCsvWriter::Fail(const std::string& what, int error) {
  Discard();
  throw ECsvWriteError("Cannot " + what + " the export file \"" + path_ +
                       "\": " + ::strerror(error));
}

void TCsvWriter::Discard() {
  if (fd_ >= 0) {
    ops_.Close(fd_);
    fd_ = -1;
  }
  if (!tempPath_.empty()) {
    ops_.Remove(tempPath_);
    tempPath_.clear();
  }
  vlm::SecureWipe(buffer_);
}

}  // namespace brindle
