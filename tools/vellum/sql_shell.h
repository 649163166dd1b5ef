// TSqlShell: runs SQL statements and dot-commands against an open database and prints what
// they give. Results print in list mode (a header line, then values separated by "|", NULL as
// an empty field) or as CSV (RFC 4180); other statements print the rows they affected. Output
// is flushed after every statement, so it always shows how far a script got.
//
// Dot-commands (.tables, .schema [T], .mode list|csv, .headers on|off, .help, .quit) are
// taken where a statement could start; the interactive prompt feeds lines through HandleLine,
// so everything it does can be driven without a terminal.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "engine/file/database.h"
#include "tools/vellum/sql_script.h"

namespace vlm {
class TVLMDatabaseData;
}

namespace vlm::cli {

enum class TOutputMode { List, Csv };

class TSqlShell {
 public:
  // `db` must be open.
  TSqlShell(TVLMDatabase& db, std::ostream& out, std::ostream& err);
  ~TSqlShell();

  void SetMode(TOutputMode mode) { mode_ = mode; }
  TOutputMode Mode() const { return mode_; }
  void SetHeaders(bool on) { headers_ = on; }
  bool Headers() const { return headers_; }

  // Runs one statement and prints its result, or its error on the error stream (with the
  // positions placed in the script); false after an error.
  bool RunStatement(const TScriptStatement& statement);

  // A script: each statement runs as soon as its text is complete; the first error ends it.
  // Returns the exit status (0, or 1 after an error).
  int RunScript(std::istream& in);

  // One line as typed at the prompt. False when the session is over (.quit).
  bool HandleLine(const std::string& line);
  // The end of typed input: runs what is left of an unfinished statement.
  void EndInput();
  // Whether a statement is waiting for more lines (the prompt shows a continuation).
  bool Continuing() const { return splitter_.Pending(); }
  // 1 when any statement or command failed, else 0.
  int ExitStatus() const { return failed_ ? 1 : 0; }

 private:
  // A dot-command line; false on an error (printed).
  bool RunDotCommand(const std::string& line);
  void PrintRow(const std::vector<std::string>& fields, const std::vector<bool>& nulls);
  void PrintHelp();

  TVLMDatabase& db_;
  std::shared_ptr<TVLMDatabaseData> engine_;
  std::ostream& out_;
  std::ostream& err_;
  TStatementSplitter splitter_;
  TOutputMode mode_ = TOutputMode::List;
  bool headers_ = true;
  bool failed_ = false;
  bool quit_ = false;
};

}  // namespace vlm::cli
