// `vellum sql` and `vellum dump --sql` run as a user runs them: statements from -c and from
// standard input, the exit status and partial output of a failing script, passwords, and
// scripts written by dump --sql rebuilding a file.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vlm {
namespace {

struct ToolResult {
  int exitCode;
  std::string out;
  std::string err;
};

std::string FixtureFile(const std::string& name) {
  if (const char* dir = std::getenv("VLM_FIXTURES")) return std::string(dir) + "/" + name;
  const std::filesystem::path source(__FILE__);  // tests/tools/sql_cli_test.cc
  return (source.parent_path().parent_path().parent_path().parent_path() / "shared" / "fixtures" /
          name)
      .string();
}

class SqlCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::WriteFileBytes(book_, test::ReadFileBytes(FixtureFile("book-three-records.vlm")));
    test::WriteFileBytes(dir_.File("pw"), "master pw\n");
  }

  // Runs the tool without a controlling terminal, `input` as standard input.
  ToolResult Run(const std::string& arguments, const std::string& input = "",
                 const std::string& environment = "") {
    test::WriteFileBytes(dir_.File("in"), input);
    std::string command = "env -u VELLUM_PASSWORD " + environment + " setsid -w " +
                          VELLUM_CLI_PATH + " " + arguments + " >" + dir_.File("out") + " 2>" +
                          dir_.File("err") + " <" + dir_.File("in");
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::ReadFileBytes(dir_.File("out")),
            test::ReadFileBytes(dir_.File("err"))};
  }
  std::string Pw() const { return " --password-file " + dir_.File("pw") + " "; }

  test::TempDir dir_;
  std::string book_ = dir_.File("book.vlm");
};

TEST_F(SqlCliTest, StatementsFromTheCommandLine) {
  ToolResult r = Run("sql" + Pw() + book_ +
                     " -c \"select itemName, DateCreated from passwds where ItemId < 3 order by "
                     "ItemId; select catName from categories where catName like 'F%'\"");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "itemName|DateCreated\nExample site|2024-01-15\nBank|2023-12-31\n"
            "catName\nFtp\nForums\n");
  EXPECT_EQ(r.err, "");

  ToolResult csv = Run("sql --csv" + Pw() + book_ + " -c \"select URL, itemName from passwds\"");
  EXPECT_EQ(csv.exitCode, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "URL,itemName\r\nhttps://example.org,Example site\r\n,Bank\r\n,Forum | with bar\r\n");
}

