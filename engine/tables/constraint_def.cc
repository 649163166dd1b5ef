// Constraint definitions: their stored forms, the names given to unnamed ones, the constraints
// that primary and unique indexes imply, and the lookup of their targets.
#include "engine/tables/constraint_def.h"

#include <string>
#include <utility>

#include "engine/file/engine_random.h"
#include "engine/file/exception.h"
#include "engine/tables/def_stream.h"

namespace vlm {

namespace {

// Meta part, three ids and three texts of two bytes at least.
constexpr int32_t kMinStoredConstraintBytes = 1 + 1 + 4 + 3 * 4 + 3 * 2;
// Smallest size one stored column can take: its four-byte field id, its four-byte name count and
// at least one byte of the name.
constexpr int32_t kMinStoredColumnBytes = 4 + 4 + 1;
// Random suffixes are drawn below this bound. The sweep after them tries each suffix from 0 up to
// the bound minus one.
constexpr uint32_t kNameSuffixBound = 65535;

// Maps a stored type byte to an empty object of its class, which Read then fills. Byte 1 and any
// other unlisted value reach the throw.
std::unique_ptr<TVLMConstraintDef> NewConstraint(uint8_t type) {
  switch (static_cast<TVLMConstraintType>(type)) {
    case TVLMConstraintType::PrimaryKey:
      return std::make_unique<TVLMConstraintDefPrimary>();
    case TVLMConstraintType::Unique:
      return std::make_unique<TVLMConstraintDefUnique>();
    case TVLMConstraintType::NotNull:
      return std::make_unique<TVLMConstraintDefNotNull>();
    case TVLMConstraintType::Check:
      return std::make_unique<TVLMConstraintDefCheck>();
  }
  throw EVLMException(kVLMErrUnknownConstraintType, "Unknown Constraint Type: '%d'",
                      {static_cast<int>(type)});
}

// Primary and unique are the index-backed kinds: their target is an index and they carry columns.
bool IsKeyConstraint(const TVLMConstraintDef& constraint) {
  return constraint.ConstraintType() == TVLMConstraintType::PrimaryKey ||
         constraint.ConstraintType() == TVLMConstraintType::Unique;
}

}  // namespace

// Head layout: the meta part, then the three ids in pair order 0, 1, 2. ReadHead reads them back
// in the same order.
void TVLMConstraintDef::WriteHead(TVLMDefStreamWriter& out) const {
  WriteMeta(out, kVLMErrConstraintName, kVLMErrConstraintID);
  for (int32_t id : ids_) out.WriteI32(id, kVLMErrConstraintIDs);
}

void TVLMConstraintDef::ReadHead(TVLMDefStreamReader& in) {
  ReadMeta(in, kVLMErrConstraintName, kVLMErrConstraintID);
  for (int32_t& id : ids_) id = in.ReadI32(kVLMErrConstraintIDs);
}

void TVLMConstraintDef::WriteTexts(TVLMDefStreamWriter& out, bool wideCounts) const {
  for (const std::string& text : texts_) {
    // The count in front is N+1; a one-byte count wraps at 256 (readers use the text's own
    // length byte).
    int32_t count = static_cast<int32_t>(text.size()) + 1;
    // Unique and primary lists use four-byte counts; not-null and check use one byte. Example: a
    // 300-byte text has count 301, stored as the single byte 45.
    if (wideCounts)
      out.WriteI32(count, kVLMErrConstraintTexts);
    else
      out.WriteU8(static_cast<uint8_t>(count & 0xFF), kVLMErrConstraintTexts);
    out.WriteShortText(text, kVLMErrConstraintTexts);
  }
}

void TVLMConstraintDef::ReadTexts(TVLMDefStreamReader& in, bool wideCounts) {
  for (std::string& text : texts_) {
    // The count in front is read and dropped. The text comes from the short text's own length, so
    // a wrapped one-byte count does no harm.
    if (wideCounts)
      in.ReadI32(kVLMErrConstraintTexts);
    else
      in.ReadU8(kVLMErrConstraintTexts);
    text = in.ReadShortText(kVLMErrConstraintTexts);
  }
}

// Layout: head, texts with wide counts, the column count, then each column's field id, its name
// length plus one, and its name.
void TVLMConstraintDefUnique::Write(TVLMDefStreamWriter& out) const {
  WriteHead(out);
  WriteTexts(out, true);
  out.WriteI32(static_cast<int32_t>(columns_.size()), kVLMErrConstraintColumnCount);
  for (const Column& column : columns_) {
    out.WriteI32(column.FieldID, kVLMErrConstraintColumn);
    out.WriteI32(static_cast<int32_t>(column.FieldName.size()) + 1, kVLMErrConstraintColumn);
    out.WriteShortText(column.FieldName, kVLMErrConstraintColumn);
  }
}

void TVLMConstraintDefUnique::Read(TVLMDefStreamReader& in) {
  ReadHead(in);
  ReadTexts(in, true);
  int32_t count = in.ReadCount(kMinStoredColumnBytes, kVLMErrConstraintColumnCount);
  // Columns go into a local vector and replace columns_ only after all were read, so a read that
  // throws leaves columns_ as it was.
  std::vector<Column> columns;
  columns.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    Column column;
    column.FieldID = in.ReadI32(kVLMErrConstraintColumn);
    // The stored name count is skipped; the name is taken from its short text.
    in.ReadI32(kVLMErrConstraintColumn);
    column.FieldName = in.ReadShortText(kVLMErrConstraintColumn);
    columns.push_back(std::move(column));
  }
  columns_ = std::move(columns);
}

