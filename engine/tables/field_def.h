// Field definitions and the field list of a table, which decides the layout of its records.
//
// A field definition holds a column's declared type and size, the sizes and offsets its value
// takes in the two record layouts (memory and stored), its default and its large-value and
// autoinc settings. The field list computes the layout: a null bitmap of ceil(F/8) bytes,
// then the fields packed in definition order with no padding.
//
// Defaults: a default is a constant value unless the expression layer has registered a
// factory (VLMSetDefaultExpressionFactory) and that factory recognises the default's text as
// an expression to evaluate for every new record (for example the current date). Without a
// registered factory every default is a constant.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "engine/sql/variant.h"
#include "engine/streams/stream.h"
#include "engine/tables/data_types.h"
#include "engine/tables/meta_object_def.h"

namespace vlm {

// A default that is computed afresh for each new record.
class TVLMDefaultExpression {
 public:
  virtual ~TVLMDefaultExpression() = default;
  virtual TVLMVariant Evaluate() = 0;
};

// Given the text of a text default, returns an expression when the text is one to evaluate
// (it parses, is not a plain constant, evaluates to a value whose text differs from the text
// itself), or nullptr when the default is a constant.
using TVLMDefaultExpressionFactory =
    std::function<std::unique_ptr<TVLMDefaultExpression>(std::string_view text)>;

// Registered once by the expression layer; an empty function removes it. Thread-safe.
void VLMSetDefaultExpressionFactory(TVLMDefaultExpressionFactory factory);

inline constexpr int32_t kVLMDefaultBlobBlockSize = 102400;
inline constexpr int64_t kVLMDefaultAutoincMaxValue = 9223372036854775807LL;
// The bytes a BLOB, MEMO or WIDEMEMO slot takes in a stored record (page and item number).
inline constexpr int32_t kVLMStoredBlobSize = 6;
// The largest declared Size; larger ones raise kVLMErrInvalidFieldSize.
inline constexpr int32_t kVLMMaxFieldSize = 0x3FFFFFFE;
// A Size that is negative or too large for its type.
inline constexpr int32_t kVLMErrInvalidFieldSize = 30543;
// The record of a field list would take more than 2^31-1 bytes.
inline constexpr int32_t kVLMErrRecordLayoutOverflow = 30540;

// Bytes of the null bitmap of a record with that many fields.
constexpr int32_t VLMNullBitmapSize(int32_t fieldCount) {
  return (fieldCount + 7) / 8;
}

class TVLMFieldDef : public TVLMMetaObjectDef {
 public:
  TVLMFieldDef() = default;
  // Sets the name and the data type (see SetDataType).
  TVLMFieldDef(std::string name, TVLMColumnType columnType, int32_t size = 0);
  ~TVLMFieldDef() override;
  TVLMFieldDef(const TVLMFieldDef& other);
  TVLMFieldDef& operator=(const TVLMFieldDef& other);

  std::unique_ptr<TVLMFieldDef> Clone() const;
  // Copies every attribute; the default value is copied and the default expression rebuilt.
  void Assign(const TVLMFieldDef& source);

  // Takes the column type and Size and derives the storage type and both data sizes. A column
  // type without a storage type raises "Unsupported data type '%s'" (30007); a negative Size,
  // or one above kVLMMaxFieldSize for a sized storage type, raises kVLMErrInvalidFieldSize.
  // Offsets are left to the field list (TVLMFieldDefs::ComputeLayout).
  void SetDataType(TVLMColumnType columnType, int32_t size);

  TVLMStorageType StorageType() const { return storageType_; }
  TVLMColumnType ColumnType() const { return columnType_; }
  int32_t Size() const { return size_; }
  // Bytes in the stored record: the memory size, except 6 for BLOB storage types.
  int32_t DataSize() const { return dataSize_; }
  // Bytes in the memory record: the storage size of the type.
  int32_t MemoryDataSize() const { return memoryDataSize_; }
  int32_t DataOffset() const { return dataOffset_; }
  void SetDataOffset(int32_t offset) { dataOffset_ = offset; }
  int32_t MemoryOffset() const { return memoryOffset_; }
  void SetMemoryOffset(int32_t offset) { memoryOffset_ = offset; }
  // In a cursor's projection: the table field this column shows.
  int32_t SourceFieldNo() const { return sourceFieldNo_; }
  void SetSourceFieldNo(int32_t fieldNo) { sourceFieldNo_ = fieldNo; }

  // Null when there is no default.
  const TVLMVariant& DefaultValue() const { return defaultValue_; }
  // Copies the value; a text default is offered to the registered expression factory.
  void SetDefaultValue(const TVLMVariant& value);
  // The expression built from a text default, or nullptr for a constant default.
  TVLMDefaultExpression* DefaultExpression() const { return defaultExpression_.get(); }

