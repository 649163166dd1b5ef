// Running a parsed query expression: the relational operators and the live result.
//
// A SELECT over one table whose select list holds only plain columns, asked for live, is
// answered by the base table's own cursor: the WHERE condition becomes its scan expression and
// ORDER BY picks an index of the table whose leading columns match the sort, or else a
// temporary index the cursor builds and drops when it closes; with DISTINCT the cursor
// navigates by key over the sort columns and the other selected ones, so each combination of
// values shows once (as its first record in index order). Every other query
// is run by the operators below, each producing a materialised, read-only row set:
//
//   TVLMAOTable            reads a base table (its WHERE conjuncts as the cursor's scan)
//   TVLMAOJoin             cross, inner, left, right and full joins (hash on equality pairs)
//   TVLMAOGroupBy          groups with aggregates, then HAVING
//   TVLMAOTableExpr        computes the select list (projection, DISTINCT)
//   TVLMAOSQLTopRowCount   TOP count [, start] over the sorted rows
//   TVLMAOUnion            UNION, EXCEPT (MINUS) and INTERSECT, with ALL and CORRESPONDING
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/row_set.h"
#include "engine/sql/select_ast.h"
#include "engine/tables/cursor.h"

namespace vlm {

class TVLMLocalCursor;

inline constexpr int32_t kVLMErrOrderColumnNotFound = 30195;
inline constexpr int32_t kVLMErrOrderPosition = 30572;
inline constexpr int32_t kVLMErrListLengths = 30573;
inline constexpr int32_t kVLMErrNotGrouped = 30570;
inline constexpr int32_t kVLMErrOpenTable = 10303;
inline constexpr int32_t kVLMErrInvalidTableName = 30327;
inline constexpr int32_t kVLMErrNotSupported = 30574;
inline constexpr int32_t kVLMErrJoinSameTable = 30575;
inline constexpr int32_t kVLMErrDistinctLargeValue = 30645;

// The result of a SELECT.
struct TVLMSelectResult {
  // Set unless the result is the base table's live cursor.
  bool ReadOnly = true;
  // Live: the base table's cursor (scan expression and index set), the table fields shown in
  // select-list order and their display names.
  std::unique_ptr<TVLMLocalCursor> Cursor;
  std::vector<int32_t> FieldNumbers;
  std::vector<std::string> DisplayNames;
  // Read-only: the rows (only visible columns are part of the result).
  std::unique_ptr<TVLMRowSet> Rows;

  TVLMSelectResult();
  ~TVLMSelectResult();
  TVLMSelectResult(TVLMSelectResult&&) noexcept;
  TVLMSelectResult& operator=(TVLMSelectResult&&) noexcept;
  int64_t RowCount();
};

// The rows of `query` (visible columns only), always materialised.
std::unique_ptr<TVLMRowSet> VLMRunQueryRows(const TVLMCursorSession& session,
                                            TVLMQueryExprNode& query);

// Runs `query` in the session; `requestLive` asks for an editable result.
TVLMSelectResult VLMRunSelect(const TVLMCursorSession& session, TVLMQueryExprNode& query,
                              bool requestLive);

}  // namespace vlm
