// TVLMField: one field of a dataset's current record, found by name without regard to letter
// case. Values cross in the engine's value type; date, time and date-time fields also read and
// write the date-time number (days since 30 December 1899, the fraction the time of day), which
// the field converts exactly to and from the engine's day numbers and milliseconds.
//
// The typed kinds differ in the data type they report and in how text reads and writes them;
// VLMCreateField picks the kind for a dataset field type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/variant.h"
#include "engine/tables/data_types.h"

namespace vlm {

class TVLMDataSet;

class TVLMField {
 public:
  TVLMField(TVLMDataSet& dataSet, std::string fieldName, TVLMFieldType dataType, int32_t size,
            bool required);
  virtual ~TVLMField() = default;
  TVLMField(const TVLMField&) = delete;
  TVLMField& operator=(const TVLMField&) = delete;

  TVLMDataSet& DataSet() const { return dataSet_; }
  const std::string& FieldName() const { return fieldName_; }
  // The label shown to users; the field name unless a label was set.
  const std::string& DisplayName() const {
    return displayLabel_.empty() ? fieldName_ : displayLabel_;
  }
  void SetDisplayLabel(std::string label) { displayLabel_ = std::move(label); }
  TVLMFieldType DataType() const { return dataType_; }
  int32_t Size() const { return size_; }
  bool Required() const { return required_; }
  void SetRequired(bool required) { required_ = required; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  bool Visible() const { return visible_; }
  void SetVisible(bool visible) { visible_ = visible; }
  // Position in the dataset's field list (0-based); -1 while the field is not bound.
  int32_t Index() const { return index_; }
  // The field's number in the cursor's record (0-based); -1 while the dataset is closed.
  int32_t FieldNo() const { return fieldNo_; }
  bool IsBlob() const;

  // Reading: Null for an empty field and while the dataset shows no record.
  bool IsNull() const;
  TVLMVariant AsVariant() const;
  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsLargeInt() const;
  double AsFloat() const;
  bool AsBoolean() const;
  // The date-time number; 0 when the field is empty.
  double AsDateTime() const;

  // Writing needs the dataset in Edit or Insert state (10007 otherwise).
  void SetAsVariant(const TVLMVariant& value);
  void SetAsString(std::string_view text);
  void SetAsInteger(int32_t value);
  void SetAsLargeInt(int64_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(double dateTimeNumber);
  void Clear();

 protected:
  friend class TVLMDataSet;
  // Whether the value lives outside the record (read and written through a stream).
  bool StoredAsBlob() const;
  void Bind(int32_t index, int32_t fieldNo) {
    index_ = index;
    fieldNo_ = fieldNo;
  }

 private:
  TVLMDataSet& dataSet_;
  std::string fieldName_;
  std::string displayLabel_;
  TVLMFieldType dataType_;
  int32_t size_;
  bool required_;
  bool readOnly_ = false;
  bool visible_ = true;
  int32_t index_ = -1;
  int32_t fieldNo_ = -1;
};

class TVLMStringField : public TVLMField {
 public:
  using TVLMField::TVLMField;
};

class TVLMIntegerField : public TVLMField {
 public:
  using TVLMField::TVLMField;
};

class TVLMAutoIncField final : public TVLMIntegerField {
 public:
  using TVLMIntegerField::TVLMIntegerField;
};

class TVLMBooleanField final : public TVLMField {
 public:
  using TVLMField::TVLMField;
};

class TVLMFloatField final : public TVLMField {
 public:
  using TVLMField::TVLMField;
};

// Date, time, date-time and time-stamp fields.
class TVLMDateTimeField final : public TVLMField {
 public:
  using TVLMField::TVLMField;
};

// Large values; their bytes are read and written through a BLOB stream of the current record.
class TVLMBlobField : public TVLMField {
 public:
  using TVLMField::TVLMField;
};

class TVLMMemoField final : public TVLMBlobField {
 public:
  using TVLMBlobField::TVLMBlobField;
};

// The field object of the kind that suits `dataType`.
std::unique_ptr<TVLMField> VLMCreateField(TVLMDataSet& dataSet, std::string fieldName,
                                          TVLMFieldType dataType, int32_t size, bool required);

}  // namespace vlm