  // Large-value settings (BLOB storage types only): algorithm 0..3, mode 0..9.
  uint8_t BlobCompressionAlgorithm() const { return blobCompressionAlgorithm_; }
  void SetBlobCompressionAlgorithm(uint8_t algorithm) { blobCompressionAlgorithm_ = algorithm; }
  uint8_t BlobCompressionMode() const { return blobCompressionMode_; }
  void SetBlobCompressionMode(uint8_t mode) { blobCompressionMode_ = mode; }
  int32_t BlobBlockSize() const { return blobBlockSize_; }
  // A size that is not positive means the default, 102400.
  void SetBlobBlockSize(int32_t blockSize) {
    blobBlockSize_ = blockSize > 0 ? blockSize : kVLMDefaultBlobBlockSize;
  }

  // Numbering of autoinc columns (kept on every field).
  int64_t AutoincIncrement() const { return autoincIncrement_; }
  void SetAutoincIncrement(int64_t value) { autoincIncrement_ = value; }
  int64_t AutoincInitialValue() const { return autoincInitialValue_; }
  void SetAutoincInitialValue(int64_t value) { autoincInitialValue_ = value; }
  int64_t AutoincMinValue() const { return autoincMinValue_; }
  void SetAutoincMinValue(int64_t value) { autoincMinValue_ = value; }
  int64_t AutoincMaxValue() const { return autoincMaxValue_; }
  void SetAutoincMaxValue(int64_t value) { autoincMaxValue_ = value; }
  bool AutoincCycled() const { return autoincCycled_; }
  void SetAutoincCycled(bool value) { autoincCycled_ = value; }

  // The stored form. Reading recomputes the sizes and the default expression and raises the
  // native code of the step that failed (def_stream.h); the definition is then unusable.
  void WriteToStream(TVLMStream& stream) const;
  void ReadFromStream(TVLMStream& stream);
  void Write(TVLMDefStreamWriter& out) const;
  void Read(TVLMDefStreamReader& in);

 private:
  void RebuildDefaultExpression();

  TVLMStorageType storageType_ = TVLMStorageType::Unknown;
  TVLMColumnType columnType_ = TVLMColumnType::Unknown;
  int32_t size_ = 0;
  int32_t dataSize_ = 0;
  int32_t memoryDataSize_ = 0;
  int32_t dataOffset_ = 0;
  int32_t memoryOffset_ = 0;
  int32_t sourceFieldNo_ = -1;
  TVLMVariant defaultValue_;
  std::unique_ptr<TVLMDefaultExpression> defaultExpression_;
  uint8_t blobCompressionAlgorithm_ = 0;
  uint8_t blobCompressionMode_ = 0;
  int32_t blobBlockSize_ = kVLMDefaultBlobBlockSize;
  int64_t autoincIncrement_ = 1;
  int64_t autoincInitialValue_ = 0;
  int64_t autoincMinValue_ = 0;
  int64_t autoincMaxValue_ = kVLMDefaultAutoincMaxValue;
  bool autoincCycled_ = false;
};

// The fields of a table in definition order. The layout (offsets and record lengths) is
// recomputed whenever fields are added, deleted, assigned or read; after changing the type of
// a field already in the list call ComputeLayout.
class TVLMFieldDefs : public TVLMMetaObjectDefs<TVLMFieldDef> {
 public:
  TVLMFieldDefs() = default;
  TVLMFieldDefs(const TVLMFieldDefs& other);
  TVLMFieldDefs& operator=(const TVLMFieldDefs& other);
  TVLMFieldDefs(TVLMFieldDefs&&) noexcept = default;
  TVLMFieldDefs& operator=(TVLMFieldDefs&&) noexcept = default;

  // Appends a new field of the given type.
  TVLMFieldDef& AddNew(std::string name, TVLMColumnType columnType, int32_t size = 0);
  // Copies the other list; a repeated name raises "Duplicate field name %s" (10424) and leaves
  // this list unchanged.
  void Assign(const TVLMFieldDefs& source);

  // Gives every field its offsets; a record longer than 2^31-1 bytes raises
  // kVLMErrRecordLayoutOverflow.
  void ComputeLayout();
  int32_t NullBitmapSize() const { return nullBitmapSize_; }
  int32_t MemoryRecordLength() const { return memoryRecordLength_; }
  int32_t StoredRecordLength() const { return storedRecordLength_; }

  // Count, then each field. Reading replaces the list only when the whole list was read.
  void WriteToStream(TVLMStream& stream) const;
  void ReadFromStream(TVLMStream& stream);

 protected:
  void Changed() override { ComputeLayout(); }

 private:
  int32_t nullBitmapSize_ = 0;
  int32_t memoryRecordLength_ = 0;
  int32_t storedRecordLength_ = 0;
};

}  // namespace vlm
