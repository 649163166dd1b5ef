// Operations on memory and stored records: conversion between the two layouts, equality,
// normalisation, defaults, and field access for the dataset and SQL layers.
#include "engine/tables/record_layout.h"

#include <cstring>
#include <limits>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/sql/value_conversion.h"
#include "engine/tables/extended_real.h"

namespace vlm {

namespace {

using S = TVLMStorageType;

// Throws kVLMErrRecordBuffer when a span is shorter than the layout needs. Longer spans are
// accepted.
void CheckBuffer(size_t size, int32_t needed, const char* which) {
  if (size < static_cast<size_t>(needed))
    throw EVLMException(kVLMErrRecordBuffer, "Record buffer too small: %s record of %d bytes",
                        {which, needed});
}

[[noreturn]] void RaiseBadFieldNo(int32_t code, int32_t fieldNo, int32_t count) {
  throw EVLMException(code, "Invalid field number - FieldNo = %d, FieldCount = %d",
                      {fieldNo, count});
}

[[noreturn]] void RaiseBufferSizeExceeded() {
  throw EVLMException(kVLMErrBufferSizeExceeded, "Buffer size exceeded");
}

// The caller picks the error code, so the get and set paths report a bad field number under
// different codes.
const TVLMFieldDef& FieldAt(const TVLMFieldDefs& fields, int32_t fieldNo, int32_t badFieldError) {
  if (fieldNo < 0 || fieldNo >= fields.Count())
    RaiseBadFieldNo(badFieldError, fieldNo, fields.Count());
  return fields[fieldNo];
}

// Length in bytes of the text in a slot, without its terminator; -1 when the slot holds no
// terminator.
int32_t TextLength(const uint8_t* slot, int32_t size, bool wide) {
  // Narrow text ends at its first zero byte. A slot with no zero returns -1, and callers treat it
  // specially.
  if (!wide) {
    const void* end = std::memchr(slot, 0, static_cast<size_t>(size));
    return end ? static_cast<int32_t>(static_cast<const uint8_t*>(end) - slot) : -1;
  }
  // Wide text is scanned in 2-byte units at even offsets, and an odd trailing byte is ignored. A
  // slot "A\0\0\0" gives a length of 2.
  for (int32_t i = 0; i + 1 < size; i += 2)
    if (slot[i] == 0 && slot[i + 1] == 0) return i;
  return -1;
}

// The dataset layer's width of an integer field.
int32_t DataSetIntegerWidth(const TVLMFieldDef& field) {
  // The width comes from the dataset field type mapped from the column type. Types not listed fall
  // back to the memory slot size.
  switch (ColumnTypeToFieldType(field.ColumnType())) {
    case ftSmallint:
    case ftWord:
      return 2;
    case ftInteger:
    case ftAutoInc:
      return 4;
    case ftLargeint:
      return 8;
    default:
      return field.MemoryDataSize();
  }
}

// Among the mapped types, only ftWord is treated as unsigned.
bool DataSetIntegerSigned(const TVLMFieldDef& field) {
  return ColumnTypeToFieldType(field.ColumnType()) != ftWord;
}

// Writes in host byte order, truncated to the width. Any width other than 1, 2 or 4 writes 8
// bytes.
void StoreHostInteger(int64_t value, int32_t width, uint8_t* out) {
  switch (width) {
    case 1: {
      auto v = static_cast<int8_t>(value);
      std::memcpy(out, &v, 1);
      break;
    }
    case 2: {
      auto v = static_cast<int16_t>(value);
      std::memcpy(out, &v, 2);
      break;
    }
    case 4: {
      auto v = static_cast<int32_t>(value);
      std::memcpy(out, &v, 4);
      break;
    }
    default:
      std::memcpy(out, &value, 8);
      break;
  }
}

// Widths 1, 2 and 4 are read signed or unsigned as asked; any other width is read as a signed
// 8-byte value.
int64_t LoadHostInteger(const uint8_t* in, int32_t width, bool isSigned) {
  switch (width) {
    case 1: {
      int8_t s;
      uint8_t u;
      std::memcpy(&s, in, 1);
      std::memcpy(&u, in, 1);
      return isSigned ? s : u;
    }
    case 2: {
      int16_t s;
      uint16_t u;
      std::memcpy(&s, in, 2);
      std::memcpy(&u, in, 2);
      return isSigned ? s : u;
    }
    case 4: {
      int32_t s;
      uint32_t u;
      std::memcpy(&s, in, 4);
      std::memcpy(&u, in, 4);
      return isSigned ? s : u;
    }
    default: {
      int64_t v;
      std::memcpy(&v, in, 8);
      return v;
    }
  }
}

// Types not listed here, LargeInt among them, accept any 64-bit value.
bool IntegerFits(int64_t value, S type) {
  switch (type) {
    case S::ShortInt:
      return value >= -128 && value <= 127;
    case S::Byte:
      return value >= 0 && value <= 255;
    case S::SmallInt:
      return value >= -32768 && value <= 32767;
    case S::Word:
      return value >= 0 && value <= 65535;
    case S::Integer:
      return value >= std::numeric_limits<int32_t>::min() &&
             value <= std::numeric_limits<int32_t>::max();
    case S::Cardinal:
      return value >= 0 && value <= std::numeric_limits<uint32_t>::max();
    default:
      return true;
  }
}

}  // namespace

// The whole record is zeroed, then the null bitmap is set to all ones, so every field starts as
// NULL. With no fields, only the size check runs.
void VLMInitRecord(const TVLMFieldDefs& fields, std::span<uint8_t> memory) {
  CheckBuffer(memory.size(), fields.MemoryRecordLength(), "memory");
  if (fields.Empty()) return;  // a record without fields has no bytes
  std::memset(memory.data(), 0, static_cast<size_t>(fields.MemoryRecordLength()));
  std::memset(memory.data(), 0xFF, static_cast<size_t>(fields.NullBitmapSize()));
}

void VLMStoredToMemory(const TVLMFieldDefs& fields, std::span<const uint8_t> stored,
                       std::span<uint8_t> memory) {
  CheckBuffer(stored.size(), fields.StoredRecordLength(), "stored");
  CheckBuffer(memory.size(), fields.MemoryRecordLength(), "memory");
  if (fields.Empty()) return;
  // Zeroing first gives the memory layout's bytes between slots a defined value. The null bitmap
  // sits at the start of both layouts and is copied as is.
  std::memset(memory.data(), 0, static_cast<size_t>(fields.MemoryRecordLength()));
  std::memcpy(memory.data(), stored.data(), static_cast<size_t>(fields.NullBitmapSize()));
  // Each field copies DataSize bytes from its stored offset to its memory offset.
  for (const auto& field : fields)
    std::memcpy(memory.data() + field->MemoryOffset(), stored.data() + field->DataOffset(),
                static_cast<size_t>(field->DataSize()));
}

void VLMMemoryToStored(const TVLMFieldDefs& fields, std::span<const uint8_t> memory,
                       std::span<uint8_t> stored) {
  CheckBuffer(memory.size(), fields.MemoryRecordLength(), "memory");
  CheckBuffer(stored.size(), fields.StoredRecordLength(), "stored");
  if (fields.Empty()) return;
  // Zeroing first gives the stored layout's gaps a defined value; fields are then copied back to
  // their stored offsets.
  std::memset(stored.data(), 0, static_cast<size_t>(fields.StoredRecordLength()));
  std::memcpy(stored.data(), memory.data(), static_cast<size_t>(fields.NullBitmapSize()));
  for (const auto& field : fields)
    std::memcpy(stored.data() + field->DataOffset(), memory.data() + field->MemoryOffset(),
                static_cast<size_t>(field->DataSize()));
}

bool VLMRecordsEqual(const TVLMFieldDefs& fields, std::span<const uint8_t> left,
                     std::span<const uint8_t> right) {
  CheckBuffer(left.size(), fields.MemoryRecordLength(), "memory");
  CheckBuffer(right.size(), fields.MemoryRecordLength(), "memory");
  if (fields.Empty()) return true;
  // Bitmaps and then each field's DataSize bytes are compared, including the slots of NULL fields;
  // bytes outside those ranges are not compared.
  if (std::memcmp(left.data(), right.data(), static_cast<size_t>(fields.NullBitmapSize())) != 0)
    return false;
  for (const auto& field : fields)
    if (std::memcmp(left.data() + field->MemoryOffset(), right.data() + field->MemoryOffset(),
                    static_cast<size_t>(field->DataSize())) != 0)
      return false;
  return true;
}

// Only string fields change. A NULL slot is zeroed whole, and text has every byte after its
// terminator zeroed, so equal texts hold equal bytes for memcmp and key building.
void VLMNormalizeRecord(const TVLMFieldDefs& fields, std::span<uint8_t> memory) {
  CheckBuffer(memory.size(), fields.MemoryRecordLength(), "memory");
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TVLMFieldDef& field = fields[i];
    S type = field.StorageType();
    if (!IsStringStorageType(type)) continue;
    uint8_t* slot = memory.data() + field.MemoryOffset();
    int32_t size = field.MemoryDataSize();
    if (VLMIsFieldNull(memory.data(), i)) {
      std::memset(slot, 0, static_cast<size_t>(size));
      continue;
    }
    bool wide = IsWideStorageType(type);
    int32_t length = TextLength(slot, size, wide);
    // A slot with no terminator is left as it is.
    if (length < 0) continue;
    // Narrow slot of 10 bytes with text length 3: tail is 4, and bytes 4..9 are zeroed.
    int32_t tail = length + (wide ? 2 : 1);
    std::memset(slot + tail, 0, static_cast<size_t>(size - tail));
  }
}

