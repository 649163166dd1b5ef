// Conversion of a value's bytes from one storage type to another, and the byte-level readers
// and writers the value type and the record layer share.
//
// A conversion always builds a new buffer of the target type. A text that does not parse (or
// a number out of range) raises "Cannot cast from '%s' to '%s'" (30051); a pair of types with
// no rule raises the same message with 30052. Text results without characters come back as an
// empty buffer: empty text and Null are the same thing in the engine.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/sql/value_buffer.h"
#include "engine/tables/data_types.h"
#include "engine/tables/date_time_number.h"

namespace vlm {

// Groups of storage types used by conversion, comparison and arithmetic.
constexpr bool IsTextType(TVLMStorageType t) {
  return IsStringStorageType(t);
}
constexpr bool IsNarrowTextType(TVLMStorageType t) {
  return t == TVLMStorageType::Char || t == TVLMStorageType::String;
}
constexpr bool IsIntegerType(TVLMStorageType t) {
  return static_cast<int>(t) >= 5 && static_cast<int>(t) <= 11;
}
constexpr bool IsUnsignedIntegerType(TVLMStorageType t) {
  return static_cast<int>(t) >= 9 && static_cast<int>(t) <= 11;
}
constexpr bool IsRealType(TVLMStorageType t) {
  return static_cast<int>(t) >= 12 && static_cast<int>(t) <= 14;
}
constexpr bool IsTemporalType(TVLMStorageType t) {
  return IsDateTimeStorageType(t);
}

// Bytes of a fixed-size storage type; 0 for text, large and byte types.
int32_t FixedValueSize(TVLMStorageType t);

[[noreturn]] void VLMRaiseCastFailed(TVLMStorageType from, TVLMStorageType to);  // 30051
[[noreturn]] void VLMRaiseNoCast(TVLMStorageType from, TVLMStorageType to);      // 30052

// Readers over a value's bytes (little-endian, any alignment).
// 8-bit text up to its terminator (or the whole size when there is none).
inline std::string_view ReadNarrowText(const uint8_t* data, int32_t size) {
  if (data == nullptr || size <= 0) return {};
  const void* end = std::memchr(data, 0, static_cast<size_t>(size));
  size_t length = end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - data)
                      : static_cast<size_t>(size);
  return {reinterpret_cast<const char*>(data), length};
}
// 16-bit text up to its terminator.
std::u16string ReadWideText(const uint8_t* data, int32_t size);
// Text of a text type, MEMO or WIDEMEMO as UTF-8.
std::string ReadTextAsUtf8(const uint8_t* data, int32_t size, TVLMStorageType type);
// An integer type's value, sign- or zero-extended.
int64_t ReadIntegerValue(const uint8_t* data, TVLMStorageType type);
// A real type's or CURRENCY's value; an invalid EXTENDED raises 30051 naming `castTo`.
double ReadRealValue(const uint8_t* data, TVLMStorageType type, TVLMStorageType castTo);

// Builders of new buffers.
TVLMValueBuffer MakeTextBuffer(std::string_view utf8, TVLMStorageType type);  // 1..4
TVLMValueBuffer MakeWideTextBuffer(std::u16string_view text, TVLMStorageType type);
// The value cut to the integer type's width (two's complement).
TVLMValueBuffer MakeIntegerBuffer(int64_t value, TVLMStorageType type);
// A real type or CURRENCY; a finite value beyond SINGLE's range raises 30051 (from -> type).
TVLMValueBuffer MakeRealBuffer(double value, TVLMStorageType type, TVLMStorageType from);
TVLMValueBuffer MakeDateBuffer(int32_t day);
TVLMValueBuffer MakeTimeBuffer(int32_t ms);
TVLMValueBuffer MakeDateTimeBuffer(int32_t day, int32_t ms);
TVLMValueBuffer MakeLogicalBuffer(bool value);

// Converts `size` bytes of type `from` into a new buffer of type `to`. A type code beyond the
// known storage types raises "Unknown DataType: '%s'" (30289) with the code.
TVLMValueBuffer VLMConvertBytes(const uint8_t* data, int32_t size, TVLMStorageType from,
                                TVLMStorageType to);

// Reads text as a DATE, TIME or DATETIME the way conversions do: the digit forms first
// (YYYY-MM-DD HH:MM:SS, YYYY-MM-DD, HH:MM:SS with any one character between groups), then the
// regional formats. False when nothing matches.
bool VLMParseDateText(std::string_view text, TVLMStorageType target, TVLMDayMs& out);

}  // namespace vlm
