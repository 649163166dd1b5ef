// Tests of the SQL lexer: token sequences with kinds, texts and positions, statement
// splitting, parameters bound while lexing, the five lexing errors and moving through tokens.
#include "engine/sql/lexer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/file/exception.h"
#include "engine/sql/reserved_words.h"
#include "value_test_support.h"

namespace vlm {
namespace {

using vlm::testing::RaisesVLM;

// One token as "<kind> <text> <line>:<column>"; kinds: W word, Q quoted, B bracketed, I int,
// F float, R<number> reserved word, P parameter, ( ) , . for the punctuation kinds.
std::string Describe(const TToken& t) {
  // Unknown kinds print "?" followed by the number, so a failed expectation still shows what the
  // lexer produced.
  std::string kind;
  switch (t.Kind) {
    case tktString:
      kind = "W";
      break;
    case tktQuotedString:
      kind = "Q";
      break;
    case tktBracketedString:
      kind = "B";
      break;
    case tktInt:
      kind = "I";
      break;
    case tktFloat:
      kind = "F";
      break;
    case tktReservedWord:
      // The reserved-word number is part of the description, so the expected strings pin the
      // number of each word.
      kind = "R" + std::to_string(t.ReservedWord);
      break;
    case tktParameter:
      kind = "P";
      break;
    case tktLeftParenthesis:
      kind = "(";
      break;
    case tktRightParenthesis:
      kind = ")";
      break;
    case tktComma:
      kind = ",";
      break;
    case tktDot:
      kind = ".";
      break;
    default:
      kind = "?" + std::to_string(t.Kind);
      break;
  }
  // Line and column count from 1, as the "1:1" of each first token shows.
  return kind + " " + t.Text + " " + std::to_string(t.Line) + ":" + std::to_string(t.Column);
}

using Statements = std::vector<std::vector<std::string>>;

// Lexes the whole text, then describes every statement's tokens. Each statement's TokenCount must
// equal its vector size, and its Position must be 0 before anything moves through it.
Statements Lex(const std::string& sql, const TVLMSQLParams* params = nullptr) {
  TVLMLexer lexer(sql, params);
  Statements out;
  for (int32_t s = 0; s < lexer.StatementCount(); ++s) {
    const TSQLCommand& command = lexer.Statement(s);
    EXPECT_EQ(command.TokenCount, static_cast<int32_t>(command.Tokens.size()));
    EXPECT_EQ(command.Position, 0);
    std::vector<std::string> tokens;
    for (const TToken& t : command.Tokens) tokens.push_back(Describe(t));
    out.push_back(tokens);
  }
  return out;
}

struct LexCase {
  const char* sql;
  Statements expected;
};

class LexerTokens : public ::testing::TestWithParam<LexCase> {};

TEST_P(LexerTokens, Sequence) {
  const LexCase& c = GetParam();
  EXPECT_EQ(Lex(c.sql), c.expected) << c.sql;
}

// Operators such as -, <>, || and == come out as W tokens, and == gives two = tokens. A '+' after
// a complete exponent starts a new token. A '.' followed by a digit begins a float ("t.5"). Quotes
// escape by doubling, brackets by "]]", backquotes by a backslash or by doubling. A backquoted
// reserved word becomes R292. Empty statements are dropped, and an unclosed block comment runs to
// the end without an error. A tab is one column and "\r\n" is one line break. A quoted two-byte
// character takes one column, so the word after it starts at column 5.
INSTANTIATE_TEST_SUITE_P(
    Table, LexerTokens,
    ::testing::Values(
        // Filter texts of the application.
        LexCase{"active=True", {{"W active 1:1", "W = 1:7", "R208 True 1:8"}}},
        LexCase{"itemName Like 'abc%'", {{"W itemName 1:1", "R123 Like 1:10", "Q abc% 1:15"}}},
        LexCase{"t.itemCat", {{"W t 1:1", ". . 1:2", "W itemCat 1:3"}}},
        LexCase{"a.b.c", {{"W a 1:1", ". . 1:2", "W b 1:3", ". . 1:4", "W c 1:5"}}},
        // Operators.
        LexCase{"a-1", {{"W a 1:1", "W - 1:2", "I 1 1:3"}}},
        LexCase{"a<>b", {{"W a 1:1", "W <> 1:2", "W b 1:4"}}},
        LexCase{"a||b", {{"W a 1:1", "W || 1:2", "W b 1:4"}}},
        LexCase{"a<=b>=c", {{"W a 1:1", "W <= 1:2", "W b 1:4", "W >= 1:5", "W c 1:7"}}},
        LexCase{"a<b>5|c",
                {{"W a 1:1", "W < 1:2", "W b 1:3", "W > 1:4", "I 5 1:5", "W | 1:6", "W c 1:7"}}},
        LexCase{"x+y*2/z==w",
                {{"W x 1:1", "W + 1:2", "W y 1:3", "W * 1:4", "I 2 1:5", "W / 1:6", "W z 1:7",
                  "W = 1:8", "W = 1:9", "W w 1:10"}}},
        LexCase{"f(a, b)", {{"W f 1:1", "( ( 1:2", "W a 1:3", ", , 1:4", "W b 1:6", ") ) 1:7"}}},
        LexCase{"a#b!c_1 $x", {{"W a#b!c_1 1:1", "W $x 1:9"}}},
        // Numbers.
        LexCase{"1e-5", {{"F 1e-5 1:1"}}}, LexCase{"1.5E+3", {{"F 1.5E+3 1:1"}}},
        LexCase{".5", {{"F .5 1:1"}}}, LexCase{"5. 42", {{"F 5. 1:1", "I 42 1:4"}}},
        LexCase{"1+2-3", {{"I 1 1:1", "W + 1:2", "I 2 1:3", "W - 1:4", "I 3 1:5"}}},
        LexCase{"1E5+3", {{"F 1E5 1:1", "W + 1:4", "I 3 1:5"}}},
        LexCase{"t.5", {{"W t 1:1", "F .5 1:2"}}},
        LexCase{"..a", {{". . 1:1", ". . 1:2", "W a 1:3"}}},
        LexCase{"a1 x2y", {{"W a1 1:1", "W x2y 1:4"}}},
        // Quoted text of every kind.
        LexCase{"'It''s'", {{"Q It's 1:1"}}}, LexCase{"\"say \"\"hi\"\"\"", {{"Q say \"hi\" 1:1"}}},
        LexCase{"[My Field]", {{"B My Field 1:1"}}}, LexCase{"[a]]b]", {{"B a]b 1:1"}}},
        LexCase{"`a\\`b` `c``d`", {{"W a`b 1:1", "W c`d 1:8"}}},
        LexCase{"\"select\" [select] `select`",
                {{"Q select 1:1", "B select 1:10", "R292 select 1:19"}}},
        LexCase{"a'b'c", {{"W a 1:1", "Q b 1:2", "W c 1:5"}}},
        LexCase{"12'x'", {{"I 12 1:1", "Q x 1:3"}}},
        LexCase{"'a;b' -- x;\n/* ; */ c", {{"Q a;b 1:1", "W c 2:9"}}},
        LexCase{"'line1\nline2' x", {{"Q line1\nline2 1:1", "W x 2:8"}}},
        // Reserved words: any case, never a longer word, END-EXEC never as one word.
        LexCase{"select Select SELECT",
                {{"R179 select 1:1", "R179 Select 1:8", "R179 SELECT 1:15"}}},
        LexCase{"ABCDEFGH selects rndup",
                {{"W ABCDEFGH 1:1", "W selects 1:10", "R291 rndup 1:18"}}},
        LexCase{"END-EXEC", {{"R73 END 1:1", "W - 1:4", "R78 EXEC 1:5"}}},
        // Statements, comments and positions.
        LexCase{"SELECT 1; SELECT 2",
                {{"R179 SELECT 1:1", "I 1 1:8"}, {"R179 SELECT 1:11", "I 2 1:18"}}},
        LexCase{";;SELECT 1;;", {{"R179 SELECT 1:3", "I 1 1:10"}}},
        LexCase{"a -- comment", {{"W a 1:1"}}}, LexCase{"a--b\nc", {{"W a 1:1", "W c 2:1"}}},
        LexCase{"a/*x*/b", {{"W a 1:1", "W b 1:7"}}},
        LexCase{"/* one\ntwo */ c /* open", {{"W c 2:8"}}},
        LexCase{"SELECT a,\n\tb\r\nFROM  t",
                {{"R179 SELECT 1:1", "W a 1:8", ", , 1:9", "W b 2:2", "R90 FROM 3:1", "W t 3:7"}}},
        // Columns count characters, not bytes.
        LexCase{"'\xc3\xa9' gr\xc3\xb6\xc3\x9f"
                "e=1",
                {{"Q \xc3\xa9 1:1",
                  "W gr\xc3\xb6\xc3\x9f"
                  "e 1:5",
                  "W = 1:10", "I 1 1:11"}}},
        // A stray continuation byte counts as a character of its own.
        LexCase{"\x97\x97*\xc3\xa9\x80 y",
                {{"W \x97\x97 1:1", "W * 1:3", "W \xc3\xa9\x80 1:4", "W y 1:7"}}},
        // Nothing to lex.
        LexCase{"", {}}, LexCase{"  \t\r\n ; ; -- only a comment", {}},
        LexCase{"/* all */;/* comments */", {}}));

// The token keeps its source spelling "Like" while ReservedWord is rwLIKE, and its Value stays
// empty; in these tests only parameter tokens carry one.
TEST(Lexer, ReservedWordsFromLexingKeepTheirTexts) {
  TVLMLexer lexer("Like", nullptr);
  ASSERT_EQ(lexer.StatementCount(), 1);
  const TToken& t = lexer.Statement(0).Tokens[0];
  EXPECT_EQ(t.Kind, tktReservedWord);
  EXPECT_EQ(t.ReservedWord, rwLIKE);
  EXPECT_FALSE(t.Value.has_value());
}

struct ErrorCase {
  const char* sql;
  int code;
  const char* text;
};

class LexerErrors : public ::testing::TestWithParam<ErrorCase> {};

// The error must be raised while the constructor runs, with exactly the code and message in the
// row.
TEST_P(LexerErrors, RaiseAtThePosition) {
  const ErrorCase& c = GetParam();
  EXPECT_TRUE(RaisesVLM([&] { TVLMLexer lexer(c.sql, nullptr); }, c.code, c.text)) << c.sql;
}

// Numeric errors name the first character that cannot continue the number, a multibyte character
// whole; in "1.2.3" that is the second dot. For a missing ')', the column is that of the most
// recently opened '(' in these rows. For a stray ')', "SELECT (a)) + b)" names the last one, at
// column 16. An unterminated string names its opening quote, and for ":'name" that quote is at
// column 6. Positional parameters appear in messages as Param1, Param2 and so on.
INSTANTIATE_TEST_SUITE_P(
    Table, LexerErrors,
    ::testing::Values(
        ErrorCase{"12abc", 30062, "Invalid numeric symbol 'a' at line 1, column 3"},
        ErrorCase{"x = 1.2.3", 30062, "Invalid numeric symbol '.' at line 1, column 8"},
        ErrorCase{"1E", 30062, "Invalid numeric symbol 'E' at line 1, column 2"},
        ErrorCase{"x\n 1e+ ", 30062, "Invalid numeric symbol '+' at line 2, column 4"},
        ErrorCase{"1e5e", 30062, "Invalid numeric symbol 'e' at line 1, column 4"},
        ErrorCase{"x = 1\xc3\xa9", 30062, "Invalid numeric symbol '\xc3\xa9' at line 1, column 6"},
        ErrorCase{"SELECT (a FROM t", 30059, "Missing symbol ')' at line 1, column 8"},
        ErrorCase{"SELECT ((a) FROM t; SELECT 1", 30059, "Missing symbol ')' at line 1, column 9"},
        ErrorCase{"SELECT 1;\nSELECT f((a)", 30059, "Missing symbol ')' at line 2, column 10"},
        ErrorCase{"SELECT a) FROM t", 30060, "Unexpected symbol ')' found at line 1, column 9"},
        ErrorCase{"SELECT (a)) + b)", 30060, "Unexpected symbol ')' found at line 1, column 16"},
        // A statement ends at ";": its parentheses cannot be closed in the next one.
        ErrorCase{"SELECT (a; b)", 30059, "Missing symbol ')' at line 1, column 8"},
        ErrorCase{"'abc", 30061, "Unterminated string at line 1, column 1"},
        ErrorCase{"SELECT\n  x, 'ab;c", 30061, "Unterminated string at line 2, column 6"},
        ErrorCase{"[abc", 30061, "Unterminated string at line 1, column 1"},
        ErrorCase{"`ab\\`", 30061, "Unterminated string at line 1, column 1"},
        ErrorCase{"'It''", 30061, "Unterminated string at line 1, column 1"},
        ErrorCase{"x = :'name", 30061, "Unterminated string at line 1, column 6"},
        // The parenthesis checks come first.
        ErrorCase{"SELECT ('abc", 30059, "Missing symbol ')' at line 1, column 8"},
        ErrorCase{"x=:id", 30358, "Value for parameter 'id' not found"},
        ErrorCase{"x=?", 30358, "Value for parameter 'Param1' not found"}));

// ---- Parameters ----

class LexerParams : public ::testing::Test {
 protected:
  // Item 0 is "id" with the integer 7, and item 1 is "my name" with the string "Bob". Named and
  // positional lookups both draw on this list.
  void SetUp() override {
    TVLMSQLParam& id = params.Add();
    id.SetName("id");
    id.SetAsInteger(7);
    TVLMSQLParam& name = params.Add();
    name.SetName("my name");
    name.SetAsString("Bob");
  }
  TVLMSQLParams params;
};

// ":ID" finds "id" ignoring case. The token text keeps the written spelling without the ':', and
// its column, 9, is that of the ':'.
TEST_F(LexerParams, NamedParameterBindsCaseInsensitively) {
  TVLMLexer lexer("WHERE x=:ID", &params);
  ASSERT_EQ(lexer.StatementCount(), 1);
  const TToken& t = lexer.Statement(0).Tokens.at(3);
  EXPECT_EQ(Describe(t), "P ID 1:9");
  ASSERT_TRUE(t.Value.has_value());
  EXPECT_EQ(t.Value->DataType(), TVLMStorageType::Integer);
  EXPECT_EQ(t.Value->AsInteger(), 7);

  // The token holds its own copy: refilling the list does not change it.
  params.Item(0).SetAsInteger(8);
  // Changing the list item after lexing leaves the token's value at 7.
  EXPECT_EQ(t.Value->AsInteger(), 7);
}

// Names quoted with ', " or [] are matched ignoring case; the parameters are tokens 2, 6 and 10.
// The text drops the quotes and keeps the written case. The column is that of the ':', for example
// 35 for ":[My Name]".
TEST_F(LexerParams, QuotedParameterNames) {
  TVLMLexer lexer("a=:'my name' OR b=:\"MY NAME\" OR c=:[My Name]", &params);
  const auto& tokens = lexer.Statement(0).Tokens;
  ASSERT_EQ(tokens.size(), 11u);
  for (size_t i : {2u, 6u, 10u}) {
    EXPECT_EQ(tokens[i].Kind, tktParameter);
    ASSERT_TRUE(tokens[i].Value.has_value());
    EXPECT_EQ(tokens[i].Value->AsString(), "Bob");
  }
  EXPECT_EQ(Describe(tokens[2]), "P my name 1:3");
  EXPECT_EQ(Describe(tokens[10]), "P My Name 1:35");
}

// Each '?' takes the next list item in order, and the count runs on across ';'. The first gets
// item 0 (7), the second item 1 ("Bob") and the one in the next statement the unnamed item 2 added
// here.
TEST_F(LexerParams, PositionalParametersCountAcrossStatements) {
  params.Add().SetAsString("third");
  TVLMLexer lexer("WHERE x=? AND y=?; SELECT ?", &params);
  ASSERT_EQ(lexer.StatementCount(), 2);
  const TToken& first = lexer.Statement(0).Tokens.at(3);
  const TToken& second = lexer.Statement(0).Tokens.at(7);
  const TToken& third = lexer.Statement(1).Tokens.at(1);
  EXPECT_EQ(Describe(first), "P Param1 1:9");
  EXPECT_EQ(Describe(second), "P Param2 1:17");
  EXPECT_EQ(Describe(third), "P Param3 1:27");
  EXPECT_EQ(first.Value->AsInteger(), 7);
  EXPECT_EQ(second.Value->AsString(), "Bob");
  EXPECT_EQ(third.Value->AsString(), "third");
}

// Three '?' with two items fail on the third, Param3, and a name absent from the list fails as
// well. An item added with a name but no value is Null and binds without error.
TEST_F(LexerParams, MissingValues) {
  EXPECT_TRUE(RaisesVLM([&] { TVLMLexer l("x=? AND y=? AND z=?", &params); }, 30358,
                        "Value for parameter 'Param3' not found"));
  EXPECT_TRUE(RaisesVLM([&] { TVLMLexer l("x=:other", &params); }, 30358,
                        "Value for parameter 'other' not found"));
  // A Null value is a value.
  params.Add().SetName("empty");
  TVLMLexer lexer("x=:empty", &params);
  EXPECT_TRUE(lexer.Statement(0).Tokens.at(2).Value->IsNull());
}

TEST_F(LexerParams, BackquotedNamesAreNeverParameters) {
  // Backquoted text is a plain word, so ":id" and "?" look nothing up and raise no
  // missing-parameter error.
  EXPECT_EQ(Lex("`:id` `?`", &params), (Statements{{"W :id 1:1", "W ? 1:7"}}));
}

// A fresh item is Null, of Unknown type and unnamed. Find ignores case and returns the first
// match, Item past the end throws std::out_of_range, and Clear empties the list.
TEST(SQLParams, ListOperations) {
  TVLMSQLParams list;
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Find("a"), nullptr);
  TVLMSQLParam& a = list.Add();
  EXPECT_TRUE(a.IsNull());
  EXPECT_EQ(a.DataType(), TVLMStorageType::Unknown);
  EXPECT_EQ(a.Name(), "");
  a.SetName("Alpha");
  TVLMSQLParam& b = list.Add();
  b.SetName("ALPHA");
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Find("alpha"), &a);  // the first match
  EXPECT_EQ(&list.Item(1), &b);
  EXPECT_THROW(list.Item(2), std::out_of_range);
  // Upper-casing is ASCII only: the dotless i does not match I.
  EXPECT_EQ(list.Find("alph\xc4\xb1"
                      "a"),
            nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// ---- One lexer, text after text ----

// What a lexer made of a text holds: its statements' tokens with the current statement and
// positions, or the error's code and message when lexing raised.
template <typename F>
std::string Outcome(F&& lex) {
  // Renders a lexer's state as one string, so a relexed lexer and a new one compare in a single
  // EXPECT_EQ. A raised error becomes its code and text, so both must fail alike too. Only the
  // first TokenCount tokens of each statement are printed.
  try {
    const TVLMLexer& lexer = lex();
    std::string out = "current " + std::to_string(lexer.CurrentStatementIndex()) + "\n";
    for (int32_t s = 0; s < lexer.StatementCount(); ++s) {
      const TSQLCommand& command = lexer.Statement(s);
      out += "statement " + std::to_string(command.TokenCount) + " at " +
             std::to_string(command.Position) + ":";
      for (int32_t i = 0; i < command.TokenCount; ++i)
        out += " [" + Describe(command.Tokens[i]) + "]";
      out += "\n";
    }
    return out;
  } catch (const EVLMException& error) {
    return "error " + std::to_string(error.NativeError()) + " " + error.Text();
  }
}

// reused is built once without text and relexed with each text in turn. After a text that raised,
// it must still lex the next text exactly as a new lexer would.
TEST_F(LexerParams, RelexingGivesWhatANewLexerGives) {
  // Long and short texts, several statements, errors halfway and parameters, in an order
  // where each text follows one that left more, fewer or broken statements behind.
  const char* texts[] = {
      "INSERT INTO items (id, name, qty) VALUES (1, 'item 1', 10); UPDATE items SET qty = qty "
      "+ 1 WHERE id = ?; SELECT * FROM items WHERE name LIKE 'a%' AND id > :id",
      "COMMIT",
      "SELECT (a FROM t",
      "SELECT x FROM t WHERE y = ?;",
      "x = 1.2.3",
      ";",
      "SELECT 'ab''c', [odd name], `back` FROM t; SELECT 2",
      "'unclosed",
      "SELECT :\"my name\", ?, ?",
      "DELETE FROM t WHERE id = :missing",
      "a",
  };
  TVLMLexer reused;
  for (const char* text : texts) {
    std::unique_ptr<TVLMLexer> fresh;
    // fresh keeps the new lexer alive while Outcome reads it through the returned reference.
    std::string expected = Outcome([&]() -> const TVLMLexer& {
      fresh = std::make_unique<TVLMLexer>(text, &params);
      return *fresh;
    });
    std::string again = Outcome([&]() -> const TVLMLexer& {
      reused.Relex(text, &params);
      return reused;
    });
    EXPECT_EQ(again, expected) << text;
  }
  // Moving through a relexed text starts from its first statement.
  reused.Relex("SELECT 1; SELECT 2", &params);
  // After Relex, NextStatement moves to statement 0, whose second token is "1".
  ASSERT_TRUE(reused.NextStatement());
  TToken t;
  ASSERT_TRUE(reused.GetNextToken(t));
  EXPECT_EQ(t.Text, "1");
  // Relexing after moving into a statement resets CurrentStatementIndex to -1. The new three-token
  // statement must report TokenCount 3, not the count of the longer text before it.
  reused.Relex("DELETE FROM t", &params);
  EXPECT_EQ(reused.CurrentStatementIndex(), -1);
  ASSERT_TRUE(reused.NextStatement());
  ASSERT_TRUE(reused.CurrentToken(t));
  EXPECT_EQ(t.Text, "DELETE");
  EXPECT_EQ(reused.Statement(0).TokenCount, 3);
}

// ---- Moving through statements and tokens ----

TEST(Lexer, MovesThroughStatementsAndTokens) {
  // Before the first NextStatement no statement is current: the index is -1, and CurrentToken
  // fails and sets the token's kind to tktNone.
  TVLMLexer lexer("SELECT a FROM t; DELETE FROM t", nullptr);
  TToken t;
  ASSERT_EQ(lexer.StatementCount(), 2);
  EXPECT_EQ(lexer.CurrentStatementIndex(), -1);
  EXPECT_FALSE(lexer.CurrentToken(t));
  EXPECT_EQ(t.Kind, tktNone);

  ASSERT_TRUE(lexer.NextStatement());
  ASSERT_TRUE(lexer.CurrentToken(t));
  EXPECT_EQ(t.Text, "SELECT");
  // PeekNextToken reads the following token without moving; GetNextToken moves the position by
  // one, from 0 at SELECT to 1 at "a".
  ASSERT_TRUE(lexer.PeekNextToken(t));
  EXPECT_EQ(t.Text, "a");
  EXPECT_EQ(lexer.GetPosition(), 0);
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "a");
  EXPECT_EQ(lexer.GetPosition(), 1);
  ASSERT_TRUE(lexer.GetNextToken(t));
  ASSERT_TRUE(lexer.GetNextToken(t));
  EXPECT_EQ(t.Text, "t");
  // At "t", position 3 and the last token, Peek fails. GetNextToken moves to 4, equal to the token
  // count, and fails; later calls stay at 4.
  EXPECT_FALSE(lexer.PeekNextToken(t));
  EXPECT_EQ(t.Kind, tktNone);
  EXPECT_FALSE(lexer.GetNextToken(t));
  EXPECT_EQ(lexer.GetPosition(), 4);
  EXPECT_FALSE(lexer.CurrentToken(t));
  EXPECT_EQ(t.Kind, tktNone);
  EXPECT_FALSE(lexer.GetNextToken(t));
  EXPECT_EQ(lexer.GetPosition(), 4);  // never beyond the end

  // SetPosition accepts only 0 to 3 here: 4, 5 and -1 fail and leave the position unchanged. The
  // overload with a token also returns the token at the new position.
  EXPECT_TRUE(lexer.SetPosition(0));
  EXPECT_FALSE(lexer.SetPosition(4));
  EXPECT_EQ(lexer.GetPosition(), 4);
  EXPECT_FALSE(lexer.SetPosition(5));
  EXPECT_FALSE(lexer.SetPosition(-1));
  EXPECT_EQ(lexer.GetPosition(), 4);
  ASSERT_TRUE(lexer.SetPosition(2, t));
  EXPECT_EQ(t.Text, "FROM");
  EXPECT_EQ(lexer.GetPosition(), 2);

  // The second statement starts at its first token. Past the last statement NextStatement keeps
  // returning false, and no token is current.
  ASSERT_TRUE(lexer.NextStatement());
  ASSERT_TRUE(lexer.CurrentToken(t));
  EXPECT_EQ(t.Text, "DELETE");
  EXPECT_FALSE(lexer.NextStatement());
  EXPECT_FALSE(lexer.NextStatement());
  EXPECT_FALSE(lexer.CurrentToken(t));
}

// rwAny accepts any reserved word. A backquoted reserved word matches only rwAny, while a
// bracketed one and a longer word like "selects" match nothing.
TEST(Lexer, IsReservedWord) {
  TVLMLexer lexer("select `select` [select] selects", nullptr);
  const auto& tokens = lexer.Statement(0).Tokens;
  EXPECT_TRUE(TVLMLexer::IsReservedWord(tokens[0], rwSELECT));
  EXPECT_FALSE(TVLMLexer::IsReservedWord(tokens[0], rwFROM));
  EXPECT_TRUE(TVLMLexer::IsReservedWord(tokens[0], rwAny));
  // Backquoted: reserved, but no particular word.
  EXPECT_FALSE(TVLMLexer::IsReservedWord(tokens[1], rwSELECT));
  EXPECT_TRUE(TVLMLexer::IsReservedWord(tokens[1], rwAny));
  EXPECT_FALSE(TVLMLexer::IsReservedWord(tokens[2], rwAny));
  EXPECT_FALSE(TVLMLexer::IsReservedWord(tokens[3], rwAny));
}

TEST(ReservedWords, NumbersAndLookup) {
  // Text lookup gives "" for 0 and for 292, the value of rwAny.
  EXPECT_EQ(rwAny, 292);
  EXPECT_EQ(VLMReservedWordText(1), "ACTION");
  // END-EXEC is a word of its own in the table, but lexing "END-EXEC" gives END, '-' and EXEC as
  // three tokens.
  EXPECT_EQ(VLMReservedWordText(74), "END-EXEC");
  EXPECT_EQ(VLMReservedWordText(179), "SELECT");
  EXPECT_EQ(VLMReservedWordText(230), "PASSWORD");
  EXPECT_EQ(VLMReservedWordText(291), "RNDUP");
  EXPECT_EQ(VLMReservedWordText(0), "");
  EXPECT_EQ(VLMReservedWordText(292), "");
  // Every number finds itself, so the words are distinct.
  for (uint16_t n = 1; n <= kVLMReservedWordCount; ++n)
    EXPECT_EQ(VLMFindReservedWord(VLMReservedWordText(n)), n) << VLMReservedWordText(n);
  // The mixed-case text "blobCompressionAlgorithm" is found, and an unknown word or "" gives
  // rwNone.
  EXPECT_EQ(VLMFindReservedWord("blobCompressionAlgorithm"), 233);
  EXPECT_EQ(VLMFindReservedWord("ABCDEFGH"), rwNone);
  EXPECT_EQ(VLMFindReservedWord(""), rwNone);
  // Upper-casing is ASCII only: "l\u0131ke" (dotless i) is no word.
  EXPECT_EQ(VLMFindReservedWord("l\xc4\xb1ke"), rwNone);
}

}  // namespace
}  // namespace vlm