// Fields without a default are skipped. A default expression is evaluated on every call, and a
// NULL result leaves the field as it was.
void VLMApplyDefaults(const TVLMFieldDefs& fields, std::span<uint8_t> memory) {
  CheckBuffer(memory.size(), fields.MemoryRecordLength(), "memory");
  for (int32_t i = 0; i < fields.Count(); ++i) {
    const TVLMFieldDef& field = fields[i];
    // Large values live in the table layer's cache, which writes their defaults itself.
    if (field.DefaultValue().IsNull() || IsBlobStorageType(field.StorageType())) continue;
    if (TVLMDefaultExpression* expression = field.DefaultExpression()) {
      TVLMVariant value = expression->Evaluate();
      if (!value.IsNull()) VLMSetFieldValue(fields, memory, i, value, kVLMErrSetFieldNo);
    } else {
      VLMSetFieldValue(fields, memory, i, field.DefaultValue(), kVLMErrSetFieldNo);
    }
  }
}

// Large values report 0 bytes. Single and Extended are exposed to the dataset as 8-byte doubles,
// and other types as their memory slot size.
int32_t VLMDataSetFieldSize(const TVLMFieldDef& field) {
  S type = field.StorageType();
  if (IsBlobStorageType(type)) return 0;
  if (IsIntegerType(type)) return DataSetIntegerWidth(field);
  if (type == S::Single || type == S::Extended) return 8;
  return field.MemoryDataSize();
}

