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

struct TVLMExprParseOptions {
  bool CaseInsensitive = false;
  // A trailing "*" of a text constant compared with "=" asks for a prefix comparison.
  bool PartialAllowed = false;
};

// Nesting deeper than this raises kVLMErrExprTooDeep.
inline constexpr int32_t kVLMMaxExprDepth = 200;
inline constexpr int32_t kVLMErrExprTooDeep = 30551;

class TVLMExprParser {
 public:
  TVLMExprParser(const TSQLCommand& command, int32_t position, TVLMExprParseOptions options)
      : command_(command), position_(position), options_(options) {}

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
  std::unique_ptr<TVLMExprNode> BuildComparison(uint8_t op, std::unique_ptr<TVLMExprNode> left,
                                                std::unique_ptr<TVLMExprNode> right);
  std::unique_ptr<TVLMExprNode> BuildLike(bool negated, std::unique_ptr<TVLMExprNode> value,
                                          std::unique_ptr<TVLMExprNode> pattern,
                                          std::optional<char32_t> escape);
  bool BooleanAhead() const;

  const TSQLCommand& command_;
  int32_t position_;
  TVLMExprParseOptions options_;
  int32_t depth_ = 0;
};

}  // namespace vlm
