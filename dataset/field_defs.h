// The dataset layer's fuller ("advanced") field and index definitions: what a table component
// is given to create a table, and what it shows of an existing table's structure.
//
// A field is described by its dataset field type (not the engine's column type), a size, a
// required flag, a default, an optional minimum and maximum, and the large-value and autoinc
// settings. def_conversion.h turns these into the engine's field, index and constraint
// definitions and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/variant.h"
#include "engine/tables/data_types.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"

namespace vlm {

struct TVLMAdvFieldDef {
  std::string Name;
  TVLMFieldType DataType = ftUnknown;
  int32_t Size = 0;
  bool Required = false;
  // Null when the field has none.
  TVLMVariant DefaultValue;
  TVLMVariant MinValue;
  TVLMVariant MaxValue;
  uint8_t BlobCompressionAlgorithm = 0;
  uint8_t BlobCompressionMode = 0;
  // Not positive means the default, 102400.
  int32_t BlobBlockSize = kVLMDefaultBlobBlockSize;
  int64_t AutoincIncrement = 1;
  int64_t AutoincInitialValue = 0;
  int64_t AutoincMinValue = 0;
  int64_t AutoincMaxValue = kVLMDefaultAutoincMaxValue;
  bool AutoincCycled = false;
};

struct TVLMAdvIndexDef {
  std::string Name;
  std::vector<TVLMIndexColumn> Columns;
  bool Primary = false;
  bool Unique = false;
};

// An ordered list of definitions with lookup by name (ASCII case-insensitive).
template <typename T>
class TVLMAdvDefList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  T& operator[](int32_t index) { return items_.at(static_cast<size_t>(index)); }
  const T& operator[](int32_t index) const { return items_.at(static_cast<size_t>(index)); }
  T& Add(T item) { return items_.emplace_back(std::move(item)); }
  void Clear() { items_.clear(); }
  // Position of the first item with that name; -1 when none.
  int32_t IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
      if (VLMSameObjectName(items_[i].Name, name)) return static_cast<int32_t>(i);
    return -1;
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<T> items_;
};

class TVLMAdvFieldDefs : public TVLMAdvDefList<TVLMAdvFieldDef> {
 public:
  // A field with the defaults of everything else, as the generic definitions give it.
  TVLMAdvFieldDef& Add(std::string name, TVLMFieldType dataType, int32_t size = 0,
                       bool required = false) {
    TVLMAdvFieldDef def;
    def.Name = std::move(name);
    def.DataType = dataType;
    def.Size = size;
    def.Required = required;
    return TVLMAdvDefList::Add(std::move(def));
  }
  using TVLMAdvDefList::Add;
};

class TVLMAdvIndexDefs : public TVLMAdvDefList<TVLMAdvIndexDef> {};

}  // namespace vlm