// Returns false for NULL. A large-value field returns true without copying anything, since its
// data is read elsewhere.
bool VLMGetFieldData(const TVLMFieldDefs& fields, std::span<const uint8_t> memory, int32_t fieldNo,
                     std::span<uint8_t> destination) {
  const TVLMFieldDef& field = FieldAt(fields, fieldNo, kVLMErrGetFieldNo);
  auto raiseCopyError = [&]() {
    throw EVLMException(
        kVLMErrGetFieldData,
        "Error getting field data - FieldNo = %d, MemoryOffset = %d, MemoryDataSize = %d",
        {fieldNo, field.MemoryOffset(), field.MemoryDataSize()});
  };
  // Record and destination size errors are both raised as kVLMErrGetFieldData, naming the field's
  // offset and size.
  if (memory.size() < static_cast<size_t>(fields.MemoryRecordLength())) raiseCopyError();
  if (VLMIsFieldNull(memory.data(), fieldNo)) return false;
  S type = field.StorageType();
  if (IsBlobStorageType(type)) return true;
  int32_t width = VLMDataSetFieldSize(field);
  if (destination.size() < static_cast<size_t>(width)) raiseCopyError();
  const uint8_t* slot = memory.data() + field.MemoryOffset();
  if (IsIntegerType(type)) {
    // The stored integer is re-encoded at the dataset width in host byte order.
    StoreHostInteger(ReadIntegerValue(slot, type), width, destination.data());
  } else if (type == S::Single || type == S::Extended) {
    double value = 0;
    if (type == S::Single) {
      float single;
      std::memcpy(&single, slot, 4);
      value = single;
    } else if (!DecodeExtended(slot, value)) {
      raiseCopyError();
    }
    std::memcpy(destination.data(), &value, 8);
  } else {
    // Other types are copied raw, and width equals the memory slot size for them.
    std::memcpy(destination.data(), slot, static_cast<size_t>(width));
  }
  return true;
}

