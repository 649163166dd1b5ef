// Constraint definitions: primary key, unique, not null and check.
//
// Each constraint carries three (text, id) pairs. The third is its target: the field for not
// null and check, the index for unique and primary key. The second text is the table's name,
// filled in when the constraints are attached to a table; the first pair and the second id are
// not used here and are written back exactly as they were read.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/variant.h"
#include "engine/streams/stream.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"
#include "engine/tables/meta_object_def.h"

namespace vlm {

enum class TVLMConstraintType : uint8_t {
  PrimaryKey = 0,
  Unique = 2,
  NotNull = 3,
  Check = 4,
};

// A generated constraint name that would be longer than 255 bytes.
inline constexpr int32_t kVLMErrConstraintNameTooLong = 30541;

class TVLMConstraintDef : public TVLMMetaObjectDef {
 public:
  ~TVLMConstraintDef() override = default;

  TVLMConstraintType ConstraintType() const { return constraintType_; }
  virtual std::unique_ptr<TVLMConstraintDef> Clone() const = 0;

  // The three pairs; index 2 is the target, index 1 the table.
  const std::string& Text(int pair) const { return texts_.at(static_cast<size_t>(pair)); }
  void SetText(int pair, std::string text) {
    texts_.at(static_cast<size_t>(pair)) = std::move(text);
  }
  int32_t ID(int pair) const { return ids_.at(static_cast<size_t>(pair)); }
  void SetID(int pair, int32_t id) { ids_.at(static_cast<size_t>(pair)) = id; }

  const std::string& TableName() const { return texts_[1]; }
  void SetTableName(std::string name) { texts_[1] = std::move(name); }
  const std::string& TargetName() const { return texts_[2]; }
  void SetTargetName(std::string name) { texts_[2] = std::move(name); }
  int32_t TargetID() const { return ids_[2]; }
  void SetTargetID(int32_t id) { ids_[2] = id; }

  // The item as it follows its type byte in a constraint list.
  virtual void Write(TVLMDefStreamWriter& out) const = 0;
  virtual void Read(TVLMDefStreamReader& in) = 0;

 protected:
  TVLMConstraintDef(TVLMConstraintType type, std::string name)
      : TVLMMetaObjectDef(std::move(name)), constraintType_(type) {}
  TVLMConstraintDef(const TVLMConstraintDef&) = default;
  TVLMConstraintDef& operator=(const TVLMConstraintDef&) = default;

  // The meta part and the three ids.
  void WriteHead(TVLMDefStreamWriter& out) const;
  void ReadHead(TVLMDefStreamReader& in);
  // Each text with its count N+1 in front, one byte wide (modulo 256) or four.
  void WriteTexts(TVLMDefStreamWriter& out, bool wideCounts) const;
  void ReadTexts(TVLMDefStreamReader& in, bool wideCounts);

 private:
  TVLMConstraintType constraintType_;
  std::array<std::string, 3> texts_;
  std::array<int32_t, 3> ids_{0, 0, 0};
};

// A unique constraint: its target is the index that enforces it.
class TVLMConstraintDefUnique : public TVLMConstraintDef {
 public:
  struct Column {
    std::string FieldName;
    int32_t FieldID = 0;
    bool operator==(const Column&) const = default;
  };

  explicit TVLMConstraintDefUnique(std::string name = {})
      : TVLMConstraintDef(TVLMConstraintType::Unique, std::move(name)) {}
  std::unique_ptr<TVLMConstraintDef> Clone() const override {
    return std::make_unique<TVLMConstraintDefUnique>(*this);
  }

  std::vector<Column>& Columns() { return columns_; }
  const std::vector<Column>& Columns() const { return columns_; }

  void Write(TVLMDefStreamWriter& out) const override;
  void Read(TVLMDefStreamReader& in) override;

 protected:
  TVLMConstraintDefUnique(TVLMConstraintType type, std::string name)
      : TVLMConstraintDef(type, std::move(name)) {}

 private:
  std::vector<Column> columns_;
};

class TVLMConstraintDefPrimary : public TVLMConstraintDefUnique {
 public:
  explicit TVLMConstraintDefPrimary(std::string name = {})
      : TVLMConstraintDefUnique(TVLMConstraintType::PrimaryKey, std::move(name)) {}
  std::unique_ptr<TVLMConstraintDef> Clone() const override {
    return std::make_unique<TVLMConstraintDefPrimary>(*this);
  }
};

// A not-null constraint: its target is the field.
class TVLMConstraintDefNotNull : public TVLMConstraintDef {
 public:
  explicit TVLMConstraintDefNotNull(std::string name = {}, std::string fieldName = {})
      : TVLMConstraintDef(TVLMConstraintType::NotNull, std::move(name)) {
    SetTargetName(std::move(fieldName));
  }
  std::unique_ptr<TVLMConstraintDef> Clone() const override {
    return std::make_unique<TVLMConstraintDefNotNull>(*this);
  }

  void Write(TVLMDefStreamWriter& out) const override;
  void Read(TVLMDefStreamReader& in) override;
};

// A check constraint: the field's value must lie between a minimum and a maximum (each Null
// when not given).
class TVLMConstraintDefCheck : public TVLMConstraintDef {
 public:
  explicit TVLMConstraintDefCheck(std::string name = {}, std::string fieldName = {})
      : TVLMConstraintDef(TVLMConstraintType::Check, std::move(name)) {
    SetTargetName(std::move(fieldName));
  }
  std::unique_ptr<TVLMConstraintDef> Clone() const override {
    return std::make_unique<TVLMConstraintDefCheck>(*this);
  }

  const TVLMVariant& MinValue() const { return minValue_; }
  void SetMinValue(const TVLMVariant& value) { minValue_.Assign(value, true); }
  const TVLMVariant& MaxValue() const { return maxValue_; }
  void SetMaxValue(const TVLMVariant& value) { maxValue_.Assign(value, true); }

  void Write(TVLMDefStreamWriter& out) const override;
  void Read(TVLMDefStreamReader& in) override;

 private:
  TVLMVariant minValue_;
  TVLMVariant maxValue_;
};

class TVLMConstraintDefs : public TVLMMetaObjectDefs<TVLMConstraintDef> {
 public:
  // Count, then each item after its type byte. An unknown type raises "Unknown Constraint
  // Type: '%d'" (30316). Reading replaces the list only when the whole list was read.
  void WriteToStream(TVLMStream& stream) const;
  void ReadFromStream(TVLMStream& stream);

  // Names every unnamed not-null and check constraint "$C_NotNull$<table>$<field>" (or
  // "$C_Check$..."), appending a random number below 65535 while the name is taken. A name
  // longer than 255 bytes raises kVLMErrConstraintNameTooLong.
  void NameUnnamed(std::string_view tableName);

  // Looks up every constraint's target and columns and writes their ids in: the index of a
  // unique or primary constraint ("Index '%s' not found", 30325 / 30326 for primary / unique)
  // and its columns' fields ("Field '%s' not found", 30331 / 30332), the field of a not-null or
  // check constraint ("Field '%s' not found", 30027).
  void ResolveTargets(const TVLMFieldDefs& fields, const TVLMIndexDefs& indexes);

  // Sets the table name of every constraint.
  void SetTableName(std::string_view tableName);
};

// The constraint a primary or unique index implies ("C_PK$col1$col2..." or
// "C_Unique$col1..."), targeting the index; nullptr for any other index.
std::unique_ptr<TVLMConstraintDef> VLMConstraintFromIndex(const TVLMIndexDef& index);

}  // namespace vlm
