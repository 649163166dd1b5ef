// The comma-separated export file: UTF-16 little-endian text after the FF FE mark, one line per
// record ending in CR LF, no header line.
//
// A field is written as its text with every double quote doubled and every line break turned
// into "|"; when the text holds a comma or a double quote the result is enclosed in double
// quotes. Empty values are written as nothing.
//
// TCsvWriter builds the file under a temporary name beside the target and renames it over the
// target only when every write, the flush and the close succeeded, so a failure never leaves a
// half-written export nor destroys a file of the same name. All file calls go through
// TCsvFileOps, which tests replace to make any of them fail.
#pragma once

#include <sys/types.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brindle {

// The two bytes every export starts with.
inline constexpr std::string_view kCsvByteOrderMark = "\xFF\xFE";

// `value` (UTF-8) as one field of a line, still UTF-8.
std::string CsvFieldText(std::string_view value);
// The fields joined by commas, CR LF at the end (UTF-8).
std::string CsvLine(const std::vector<std::string>& values);
// UTF-8 text as UTF-16 code units, low byte first; invalid bytes become U+FFFD.
std::string Utf16LeBytes(std::string_view utf8);

// A file that could not be written; the message names the file and the system's reason.
class ECsvWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The system calls the writer makes, in POSIX form (results and errno as the calls give them).
class TCsvFileOps {
 public:
  virtual ~TCsvFileOps() = default;
  // mkstemp: `nameTemplate` ends in "XXXXXX" and is changed to the name made.
  virtual int CreateTemp(std::string& nameTemplate);
  virtual ssize_t Write(int fd, const void* data, size_t size);
  virtual int Sync(int fd);
  virtual int Close(int fd);
  virtual int Rename(const std::string& from, const std::string& to);
  virtual int Remove(const std::string& path);
};

// The calls as the system makes them.
TCsvFileOps& SystemCsvFileOps();

class TCsvWriter {
 public:
  // Creates the temporary file beside `path`; raises ECsvWriteError when it cannot.
  // REQUIRES: `ops` outlives the writer.
  explicit TCsvWriter(std::string path, TCsvFileOps& ops = SystemCsvFileOps());
  // A file that was not committed is removed.
  ~TCsvWriter();
  TCsvWriter(const TCsvWriter&) = delete;
  TCsvWriter& operator=(const TCsvWriter&) = delete;

  // Appends one line of `values` (UTF-8); raises ECsvWriteError.
  void WriteRow(const std::vector<std::string>& values);
  // Writes what is buffered, syncs and closes the file and puts it in place of `path`, replacing
  // any file there; raises ECsvWriteError, after which nothing of the export remains.
  void Commit();

 private:
  void Flush();
  [[noreturn]] void Fail(const std::string& what, int error);
  void Discard();

  std::string path_;
  std::string tempPath_;
  TCsvFileOps& ops_;
  int fd_ = -1;
  bool committed_ = false;
  // Holds exported values (passwords among them) until written; wiped after every flush.
  std::string buffer_;
};

}  // namespace brindle
