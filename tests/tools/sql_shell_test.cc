// The statement runner behind `vellum sql`, driven in-process over a copy of the shared
// password-file fixture: result formats, a script stopping at its first error, and the
// dot-commands fed as typed lines.
#include "tools/vellum/sql_shell.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace vlm::cli {
namespace {

using vlm::test::FixtureFile;

// TSqlShell runs in-process on an open TVLMDatabase over a copy of the fixture. Its output and
// error go to string streams, so tests compare plain text.
class SqlShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string copy = dir_.File("book.vlm");
    test::WriteFileBytes(copy, test::ReadFileBytes(FixtureFile("book-three-records.vlm")));
    // The database is named, pointed at the copy and given the master password before Open. The
    // shell is built only once the database is open.
    db_.SetDatabaseName("shell");
    db_.SetDatabaseFileName(copy);
    db_.SetPassword("master pw");
    db_.SetSilentMode(true);
    db_.Open();
    shell_ = std::make_unique<TSqlShell>(db_, out_, err_);
  }
  void TearDown() override {
    // The shell is destroyed before the database it was given is closed.
    shell_.reset();
    db_.Close();
  }

  // The text is wrapped in a stream for RunScript, whose status is 0 when every statement succeeds
  // and 1 once one fails.
  int Script(const std::string& text) {
    std::istringstream in(text);
    return shell_->RunScript(in);
  }

  test::TempDir dir_;
  TVLMDatabase db_;
  // Both streams accumulate across calls, and tests clear them with str("") when they need one
  // step's output alone.
  std::ostringstream out_, err_;
  std::unique_ptr<TSqlShell> shell_;
};

TEST_F(SqlShellTest, ListModeShowsAHeaderThenValuesWithNullEmpty) {
  EXPECT_EQ(Script("select itemName, UserName, passes from passwds order by ItemId"), 0)
      << err_.str();
  // A NULL prints as nothing between separators, as Bank's UserName and the Forum row's passes
  // show.
  EXPECT_EQ(out_.str(),
            "itemName|UserName|passes\n"
            "Example site|joe|s3cret!\n"
            "Bank||pin 1234\n"
            "Forum | with bar|user|\n");
  EXPECT_EQ(err_.str(), "");
}

TEST_F(SqlShellTest, CsvQuotesCommasQuotesAndLineBreaksAndLeavesNullEmpty) {
  shell_->SetMode(TOutputMode::Csv);
  EXPECT_EQ(Script("select itemName || ', ' || itemCat as [a,b], 'say \"' || UserName || '\"' "
                   "as q, URL, itemNotes from passwds where ItemId <> 2 order by ItemId"),
            0)
      << err_.str();
  // Fields holding a comma or quote are wrapped in quotes with inner quotes doubled, and the row 3
  // NULLs become empty fields.
  EXPECT_EQ(out_.str(),
            "\"a,b\",q,URL,itemNotes\r\n"
            "\"Example site, Misc\",\"say \"\"joe\"\"\",https://example.org,short note\r\n"
            "\"Forum | with bar, Forums\",\"say \"\"user\"\"\",,\r\n");
  out_.str("");
  EXPECT_EQ(Script("select itemNotes from passwds where ItemId = 2"), 0) << err_.str();
  const std::string text = out_.str();
  ASSERT_GT(text.size(), 20u);
  // A value containing a line feed is quoted and keeps the raw line feed inside, while the record
  // still ends with "\r\n".
  EXPECT_EQ(text.substr(0, 27), "itemNotes\r\n\"long note line\n");
  EXPECT_EQ(text.substr(text.size() - 4), "\n\"\r\n");  // the note ends in a line feed
}

