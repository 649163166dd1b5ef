// Runs the vellum tool as a user would and checks its output and exit status.
#include <filesystem>

#include <gtest/gtest.h>

#include "engine/file/database_header.h"
#include "support/temp_dir.h"
#include "support/tool_run.h"

namespace vlm {
namespace {

using test::ToolResult;

// Each test gets a fresh temporary directory. `dir_` must stay declared before `db_`, because
// `db_`'s initializer calls `dir_.File` and members are built in declaration order. `db_` only
// names a path; no file exists there until `MakeDatabase`, `create` or a test writes one.
class VellumCliTest : public ::testing::Test {
 protected:
  // The tool path macro is joined with the arguments into one command line. `environment` is a
  // single "NAME=value" text and is empty by default, so no password variable is set unless a test
  // passes one.
  ToolResult Run(const std::string& arguments, const std::string& environment = "") {
    return test::RunTool(dir_, VELLUM_CLI_PATH " " + arguments, {.Environment = environment});
  }

  // Writes only a header through the engine, with cipher 1, 8 pages per extent and 4096-byte
  // pages. That is why `info` then reports page count 0 and last used page -1, whereas a file from
  // `vellum create` reports 6 pages.
  void MakeDatabase(const std::string& password) {
    TVLMDatabaseHeader header;
    header.CreateFile(db_, TVLMPassword(password, 1), 8, 4096);
    header.Close();
  }

