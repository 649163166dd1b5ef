// The subcommands of the vellum tool. Each returns the process exit status:
// 0 success, 1 an operation failed (wrong password, SQL error), 2 the file could not be used
// at all or the command line was wrong.
#pragma once

#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_header.h"
#include "tools/vellum/password_source.h"

namespace vlm::cli {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUnusable = 2;

struct TCommandLine {
  std::string Command;
  std::vector<std::string> Arguments;  // positional arguments after the command
  std::vector<std::pair<std::string, std::string>> Options;  // --name value, command-specific
  TPasswordOptions Password;
};

// The file's header, read without the password; raises the engine's errors for foreign and
// damaged headers (including an Encrypted flag that its crypto header contradicts).
TVLMHeaderInfo InspectCheckedHeader(const std::string& file);
// Whether the file's header says it is encrypted (raises as InspectCheckedHeader does).
bool FileIsEncrypted(const std::string& file);
// Says so on `err` and answers false when `file` does not exist.
bool RequireExistingFile(const std::string& file, std::ostream& err);
// Points `db` at an existing database file: silent (the tool reports errors itself), read-only
// when asked, and given the password (asked for or read as the command line says) when the file
// is encrypted.
void PrepareConnection(vlm::TVLMDatabase& db, const std::string& file, const TCommandLine& line,
                       bool readOnly);

// Each command writes its results to `out` and its complaints to `err`.
int RunInfo(const TCommandLine& line, std::ostream& out, std::ostream& err);
int RunVerifyPassword(const TCommandLine& line, std::ostream& out, std::ostream& err);
int RunCreate(const TCommandLine& line, std::ostream& out, std::ostream& err);
int RunTables(const TCommandLine& line, std::ostream& out, std::ostream& err);
// vellum dump FILE [TABLE...] [--schema | --sql]: every table's records (or those of the tables
// named), or the SQL script that rebuilds them.
int RunDump(const TCommandLine& line, std::ostream& out, std::ostream& err);
// vellum sql FILE [-c STATEMENTS] [--csv]: statements from -c, standard input or a prompt.
int RunSql(const TCommandLine& line, std::ostream& out, std::ostream& err);
// vellum passwd FILE [--cipher ID] [--new-password-file F]: the file under a new password.
int RunPasswd(const TCommandLine& line, std::ostream& out, std::ostream& err);
// vellum repair FILE: the file rewritten with every table repaired.
int RunRepair(const TCommandLine& line, std::ostream& out, std::ostream& err);

// A percentage on one line of standard error, rewritten in place; only on a terminal.
class TProgressLine {
 public:
  explicit TProgressLine(std::string caption);
  ~TProgressLine();
  void Show(int percent);

 private:
  std::string caption_;
  bool shown_;
  int percent_ = -1;
};

// A text as a JSON string literal: quote, backslash and control characters escaped.
std::string DumpJsonString(std::string_view text);

// Writes a failure to `err` and returns its exit status: 1 for a wrong password and plain
// database errors, 2 for everything else (the file or the command line cannot be used).
int ReportFailure(const std::exception& e, std::ostream& err);

}  // namespace vlm::cli
