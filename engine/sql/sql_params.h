// Statement parameters: named values a statement refers to as :name or by position as "?".
//
// A query keeps one parameter list for its lifetime and refills it before each run; the lexer
// copies each referenced value into its token, so the list may change afterwards. Names
// compare after ASCII upper-casing (the machine's locale must not decide which parameter a
// statement gets).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/variant.h"

namespace vlm {

// A value with a name.
class TVLMSQLParam : public TVLMVariant {
 public:
  TVLMSQLParam() = default;

  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }

 private:
  std::string name_;
};

// An ordered list that owns its parameters; references stay valid until Clear.
class TVLMSQLParams {
 public:
  // Appends a new unnamed, untyped Null parameter.
  TVLMSQLParam& Add();
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  // Raises std::out_of_range outside 0..Count()-1.
  TVLMSQLParam& Item(int32_t index);
  const TVLMSQLParam& Item(int32_t index) const;
  // The first parameter whose name matches (ASCII case-insensitive), or none.
  TVLMSQLParam* Find(std::string_view name);
  const TVLMSQLParam* Find(std::string_view name) const;
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TVLMSQLParam>> items_;
};

// ASCII case-insensitive equality of names.
bool VLMSameName(std::string_view left, std::string_view right);

}  // namespace vlm
