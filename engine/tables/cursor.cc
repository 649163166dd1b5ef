// Field access of a cursor's current record and key buffer.
#include "engine/tables/cursor.h"

#include "engine/file/exception.h"
#include "engine/tables/record_layout.h"

namespace vlm {

int32_t TVLMCursor::FieldNoOf(const std::string& fieldName) const {
  const int32_t fieldNo = fields_.IndexOfName(fieldName);
  if (fieldNo < 0) throw EVLMException(30343, "Field '%s' not found", {fieldName});
  return fieldNo;
}

TVLMVariant TVLMCursor::GetFieldValue(int32_t fieldNo) {
  TVLMVariant value;
  VLMGetFieldValue(fields_, MemoryRecord(), fieldNo, value, kVLMErrGetFieldNo);
  return value;
}

void TVLMCursor::SetFieldValue(int32_t fieldNo, const TVLMVariant& value) {
  VLMSetFieldValue(fields_, MemoryRecord(), fieldNo, value, kVLMErrSetFieldNo);
}

TVLMVariant TVLMCursor::GetFieldValue(const std::string& fieldName) {
  return GetFieldValue(FieldNoOf(fieldName));
}

void TVLMCursor::SetFieldValue(const std::string& fieldName, const TVLMVariant& value) {
  SetFieldValue(FieldNoOf(fieldName), value);
}

bool TVLMCursor::IsNull(int32_t fieldNo) {
  if (fieldNo < 0 || fieldNo >= fields_.Count())
    throw EVLMException(kVLMErrGetFieldNo, "Invalid field number - FieldNo = %d, FieldCount = %d",
                        {fieldNo, fields_.Count()});
  return VLMIsFieldNull(buffer_.data(), fieldNo);
}

void TVLMCursor::SetKeyValue(const std::string& fieldName, const TVLMVariant& value) {
  VLMSetFieldValue(fields_, KeyRecord(), FieldNoOf(fieldName), value, kVLMErrSetFieldNo);
}

}  // namespace vlm