void VLMSetFieldData(const TVLMFieldDefs& fields, std::span<uint8_t> memory, int32_t fieldNo,
                     std::span<const uint8_t> source) {
  const TVLMFieldDef& field = FieldAt(fields, fieldNo, kVLMErrSetFieldNo);
  CheckBuffer(memory.size(), fields.MemoryRecordLength(), "memory");
  S type = field.StorageType();
  // The engine keeps no empty text apart from NULL.
  bool wideType = IsWideStorageType(type);
  // For a string column, a source shorter than one character, or starting with a zero character (a
  // zero byte, or a zero unit for wide), is empty text.
  bool emptyText =
      IsStringColumnType(field.ColumnType()) &&
      (source.size() < (wideType ? 2u : 1u) || (source[0] == 0 && (!wideType || source[1] == 0)));
  // A null source or empty text sets the NULL flag and leaves the slot untouched.
  if (source.data() == nullptr || emptyText) {
    VLMSetFieldNull(memory.data(), fieldNo, true);
    return;
  }
  uint8_t* slot = memory.data() + field.MemoryOffset();
  int32_t size = field.MemoryDataSize();
  if (IsStringStorageType(type)) {
    bool wide = IsWideStorageType(type);
    int32_t length = TextLength(source.data(), static_cast<int32_t>(source.size()), wide);
    // Without a terminator the whole source is taken, rounded down to whole 2-byte units for wide
    // text.
    if (length < 0) length = static_cast<int32_t>(source.size()) & (wide ? ~1 : ~0);
    // Room must remain for a terminator: a 10-byte narrow slot takes at most 9 bytes of text.
    if (length + (wide ? 2 : 1) > size) RaiseBufferSizeExceeded();
    std::memcpy(slot, source.data(), static_cast<size_t>(length));
    // The rest of the slot, terminator included, is zeroed.
    std::memset(slot + length, 0, static_cast<size_t>(size - length));
  } else if (IsBlobStorageType(type)) {
    throw EVLMException(kVLMErrLargeValueField,
                        "Field '%s' holds a large value; it is written through a stream",
                        {field.Name()});
  } else {
    int32_t width = VLMDataSetFieldSize(field);
    if (source.size() < static_cast<size_t>(width)) RaiseBufferSizeExceeded();
    if (IsIntegerType(type)) {
      int64_t value = LoadHostInteger(source.data(), width, DataSetIntegerSigned(field));
      // Range is checked only when the dataset width differs from the slot size. If 2 bytes are
      // passed for a 1-byte Byte slot, 300 fails the check and raises a cast error.
      if (width != size && !IntegerFits(value, type)) VLMRaiseCastFailed(S::LargeInt, type);
      TVLMValueBuffer bytes = MakeIntegerBuffer(value, type);
      std::memcpy(slot, bytes.Data(), static_cast<size_t>(size));
    } else if (type == S::Single || type == S::Extended) {
      double value;
      // The dataset passes reals as 8-byte doubles in host order.
      std::memcpy(&value, source.data(), 8);
      if (type == S::Extended) {
        EncodeExtended(value, slot);
      } else {
        TVLMValueBuffer bytes = MakeRealBuffer(value, S::Single, S::Float);
        std::memcpy(slot, bytes.Data(), 4);
      }
    } else if (type == S::Logical) {
      // Records keep true as all bits set.
      bool value = source[0] != 0 || source[1] != 0;
      PutI16(slot, value ? -1 : 0);
    } else {
      std::memcpy(slot, source.data(), static_cast<size_t>(size));
    }
  }
  // The NULL flag is cleared only after the value is in place; the NULL and error paths leave it
  // as it was.
  VLMSetFieldNull(memory.data(), fieldNo, false);
}

