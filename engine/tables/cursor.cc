// Field access of a cursor's current record and key buffer.
#include "engine/tables/cursor.h"

#include <cstring>

#include "engine/file/exception.h"
#include "engine/sql/value_conversion.h"
#include "engine/tables/record_layout.h"

namespace vlm {

// Looks the name up in the field definitions; a negative index means no field has it, and the call
// raises 30343 with the name. The name-taking getters and setters, and SetKeyValue, all go through
// here, so an unknown name never reaches the numbered paths.
int32_t TVLMCursor::FieldNoOf(const std::string& fieldName) const {
  const int32_t fieldNo = fields_.IndexOfName(fieldName);
  if (fieldNo < 0) throw EVLMException(30343, "Field '%s' not found", {fieldName});
  return fieldNo;
}

// Reads from MemoryRecord(), the first MemoryRecordLength() bytes of buffer_. It passes
// kVLMErrGetFieldNo, the same code IsNull raises for a number outside the fields.
TVLMVariant TVLMCursor::GetFieldValue(int32_t fieldNo) {
  TVLMVariant value;
  VLMGetFieldValue(fields_, MemoryRecord(), fieldNo, value, kVLMErrGetFieldNo);
  return value;
}

// The direct read is taken only for an in-range field whose storage type is narrow text. A null
// field gives an empty string at once, without any conversion.
std::string TVLMCursor::GetFieldAsString(int32_t fieldNo) {
  if (fieldNo >= 0 && fieldNo < fields_.Count() &&
      IsNarrowTextType(fields_[fieldNo].StorageType())) {
    if (VLMIsFieldNull(buffer_.data(), fieldNo)) return {};
    const TVLMFieldDef& field = fields_[fieldNo];
    const char* slot = reinterpret_cast<const char*>(buffer_.data() + field.MemoryOffset());
    // The terminator search is bounded by the slot's MemoryDataSize, so it never reads into the
    // next field's bytes.
    const size_t size = static_cast<size_t>(field.MemoryDataSize());
    // A slot without its terminator takes the conversion below.
    if (const void* end = std::memchr(slot, 0, size))
      return std::string(slot, static_cast<const char*>(end));
  }
  // This path handles an out-of-range number, a non-text field, or a slot with no terminator.
  // Results and errors are then exactly those of GetFieldValue(fieldNo).AsString().
  return GetFieldValue(fieldNo).AsString();
}

int64_t TVLMCursor::GetFieldAsLargeInt(int32_t fieldNo) {
  if (fieldNo >= 0 && fieldNo < fields_.Count()) {
    const TVLMFieldDef& field = fields_[fieldNo];
    const TVLMStorageType type = field.StorageType();
    // The slot must hold at least FixedValueSize(type) bytes before ReadIntegerValue reads it.
    // Null or undersized integer fields fall through to the variant path.
    if (IsIntegerType(type) && !VLMIsFieldNull(buffer_.data(), fieldNo) &&
        field.MemoryDataSize() >= FixedValueSize(type))
      return ReadIntegerValue(buffer_.data() + field.MemoryOffset(), type);
  }
  // Null raises as the value does.
  return GetFieldValue(fieldNo).AsLargeInt();
}

// Writes into the current record's memory part, not into the key buffer.
void TVLMCursor::SetFieldValue(int32_t fieldNo, const TVLMVariant& value) {
  VLMSetFieldValue(fields_, MemoryRecord(), fieldNo, value, kVLMErrSetFieldNo);
}

TVLMVariant TVLMCursor::GetFieldValue(const std::string& fieldName) {
  return GetFieldValue(FieldNoOf(fieldName));
}

void TVLMCursor::SetFieldValue(const std::string& fieldName, const TVLMVariant& value) {
  SetFieldValue(FieldNoOf(fieldName), value);
}

// The range is checked here, because VLMIsFieldNull takes only the buffer and the index.
bool TVLMCursor::IsNull(int32_t fieldNo) {
  if (fieldNo < 0 || fieldNo >= fields_.Count())
    throw EVLMException(kVLMErrGetFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fields_.Count()});
  return VLMIsFieldNull(buffer_.data(), fieldNo);
}

// Uses the table's field numbering but writes into key_, so the current record is left untouched.
void TVLMCursor::SetKeyValue(const std::string& fieldName, const TVLMVariant& value) {
  VLMSetFieldValue(fields_, KeyRecord(), FieldNoOf(fieldName), value, kVLMErrSetFieldNo);
}

}  // namespace vlm