TEST_F(SqlShellTest, AScriptStopsAtItsFirstErrorWithTheStatementsBeforeItDone) {
  const int status = Script(
      "select catName from categories where catName = 'Misc';\n"
      "\n"
      "select count(*) as n\n"
      "  from nowhere;\n"
      "select catName from categories where catName = 'Ftp';\n");
  EXPECT_EQ(status, 1);
  // Only the first statement's rows appear. The error on the table named nowhere stops the script
  // before the Ftp select.
  EXPECT_EQ(out_.str(), "catName\nMisc\n");
  EXPECT_NE(err_.str().find("nowhere"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find(" - Native error: 10303\n"), std::string::npos) << err_.str();
  // The failure stays in ExitStatus after RunScript has returned.
  EXPECT_EQ(shell_->ExitStatus(), 1);
}

TEST_F(SqlShellTest, ParseErrorsArePlacedOnTheScriptsLines) {
  EXPECT_EQ(Script("select 1 from categories;\n-- a comment\n  select catName from;"), 1);
  EXPECT_NE(err_.str().find("at line 3, column "), std::string::npos) << err_.str();
}

TEST_F(SqlShellTest, BlankStatementsAndCommentsAreNoErrors) {
  // Empty statements and comment-only text are not errors and print nothing.
  EXPECT_EQ(Script(";;\n-- nothing here;\n/* nor ; here */\n"), 0) << err_.str();
  EXPECT_EQ(out_.str(), "");
}

TEST_F(SqlShellTest, DotCommandsFromTypedLines) {
  struct Step {
    std::string line;
    std::string out;  // what the line adds to the output
    bool error;
  };
  // The select without a semicolon prints nothing on its own line. Its rows appear when the next
  // line supplies the ";" that ends it.
  const Step steps[] = {
      {".tables", "passwds\ncategories\ndetails\n", false},
      {".headers off", "", false},
      {"select catName from categories", "", false},
      {"  where catName = 'Ftp';", "Ftp\n", false},
      {".mode csv", "", false},
      {".headers on", "", false},
      {"select itemName, URL from passwds where ItemId = 3;",
       "itemName,URL\r\nForum | with bar,\r\n", false},
      {".mode list", "", false},
      {".schema Details",
       "CREATE TABLE details (\n  misc1 STRING(25) NOT NULL,\n  misc2 STRING(20),\n"
       "  misc3 STRING(20),\n  misc4 LOGICAL,\n  misc5 SMALLINT\n);\n",
       false},
      {".schema nosuch", "", true},
      {".mode table", "", true},
      {".headers", "", true},
      {".frobnicate", "", true},
      {".help", "", false},
  };
  for (const Step& step : steps) {
    out_.str("");
    err_.str("");
    // HandleLine keeps going for every line here, refused ones included. Only the .quit at the end
    // of the next test returns false.
    EXPECT_TRUE(shell_->HandleLine(step.line)) << step.line;
    if (step.line == ".help") {
      EXPECT_NE(out_.str().find(".schema [TABLE]"), std::string::npos);
    } else {
      EXPECT_EQ(out_.str(), step.out) << step.line;
    }
    EXPECT_EQ(err_.str().empty(), !step.error) << step.line << ": " << err_.str();
  }
  // HandleLine kept running, but the refused lines still left the exit status at 1.
  EXPECT_EQ(shell_->ExitStatus(), 1);  // the refused commands count as failures
}

TEST_F(SqlShellTest, TypedStatementsContinueOverLinesAndEndWithTheInput) {
  EXPECT_TRUE(shell_->HandleLine("select catName"));
  // Continuing stays true while the typed text lacks the semicolon that ends a statement.
  EXPECT_TRUE(shell_->Continuing());
  // A dot inside an unfinished statement is part of it, not a command.
  EXPECT_TRUE(shell_->HandleLine(".quit"));
  EXPECT_TRUE(shell_->Continuing());
  EXPECT_TRUE(shell_->HandleLine("from categories where catName = 'Misc'"));
  EXPECT_EQ(out_.str(), "");
  // EndInput hands the unfinished text to the engine as one statement, as the end of a script
  // does.
  shell_->EndInput();
  // "select catName .quit from ..." is no statement: the engine's error, nothing printed.
  EXPECT_EQ(out_.str(), "");
  EXPECT_NE(err_.str().find("Native error"), std::string::npos) << err_.str();

  err_.str("");
  EXPECT_TRUE(shell_->HandleLine("select catName from categories where catName = 'Misc'"));
  shell_->EndInput();
  EXPECT_EQ(out_.str(), "catName\nMisc\n");
  // With nothing pending after EndInput, .quit is read as a command, and false tells the caller to
  // stop reading lines.
  EXPECT_FALSE(shell_->HandleLine(".quit"));
}

}  // namespace
}  // namespace vlm::cli
