// What the SELECT parser builds: query expressions (UNION, EXCEPT, INTERSECT) over SELECT
// blocks, their select lists, table references with joins, and sort keys.
//
// Aggregate calls (COUNT, SUM, AVG, MIN, MAX) are taken out of the token stream before the
// expression parser sees it: each call becomes a reference to a hidden column that the
// grouping operator fills, so conditions such as HAVING COUNT(*) > 1 and items such as
// SUM(a) + 1 are plain expressions over the grouped row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/aggregate.h"
#include "engine/sql/expression.h"

namespace vlm {

struct TVLMSortKey {
  std::string Qualifier;
  std::string ColumnName;
  // 1-based column position when the key was given as a number, else 0.
  int32_t Position = 0;
  bool Descending = false;
  int32_t Line = 0;
  int32_t Column = 0;
};

struct TVLMAggregateCall {
  TVLMAggregateFunction Kind = TVLMAggregateFunction::CountRows;
  bool Distinct = false;
  // COUNT(*) (CountRows) has no argument.
  std::unique_ptr<TVLMExpression> Argument;
  // The hidden column name the rewritten expressions refer to.
  std::string ColumnName;
  // How the call was written ("COUNT(*)"), for column names.
  std::string Text;
};

struct TVLMSelectListItem {
  std::string Qualifier;
  // t.*: every column of the table named by Qualifier.
  bool AllColumns = false;
  std::string ColumnName;
  // Kept only when the item is not a plain column.
  std::unique_ptr<TVLMExpression> Expression;
  bool IsExpression = false;
  // A plain column already present earlier in the list.
  bool Duplicate = false;
  std::string Alias;
  // How the item was written, for the name of an unnamed expression.
  std::string Text;
};

enum class TVLMJoinKind : uint8_t { Cross = 0, Inner = 1, Left = 2, Right = 3, Full = 4 };

struct TVLMQueryExprNode;

struct TVLMTableReference {
  enum TKind : uint8_t { TableRef = 0, JoinRef = 1, SubqueryRef = 2 };
  TKind Kind = TableRef;
  std::string DatabaseName;
  std::string TableName;
  std::string Alias;
  std::string Password;
  bool InMemory = false;
  // Joins.
  std::unique_ptr<TVLMTableReference> Left;
  std::unique_ptr<TVLMTableReference> Right;
  TVLMJoinKind JoinKind = TVLMJoinKind::Cross;
  bool Natural = false;
  std::unique_ptr<TVLMExpression> On;
  std::vector<std::string> Using;
  // Subqueries.
  std::unique_ptr<TVLMQueryExprNode> Subquery;
  int32_t Line = 0;
  int32_t Column = 0;
};

struct TVLMIntoTarget {
  std::string DatabaseName;
  std::string TableName;
  bool InMemory = false;
};

struct TVLMSQLSelect {
  bool Distinct = false;
  // -1 when not given.
  int64_t TopCount = -1;
  int64_t TopStart = -1;
  bool SelectAll = false;
  std::vector<TVLMSelectListItem> SelectList;
  TVLMIntoTarget Into;
  std::vector<std::unique_ptr<TVLMTableReference>> From;
  std::unique_ptr<TVLMExpression> Where;
  std::vector<std::pair<std::string, std::string>> GroupBy;  // qualifier, column
  std::unique_ptr<TVLMExpression> Having;
  std::vector<TVLMSortKey> OrderBy;
  std::vector<TVLMAggregateCall> Aggregates;
};

struct TVLMQueryExprNode {
  enum TKind : uint8_t { Select = 0, Union = 1, Except = 2, Intersect = 3 };
  TKind Kind = Select;
  std::unique_ptr<TVLMQueryExprNode> Left;
  std::unique_ptr<TVLMQueryExprNode> Right;
  bool All = false;
  bool Corresponding = false;
  std::vector<std::string> CorrespondingColumns;
  std::unique_ptr<TVLMSQLSelect> Block;
  // An ORDER BY after a parenthesised query: applies to the whole result.
  std::vector<TVLMSortKey> OrderBy;
};

}  // namespace vlm
