// TVLMNameBinder: binds the field references of a statement's expressions to the columns of
// the statement's sources. A source is a table (or a derived row) under its table name and an
// optional alias; a qualified reference t.f names the source whose alias is t (or, for a
// source without alias, whose table name is t), an unqualified one the single source that has
// a column f. Names compare case-insensitively.
//
// Usage by a statement:
//   TVLMNameBinder binder;
//   int32_t a = binder.AddSource("items", "i", itemFields);
//   binder.Bind(*whereRoot);                 // raises for unknown or ambiguous names
//   binder.Row(a).Record = currentRecord;    // per row; or .Values for a row of values
//   whereRoot->Evaluate();
//
// A binder may have an outer binder (the enclosing statement of a subquery): names that no
// source of the inner binder has are looked up there, and such nodes read the outer rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/expression_nodes.h"

namespace vlm {

// "Field '%s' not found at line %d, column %d" with the name as written (t.f when qualified).
inline constexpr int32_t kVLMErrSqlFieldNotFound = 30197;
// "Ambiguous field reference to '%s' at line %d, column %d".
inline constexpr int32_t kVLMErrAmbiguousField = 30571;

// A column a reference resolved to: the source number and the field number in its field list.
// `Outer` counts how many binders out the source lives (0: this binder).
struct TVLMColumnRef {
  int32_t Source = -1;
  int32_t FieldNo = -1;
  int32_t Outer = 0;
};

class TVLMNameBinder final : public TVLMFieldResolver {
 public:
  explicit TVLMNameBinder(const TVLMNameBinder* outer = nullptr) : outer_(outer) {}
  TVLMNameBinder(const TVLMNameBinder&) = delete;
  TVLMNameBinder& operator=(const TVLMNameBinder&) = delete;

  // Adds a source whose columns are `fields` (which must outlive every expression bound to
  // it); returns its number, counted from 0 in the order of adding.
  int32_t AddSource(std::string tableName, std::string alias, const TVLMFieldDefs& fields);
  int32_t SourceCount() const { return static_cast<int32_t>(sources_.size()); }
  const std::string& TableName(int32_t source) const { return At(source).TableName; }
  const std::string& Alias(int32_t source) const { return At(source).Alias; }
  const TVLMFieldDefs& Fields(int32_t source) const { return *At(source).Row.Fields; }

  // What the nodes bound to a source read: set its Record (a memory record of its field list)
  // or its Values (one value per field) before evaluating, and its LargeValues reader when
  // MEMO or BLOB columns are read from records. The address stays the same for the binder's
  // life.
  TVLMExprBinding& Row(int32_t source) { return At(source).Row; }

  // The source a qualifier names, -1 when none does.
  int32_t FindSource(std::string_view qualifier) const;
  // The column `qualifier`.`name` names (an empty qualifier: any source). Raises
  // kVLMErrSqlFieldNotFound or kVLMErrAmbiguousField, with the position given.
  TVLMColumnRef Resolve(std::string_view qualifier, std::string_view name, int32_t line = 0,
                        int32_t column = 0) const;

  // Binds every field reference of the tree (prepares the tree against the sources).
  void Bind(TVLMExprNode& root);
  // The sources of this binder that the bound tree reads (ascending, each once).
  std::vector<int32_t> SourcesOf(const TVLMExprNode& root) const;

  // TVLMFieldResolver.
  void ResolveField(TVLMExprNodeField& node) override;

 private:
  struct TSource {
    std::string TableName;
    std::string Alias;
    TVLMExprBinding Row;
  };
  TSource& At(int32_t source) const;

  const TVLMNameBinder* outer_;
  std::vector<std::unique_ptr<TSource>> sources_;
};

}  // namespace vlm
