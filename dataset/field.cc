// Field objects: typed reads and writes of one field of the dataset's current record, date
// conversion to and from the date-time number, and large values through BLOB streams.
#include "dataset/field.h"

#include <algorithm>
#include <cmath>

#include "dataset/blob_stream.h"
#include "dataset/data_set.h"
#include "engine/file/exception.h"
#include "engine/tables/record_layout.h"

namespace vlm {
namespace {

// The four date kinds that VLMCreateField gives a TVLMDateTimeField.
bool IsDateTimeType(TVLMFieldType type) {
  return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

}  // namespace

TVLMField::TVLMField(TVLMDataSet& dataSet, std::string fieldName, TVLMFieldType dataType,
                     int32_t size, bool required)
    : dataSet_(dataSet),
      fieldName_(std::move(fieldName)),
      dataType_(dataType),
      size_(size),
      required_(required) {}

// Judged by the dataset data type alone; StoredAsBlob uses the engine's storage type once the
// field is bound and the dataset open.
bool TVLMField::IsBlob() const {
  return dataType_ == ftBlob || dataType_ == ftMemo || dataType_ == ftGraphic ||
         dataType_ == ftFmtMemo || dataType_ == ftTypedBinary || dataType_ == ftOraBlob ||
         dataType_ == ftOraClob;
}

bool TVLMField::IsNull() const {
  // An unbound field, or a dataset with no record to read, is Null without the buffer being
  // touched.
  if (fieldNo_ < 0 || !dataSet_.HasRecordToRead()) return true;
  return VLMIsFieldNull(dataSet_.ReadRecord().data(), fieldNo_);
}

TVLMVariant TVLMField::AsVariant() const {
  TVLMVariant value;
  // An unbound field has the dataset check that it is active before anything is read.
  if (fieldNo_ < 0) dataSet_.CheckActive();
  // No record to read yields the default, Null, variant.
  if (!dataSet_.HasRecordToRead()) return value;
  const TVLMFieldDefs& fields = dataSet_.CursorSource().Fields();
  if (StoredAsBlob()) {
    // Large values live outside the record: they are read through a stream.
    if (IsNull()) return value;
    // The stream takes a non-const field, hence the cast; it only reads here.
    TVLMBLOBStream stream(const_cast<TVLMField&>(*this), TVLMBlobStreamMode::Read);
    // Size and read count are clamped at zero, then the string is trimmed to what was read: a Size
    // of 10 with 7 bytes read gives 7 bytes.
    std::string bytes(static_cast<size_t>(std::max<int64_t>(stream.Size(), 0)), '\0');
    bytes.resize(static_cast<size_t>(
        std::max<int64_t>(stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())), 0)));
    value.SetAsString(bytes);
    return value;
  }
  // Fixed-size values are decoded from the memory record under the field defs; failures carry
  // kVLMErrGetFieldNo.
  VLMGetFieldValue(fields, dataSet_.ReadRecord(), fieldNo_, value, kVLMErrGetFieldNo);
  return value;
}

std::string TVLMField::AsString() const {
  const TVLMVariant value = AsVariant();
  // Null reads as the empty string here and as 0 or false in the typed getters below, so only
  // IsNull tells Null apart from those values.
  return value.IsNull() ? std::string() : value.AsString();
}

int32_t TVLMField::AsInteger() const {
  const TVLMVariant value = AsVariant();
  return value.IsNull() ? 0 : value.AsInteger();
}

int64_t TVLMField::AsLargeInt() const {
  const TVLMVariant value = AsVariant();
  return value.IsNull() ? 0 : value.AsLargeInt();
}

double TVLMField::AsFloat() const {
  const TVLMVariant value = AsVariant();
  return value.IsNull() ? 0.0 : value.AsFloat();
}

bool TVLMField::AsBoolean() const {
  const TVLMVariant value = AsVariant();
  return value.IsNull() ? false : value.AsLogical();
}

double TVLMField::AsDateTime() const {
  const TVLMVariant value = AsVariant();
  if (value.IsNull()) return 0.0;
  return value.AsDateTimeNumber();
}

void TVLMField::SetAsVariant(const TVLMVariant& value) {
  // Checked before any write, so a refused change leaves the buffer and the large value untouched.
  dataSet_.CheckCanModifyField(*this);
  if (StoredAsBlob()) {
    TVLMBLOBStream stream(*this, TVLMBlobStreamMode::Write);
    // A Null value writes no bytes before the stream is closed.
    if (!value.IsNull()) {
      const std::string bytes = value.AsString();
      stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    }
    stream.Close();
    return;
  }
  const TVLMFieldDefs& fields = dataSet_.CursorSource().Fields();
  std::span<uint8_t> buffer = dataSet_.CursorSource().Buffer();
  // Only the memory-record prefix of the buffer is handed on, so the record id and flag byte after
  // it cannot be written.
  std::span<uint8_t> record = buffer.first(static_cast<size_t>(fields.MemoryRecordLength()));
  VLMSetFieldValue(fields, record, fieldNo_, value, kVLMErrSetFieldNo);
  // Reported after the write so the dataset can pass the change on.
  dataSet_.FieldChanged(*this);
}

