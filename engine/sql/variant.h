// TVLMVariant: the engine's one value type.
//
// Constants and parameters of statements, intermediate results of expressions, field values
// read from or written to record buffers, default values and check constraints are all held
// in one. A value has a storage type (0 until typed), a byte buffer in the layout of that type
// and a null mark. The buffer is either owned (taken from the engine's memory manager and
// freed with the value) or borrowed (pointing into a record buffer or another value); a
// borrowed buffer is never written or freed, so binding record fields costs no copy.
//
// A typed value keeps its type whatever is stored into it: storing text into an INTEGER value
// parses the text. Empty text is never stored; the value stays Null instead.
//
// A value is used by one thread at a time and takes no locks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/host_variant.h"
#include "engine/sql/value_buffer.h"
#include "engine/tables/data_types.h"
#include "engine/tables/date_time_number.h"

namespace vlm {

// Raw results of Compare.
inline constexpr int kVLMCompareEqual = 0;
inline constexpr int kVLMCompareLess = 1;
inline constexpr int kVLMCompareGreater = 2;
inline constexpr int kVLMCompareLeftNull = 3;
inline constexpr int kVLMCompareRightNull = 4;
inline constexpr int kVLMCompareBothNull = 5;

inline constexpr uint8_t kVLMNullMark = 255;

// The default error code of a persistent value that cannot be read.
inline constexpr int32_t kVLMInvalidStoredValue = 20237;

class TVLMVariant {
 public:
  explicit TVLMVariant(TVLMStorageType type = TVLMStorageType::Unknown) : dataType_(type) {}
  ~TVLMVariant();
  // Copies own their bytes; moves keep ownership (or borrowing) as it was.
  TVLMVariant(const TVLMVariant& other);
  TVLMVariant& operator=(const TVLMVariant& other);
  TVLMVariant(TVLMVariant&& other) noexcept;
  TVLMVariant& operator=(TVLMVariant&& other) noexcept;

  // The fields.
  TVLMStorageType DataType() const { return dataType_; }
  int32_t DataSize() const { return dataSize_; }
  const uint8_t* Data() const { return data_; }
  bool Borrowed() const { return borrowed_; }
  uint8_t NullMark() const { return nullMark_; }

  // Frees an owned buffer, sets the type, becomes Null and not borrowed.
  void Clear(TVLMStorageType type);
  // Sets the null mark only; type and buffer stay.
  void SetNull() { nullMark_ = kVLMNullMark; }
  bool IsNull() const { return nullMark_ != 0 || data_ == nullptr; }
  // Raises "Value is Null" (30016) when Null.
  void CheckNotNull() const;

  // Takes the source's type, size and null mark; with `copy` the bytes are copied (owned),
  // without it the value points at the source's buffer (borrowed).
  void Assign(const TVLMVariant& source, bool copy);
  // Raw bytes of the given type; with `copy` they are copied (into the value's own block when it
  // holds them and is not far larger), without it the value points at the caller's bytes
  // (borrowed). Clears the null mark; no bytes (size 0) leave the value Null.
  void SetData(const void* data, int32_t size, TVLMStorageType type, bool copy);
  // Copies the raw bytes out; capacity -1 means unchecked. False (nothing copied) when Null or
  // text of size 1 or less; a size above the capacity raises "Buffer size exceeded" (20056).
  bool GetData(void* destination, int32_t capacity) const;

  // Typed setters (the value keeps its own type; see the class comment) and getters (a Null
  // read as text is empty text, as anything else raises 30016; another type is converted).
  void SetAsString(std::string_view text);
  std::string AsString() const;
  void SetAsWideString(std::u16string_view text);
  std::u16string AsWideString() const;
  void SetAsShortInt(int8_t value);
  int8_t AsShortInt() const;
  void SetAsSmallInt(int16_t value);
  int16_t AsSmallInt() const;
  void SetAsInteger(int32_t value);
  int32_t AsInteger() const;
  void SetAsLargeInt(int64_t value);
  int64_t AsLargeInt() const;
  void SetAsByte(uint8_t value);
  uint8_t AsByte() const;
  void SetAsWord(uint16_t value);
  uint16_t AsWord() const;
  void SetAsCardinal(uint32_t value);
  uint32_t AsCardinal() const;
  void SetAsSingle(float value);
  float AsSingle() const;
  void SetAsFloat(double value);
  double AsFloat() const;
  // EXTENDED values are computed as doubles and stored in the 10-byte form.
  void SetAsExtended(double value);
  double AsExtended() const;
  void SetAsCurrency(double value);
  double AsCurrency() const;
  void SetAsLogical(bool value);
  bool AsLogical() const;
  // DATE as day number or as date-time number.
  void SetAsDate(int32_t dayNumber);
  int32_t AsDate() const;
  void SetAsDateNumber(double dateTimeNumber);
  double AsDateNumber() const;
  // TIME as milliseconds since midnight or as date-time number (the fraction).
  void SetAsTime(int32_t ms);
  int32_t AsTime() const;
  void SetAsTimeNumber(double dateTimeNumber);
  double AsTimeNumber() const;
  // DATETIME as (day number, milliseconds) or as date-time number.
  void SetAsDateTime(int32_t dayNumber, int32_t ms);
  TVLMDayMs AsDateTime() const;
  void SetAsDateTimeNumber(double dateTimeNumber);
  double AsDateTimeNumber() const;

