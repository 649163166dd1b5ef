// Runs a command-line program through the shell as a user runs it: the password variables of
// the caller's environment dropped, standard input, output and errors in files of the test's
// folder, and the exit status kept.
#pragma once

#include <string>

#include "support/temp_dir.h"

namespace vlm::test {

struct ToolResult {
  int exitCode;  // -1 when the program did not exit by itself
  std::string out;
  std::string err;
};

struct ToolRunOptions {
  // Assignments set for the run only, as "NAME=value NAME2=value".
  std::string Environment;
  // What the program reads from standard input.
  std::string Input;
  // Without a controlling terminal, so that password prompts read standard input.
  bool NoTerminal = false;
};

// `command` is the program and its arguments as shell words.
ToolResult RunTool(const TempDir& dir, const std::string& command,
                   const ToolRunOptions& options = {});

}  // namespace vlm::test