void TVLMConstraintDefNotNull::Write(TVLMDefStreamWriter& out) const {
  WriteHead(out);
  WriteTexts(out, false);
}

void TVLMConstraintDefNotNull::Read(TVLMDefStreamReader& in) {
  ReadHead(in);
  ReadTexts(in, false);
}

void TVLMConstraintDefCheck::Write(TVLMDefStreamWriter& out) const {
  WriteHead(out);
  WriteTexts(out, false);
  // Each bound is written with its own data type as the type byte, min first, the order Read
  // expects.
  out.WriteValue(minValue_, static_cast<uint8_t>(minValue_.DataType()), kVLMErrConstraintCheck);
  out.WriteValue(maxValue_, static_cast<uint8_t>(maxValue_.DataType()), kVLMErrConstraintCheck);
}

void TVLMConstraintDefCheck::Read(TVLMDefStreamReader& in) {
  ReadHead(in);
  ReadTexts(in, false);
  in.ReadValue(minValue_, kVLMErrConstraintCheck);
  in.ReadValue(maxValue_, kVLMErrConstraintCheck);
}

void TVLMConstraintDefs::WriteToStream(TVLMStream& stream) const {
  TVLMDefStreamWriter out(stream);
  out.WriteI32(Count(), kVLMErrConstraintCount);
  for (const auto& constraint : *this) {
    // The type byte in front of each item is what ReadFromStream uses to choose the class before
    // calling its Read.
    out.WriteU8(static_cast<uint8_t>(constraint->ConstraintType()), kVLMErrConstraintType);
    constraint->Write(out);
  }
}

void TVLMConstraintDefs::ReadFromStream(TVLMStream& stream) {
  TVLMDefStreamReader in(stream);
  int32_t count = in.ReadCount(kMinStoredConstraintBytes, kVLMErrConstraintCount);
  std::vector<std::unique_ptr<TVLMConstraintDef>> items;
  for (int32_t i = 0; i < count; ++i) {
    auto constraint = NewConstraint(in.ReadU8(kVLMErrConstraintType));
    constraint->Read(in);
    items.push_back(std::move(constraint));
  }
  ReplaceItems(std::move(items));
}