  // The host variant bridge. Storing an unsupported kind raises 30113; reading a type the
  // host has no kind for raises 30114.
  void SetAsHostVariant(const TVLMHostVariant& value);
  TVLMHostVariant AsHostVariant() const;

  // Characters (code points) of a text value; -1 when Null or not text.
  int32_t TextLength() const;

  // Converts in place; errors propagate and leave the value unchanged.
  void ConvertTo(TVLMStorageType type);
  // Like ConvertTo, but a failed conversion leaves the value Null of that type.
  void ChangeType(TVLMStorageType type);

  // Arithmetic; the value is the left operand and receives the result.
  void Negate();
  void Add(const TVLMVariant& right);
  void Multiply(const TVLMVariant& right);
  void Divide(const TVLMVariant& right);

  // Orders this value against `right`. Without `rawResult`: 0 equal, 1 less, 2 greater (Null
  // first, two Nulls equal); with it the Null cases come back as 3, 4 and 5. `partial`
  // compares text only over the right value's length; `caseInsensitive` ignores case.
  int Compare(const TVLMVariant& right, bool rawResult = false, bool partial = false,
              bool caseInsensitive = false) const;

  // The persistent form: type, null mark, then (when not Null) the 32-bit size and the bytes.
  void WriteToStream(std::vector<uint8_t>& out) const;
  // Reads one value from the start of `bytes`, returns the bytes used. Malformed input raises
  // `errorCode` and leaves the value Null.
  size_t ReadFromStream(std::span<const uint8_t> bytes, int32_t errorCode = kVLMInvalidStoredValue);

 private:
  // Frees an owned buffer (the type stays).
  void ReleaseBuffer() noexcept;
  // Takes ownership of `buffer` as the value's bytes of `type`; an empty buffer means Null.
  void Adopt(TVLMValueBuffer&& buffer, TVLMStorageType type);
  // Stores bytes of type `type` by the typed-store rules.
  void StoreTyped(const void* bytes, int32_t size, TVLMStorageType type);
  // The bytes of the value read as `type`, converted when it has another type. Null raises
  // 30016 (callers handle text first).
  TVLMValueBuffer ReadConverted(TVLMStorageType type) const;
  template <typename T>
  T ReadFixed(TVLMStorageType type) const;

  TVLMStorageType dataType_ = TVLMStorageType::Unknown;
  int32_t dataSize_ = 0;
  uint8_t* data_ = nullptr;
  bool borrowed_ = false;
  uint8_t nullMark_ = kVLMNullMark;
};

// The type two operands are brought to; 0 when they cannot be combined. Not symmetric.
TVLMStorageType CommonType(TVLMStorageType left, TVLMStorageType right, bool preferTemporal);

// The common column type: the left column type when its storage type is the common one, else
// the right one when its storage type is, else the first column type of the common type.
TVLMColumnType CommonColumnType(TVLMColumnType left, TVLMColumnType right,
                                bool preferTemporal = false);

// Compares two buffers as Compare does: -1 when the left sorts first (or is the only Null),
// +1 when it sorts last, 0 when equal. `partialLength` > 0 compares text over that many
// characters. Sizes bound every read (text stops at its terminator or the size).
int VLMCompareBuffers(const void* left, int32_t leftSize, const void* right, int32_t rightSize,
                      TVLMStorageType leftType, TVLMStorageType rightType, bool leftNull,
                      bool rightNull, int32_t partialLength, bool caseInsensitive);

}  // namespace vlm
