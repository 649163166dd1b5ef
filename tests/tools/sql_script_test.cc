// Cutting scripts into statements: what hides a ";", where each statement starts, and that
// text arriving in pieces is cut exactly as text arriving whole.
#include "tools/vellum/sql_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/sql/lexer.h"

namespace vlm::cli {
namespace {

struct Cut {
  std::string text;
  int32_t line, column;
  bool operator==(const Cut&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Cut& cut) {
  return out << "{\"" << cut.text << "\", " << cut.line << ", " << cut.column << "}";
}

// Feeds `script` in pieces of `piece` bytes (0: whole), then ends the input.
std::vector<Cut> Split(const std::string& script, size_t piece) {
  TStatementSplitter splitter;
  std::vector<Cut> cuts;
  TScriptStatement statement;
  const size_t step = piece ? piece : script.size() + 1;
  for (size_t at = 0; at < script.size(); at += step) {
    splitter.Feed(std::string_view(script).substr(at, step));
    while (splitter.Next(statement))
      cuts.push_back({statement.Text, statement.Line, statement.Column});
  }
  if (splitter.Finish(statement))
    cuts.push_back({statement.Text, statement.Line, statement.Column});
  return cuts;
}

struct Case {
  std::string script;
  std::vector<Cut> cuts;
};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"select 1; select 2", {{"select 1", 1, 1}, {"select 2", 1, 11}}},
      {"select 1;\n\n  select 2;\n", {{"select 1", 1, 1}, {"select 2", 3, 3}}},
      {"select 'a;b''c;'; x", {{"select 'a;b''c;'", 1, 1}, {"x", 1, 19}}},
      {"select \"a;\"\"b\";x", {{"select \"a;\"\"b\"", 1, 1}, {"x", 1, 16}}},
      {"select [a;]]b];x", {{"select [a;]]b]", 1, 1}, {"x", 1, 16}}},
      {"select `a\\`;b`;x", {{"select `a\\`;b`", 1, 1}, {"x", 1, 16}}},
      {"select 1 -- not; here\n;x", {{"select 1 -- not; here\n", 1, 1}, {"x", 2, 2}}},
      {"select /* ; */ 1;x", {{"select /* ; */ 1", 1, 1}, {"x", 1, 18}}},
      {"select 1-2;", {{"select 1-2", 1, 1}}},
      {";; -- only a comment;\n /* and ; this */ ;", {}},
      {"select 'ü;é'; x", {{"select 'ü;é'", 1, 1}, {"x", 1, 15}}},
      {"a;\r\nb", {{"a", 1, 1}, {"b", 2, 1}}},
      // The end of input hands out what is left, an unclosed quote included, so the engine can
      // say what is wrong with it.
      {"select 1; select 'open;", {{"select 1", 1, 1}, {"select 'open;", 1, 11}}},
      {"select 1 /* open ;", {{"select 1 /* open ;", 1, 1}}},
  };
  return cases;
}

TEST(StatementSplitterTest, CutsWhereTheLexerEndsStatements) {
  for (const Case& c : Cases()) EXPECT_EQ(Split(c.script, 0), c.cuts) << c.script;
}

TEST(StatementSplitterTest, PiecesCutAsTheWholeText) {
  for (const Case& c : Cases())
    for (size_t piece : {1u, 2u, 3u, 5u}) EXPECT_EQ(Split(c.script, piece), c.cuts) << c.script;
}

TEST(StatementSplitterTest, AgreesWithTheLexerOnStatementCounts) {
  for (const Case& c : Cases()) {
    int32_t count = 0;
    try {
      count = TVLMLexer(c.script, nullptr).StatementCount();
    } catch (const std::exception&) {
      continue;  // texts the lexer refuses (unclosed quotes) are handed to it as they are
    }
    EXPECT_EQ(static_cast<size_t>(count), c.cuts.size()) << c.script;
  }
}

TEST(StatementSplitterTest, PendingWhileAStatementWaitsForItsEnd) {
  TStatementSplitter splitter;
  TScriptStatement statement;
  splitter.Feed("-- a comment\n");
  EXPECT_FALSE(splitter.Pending());
  splitter.Feed("select 'a;\n");
  EXPECT_FALSE(splitter.Next(statement));
  EXPECT_TRUE(splitter.Pending());
  splitter.Feed("b';\n");
  ASSERT_TRUE(splitter.Next(statement));
  // Comments before a statement go with it, to the engine.
  EXPECT_EQ(statement.Text, "-- a comment\nselect 'a;\nb'");
  EXPECT_EQ(statement.Line, 1);
  EXPECT_FALSE(splitter.Pending());
}

TEST(StatementSplitterTest, ErrorPositionsArePlacedInTheScript) {
  TScriptStatement at;
  at.Line = 7;
  at.Column = 5;
  const std::pair<std::string, std::string> cases[] = {
      {"Unexpected end of SQL command found at line 1, column 8",
       "Unexpected end of SQL command found at line 7, column 12"},
      {"Unterminated string at line 3, column 2", "Unterminated string at line 9, column 2"},
      {"Table not found", "Table not found"},
      {"'at line 1, column 1' found somewhere", "'at line 1, column 1' found somewhere"},
      {"at line x, column 1", "at line x, column 1"},
  };
  for (const auto& [message, placed] : cases) EXPECT_EQ(VLMPlaceInScript(message, at), placed);
}

}  // namespace
}  // namespace vlm::cli