void TVLMConstraintDefs::NameUnnamed(std::string_view tableName) {
  for (const auto& constraint : *this) {
    // Constraints that already have a name and all primary and unique ones are left as they are.
    if (!constraint->Name().empty() || IsKeyConstraint(*constraint)) continue;
    std::string base =
        constraint->ConstraintType() == TVLMConstraintType::NotNull ? "$C_NotNull$" : "$C_Check$";
    // Example: an unnamed check on field Price of table Items starts as "$C_Check$Items$Price".
    base.append(tableName).append("$").append(constraint->TargetName());
    std::string name = base;
    // Random suffixes first; a sweep of every suffix guarantees the loop ends.
    for (uint32_t attempt = 0; IndexOfName(name) >= 0; ++attempt) {
      // After 65535 random tries and a sweep of all 65535 suffixes have failed, naming gives up
      // with the same error code as an over-long name.
      if (attempt >= 2 * kNameSuffixBound)
        throw EVLMException(kVLMErrConstraintNameTooLong, "No free constraint name for '%s'",
                            {base});
      uint32_t suffix = attempt < kNameSuffixBound ? EngineRandomBelow(kNameSuffixBound)
                                                   : attempt - kNameSuffixBound;
      name = base + std::to_string(suffix);
    }
    // Only the final name is measured, in bytes, including any suffix.
    if (name.size() > kVLMMaxObjectNameLength)
      throw EVLMException(kVLMErrConstraintNameTooLong,
                          "Constraint name '%s' is longer than 255 characters", {name});
    // The new name is in the list at once, so a later unnamed constraint on the same field sees it
    // as taken and gets a suffix.
    constraint->SetName(std::move(name));
  }
}

void TVLMConstraintDefs::ResolveTargets(const TVLMFieldDefs& fields, const TVLMIndexDefs& indexes) {
  for (const auto& constraint : *this) {
    // Key constraints are matched to their index by target name, not by id. An exception at any
    // constraint leaves the ids already written to earlier ones in place.
    if (IsKeyConstraint(*constraint)) {
      bool primary = constraint->ConstraintType() == TVLMConstraintType::PrimaryKey;
      const TVLMIndexDef* index = indexes.FindName(constraint->TargetName());
      if (index == nullptr)
        throw EVLMException(primary ? 30325 : 30326, "Index '%s' not found",
                            {constraint->TargetName()});
      constraint->SetTargetID(index->ObjectID());
      // The cast holds because both key types derive from TVLMConstraintDefUnique.
      auto& key = static_cast<TVLMConstraintDefUnique&>(*constraint);
      for (auto& column : key.Columns()) {
        const TVLMFieldDef* field = fields.FindName(column.FieldName);
        if (field == nullptr)
          throw EVLMException(primary ? 30331 : 30332, "Field '%s' not found", {column.FieldName});
        column.FieldID = field->ObjectID();
      }
    } else {
      const TVLMFieldDef* field = fields.FindName(constraint->TargetName());
      if (field == nullptr)
        throw EVLMException(30027, "Field '%s' not found", {constraint->TargetName()});
      constraint->SetTargetID(field->ObjectID());
    }
  }
}

void TVLMConstraintDefs::SetTableName(std::string_view tableName) {
  // Writes text pair 1, the table's name, of every constraint.
  for (const auto& constraint : *this) constraint->SetTableName(std::string(tableName));
}

std::unique_ptr<TVLMConstraintDef> VLMConstraintFromIndex(const TVLMIndexDef& index) {
  std::unique_ptr<TVLMConstraintDefUnique> constraint;
  std::string name;
  // Primary is tested first, so an index that is both primary and unique yields a primary-key
  // constraint.
  if (index.Primary()) {
    constraint = std::make_unique<TVLMConstraintDefPrimary>();
    name = "C_PK";
  } else if (index.Unique()) {
    constraint = std::make_unique<TVLMConstraintDefUnique>();
    name = "C_Unique";
  } else {
    return nullptr;
  }
  for (const TVLMIndexColumn& column : index.Columns()) {
    name.append("$").append(column.FieldName);
    // Field ids start at 0; ResolveTargets is what fills them in from the field definitions.
    // Example: a unique index on Code and Region gives "C_Unique$Code$Region" with two such
    // columns.
    constraint->Columns().push_back({column.FieldName, 0});
  }
  constraint->SetName(std::move(name));
  constraint->SetTargetName(index.Name());
  constraint->SetTargetID(index.ObjectID());
  return constraint;
}

}  // namespace vlm
