// The two record layouts of a table and the operations on record buffers.
//
// A memory record (used by cursors, the SQL layer and datasets) and a stored record (kept in
// record pages) are both a null bitmap of ceil(F/8) bytes followed by the fields packed in
// definition order; they differ only in large-value slots: 10 bytes in memory (the 6-byte
// stored reference plus a 4-byte handle of the process's large-value cache) and 6 when stored.
// Bit i of the bitmap is bit (i mod 8) of byte (i div 8); a set bit means field i is NULL.
//
// The operations take the field list whose layout was computed (TVLMFieldDefs) and spans over
// the record buffers; a buffer shorter than its record length raises kVLMErrRecordBuffer.
#pragma once

#include <cstdint>
#include <span>

#include "engine/sql/variant.h"
#include "engine/tables/field_def.h"

namespace vlm {

// A record buffer shorter than the layout needs.
inline constexpr int32_t kVLMErrRecordBuffer = 30544;
// A large-value field asked for as a value: large values go through streams.
inline constexpr int32_t kVLMErrLargeValueField = 30542;
// Codes of the dataset field access and of the value access (bad field numbers).
inline constexpr int32_t kVLMErrGetFieldNo = 10000;
inline constexpr int32_t kVLMErrGetFieldData = 10002;
inline constexpr int32_t kVLMErrSetFieldNo = 10004;
inline constexpr int32_t kVLMErrBufferSizeExceeded = 20056;

// REQUIRES: the record holds at least VLMNullBitmapSize(fieldNo + 1) bytes.
inline bool VLMIsFieldNull(const uint8_t* record, int32_t fieldNo) {
  return (record[fieldNo >> 3] >> (fieldNo & 7)) & 1;
}
inline void VLMSetFieldNull(uint8_t* record, int32_t fieldNo, bool isNull) {
  uint8_t mask = static_cast<uint8_t>(1u << (fieldNo & 7));
  if (isNull)
    record[fieldNo >> 3] |= mask;
  else
    record[fieldNo >> 3] &= static_cast<uint8_t>(~mask);
}

// A fresh memory record: all bytes zero, every bit of the null bitmap set (padding included).
void VLMInitRecord(const TVLMFieldDefs& fields, std::span<uint8_t> memory);

// Stored -> memory: the cache handle of every large-value slot starts at zero.
void VLMStoredToMemory(const TVLMFieldDefs& fields, std::span<const uint8_t> stored,
                       std::span<uint8_t> memory);
// Memory -> stored: the cache handles are dropped.
void VLMMemoryToStored(const TVLMFieldDefs& fields, std::span<const uint8_t> memory,
                       std::span<uint8_t> stored);

// Two memory records are equal when their bitmaps and, field by field, the first DataSize
// bytes of each slot are equal (a large value compares its stored reference only).
bool VLMRecordsEqual(const TVLMFieldDefs& fields, std::span<const uint8_t> left,
                     std::span<const uint8_t> right);

// Before a record is stored or compared bytewise: a NULL text slot becomes all zeros and the
// bytes after a text's terminator are zeroed.
void VLMNormalizeRecord(const TVLMFieldDefs& fields, std::span<uint8_t> memory);

// Writes every field's default (evaluating default expressions) into a new memory record.
// Fields without a default keep what the record holds; a default that yields Null leaves the
// field NULL.
void VLMApplyDefaults(const TVLMFieldDefs& fields, std::span<uint8_t> memory);

// The bytes VLMGetFieldData writes for a field in the dataset layer's width: SHORTINT and BYTE
// widen to 16 bits, CARDINAL to 64, autoinc types to the width of their dataset type, SINGLE and
// EXTENDED to a double; 0 for large values; otherwise MemoryDataSize.
int32_t VLMDataSetFieldSize(const TVLMFieldDef& field);

// Dataset read: false when the field is NULL (nothing copied); true without copying for a
// large value; otherwise the value in the dataset width (host byte order). A field number out
// of range raises "Invalid field number - FieldNo = %d, FieldCount = %d" (10000); a destination
// smaller than VLMDataSetFieldSize raises "Error getting field data - ..." (10002).
bool VLMGetFieldData(const TVLMFieldDefs& fields, std::span<const uint8_t> memory, int32_t fieldNo,
                     std::span<uint8_t> destination);
// Dataset write: an empty source (data() == nullptr) sets the field NULL, and so does an empty
// text for string column types. Otherwise the value is narrowed from the dataset width (out of
// range raises 30051) and stored. Texts are copied up to their terminator and must fit the
// slot ("Buffer size exceeded", 20056); other sources shorter than VLMDataSetFieldSize raise
// 20056 as well. A field number out of range raises 10004.
void VLMSetFieldData(const TVLMFieldDefs& fields, std::span<uint8_t> memory, int32_t fieldNo,
                     std::span<const uint8_t> source);

// Value read: a NULL field gives a Null value of the field's storage type; otherwise a copy of
// the field's value. Bad field numbers raise `badFieldError` with the invalid-field message;
// large-value fields raise kVLMErrLargeValueField.
void VLMGetFieldValue(const TVLMFieldDefs& fields, std::span<const uint8_t> memory, int32_t fieldNo,
                      TVLMVariant& value, int32_t badFieldError);
// Value write: Null sets the null bit; otherwise the value is converted to the field's storage
// type and copied in ("Buffer size exceeded", 20056, when it needs more than the slot). A
// failed write leaves the record unchanged.
void VLMSetFieldValue(const TVLMFieldDefs& fields, std::span<uint8_t> memory, int32_t fieldNo,
                      const TVLMVariant& value, int32_t badFieldError);

}  // namespace vlm
