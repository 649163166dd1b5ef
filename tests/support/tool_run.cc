// Running a command-line program from a test through the shell, its streams kept in files.

#include "support/tool_run.h"

#include <sys/wait.h>

#include <cstdlib>

namespace vlm::test {

ToolResult RunTool(const TempDir& dir, const std::string& command, const ToolRunOptions& options) {
  WriteFileBytes(dir.File("in"), options.Input);
  const std::string line = "env -u VELLUM_PASSWORD -u VELLUM_NEW_PASSWORD " + options.Environment +
                           (options.NoTerminal ? " setsid -w " : " ") + command + " >" +
                           dir.File("out") + " 2>" + dir.File("err") + " <" + dir.File("in");
  const int status = std::system(line.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFileBytes(dir.File("out")),
          ReadFileBytes(dir.File("err"))};
}

}  // namespace vlm::test
