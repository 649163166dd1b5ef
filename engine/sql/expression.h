// TVLMExpression: a parsed expression with its tree, bound to a table's field list.
//
// Filters and Locate conditions are record predicates of the table cursor: they evaluate on
// the cursor's memory record and offer the index conditions their top-level conjuncts imply.
// Statement parsers parse conditions and values from their own lexer and leave it on the first
// token after the expression.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/expression_nodes.h"
#include "engine/sql/expression_parser.h"
#include "engine/sql/lexer.h"
#include "engine/tables/scan_condition.h"

namespace vlm {

// "Blank SQL command".
inline constexpr int32_t kVLMErrBlankCommand = 30119;
// "Count of FieldNames (%d) not equal counts of KeyValues (%d)".
inline constexpr int32_t kVLMErrKeyCount = 30112;

class TVLMExpression : public TVLMRecordPredicate {
 public:
  explicit TVLMExpression(TVLMExprParseOptions options = {}) : options_(options) {}

  // A dataset filter: the whole text must be one search condition over `fields`.
  static std::unique_ptr<TVLMExpression> ParseFilter(const TVLMFieldDefs& fields,
                                                     std::string_view text, bool caseInsensitive,
                                                     bool partialAllowed);
  // The Locate condition: fields named in `fieldNames` (separated by ";") equal to `keys`.
  static std::unique_ptr<TVLMExpression> BuildKeyCondition(const TVLMFieldDefs& fields,
                                                           std::string_view fieldNames,
                                                           const std::vector<TVLMVariant>& keys,
                                                           bool partial, bool caseInsensitive);
  // One comparison "field op value", for key searches.
  static std::unique_ptr<TVLMExpression> BuildSingleComparison(const TVLMFieldDefs& fields,
                                                               std::string_view fieldName,
                                                               const TVLMVariant& value,
                                                               uint8_t op);
  // True when `text` is exactly one statement that parses completely as a value expression.
  static bool IsValidExpression(std::string_view text);
  // A value expression read from the whole of `text` (no fields bound).
  static std::unique_ptr<TVLMExpression> ParseValueText(std::string_view text);

  // Statement parsers: start at the lexer's current token, leave it after the expression.
  void ParseSearchCondition(TVLMLexer& lexer);
  void ParseValueExpression(TVLMLexer& lexer);

  // Binds field references to `fields` (null leaves them unbound).
  void Prepare(const TVLMFieldDefs* fields);
  void SetRecord(const uint8_t* record) { binding_.Record = record; }
  // How MEMO and BLOB fields of the records are read (none: reading one raises 30542).
  void SetLargeValueReader(TVLMRecordValueReader* reader) { binding_.LargeValues = reader; }
  TVLMExprNode* Root() const { return root_.get(); }
  void SetRoot(std::unique_ptr<TVLMExprNode> root) { root_ = std::move(root); }

  const TVLMVariant& Value();
  // A search condition holds when its value is not Null and true.
  bool Holds();

  bool Evaluate(const TVLMFieldDefs& fields, const uint8_t* memoryRecord) override;
  void CollectIndexConditions(std::vector<TVLMIndexCondition>& out) const override;

 private:
  void Parse(TVLMLexer& lexer, bool condition);

  TVLMExprParseOptions options_;
  std::unique_ptr<TVLMExprNode> root_;
  TVLMExprBinding binding_;
};

// Registers the default-expression factory of field definitions (idempotent).
void VLMRegisterDefaultExpressions();

}  // namespace vlm