  test::TempDir dir_;
  std::string db_ = dir_.File("book.vlm");
};

TEST_F(VellumCliTest, InfoPrintsTheHeaderFields) {
  MakeDatabase("secret");
  // `info` needs no password, so no environment is given.
  ToolResult r = Run("info " + db_);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Each expected text carries its padded label and trailing newline, so a value that only begins
  // with the expected digits does not match.
  for (const char* expected :
       {"signature:         VELLUM00DATABASE\n", "version:           5.15\n",
        "page size:         4096\n", "pages per extent:  8\n", "page count:        0\n",
        "last used page:    -1\n", "change counter:    0\n", "state:             2 (consistent)\n",
        "encrypted:         yes\n", "cipher:            1 Rijndael_256\n"}) {
    // Uses `find` rather than comparing the whole output, so line order and the unchecked lines
    // (file, header offset, next object id) may change without failing the test.
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
}

TEST_F(VellumCliTest, VerifyPasswordExitStatus) {
  MakeDatabase("secret");
  test::WriteFileBytes(dir_.File("pw"), "secret\n");
  test::WriteFileBytes(dir_.File("bad"), "Secret\n");
  // Only the first line of a password file counts: "lines" opens the file with "secret". Because
  // "bad" differs only in letter case and fails, the comparison is case-sensitive.
  test::WriteFileBytes(dir_.File("lines"), "secret\nthe second line is no part of it\n");
  struct Case {
    std::string arguments, environment;
    int exitCode;
  };
  // Exit 1 only for a wrong password. A missing password file, one that never ends a line, a
  // missing FILE, an unknown command and an unknown option all give 2.
  const Case cases[] = {
      {"verify-password " + db_, "VELLUM_PASSWORD=secret", 0},
      {"verify-password " + db_, "VELLUM_PASSWORD=wrong", 1},
      {"verify-password --password-file " + dir_.File("pw") + " " + db_, "", 0},
      {"verify-password --password-file " + dir_.File("bad") + " " + db_, "", 1},
      {"verify-password --password-file " + dir_.File("missing") + " " + db_, "", 2},
      {"verify-password --password-file " + dir_.File("lines") + " " + db_, "", 0},
      {"verify-password --password-file /dev/zero " + db_, "", 2},  // no line ever ends
      {"verify-password", "", 2},
      {"frobnicate " + db_, "", 2},
      {"info " + db_ + " --bogus", "", 2},
  };
  for (const auto& c : cases) {
    ToolResult r = Run(c.arguments, c.environment);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.err;
  }
  // A separate run pins the exact stderr text for a wrong password: the engine's message, without
  // the "vellum: " prefix.
  ToolResult wrong = Run("verify-password " + db_, "VELLUM_PASSWORD=wrong");
  EXPECT_EQ(wrong.err, "Cannot open database because incorrect password - Native error: 30445\n");
}

TEST_F(VellumCliTest, ForeignFileIsUnusable) {
  test::WriteFileBytes(db_, "just some text, not a database\n");
  for (const char* command : {"info ", "verify-password "}) {
    // A password is supplied, yet both commands still fail with exit 2, because the header is
    // checked before any password is read. The "found" signature is the file's first 16 bytes,
    // "just some text, ", the same length as the expected signature.
    ToolResult r = Run(command + db_, "VELLUM_PASSWORD=x");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err,
              "Invalid file format. Found signature: 'just some text, ', expected: "
              "'VELLUM00DATABASE' - Native error: 10470\n");
  }
}

TEST_F(VellumCliTest, EncryptedFileMarkedPlainIsDamagedNotUnencrypted) {
  MakeDatabase("secret");
  // The whole file is read, one byte is patched and the file is written back, so everything else
  // stays valid.
  std::string bytes = test::ReadFileBytes(db_);
  bytes[43] = 0;  // the Encrypted flag; the crypto header still names cipher 1
  test::WriteFileBytes(db_, bytes);
  // Every command must reject the contradiction as a damaged format with exit 2. `verify-password`
  // in particular must not take its "not encrypted" shortcut.
  for (const char* command : {"verify-password ", "info ", "tables "}) {
    ToolResult r = Run(command + db_, "VELLUM_PASSWORD=anything");
    EXPECT_EQ(r.exitCode, 2) << command << r.out;
    EXPECT_EQ(r.err, "Invalid database format - Native error: 20237\n") << command;
    EXPECT_EQ(r.out.find("not encrypted"), std::string::npos) << command;
  }
}

TEST_F(VellumCliTest, CreateMakesAFileThatTablesCanOpen) {
  ToolResult created = Run("create " + db_, "VELLUM_PASSWORD=secret");
  EXPECT_EQ(created.exitCode, 0) << created.err;
  // Pins the exact size that `create` writes with its defaults (cipher 1, 4096-byte pages, 500
  // connections).
  EXPECT_EQ(test::ReadFileBytes(db_).size(), 24956u);
  ToolResult info = Run("info " + db_);
  EXPECT_NE(info.out.find("page count:        6\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("cipher:            1 Rijndael_256\n"), std::string::npos);
  ToolResult tables = Run("tables " + db_, "VELLUM_PASSWORD=secret");
  EXPECT_EQ(tables.exitCode, 0) << tables.err;
  EXPECT_EQ(tables.out, "");  // a new file has no tables
  // A wrong password on an encrypted file is an operation failure (1), not an unusable file (2).
  EXPECT_EQ(Run("tables " + db_, "VELLUM_PASSWORD=wrong").exitCode, 1);

  const std::string plain = dir_.File("plain.vlm");
  // The password is empty, so the file is created unencrypted even though a cipher id is given.
  // `create` prints "(not encrypted)" when the password it used is empty.
  ToolResult unencrypted = Run(
      "create " + plain + " --cipher 6 --page-size 8192 --max-connections 5", "VELLUM_PASSWORD=");
  EXPECT_EQ(unencrypted.exitCode, 0) << unencrypted.err;
  EXPECT_NE(unencrypted.out.find("(not encrypted)"), std::string::npos);
  ToolResult plainInfo = Run("info " + plain);
  EXPECT_NE(plainInfo.out.find("page size:         8192\n"), std::string::npos);
  EXPECT_NE(plainInfo.out.find("encrypted:         no\n"), std::string::npos);
  // `tables` reads a password only when the header says the file is encrypted, so no environment
  // is needed here.
  EXPECT_EQ(Run("tables " + plain).exitCode, 0);  // no password needed

  // Page sizes too small for the engine's structures (41 to 49 once overflowed the internal
  // files' prefix) are refused, and nothing is left behind.
  for (const char* bad : {" --cipher 8", " --page-size 40", " --page-size 45", " --page-size 511",
                          " --max-connections 0", " --cipher x"}) {
    // Cipher 8 is outside 0 to 7, 0 connections is below 1, and "x" is not a number. Every case is
    // rejected before the database is created, so no file appears.
    EXPECT_EQ(Run("create " + dir_.File("bad.vlm") + bad, "VELLUM_PASSWORD=pw").exitCode, 2) << bad;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("bad.vlm"))) << bad;
  }
  // 512 is the smallest page size accepted.
  EXPECT_EQ(
      Run("create " + dir_.File("small.vlm") + " --page-size 512", "VELLUM_PASSWORD=pw").exitCode,
      0);
  EXPECT_EQ(Run("tables " + dir_.File("small.vlm"), "VELLUM_PASSWORD=pw").exitCode, 0);
  // An option that `create` accepts is still refused for `info`.
  EXPECT_EQ(Run("info " + db_ + " --cipher 1").exitCode, 2);
  // A missing file is reported before any password is used, giving exit 2.
  EXPECT_EQ(Run("tables " + dir_.File("missing.vlm"), "VELLUM_PASSWORD=pw").exitCode, 2);
}

}  // namespace
}  // namespace vlm
