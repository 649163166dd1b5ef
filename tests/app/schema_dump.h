// The layout of a database file as `vellum dump --schema` prints it, so that two files' layouts
// can be compared; a failed dump fails the test and gives its error output instead.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace brindle::test {

inline std::string DumpSchema(const vlm::test::TempDir& dir, const std::string& file,
                              const std::string& password) {
  vlm::test::WriteFileBytes(dir.File("pw"), password + "\n");
  const vlm::test::ToolResult r = vlm::test::RunTool(
      dir, VELLUM_CLI_PATH " dump " + file + " --schema --password-file " + dir.File("pw"));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  return r.out + r.err;
}

}  // namespace brindle::test
