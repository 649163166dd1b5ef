// TVLMExprParser: builds expression trees from a statement's tokens.
//
// One precedence-climbing pass (OR, AND, NOT, IS tests, predicates, concatenation and sums,
// products, signs, primaries) decides every alternative by looking at the next token, so a
// failing text costs linear time. Nesting depth is counted and bounded, so deeply nested input
// raises an engine error instead of exhausting the stack.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/expression_nodes.h"
#include "engine/sql/token.h"

namespace vlm {

// What statement expressions need from their database.
class TVLMExprEnvironment {
 public:
  virtual ~TVLMExprEnvironment() = default;
  // LASTAUTOINC: opens `table` (the in-memory table with `memory`) read-only and finds its
  // field `field`; an unknown field raises "Field '%s' not found" (30337).
  virtual std::unique_ptr<TVLMAutoincSource> OpenAutoinc(std::string_view table, bool memory,
                                                         std::string_view field) = 0;
};

// "LASTAUTOINC cannot be used without a database at line %d, column %d" (in a filter, say).
inline constexpr int32_t kVLMErrExprNoDatabase = 30576;
// "Aggregate function '%s' is not allowed here at line %d, column %d" (filters, defaults, or
// inside another aggregate).
inline constexpr int32_t kVLMErrAggregateNotAllowed = 30579;

// Reads the nested SELECTs of expressions (the statement layer's parser).
class TVLMSubqueryReader {
 public:
  virtual ~TVLMSubqueryReader() = default;
  // Reads a query expression that starts at token `position` (SELECT or "(") and sets
  // `position` to the first token after it.
  // `depth` is the nesting the enclosing expression has reached; the subquery's expressions
  // go on counting from there, so the bound holds across subqueries.
  virtual std::unique_ptr<TVLMSubquery> ReadSubquery(int32_t& position, int32_t depth) = 0;
};

// "Missing symbol ')' at line %d, column %d" (after EXISTS "(" SELECT ...).
inline constexpr int32_t kVLMErrMissingParenthesis = 30492;

struct TVLMExprParseOptions {
  bool CaseInsensitive = false;
  // A trailing "*" of a text constant compared with "=" asks for a prefix comparison.
  bool PartialAllowed = false;
  // LASTAUTOINC is refused (kVLMErrExprNoDatabase) without one.
  TVLMExprEnvironment* Environment = nullptr;
  // SUM, AVG, MIN, MAX and COUNT (statements allow them; filters and defaults do not).
  bool AggregatesAllowed = true;
  // Nested SELECTs are refused as unexpected tokens without one.
  TVLMSubqueryReader* Subqueries = nullptr;
  // Nesting already entered around the expression (inside a subquery).
  int32_t Depth = 0;
};

// Nesting deeper than this raises kVLMErrExprTooDeep.
inline constexpr int32_t kVLMMaxExprDepth = 200;
inline constexpr int32_t kVLMErrExprTooDeep = 30551;

class TVLMExprParser {
 public:
  TVLMExprParser(const TSQLCommand& command, int32_t position, TVLMExprParseOptions options)
      : command_(command), position_(position), options_(options), depth_(options.Depth) {}

  std::unique_ptr<TVLMExprNode> ParseSearchCondition();
  std::unique_ptr<TVLMExprNode> ParseValueExpression();
  // The first token after what was parsed.
  int32_t Position() const { return position_; }
  bool AtEnd() const { return position_ >= command_.TokenCount; }
  const TToken* Current() const;

  // Raises "End of SQL command expected" when tokens are left.
  void ExpectEnd() const;

 private:
  class TDepth;

  const TToken* Peek(int32_t ahead = 0) const;
  const TToken& Take();
  bool IsWord(const TToken* t, uint16_t rw) const;
  bool IsSymbol(const TToken* t, std::string_view symbol) const;
  bool TakeWord(uint16_t rw);
  bool TakeSymbol(std::string_view symbol);
  void Expect(TTokenKind kind, std::string_view shown);
  void ExpectWord(uint16_t rw, std::string_view shown);
  [[noreturn]] void RaiseUnexpected() const;
  [[noreturn]] void RaiseExpected(int32_t code, std::string_view what) const;
  [[noreturn]] void RaiseBooleanExpected(int32_t code) const;

  std::unique_ptr<TVLMExprNode> ParseOr();
  std::unique_ptr<TVLMExprNode> ParseAnd();
  std::unique_ptr<TVLMExprNode> ParseNot();
  std::unique_ptr<TVLMExprNode> ParseIsTest();
  std::unique_ptr<TVLMExprNode> ParsePredicate();
  std::unique_ptr<TVLMExprNode> ParseValue();
  std::unique_ptr<TVLMExprNode> ParseProduct();
  std::unique_ptr<TVLMExprNode> ParseSigned();
  std::unique_ptr<TVLMExprNode> ParsePrimary();
  std::unique_ptr<TVLMExprNode> ParseFunction(const TToken& name);
  std::unique_ptr<TVLMExprNode> ParseTemporalLiteral(const TToken& keyword);
  std::unique_ptr<TVLMExprNode> ParseCase();
  std::unique_ptr<TVLMExprNode> ParseAggregate(const TToken& name);
  std::unique_ptr<TVLMExprNode> ParseExtract(const TToken& name);
  std::unique_ptr<TVLMExprNode> ParseLastAutoinc(const TToken& name);
  // A table or field name: a word, a bracketed name or a quoted reserved word.
  const TToken& TakeName(std::string_view shown);
  std::unique_ptr<TVLMExprNode> BuildComparison(uint8_t op, std::unique_ptr<TVLMExprNode> left,
                                                std::unique_ptr<TVLMExprNode> right);
  std::unique_ptr<TVLMExprNode> BuildLike(bool negated, std::unique_ptr<TVLMExprNode> value,
                                          std::unique_ptr<TVLMExprNode> pattern,
                                          std::optional<char32_t> escape);
  bool BooleanAhead() const;
  // Whether a nested SELECT starts at the current token (after its opening parenthesis).
  bool SubqueryAhead() const;
  // "(" query ")" with the parenthesis at the current token; `missing` is the code raised
  // when the closing one is absent (0: "Token ')' expected").
  std::unique_ptr<TVLMSubquery> ParseSubquery(int32_t missing);

  const TSQLCommand& command_;
  int32_t position_;
  TVLMExprParseOptions options_;
  int32_t depth_ = 0;
  // Inside an aggregate's argument (where another aggregate is refused).
  bool inAggregate_ = false;
};

}  // namespace vlm
