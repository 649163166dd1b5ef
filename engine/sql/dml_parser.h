// The data-changing statements as parsed: INSERT (VALUES rows or a query), UPDATE (SET items
// and WHERE) and DELETE (WHERE), each with its table target. The parsers read one statement's
// tokens from its first word and raise, naming the offending token with its line and column,
// when the statement does not follow its grammar or leaves tokens over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sql/expression.h"
#include "engine/sql/select_ast.h"
#include "engine/sql/token.h"

namespace vlm {

// "Number of field names doesn't equal to the number of field values: %d <> %d. ..."
inline constexpr int32_t kVLMErrValueCount = 20259;
// "Error parsing parameter '%s' at line %d, column %d": a value that is no expression.
inline constexpr int32_t kVLMErrValueParse = 30357;
// "Parameter Value undefined (FieldName='%s', Type='%s')": a value that is a parameter never
// given a value.
inline constexpr int32_t kVLMErrParamUndefined = 30356;
// "'(' symbol expected, but ..." and "')' or ',' symbol expected, but ...".
inline constexpr int32_t kVLMErrOpenParenthesisExpected = 30595;
inline constexpr int32_t kVLMErrCloseOrCommaExpected = 30596;

// The table a statement changes: [MEMORY] [database "."] table [alias] [PASSWORD 'text'].
struct TVLMDMLTarget {
  bool InMemory = false;
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  std::string Password;
  int32_t Line = 0;
  int32_t Column = 0;
  // What column references may be qualified with: the alias, else the table name.
  const std::string& Qualifier() const { return Alias.empty() ? TableName : Alias; }
};

struct TVLMSQLInsert {
  TVLMDMLTarget Target;
  // Empty: values go to the table's fields by position.
  std::vector<std::string> Columns;
  // VALUES rows; empty when the rows come from Query.
  std::vector<std::vector<std::unique_ptr<TVLMExpression>>> Rows;
  std::unique_ptr<TVLMQueryExprNode> Query;
  // Per VALUES row and value: true when the value is a parameter that has no value.
  std::vector<std::vector<bool>> Unvalued;
  // Where each VALUES row (its "(") or the query starts, for the value-count message.
  std::vector<std::pair<int32_t, int32_t>> RowPositions;
};

struct TVLMSQLSetItem {
  std::string Qualifier;
  std::string Column;
  std::unique_ptr<TVLMExpression> Value;
  // The value is a parameter that has no value.
  bool Unvalued = false;
  int32_t Line = 0;
  int32_t ColumnNo = 0;
};

struct TVLMSQLUpdate {
  TVLMDMLTarget Target;
  std::vector<TVLMSQLSetItem> Items;
  std::unique_ptr<TVLMExpression> Where;
};

struct TVLMSQLDelete {
  TVLMDMLTarget Target;
  std::unique_ptr<TVLMExpression> Where;
};

// Each parser starts at the statement's first word (INSERT, UPDATE or DELETE).
std::unique_ptr<TVLMSQLInsert> VLMParseInsert(const TSQLCommand& command);
std::unique_ptr<TVLMSQLUpdate> VLMParseUpdate(const TSQLCommand& command);
std::unique_ptr<TVLMSQLDelete> VLMParseDelete(const TSQLCommand& command);

}  // namespace vlm
