// TVLMSelectParser: reads one query expression (SELECT blocks joined by UNION, EXCEPT, MINUS
// and INTERSECT) from a statement's tokens into the tree of select_ast.h.
//
// The parser works on its own copy of the statement in which every aggregate call has been
// replaced by one bracketed token naming a hidden column; conditions and value expressions
// are then read by the expression parser. Every error names the offending token with its
// line and column.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/expression_parser.h"
#include "engine/sql/select_ast.h"
#include "engine/sql/token.h"

namespace vlm {

// Codes of parse errors the statement layer raises.
inline constexpr int32_t kVLMErrEndExpected = 20260;
inline constexpr int32_t kVLMErrUnionInto = 20272;
inline constexpr int32_t kVLMErrUnexpectedEnd = 30063;
inline constexpr int32_t kVLMErrTokenExpected = 30065;
inline constexpr int32_t kVLMErrFieldNameExpected = 30560;
inline constexpr int32_t kVLMErrFieldListExpected = 30561;
inline constexpr int32_t kVLMErrPseudonymExpected = 30562;
inline constexpr int32_t kVLMErrExpressionExpected = 30563;
inline constexpr int32_t kVLMErrTableNameExpected = 30564;
inline constexpr int32_t kVLMErrSortKeyExpected = 30565;
inline constexpr int32_t kVLMErrIntegerExpected = 30566;
inline constexpr int32_t kVLMErrPasswordExpected = 30567;
inline constexpr int32_t kVLMErrNestedAggregate = 30568;

// Subqueries nested deeper than this raise kVLMErrExprTooDeep.
inline constexpr int32_t kVLMMaxSubqueryDepth = 32;

class TVLMSelectParser final : public TVLMSubqueryReader {
 public:
  // `command` is the statement; parsing starts at token `position`.
  TVLMSelectParser(const TSQLCommand& command, int32_t position);

  // query [order-by]; raises "End of SQL command expected" for tokens left over.
  std::unique_ptr<TVLMQueryExprNode> ParseStatement();

  // Hidden aggregate columns are named with this prefix.
  static bool IsAggregateColumn(std::string_view name);

  // TVLMSubqueryReader: a nested SELECT of an expression.
  std::unique_ptr<TVLMSubquery> ReadSubquery(int32_t& position, int32_t depth) override;

 private:
  const TToken* Peek(int32_t ahead = 0) const;
  const TToken& Take();
  bool IsWord(const TToken* t, uint16_t rw) const;
  bool TakeWord(uint16_t rw);
  bool IsKind(const TToken* t, TTokenKind kind) const { return t && t->Kind == kind; }
  [[noreturn]] void RaiseUnexpectedEnd() const;
  // "<what> expected, but '%s' found at line %d, column %d" at the current token.
  [[noreturn]] void RaiseExpected(int32_t code, std::string_view what) const;
  void ExpectWord(uint16_t rw, std::string_view shown);
  void ExpectKind(TTokenKind kind, std::string_view shown);
  bool IsName(const TToken* t) const;
  std::string TakeName(int32_t code, std::string_view what);

  void RewriteAggregates();
  std::unique_ptr<TVLMQueryExprNode> ParseQuery();
  std::unique_ptr<TVLMQueryExprNode> ParseTerm();
  std::unique_ptr<TVLMQueryExprNode> ParsePrimary();
  void ParseSetOptions(TVLMQueryExprNode& node);
  std::unique_ptr<TVLMSQLSelect> ParseBlock();
  void ParseSelectList(TVLMSQLSelect& select);
  int64_t ParseInteger();
  std::unique_ptr<TVLMTableReference> ParseTableReference();
  std::unique_ptr<TVLMTableReference> ParseTablePrimary();
  void ParseOrderBy(std::vector<TVLMSortKey>& out);
  std::vector<std::string> ParseColumnList();
  std::unique_ptr<TVLMExpression> ParseCondition();
  std::unique_ptr<TVLMExpression> ParseValue();
  std::string TextOf(int32_t from, int32_t to) const;
  // Moves the aggregate calls referenced by the block's expressions into the block.
  void ClaimAggregates(TVLMSQLSelect& select);

  // Nesting of parenthesised queries and subqueries, bounded so the stack is.
  void Enter();

  TSQLCommand command_;
  // The tokens as written, and for each token of command_ the range of them it stands for
  // (an aggregate call is one token in command_).
  std::vector<TToken> written_;
  std::vector<std::pair<int32_t, int32_t>> origin_;
  int32_t position_;
  int32_t depth_ = 0;
  // The expression nesting around the subquery being read.
  int32_t exprDepth_ = 0;
  bool rewritten_ = false;
  // Aggregates taken out of the token stream, by hidden column number.
  std::vector<std::unique_ptr<TVLMAggregateCall>> aggregates_;
};

}  // namespace vlm
