// TVLMCursorExprEnvironment: what statement expressions need from a database, served by table
// cursors of one session: LASTAUTOINC opens the named table (shared, never written) when the
// expression is parsed and asks its cursor for the field's last autoinc value on each
// evaluation.
#pragma once

#include <optional>

#include "engine/sql/expression_parser.h"
#include "engine/tables/cursor.h"

namespace vlm {

// "Field '%s' not found" for LASTAUTOINC's field.
inline constexpr int32_t kVLMErrAutoincFieldNotFound = 30337;

class TVLMCursorExprEnvironment final : public TVLMExprEnvironment {
 public:
  // `memory` is the session of the in-memory tables; without it LASTAUTOINC(t MEMORY, f) finds
  // no table.
  explicit TVLMCursorExprEnvironment(TVLMCursorSession disk,
                                     std::optional<TVLMCursorSession> memory = std::nullopt)
      : disk_(std::move(disk)), memory_(std::move(memory)) {}

  std::unique_ptr<TVLMAutoincSource> OpenAutoinc(std::string_view table, bool memory,
                                                 std::string_view field) override;

 private:
  TVLMCursorSession disk_;
  std::optional<TVLMCursorSession> memory_;
};

}  // namespace vlm