void TVLMField::SetAsString(std::string_view text) {
  TVLMVariant value;
  value.SetAsString(text);
  SetAsVariant(value);
}

void TVLMField::SetAsInteger(int32_t value) {
  TVLMVariant v;
  v.SetAsInteger(value);
  SetAsVariant(v);
}

void TVLMField::SetAsLargeInt(int64_t value) {
  TVLMVariant v;
  v.SetAsLargeInt(value);
  SetAsVariant(v);
}

void TVLMField::SetAsFloat(double value) {
  TVLMVariant v;
  v.SetAsFloat(value);
  SetAsVariant(v);
}

void TVLMField::SetAsBoolean(bool value) {
  TVLMVariant v;
  v.SetAsLogical(value);
  SetAsVariant(v);
}

void TVLMField::SetAsDateTime(double dateTimeNumber) {
  // NaN and infinities are refused before any conversion.
  if (!std::isfinite(dateTimeNumber))
    throw EDatabaseError("'" + std::to_string(dateTimeNumber) + "' is not a valid date and time");
  TVLMVariant v;
  if (dataType_ == ftDate) {
    // A date field keeps the day only: the time of day is dropped, not rounded into it.
    TVLMDayMs dayMs;
    // Flooring keeps the day: 45000.75 becomes day 45000, and -0.25 becomes -1, the day before day
    // 0.
    if (!DateTimeNumberToDayMs(std::floor(dateTimeNumber), dayMs))
      throw EDatabaseError("Invalid date for field '" + DisplayName() + "'");
    v.SetAsDate(dayMs.Day);
  } else if (dataType_ == ftTime) {
    TVLMDayMs dayMs;
    // The whole number is converted, but only the Ms part of the result is stored and the day is
    // dropped.
    if (!DateTimeNumberToDayMs(dateTimeNumber, dayMs))
      throw EDatabaseError("Invalid time for field '" + DisplayName() + "'");
    v.SetAsTime(dayMs.Ms);
  } else {
    // Date-time and time-stamp fields, and any other type, take the number as it is.
    v.SetAsDateTimeNumber(dateTimeNumber);
  }
  SetAsVariant(v);
}

void TVLMField::Clear() {
  // Goes through SetAsVariant, so clearing needs the same Edit or Insert state and empties a large
  // value through its stream.
  SetAsVariant(TVLMVariant());
}

bool TVLMField::StoredAsBlob() const {
  // Unbound or closed: judged by the data type; open: by the engine field's storage type, false
  // when fieldNo_ is past the field count.
  if (fieldNo_ < 0 || !dataSet_.Active()) return IsBlob();
  const TVLMFieldDefs& fields = dataSet_.CursorSource().Fields();
  return fieldNo_ < fields.Count() && IsBlobStorageType(fields[fieldNo_].StorageType());
}

std::unique_ptr<TVLMField> VLMCreateField(TVLMDataSet& dataSet, std::string fieldName,
                                          TVLMFieldType dataType, int32_t size, bool required) {
  // String, integer, autoinc, boolean, float, memo and binary types get their own kinds;
  // everything else falls to the default.
  switch (dataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
      return std::make_unique<TVLMStringField>(dataSet, std::move(fieldName), dataType, size,
                                               required);
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
      return std::make_unique<TVLMIntegerField>(dataSet, std::move(fieldName), dataType, size,
                                                required);
    case ftAutoInc:
      return std::make_unique<TVLMAutoIncField>(dataSet, std::move(fieldName), dataType, size,
                                                required);
    case ftBoolean:
      return std::make_unique<TVLMBooleanField>(dataSet, std::move(fieldName), dataType, size,
                                                required);
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return std::make_unique<TVLMFloatField>(dataSet, std::move(fieldName), dataType, size,
                                              required);
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob:
      return std::make_unique<TVLMMemoField>(dataSet, std::move(fieldName), dataType, size,
                                             required);
    case ftBlob:
    case ftGraphic:
    case ftTypedBinary:
    case ftOraBlob:
      return std::make_unique<TVLMBlobField>(dataSet, std::move(fieldName), dataType, size,
                                             required);
    default:
      // Date kinds get TVLMDateTimeField; any other type gets a plain TVLMField.
      if (IsDateTimeType(dataType))
        return std::make_unique<TVLMDateTimeField>(dataSet, std::move(fieldName), dataType, size,
                                                   required);
      return std::make_unique<TVLMField>(dataSet, std::move(fieldName), dataType, size, required);
  }
}

}  // namespace vlm
