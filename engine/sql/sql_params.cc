// Statement parameter lists (see sql_params.h).
#include "engine/sql/sql_params.h"

#include <stdexcept>

namespace vlm {

namespace {
// Only 'a' to 'z' change, and every other byte passes through unchanged.
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
}  // namespace

// Lengths differ means no match at once. For example, "Id" and "ID" match after upper-casing,
// while "Id" and "Ids" fail on length.
bool VLMSameName(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (size_t i = 0; i < left.size(); ++i)
    if (AsciiUpper(left[i]) != AsciiUpper(right[i])) return false;
  return true;
}

TVLMSQLParam& TVLMSQLParams::Add() {
  items_.push_back(std::make_unique<TVLMSQLParam>());
  return *items_.back();
}

TVLMSQLParam& TVLMSQLParams::Item(int32_t index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("parameter index out of range");
  return *items_[static_cast<size_t>(index)];
}

const TVLMSQLParam& TVLMSQLParams::Item(int32_t index) const {
  // Forwards to the non-const overload so both share its bounds check; nothing is modified.
  return const_cast<TVLMSQLParams*>(this)->Item(index);
}

// A linear scan: when two parameters share a name, the one added earlier is found.
TVLMSQLParam* TVLMSQLParams::Find(std::string_view name) {
  for (auto& item : items_)
    if (VLMSameName(item->Name(), name)) return item.get();
  return nullptr;
}

const TVLMSQLParam* TVLMSQLParams::Find(std::string_view name) const {
  return const_cast<TVLMSQLParams*>(this)->Find(name);
}

}  // namespace vlm
