// vellum sql FILE [-c STATEMENTS] [--csv]: statements from the command line, from a script on
// standard input, or typed at a prompt with line editing and history when standard input is a
// terminal.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

#include "engine/file/database.h"
#include "engine/sql/expression.h"
#include "tools/vellum/commands.h"
#include "tools/vellum/sql_shell.h"

#ifdef VLM_HAVE_EDITLINE
#include <editline/readline.h>
#endif

namespace vlm::cli {
namespace {

const std::string* OptionValue(const TCommandLine& line, const char* name) {
  for (const auto& [option, value] : line.Options)
    if (option == name) return &value;
  return nullptr;
}

bool HasTerminal() {
  const int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  close(tty);
  return true;
}

// One typed line; false at the end of input.
bool ReadTypedLine(const char* prompt, std::string& text) {
#ifdef VLM_HAVE_EDITLINE
  std::unique_ptr<char, decltype(&std::free)> raw(readline(prompt), &std::free);
  if (!raw) return false;
  text = raw.get();
  // History stays in memory: statements can hold secrets that must not land in a file.
  if (!text.empty()) add_history(raw.get());
  return true;
#else
  std::cout << prompt << std::flush;
  return static_cast<bool>(std::getline(std::cin, text));
#endif
}

int RunInteractive(TSqlShell& shell, const std::string& file, std::ostream& out) {
  out << "vellum " << file << ": statements end with \";\", .help lists the commands\n";
  out.flush();
  std::string text;
  while (ReadTypedLine(shell.Continuing() ? "   ...> " : "vellum> ", text))
    if (!shell.HandleLine(text)) break;
  shell.EndInput();
#ifdef VLM_HAVE_EDITLINE
  clear_history();
#endif
  return shell.ExitStatus();
}

}  // namespace

int RunSql(const TCommandLine& line, std::ostream& out, std::ostream& err) {
  if (line.Arguments.size() != 1) {
    err << "usage: vellum sql FILE [-c STATEMENTS] [--csv]\n";
    return kExitUnusable;
  }
  const std::string& file = line.Arguments[0];
  if (!RequireExistingFile(file, err)) return kExitUnusable;
  const std::string* statements = OptionValue(line, "-c");
  try {
    // The script may be on standard input, so a password is never taken from there.
    if (!line.Password.PasswordFile && !std::getenv("VELLUM_PASSWORD") && !HasTerminal() &&
        FileIsEncrypted(file)) {
      err << "vellum: " << file
          << " is encrypted: give the password with --password-file or VELLUM_PASSWORD\n";
      return kExitUnusable;
    }
    // Defaults such as CURRENT_DATE are expressions; without the factory a field's default
    // would be taken as plain text.
    VLMRegisterDefaultExpressions();
    TVLMDatabase db;
    PrepareConnection(db, file, line, false);
    db.Open();
    if (!db.OpenWarning().empty()) err << "vellum: " << db.OpenWarning() << "\n";
    int status;
    {
      TSqlShell shell(db, out, err);
      if (OptionValue(line, "--csv")) shell.SetMode(TOutputMode::Csv);
      if (statements) {
        std::istringstream in(*statements);
        status = shell.RunScript(in);
      } else if (isatty(STDIN_FILENO)) {
        status = RunInteractive(shell, file, out);
      } else {
        status = shell.RunScript(std::cin);
      }
    }
    db.Close();
    return status;
  } catch (const std::exception& e) {
    return ReportFailure(e, err);
  }
}

}  // namespace vlm::cli
