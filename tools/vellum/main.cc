// The vellum command-line tool: inspect, create and open database files.
#include <cstring>
#include <iostream>
#include <string>

#include "engine/tables/database_repair.h"
#include "engine/version.h"
#include "tools/vellum/commands.h"

namespace {

// Written to standard output for --help, and to standard error after a message when the command
// line cannot be used.
constexpr const char* kUsage =
    "usage: vellum COMMAND FILE [options]\n"
    "\n"
    "commands:\n"
    "  info FILE              print the header fields of a database file\n"
    "  verify-password FILE   exit 0 when the password opens the file, 1 when it does not\n"
    "  create FILE            create a new database file (an empty password: not encrypted)\n"
    "      [--cipher ID]          cipher id 0..7 (default 1, AES-256)\n"
    "      [--page-size N]        page size in bytes (default 4096)\n"
    "      [--max-connections N]  session slots (default 500)\n"
    "  tables FILE            list the tables of a database file\n"
    "  dump FILE [TABLE...]   list every record of the file's tables (or of those named)\n"
    "      [--schema]             with each table's fields, indexes and constraints first\n"
    "      [--sql]                as an SQL script that rebuilds the tables in another file\n"
    "  sql FILE               run SQL statements: from -c, from standard input, or typed at\n"
    "                         a prompt (.help there lists the dot-commands)\n"
    "      [-c STATEMENTS]        the statements to run (separated by \";\")\n"
    "      [--csv]                results as CSV (RFC 4180) instead of \"|\"-separated lists\n"
    "  passwd FILE            rewrite the file under a new password (asked twice,\n"
    "                         or from VELLUM_NEW_PASSWORD)\n"
    "      [--cipher ID]          the new cipher id (default: the file's own)\n"
    "      [--new-password-file F] read the new password from file F (first line)\n"
    "  repair FILE            rewrite a file whose last change was cut off, rebuilding\n"
    "                         every table's page index and indexes\n"
    "\n"
    "options:\n"
    "  --password-file F      read the password from file F (first line)\n"
    "  --help                 show this text\n"
    "\n"
    "Without --password-file the password comes from the environment variable\n"
    "VELLUM_PASSWORD, or is asked for on the terminal without echo.\n"
    "Exit status: 0 success, 1 the operation failed, 2 the file cannot be used or the\n"
    "command line is wrong.\n";

}  // namespace

// Works in three passes: the words are sorted into a TCommandLine, each option is checked against
// the command that accepts it, and the command word picks the Run function whose return value
// becomes the exit status.
int main(int argc, char** argv) {
  using namespace vlm::cli;
  TCommandLine line;
  // Options may stand anywhere among the words: "vellum --csv sql f" gives Command "sql" and
  // Arguments {"f"}.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Returns at once, so words after --help are never looked at; an unknown option before it has
    // already ended the run.
    if (arg == "--help" || arg == "-h") {
      std::cout << "vellum " << vlm::VLMLibraryVersion() << "\n" << kUsage;
      return kExitOk;
    } else if (arg == "--password-file") {
      // The pre-increment takes the next word as the value; at the end of argv there is none, and
      // the run stops.
      if (++i >= argc) {
        std::cerr << "vellum: --password-file needs a file name\n";
        return kExitUnusable;
      }
      // A repeated --password-file replaces the earlier name.
      line.Password.PasswordFile = argv[i];
    } else if (arg == "--cipher" || arg == "--page-size" || arg == "--max-connections" ||
               arg == "--new-password-file" || arg == "-c") {
      if (++i >= argc) {
        std::cerr << "vellum: " << arg << " needs a value\n";
        return kExitUnusable;
      }
      // Options are kept in order, repeats included; each command decides which occurrence it
      // uses.
      line.Options.emplace_back(arg, argv[i]);
    } else if (arg == "--schema" || arg == "--sql" || arg == "--csv") {
      line.Options.emplace_back(arg, "");
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "vellum: unknown option " << arg << "\n" << kUsage;
      return kExitUnusable;
    } else if (line.Command.empty()) {
      line.Command = arg;
    } else {
      line.Arguments.push_back(arg);
    }
  }
  // Each option maps to the one command that takes it, and --cipher is also allowed for passwd;
  // "vellum dump f --csv" fails here because --csv maps to sql. With no command word, every option
  // fails here, before the usage text below is reached.
  for (const auto& [option, value] : line.Options) {
    const char* owner = option == "--schema" || option == "--sql" ? "dump"
                        : option == "--new-password-file"         ? "passwd"
                        : option == "-c" || option == "--csv"     ? "sql"
                                                                  : "create";
    const bool passwdCipher = option == "--cipher" && line.Command == "passwd";
    if (line.Command != owner && !passwdCipher) {
      std::cerr << "vellum: " << option << " belongs to the " << owner << " command\n";
      return kExitUnusable;
    }
  }
  // Called once before dispatch, whichever command follows.
  vlm::VLMRegisterDatabaseRepair();
  if (line.Command == "info") return RunInfo(line, std::cout, std::cerr);
  if (line.Command == "verify-password") return RunVerifyPassword(line, std::cout, std::cerr);
  if (line.Command == "create") return RunCreate(line, std::cout, std::cerr);
  if (line.Command == "tables") return RunTables(line, std::cout, std::cerr);
  if (line.Command == "dump") return RunDump(line, std::cout, std::cerr);
  if (line.Command == "sql") return RunSql(line, std::cout, std::cerr);
  if (line.Command == "passwd") return RunPasswd(line, std::cout, std::cerr);
  if (line.Command == "repair") return RunRepair(line, std::cout, std::cerr);
  // A missing command word gets the bare usage text; both branches end with kExitUnusable.
  if (line.Command.empty()) {
    std::cerr << kUsage;
  } else {
    std::cerr << "vellum: unknown command " << line.Command << "\n" << kUsage;
  }
  return kExitUnusable;
}
