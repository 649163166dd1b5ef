// Nested SELECTs inside expressions: scalar subqueries, EXISTS, IN and quantified comparisons.
//
// A subquery is parsed with its statement and run when its expression is first evaluated, in
// the session of the statement that bound it. References the subquery's own sources do not
// have resolve to the row of the enclosing expression (a correlated subquery); such a
// subquery runs again for every evaluation, from a fresh parse of its tokens, while one
// without them runs once and keeps its rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/expression_nodes.h"
#include "engine/sql/row_set.h"
#include "engine/sql/select_ast.h"
#include "engine/sql/token.h"
#include "engine/tables/cursor.h"

namespace vlm {

// "Subquery must have only one result field, but subquery's FieldCount=%d".
inline constexpr int32_t kVLMErrSubqueryFields = 30585;
// "Subquery must have one row, but it contains 0 rows".
inline constexpr int32_t kVLMErrSubqueryNoRow = 30586;
// "Subquery must have only one row".
inline constexpr int32_t kVLMErrSubqueryRows = 30587;
// "Subquery cannot be run here" (an expression bound outside any statement).
inline constexpr int32_t kVLMErrSubqueryNoSession = 30588;

// The row a subquery's correlated references read: the enclosing expression's columns and,
// once it is prepared, its binding. Scopes chain outwards through nested subqueries.
struct TVLMOuterScope {
  std::vector<TVLMResultColumn> Columns;
  TVLMExprBinding* Binding = nullptr;
  const TVLMOuterScope* Parent = nullptr;
  // Set when a reference of the running subquery resolved here (or further out).
  mutable bool Used = false;
};

class TVLMSelectSubquery final : public TVLMSubquery {
 public:
  // `query` is the parsed subquery, `tokens` the statement tokens it was read from (for a
  // fresh parse per run), `names` every name written in them.
  TVLMSelectSubquery(std::unique_ptr<TVLMQueryExprNode> query, TSQLCommand tokens,
                     std::vector<std::string> names);

  // The enclosing expression is bound to rows of `columns`, within the running statement.
  void Attach(const std::vector<TVLMResultColumn>& columns);
  const std::vector<std::string>& Names() const { return names_; }

  void Prepare(TVLMExprBinding* outer) override;
  TVLMVariant ScalarValue() override;
  bool HasRows() override;
  bool CompareRows(const TVLMVariant& value, uint8_t op, bool all) override;
  bool Contains(const TVLMVariant& value) override;

 private:
  // The rows of the current run (kept while the subquery is not correlated).
  const TVLMRowSet& Rows();
  // The values of the single column.
  const std::vector<TVLMVariant>& Values();

  std::unique_ptr<TVLMQueryExprNode> query_;
  TSQLCommand tokens_;
  std::vector<std::string> names_;
  std::optional<TVLMCursorSession> session_;
  TVLMOuterScope scope_;
  std::unique_ptr<TVLMRowSet> rows_;
  std::vector<TVLMVariant> values_;
  bool valuesRead_ = false;
};

// While alive, subqueries bound on this thread run in `session`.
class TVLMSubquerySession {
 public:
  explicit TVLMSubquerySession(const TVLMCursorSession& session);
  ~TVLMSubquerySession();
  TVLMSubquerySession(const TVLMSubquerySession&) = delete;
  TVLMSubquerySession& operator=(const TVLMSubquerySession&) = delete;

 private:
  const TVLMCursorSession* previous_;
};

// A reference that the row being bound does not have, resolved in the enclosing rows of the
// running subquery; null when none has it.
std::unique_ptr<TVLMExprNode> VLMResolveOuterReference(const TVLMExprNodeField& node);

bool VLMIsOuterReference(const TVLMExprNode* node);

// Every name written in the subqueries of the tree (the columns they may read from the
// enclosing row).
void VLMCollectSubqueryNames(const TVLMExprNode* node, std::vector<std::string>& out);
bool VLMHasSubquery(const TVLMExprNode* node);

}  // namespace vlm