TEST_F(SqlCliTest, AFailingScriptShowsHowFarItGot) {
  const std::string script =
      "select catName from categories where catName = 'Misc';\n"
      "select catName from categories where;\n"
      "select catName from categories where catName = 'Ftp';\n";
  ToolResult r = Run("sql" + Pw() + book_, script);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "catName\nMisc\n");
  EXPECT_NE(r.err.find(" - Native error: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("at line 2, column "), std::string::npos) << r.err;
}

TEST_F(SqlCliTest, CommandLineAndPasswordMistakes) {
  struct Case {
    std::string arguments, environment;
    int exitCode;
  };
  const Case cases[] = {
      {"sql", "", 2},
      {"sql " + book_ + " " + book_, "VELLUM_PASSWORD='master pw'", 2},
      {"sql " + dir_.File("missing.vlm"), "VELLUM_PASSWORD='master pw'", 2},
      {"sql " + book_ + " -c", "VELLUM_PASSWORD='master pw'", 2},
      {"tables --csv " + book_, "VELLUM_PASSWORD='master pw'", 2},
      {"dump --sql --schema " + book_, "VELLUM_PASSWORD='master pw'", 2},
      {"sql " + book_ + " -c 'select 1 from categories'", "VELLUM_PASSWORD=wrong", 1},
      // Standard input holds the script, so the password is never read from there.
      {"sql " + book_, "", 2},
  };
  for (const Case& c : cases) {
    ToolResult r = Run(c.arguments, "master pw\nselect catName from categories;\n", c.environment);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.arguments << "\n" << r.err;
    EXPECT_EQ(r.out, "") << c.arguments;
  }
}

TEST_F(SqlCliTest, DumpSqlWritesTablesAndExactLiterals) {
  ToolResult r = Run("dump --sql" + Pw() + book_ + " passwds");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  for (const char* expected : {
           "CREATE TABLE passwds (\n  itemCat STRING(30) NOT NULL,\n",
           "  itemNotes MEMO,\n  DateCreated DATE NOT NULL,\n",
           "  ItemId AUTOINC NOT NULL\n);\n",
           "INSERT INTO passwds (itemCat, itemName, UserName, passes, URL, itemNotes, "
           "DateCreated, itemFlag, active, ItemId) VALUES ('Misc', 'Example site', 'joe', "
           "'s3cret!', 'https://example.org', 'short note', DATE '2024-01-15', FALSE, TRUE, 1);\n",
           "VALUES ('Forums', 'Forum | with bar', 'user', NULL, NULL, NULL, DATE '1999-05-01', "
           "NULL, FALSE, 3);\n",
       }) {
    EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("categories"), std::string::npos);
}

// The password book rebuilt from its SQL script in an empty file dumps as the original.
TEST_F(SqlCliTest, DumpSqlRebuildsThePasswordBook) {
  const std::string rebuilt = dir_.File("rebuilt.vlm");
  ASSERT_EQ(Run("create" + Pw() + rebuilt).exitCode, 0);
  const ToolResult script = Run("dump --sql" + Pw() + book_);
  ASSERT_EQ(script.exitCode, 0) << script.err;
  const ToolResult load = Run("sql" + Pw() + rebuilt, script.out);
  ASSERT_EQ(load.exitCode, 0) << load.err;
  for (const char* dump : {"dump", "dump --schema"}) {
    const ToolResult original = Run(std::string(dump) + Pw() + book_);
    const ToolResult copy = Run(std::string(dump) + Pw() + rebuilt);
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(copy.out, original.out) << dump;
  }
}

// Table shapes that SQL can declare come back whole: autoinc numbering, defaults (a moment
// among them), ranges, large-value settings, names that need brackets, and every kind of index;
// the autoinc counter goes on where the original's stands.
TEST_F(SqlCliTest, DumpSqlRebuildsTableShapes) {
  const std::string source = dir_.File("source.vlm"), rebuilt = dir_.File("rebuilt.vlm");
  ASSERT_EQ(Run("create " + source, "", "VELLUM_PASSWORD=").exitCode, 0);
  ASSERT_EQ(Run("create " + rebuilt, "", "VELLUM_PASSWORD=").exitCode, 0);
  const ToolResult made = Run("sql " + source,
                              "CREATE TABLE [shape table] (\n"
                              "  id AUTOINC(INCREMENT 5 INITIALVALUE 100) NOT NULL,\n"
                              "  s STRING(20) NOT NULL DEFAULT 'it''s',\n"
                              "  n INTEGER MINVALUE 0 MAXVALUE 100,\n"
                              "  [select] SMALLINT DEFAULT 7,\n"
                              "  m MEMO BLOBCOMPRESSIONALGORITHM ZLIB BLOBBLOCKSIZE 2048,\n"
                              "  PRIMARY KEY pk (id), UNIQUE INDEX u (s DESC, n),\n"
                              "  INDEX ci (s NOCASE));\n"
                              "CREATE TABLE stamps (t TIMESTAMP DEFAULT CURRENT_TIMESTAMP);\n"
                              "INSERT INTO [shape table] (s, n, m) VALUES ('a', 1, 'x'), ('B', 2, "
                              "NULL);\n",
                              "VELLUM_PASSWORD=");
  ASSERT_EQ(made.exitCode, 0) << made.err;
  const ToolResult script = Run("dump --sql " + source, "", "VELLUM_PASSWORD=");
  ASSERT_EQ(script.exitCode, 0) << script.err;
  const ToolResult load = Run("sql " + rebuilt, script.out, "VELLUM_PASSWORD=");
  ASSERT_EQ(load.exitCode, 0) << load.err;
  const std::string more = "INSERT INTO [shape table] (s) VALUES ('new');\n.schema\n";
  const ToolResult original = Run("sql " + source, more, "VELLUM_PASSWORD=");
  const ToolResult copy = Run("sql " + rebuilt, more, "VELLUM_PASSWORD=");
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_NE(copy.out.find("DEFAULT 'CURRENT_TIMESTAMP'"), std::string::npos) << copy.out;
  EXPECT_EQ(copy.out, original.out);
  const ToolResult a = Run("dump --schema " + source, "", "VELLUM_PASSWORD=");
  const ToolResult b = Run("dump --schema " + rebuilt, "", "VELLUM_PASSWORD=");
  EXPECT_EQ(b.out, a.out);
  EXPECT_NE(b.out.find("  115 | \"new\""), std::string::npos) << b.out;
}

}  // namespace
}  // namespace vlm