void VLMGetFieldValue(const TVLMFieldDefs& fields, std::span<const uint8_t> memory, int32_t fieldNo,
                      TVLMVariant& value, int32_t badFieldError) {
  const TVLMFieldDef& field = FieldAt(fields, fieldNo, badFieldError);
  CheckBuffer(memory.size(), fields.MemoryRecordLength(), "memory");
  S type = field.StorageType();
  if (IsBlobStorageType(type))
    throw EVLMException(kVLMErrLargeValueField,
                        "Field '%s' holds a large value; it is read through a stream",
                        {field.Name()});
  // A NULL field gives a variant cleared to the field's type.
  if (VLMIsFieldNull(memory.data(), fieldNo)) {
    value.Clear(type);
    return;
  }
  const uint8_t* slot = memory.data() + field.MemoryOffset();
  int32_t size = field.MemoryDataSize();
  if (IsStringStorageType(type)) {
    bool wide = IsWideStorageType(type);
    int32_t length = TextLength(slot, size, wide);
    // Zero-length text reads as NULL, matching how empty text is stored.
    if (length == 0) {
      value.Clear(type);
    } else if (length > 0) {
      // Terminated text is passed with its terminator.
      value.SetData(slot, length + (wide ? 2 : 1), type, true);
    } else if (wide) {
      TVLMValueBuffer text = MakeWideTextBuffer(ReadWideText(slot, size), type);
      value.SetData(text.Data(), text.Size(), type, true);
    } else {
      TVLMValueBuffer text = MakeTextBuffer(ReadNarrowText(slot, size), type);
      value.SetData(text.Data(), text.Size(), type, true);
    }
    return;
  }
  // Other types hand over the raw slot bytes at the slot's size.
  value.SetData(slot, size, type, true);
}

void VLMSetFieldValue(const TVLMFieldDefs& fields, std::span<uint8_t> memory, int32_t fieldNo,
                      const TVLMVariant& value, int32_t badFieldError) {
  const TVLMFieldDef& field = FieldAt(fields, fieldNo, badFieldError);
  CheckBuffer(memory.size(), fields.MemoryRecordLength(), "memory");
  S type = field.StorageType();
  if (IsBlobStorageType(type))
    throw EVLMException(kVLMErrLargeValueField,
                        "Field '%s' holds a large value; it is written through a stream",
                        {field.Name()});
  if (value.IsNull()) {
    VLMSetFieldNull(memory.data(), fieldNo, true);
    return;
  }
  const uint8_t* bytes = value.Data();
  int32_t size = value.DataSize();
  TVLMValueBuffer converted;
  // A value of another type is converted to the field's storage type first; the conversion's
  // result is what gets stored.
  if (value.DataType() != type) {
    converted = VLMConvertBytes(bytes, size, value.DataType(), type);
    bytes = converted.Data();
    size = converted.Size();
  }
  // Conversion may yield no bytes or empty text, and both are stored as NULL.
  if (bytes == nullptr || size == 0 ||
      (IsStringStorageType(type) && TextLength(bytes, size, IsWideStorageType(type)) == 0)) {
    // Empty text is stored as NULL.
    VLMSetFieldNull(memory.data(), fieldNo, true);
    return;
  }
  // Only `size` bytes are written; the rest of the slot keeps what it held.
  if (size > field.MemoryDataSize()) RaiseBufferSizeExceeded();
  std::memcpy(memory.data() + field.MemoryOffset(), bytes, static_cast<size_t>(size));
  VLMSetFieldNull(memory.data(), fieldNo, false);
}

}  // namespace vlm
