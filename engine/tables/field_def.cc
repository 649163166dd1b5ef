// Field definitions: data type and sizes, defaults, stored form, and the layout of a field
// list's records.
#include "engine/tables/field_def.h"

#include <limits>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/file/exception.h"
#include "engine/tables/def_stream.h"

namespace vlm {

namespace {

// The same function-local mutex guards both setting and copying the factory, so a reader never
// sees a half-assigned std::function.
std::mutex& FactoryLock() {
  static std::mutex lock;
  return lock;
}

TVLMDefaultExpressionFactory& Factory() {
  static TVLMDefaultExpressionFactory factory;
  return factory;
}

// Returns a copy taken under the lock, so the factory can be called after the lock is released
// while another thread replaces or clears the registered one.
TVLMDefaultExpressionFactory CurrentFactory() {
  std::lock_guard guard(FactoryLock());
  return Factory();
}

// Storage types whose size depends on the declared Size.
bool IsSizedStorageType(TVLMStorageType t) {
  // Only string storage types, Bytes and VarBytes keep the declared Size; SetDataType stores 0 for
  // every other type.
  return IsStringStorageType(t) || t == TVLMStorageType::Bytes || t == TVLMStorageType::VarBytes;
}

// Folds only a to z, so "id" and "ID" collide as field names while non-ASCII bytes are compared
// exactly.
std::string UpperAscii(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

// These parts add up to 46 bytes, the least a stored field is taken to occupy; ReadFromStream
// passes it to ReadCount together with the stored field count.
constexpr int32_t kMinStoredFieldBytes = 1 + 4 + 1 + 1 + 4 + 4 * 8 + 1 + 2;

}  // namespace

void VLMSetDefaultExpressionFactory(TVLMDefaultExpressionFactory factory) {
  std::lock_guard guard(FactoryLock());
  Factory() = std::move(factory);
}

TVLMFieldDef::TVLMFieldDef(std::string name, TVLMColumnType columnType, int32_t size)
    : TVLMMetaObjectDef(std::move(name)) {
  // Can raise, through SetDataType, for an unsupported type or a bad Size.
  SetDataType(columnType, size);
}

TVLMFieldDef::~TVLMFieldDef() = default;

// The base copy is followed by Assign, because the default expression is a unique_ptr and must be
// rebuilt for the copy rather than shared.
TVLMFieldDef::TVLMFieldDef(const TVLMFieldDef& other) : TVLMMetaObjectDef(other) {
  Assign(other);
}

TVLMFieldDef& TVLMFieldDef::operator=(const TVLMFieldDef& other) {
  if (this != &other) Assign(other);
  return *this;
}

std::unique_ptr<TVLMFieldDef> TVLMFieldDef::Clone() const {
  return std::make_unique<TVLMFieldDef>(*this);
}

// Offsets are copied too, so a copy keeps the source's place in its record until some list
// recomputes the layout.
void TVLMFieldDef::Assign(const TVLMFieldDef& source) {
  if (this == &source) return;
  SetName(source.Name());
  SetObjectID(source.ObjectID());
  storageType_ = source.storageType_;
  columnType_ = source.columnType_;
  size_ = source.size_;
  dataSize_ = source.dataSize_;
  memoryDataSize_ = source.memoryDataSize_;
  dataOffset_ = source.dataOffset_;
  memoryOffset_ = source.memoryOffset_;
  sourceFieldNo_ = source.sourceFieldNo_;
  blobCompressionAlgorithm_ = source.blobCompressionAlgorithm_;
  blobCompressionMode_ = source.blobCompressionMode_;
  blobBlockSize_ = source.blobBlockSize_;
  autoincIncrement_ = source.autoincIncrement_;
  autoincInitialValue_ = source.autoincInitialValue_;
  autoincMinValue_ = source.autoincMinValue_;
  autoincMaxValue_ = source.autoincMaxValue_;
  autoincCycled_ = source.autoincCycled_;
  // Comes last so the rebuilt expression is made from the copied value, giving each copy its own
  // expression object.
  SetDefaultValue(source.defaultValue_);
}

void TVLMFieldDef::SetDataType(TVLMColumnType columnType, int32_t size) {
  TVLMStorageType storageType = RequireStorageType(columnType);
  bool sized = IsSizedStorageType(storageType);
  // For unsized types any non-negative Size passes and is then dropped, e.g. Integer with Size 10
  // ends with size_ 0.
  if (size < 0 || (sized && size > kVLMMaxFieldSize))
    throw EVLMException(kVLMErrInvalidFieldSize, "Invalid size %d of field '%s'", {size, Name()});
  int32_t declared = sized ? size : 0;
  int32_t memorySize = StorageTypeSize(storageType, declared);
  storageType_ = storageType;
  columnType_ = columnType;
  size_ = declared;
  memoryDataSize_ = memorySize;
  // A BLOB type keeps its full memory size but takes only the 6-byte page and item reference in
  // the stored record.
  dataSize_ = IsBlobStorageType(storageType) ? kVLMStoredBlobSize : memorySize;
}

void TVLMFieldDef::SetDefaultValue(const TVLMVariant& value) {
  // Passing the field's own default skips the copy and only rebuilds the expression.
  if (&value != &defaultValue_) defaultValue_.Assign(value, true);
  RebuildDefaultExpression();
}

void TVLMFieldDef::RebuildDefaultExpression() {
  defaultExpression_.reset();
  // The old expression is dropped first, so a null or non-text default, or no registered factory,
  // leaves nullptr and the default is constant.
  if (defaultValue_.IsNull() || !IsStringStorageType(defaultValue_.DataType())) return;
  TVLMDefaultExpressionFactory factory = CurrentFactory();
  if (factory) defaultExpression_ = factory(defaultValue_.AsString());
}

void TVLMFieldDef::Write(TVLMDefStreamWriter& out) const {
  WriteMeta(out, kVLMErrFieldName, kVLMErrFieldID);
  out.WriteU8(static_cast<uint8_t>(storageType_), kVLMErrFieldType);
  out.WriteU8(static_cast<uint8_t>(columnType_), kVLMErrFieldType);
  out.WriteI32(size_, kVLMErrFieldSize);
  // Read reads these three items under the same condition; the two must stay in step or every
  // later item is misread.
  if (IsBlobStorageType(storageType_)) {
    out.WriteU8(blobCompressionAlgorithm_, kVLMErrFieldBlob);
    out.WriteU8(blobCompressionMode_, kVLMErrFieldBlob);
    out.WriteI32(blobBlockSize_, kVLMErrFieldBlob);
  }
  out.WriteI64(autoincIncrement_, kVLMErrFieldAutoinc);
  out.WriteI64(autoincInitialValue_, kVLMErrFieldAutoinc);
  out.WriteI64(autoincMinValue_, kVLMErrFieldAutoinc);
  out.WriteI64(autoincMaxValue_, kVLMErrFieldAutoinc);
  out.WriteBool(autoincCycled_, kVLMErrFieldAutoinc);
  out.WriteValue(defaultValue_, static_cast<uint8_t>(storageType_), kVLMErrFieldDefault);
}

void TVLMFieldDef::Read(TVLMDefStreamReader& in) {
  // Everything is read into locals first, so a failure leaves this definition as it was.
  TVLMFieldDef read;
  read.ReadMeta(in, kVLMErrFieldName, kVLMErrFieldID);
  uint8_t storageCode = in.ReadU8(kVLMErrFieldType);
  uint8_t columnCode = in.ReadU8(kVLMErrFieldType);
  auto columnType = static_cast<TVLMColumnType>(columnCode);
  // A column code above kVLMColumnTypeCount maps to Unknown instead of being converted, so it
  // fails below.
  TVLMStorageType storageType = columnCode <= kVLMColumnTypeCount
                                    ? ColumnTypeToStorageType(columnType)
                                    : TVLMStorageType::Unknown;
  // The stored storage byte is only checked against the one derived from the column type, never
  // used on its own.
  if (storageType == TVLMStorageType::Unknown || static_cast<uint8_t>(storageType) != storageCode)
    TVLMDefStreamReader::Fail(kVLMErrFieldType, "column and storage type do not match");
  int32_t size = in.ReadI32(kVLMErrFieldSize);
  // Repeats SetDataType's checks so a bad size fails with the stream's size error code instead of
  // kVLMErrInvalidFieldSize.
  if (size < 0 || (IsSizedStorageType(storageType) && size > kVLMMaxFieldSize))
    TVLMDefStreamReader::Fail(kVLMErrFieldSize, "field size out of range");
  read.SetDataType(columnType, size);
  if (IsBlobStorageType(storageType)) {
    uint8_t algorithm = in.ReadU8(kVLMErrFieldBlob);
    uint8_t mode = in.ReadU8(kVLMErrFieldBlob);
    if (algorithm > 3 || mode > 9)
      TVLMDefStreamReader::Fail(kVLMErrFieldBlob, "unknown compression of large values");
    read.blobCompressionAlgorithm_ = algorithm;
    read.blobCompressionMode_ = mode;
    // Goes through the setter, so a stored block size of 0 or less becomes 102400.
    read.SetBlobBlockSize(in.ReadI32(kVLMErrFieldBlob));
  }
  read.autoincIncrement_ = in.ReadI64(kVLMErrFieldAutoinc);
  read.autoincInitialValue_ = in.ReadI64(kVLMErrFieldAutoinc);
  read.autoincMinValue_ = in.ReadI64(kVLMErrFieldAutoinc);
  read.autoincMaxValue_ = in.ReadI64(kVLMErrFieldAutoinc);
  read.autoincCycled_ = in.ReadBool(kVLMErrFieldAutoinc);
  in.ReadValue(read.defaultValue_, kVLMErrFieldDefault);
  Assign(read);  // rebuilds the default expression once
}

void TVLMFieldDef::WriteToStream(TVLMStream& stream) const {
  TVLMDefStreamWriter out(stream);
  Write(out);
}

void TVLMFieldDef::ReadFromStream(TVLMStream& stream) {
  TVLMDefStreamReader in(stream);
  Read(in);
}

// The base copies the fields, but this list's record lengths start at zero, so the layout is
// computed again.
TVLMFieldDefs::TVLMFieldDefs(const TVLMFieldDefs& other) : TVLMMetaObjectDefs(other) {
  ComputeLayout();
}

TVLMFieldDefs& TVLMFieldDefs::operator=(const TVLMFieldDefs& other) {
  TVLMMetaObjectDefs::operator=(other);
  return *this;
}

TVLMFieldDef& TVLMFieldDefs::AddNew(std::string name, TVLMColumnType columnType, int32_t size) {
  // The field is built before Add, so a bad type or Size raises before the list is touched.
  return Add(std::make_unique<TVLMFieldDef>(std::move(name), columnType, size));
}

void TVLMFieldDefs::Assign(const TVLMFieldDefs& source) {
  // All names are checked before the copy, so a duplicate raises with this list still unchanged.
  std::unordered_set<std::string> names;
  for (const auto& field : source)
    if (!names.insert(UpperAscii(field->Name())).second)
      throw EVLMException(10424, "Duplicate field name %s", {field->Name()});
  *this = source;
}

void TVLMFieldDefs::ComputeLayout() {
  // Totals are checked before any field changes, so an overflow leaves the layout as it was.
  int64_t bitmap = VLMNullBitmapSize(Count());
  int64_t memoryEnd = bitmap;
  int64_t storedEnd = bitmap;
  // Sums are kept in 64 bits so that passing the 32-bit maximum can be seen; the check inside the
  // loop names the first field that ends beyond it.
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  for (const auto& field : *this) {
    memoryEnd += field->MemoryDataSize();
    storedEnd += field->DataSize();
    if (memoryEnd > kMax || storedEnd > kMax)
      throw EVLMException(kVLMErrRecordLayoutOverflow,
                          "Record layout overflow: field '%s' ends beyond %d bytes",
                          {field->Name(), kMax});
  }
  int32_t memoryOffset = static_cast<int32_t>(bitmap);
  int32_t storedOffset = static_cast<int32_t>(bitmap);
  // Example: Integer then BLOB with 2 fields gives a 1-byte bitmap, offsets 1 and 5, and a stored
  // length of 1 + 4 + 6 = 11.
  for (const auto& field : *this) {
    field->SetMemoryOffset(memoryOffset);
    field->SetDataOffset(storedOffset);
    memoryOffset += field->MemoryDataSize();
    storedOffset += field->DataSize();
  }
  nullBitmapSize_ = static_cast<int32_t>(bitmap);
  memoryRecordLength_ = memoryOffset;
  storedRecordLength_ = storedOffset;
}

void TVLMFieldDefs::WriteToStream(TVLMStream& stream) const {
  TVLMDefStreamWriter out(stream);
  out.WriteI32(Count(), kVLMErrFieldCount);
  for (const auto& field : *this) field->Write(out);
}

void TVLMFieldDefs::ReadFromStream(TVLMStream& stream) {
  TVLMDefStreamReader in(stream);
  // Each field is read into its own object; a failing Read or duplicate name throws and discards
  // the items read so far, leaving this list as it was.
  int32_t count = in.ReadCount(kMinStoredFieldBytes, kVLMErrFieldCount);
  std::vector<std::unique_ptr<TVLMFieldDef>> items;
  std::unordered_set<std::string> names;
  for (int32_t i = 0; i < count; ++i) {
    auto field = std::make_unique<TVLMFieldDef>();
    field->Read(in);
    if (!names.insert(UpperAscii(field->Name())).second)
      TVLMDefStreamReader::Fail(kVLMErrFieldName, "duplicate field name");
    items.push_back(std::move(field));
  }
  TVLMFieldDefs read;
  // The layout is computed on the temporary, so an overflow throws before this list is replaced.
  read.ReplaceItems(std::move(items));  // computes the layout, which may overflow
  *this = std::move(read);
}

}  // namespace vlm
