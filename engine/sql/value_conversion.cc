// Storage-type conversions (see value_conversion.h). The source is first read into a plain
// C++ quantity (text, integer, real, day/milliseconds, Boolean) and then written in the target
// type, following one rule per pair of type groups.
#include "engine/sql/value_conversion.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/sql/regional_formats.h"
#include "engine/sql/text_utf.h"
#include "engine/tables/extended_real.h"

namespace vlm {

// ReadWideText, ReadTextAsUtf8 and the wide-text buffers memcpy UTF-16 units straight between
// bytes and char16_t, which matches the stored low-byte-first order only on such a host.
static_assert(std::endian::native == std::endian::little,
              "value buffers are little-endian and read with memcpy on this host");

using S = TVLMStorageType;

// Bytes a value of the type must have; 0 means variable length. VLMConvertBytes uses it to refuse
// short input, and the Make buffers use it to size fixed results.
int32_t FixedValueSize(TVLMStorageType t) {
  switch (t) {
    // Text, bytes and large values have no fixed size; EXTENDED's 10 bytes are its own, while
    // the 10 bytes of a large value are only its reference.
    case S::Unknown:
    case S::Char:
    case S::String:
    case S::Bytes:
    case S::VarBytes:
    case S::WideChar:
    case S::WideString:
    case S::Blob:
    case S::Memo:
    case S::WideMemo:
      return 0;
    default:
      // Types numbered past the known range get no size rather than reaching StorageTypeSize.
      return static_cast<int>(t) <= kVLMStorageTypeCount ? StorageTypeSize(t, 0) : 0;
  }
}

// Error 30051: the pair has a rule but this value cannot be carried over, such as unparsable text
// or a number out of range.
void VLMRaiseCastFailed(TVLMStorageType from, TVLMStorageType to) {
  throw EVLMException(30051, "Cannot cast from '%s' to '%s'",
                      {StorageTypeName(from), StorageTypeName(to)});
}

// Error 30052, with the same message: no rule exists for the pair at all.
void VLMRaiseNoCast(TVLMStorageType from, TVLMStorageType to) {
  throw EVLMException(30052, "Cannot cast from '%s' to '%s'",
                      {StorageTypeName(from), StorageTypeName(to)});
}

// Reads zero-terminated UTF-16: null or under 2 bytes gives empty text, an odd last byte is
// dropped, and reading stops at the first zero unit, so bytes 41 00 42 00 00 00 give "AB".
std::u16string ReadWideText(const uint8_t* data, int32_t size) {
  std::u16string out;
  if (data == nullptr || size < 2) return out;
  size_t units = static_cast<size_t>(size) / 2;
  out.resize(units);
  std::memcpy(out.data(), data, units * 2);
  size_t end = out.find(u'\0');
  if (end != std::u16string::npos) out.resize(end);
  return out;
}

// Gives any text type as UTF-8. MEMO and WIDEMEMO carry no terminator, so all their bytes are
// taken, a zero inside included; non-text types give empty text.
std::string ReadTextAsUtf8(const uint8_t* data, int32_t size, TVLMStorageType type) {
  switch (type) {
    case S::Char:
    case S::String:
      return std::string(ReadNarrowText(data, size));
    case S::WideChar:
    case S::WideString:
      return Utf16ToUtf8(ReadWideText(data, size));
    case S::Memo:
      return size > 0 ? std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(size))
                      : std::string();
    case S::WideMemo: {
      std::u16string units(static_cast<size_t>(std::max(size, 0)) / 2, u'\0');
      if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
      return Utf16ToUtf8(units);
    }
    default:
      return {};
  }
}

// The caller has checked the size. Signed types sign-extend and unsigned ones zero-extend: byte FF
// reads as -1 for SHORTINT and 255 for BYTE.
int64_t ReadIntegerValue(const uint8_t* data, TVLMStorageType type) {
  switch (type) {
    case S::ShortInt:
      return static_cast<int8_t>(data[0]);
    case S::SmallInt:
      return GetI16(data);
    case S::Integer:
      return GetI32(data);
    case S::LargeInt:
      return GetI64(data);
    case S::Byte:
      return data[0];
    case S::Word:
      return GetU16(data);
    case S::Cardinal:
      return GetU32(data);
    default:
      return 0;
  }
}

// CURRENCY is stored as a double, like FLOAT; EXTENDED raises 30051 against castTo when
// DecodeExtended reports it cannot give a double.
double ReadRealValue(const uint8_t* data, TVLMStorageType type, TVLMStorageType castTo) {
  switch (type) {
    case S::Single: {
      uint32_t bits = GetU32(data);
      return static_cast<double>(std::bit_cast<float>(bits));
    }
    case S::Float:
    case S::Currency:
      return GetF64(data);
    case S::Extended: {
      double value = 0;
      if (!DecodeExtended(data, value)) VLMRaiseCastFailed(type, castTo);
      return value;
    }
    default:
      return 0;
  }
}

TVLMValueBuffer MakeWideTextBuffer(std::u16string_view text, TVLMStorageType type) {
  (void)type;
  // Empty text yields an empty buffer rather than a lone terminator.
  if (text.empty()) return {};
  // Keeps (units + 1) * 2 within int32_t.
  if (text.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
    throw EVLMException(20056, "Buffer size exceeded");
  // The units plus a two-byte zero terminator: "AB" takes 6 bytes.
  TVLMValueBuffer buffer(static_cast<int32_t>((text.size() + 1) * 2));
  std::memcpy(buffer.Data(), text.data(), text.size() * 2);
  buffer.Data()[text.size() * 2] = 0;
  buffer.Data()[text.size() * 2 + 1] = 0;
  return buffer;
}

TVLMValueBuffer MakeTextBuffer(std::string_view utf8, TVLMStorageType type) {
  if (utf8.empty()) return {};
  // Wide targets are re-encoded from UTF-8; narrow targets keep the UTF-8 bytes and add one zero
  // byte, so "abc" takes 4.
  if (type == S::WideChar || type == S::WideString)
    return MakeWideTextBuffer(Utf8ToUtf16(utf8), type);
  if (utf8.size() >= static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw EVLMException(20056, "Buffer size exceeded");
  TVLMValueBuffer buffer(static_cast<int32_t>(utf8.size() + 1));
  std::memcpy(buffer.Data(), utf8.data(), utf8.size());
  buffer.Data()[utf8.size()] = 0;
  return buffer;
}

// Writes the low bytes of the two's-complement value at the target width, so -1 into WORD stores
// FFFF.
TVLMValueBuffer MakeIntegerBuffer(int64_t value, TVLMStorageType type) {
  TVLMValueBuffer buffer(FixedValueSize(type));
  uint64_t bits = static_cast<uint64_t>(value);
  switch (type) {
    case S::ShortInt:
    case S::Byte:
      buffer.Data()[0] = static_cast<uint8_t>(bits);
      break;
    case S::SmallInt:
    case S::Word:
      PutU16(buffer.Data(), static_cast<uint16_t>(bits));
      break;
    case S::Integer:
    case S::Cardinal:
      PutU32(buffer.Data(), static_cast<uint32_t>(bits));
      break;
    case S::LargeInt:
      PutU64(buffer.Data(), bits);
      break;
    default:
      break;
  }
  return buffer;
}

TVLMValueBuffer MakeRealBuffer(double value, TVLMStorageType type, TVLMStorageType from) {
  TVLMValueBuffer buffer(FixedValueSize(type));
  switch (type) {
    case S::Single: {
      // Only finite values beyond the float range are checked; infinities and NaN carry over as
      // they are.
      if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
        // Values that round to FLT_MAX still fit; anything beyond would become infinite.
        float rounded = static_cast<float>(value);
        // For example, 1e39 rounds to infinity and raises 30051.
        if (std::isinf(rounded)) VLMRaiseCastFailed(from, type);
      }
      PutU32(buffer.Data(), std::bit_cast<uint32_t>(static_cast<float>(value)));
      break;
    }
    case S::Float:
    case S::Currency:
      // CURRENCY shares the 8-byte double layout with FLOAT.
      PutU64(buffer.Data(), std::bit_cast<uint64_t>(value));
      break;
    case S::Extended:
      EncodeExtended(value, buffer.Data());
      break;
    default:
      break;
  }
  return buffer;
}

TVLMValueBuffer MakeDateBuffer(int32_t day) {
  TVLMValueBuffer buffer(4);
  PutI32(buffer.Data(), day);
  return buffer;
}

// TIME uses the same 4-byte layout, holding the millisecond count.
TVLMValueBuffer MakeTimeBuffer(int32_t ms) {
  return MakeDateBuffer(ms);
}

// 8 bytes: the day number, then the milliseconds; FromDateTime reads them back in that order.
TVLMValueBuffer MakeDateTimeBuffer(int32_t day, int32_t ms) {
  TVLMValueBuffer buffer(8);
  PutI32(buffer.Data(), day);
  PutI32(buffer.Data() + 4, ms);
  return buffer;
}

TVLMValueBuffer MakeLogicalBuffer(bool value) {
  TVLMValueBuffer buffer(2);
  // True is stored as -1 (all bits set); the readers here treat any nonzero value as true.
  PutI16(buffer.Data(), value ? -1 : 0);
  return buffer;
}

namespace {

// ---- digit forms of dates ----------------------------------------------------------------

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Skips one UTF-8 character at `pos`.
size_t NextCharacter(std::string_view text, size_t pos) {
  // Moves past a lead byte and its continuation bytes, so a multi-byte separator counts as one
  // character.
  ++pos;
  while (pos < text.size() && IsUtf8Continuation(static_cast<unsigned char>(text[pos]))) ++pos;
  return pos;
}

// Reads groups of exactly the given digit counts, any one character between them, and at most
// one character after the last.
bool ReadDigitGroups(std::string_view text, std::initializer_list<int> widths, int* values) {
  // Example with widths {2,2,2}: "12:34:56" gives 12, 34 and 56, and "12:34:56Z" also passes,
  // while "1:34:56", "12:34:567" and "12:34:56 Z" fail.
  size_t pos = 0;
  int index = 0;
  for (int width : widths) {
    if (index > 0) {
      if (pos >= text.size()) return false;
      // The digit loop stopped on a non-digit, so the separator is never a digit; text ending here
      // fails.
      pos = NextCharacter(text, pos);  // the separator
    }
    size_t start = pos;
    int value = 0;
    while (pos < text.size() && IsDigit(text[pos])) {
      // A run longer than the group is refused below; stop adding digits before they overflow.
      if (static_cast<int>(pos - start) < width) value = value * 10 + (text[pos] - '0');
      ++pos;
    }
    // Groups must match their width exactly, so leading zeros are needed ("07", not "7").
    if (static_cast<int>(pos - start) != width) return false;
    values[index++] = value;
  }
  if (pos < text.size() && NextCharacter(text, pos) < text.size()) return false;
  return true;
}

bool DigitDateTime(std::string_view text, TVLMDayMs& out) {
  int v[6];
  // Shape YYYY?MM?DD?hh?mm?ss with any single separators; both the day number and the time must
  // encode.
  return ReadDigitGroups(text, {4, 2, 2, 2, 2, 2}, v) &&
         EncodeDayNumber(v[0], v[1], v[2], out.Day) && EncodeTimeMs(v[3], v[4], v[5], 0, out.Ms);
}

bool DigitDate(std::string_view text, TVLMDayMs& out) {
  int v[3];
  if (!ReadDigitGroups(text, {4, 2, 2}, v) || !EncodeDayNumber(v[0], v[1], v[2], out.Day))
    return false;
  out.Ms = 0;
  return true;
}

bool DigitTime(std::string_view text, int32_t& ms) {
  int v[3];
  return ReadDigitGroups(text, {2, 2, 2}, v) && EncodeTimeMs(v[0], v[1], v[2], 0, ms);
}

// ---- conversions by source group -----------------------------------------------------------

bool IsLargeOrBytesTarget(TVLMStorageType t) {
  return t == S::Memo || t == S::WideMemo || t == S::Bytes || t == S::VarBytes;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

int64_t ParseIntegerText(std::string_view text, int64_t min, int64_t max, TVLMStorageType from,
                         TVLMStorageType to) {
  int64_t value = 0;
  // A value VLMParseInteger accepts but that lies outside [min, max] raises 30051, as does text it
  // rejects.
  if (!VLMParseInteger(text, value) || value < min || value > max) VLMRaiseCastFailed(from, to);
  return value;
}

TVLMValueBuffer FromText(const uint8_t* data, int32_t size, TVLMStorageType from,
                         TVLMStorageType to) {
  bool wideSource = from == S::WideChar || from == S::WideString || from == S::WideMemo;
  // Wide to wide keeps the code units as they are.
  if (wideSource && (to == S::WideChar || to == S::WideString)) {
    // WIDEMEMO has no terminator, so every whole unit is copied; the other wide types stop at
    // their first zero unit.
    if (from == S::WideMemo) {
      std::u16string units(static_cast<size_t>(std::max(size, 0)) / 2, u'\0');
      if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
      return MakeWideTextBuffer(units, to);
    }
    return MakeWideTextBuffer(ReadWideText(data, size), to);
  }
  // Text into a large text type: the characters without a terminator.
  if (to == S::Memo || to == S::WideMemo) {
    if (to == S::WideMemo) {
      std::u16string units = wideSource
                                 ? ReadWideText(data, size)  // WIDEMEMO itself never gets here
                                 : Utf8ToUtf16(ReadTextAsUtf8(data, size, from));
      return TVLMValueBuffer(units.data(), static_cast<int32_t>(units.size() * 2));
    }
    std::string text = ReadTextAsUtf8(data, size, from);
    return TVLMValueBuffer(text.data(), static_cast<int32_t>(text.size()));
  }
  if (to == S::Blob) {
    // Large text already has the blob's shape (no terminator), so its bytes are copied as they
    // are; fixed text loses its terminator.
    if (from == S::Memo || from == S::WideMemo) return TVLMValueBuffer(data, size);
    if (wideSource) {
      std::u16string units = ReadWideText(data, size);
      return TVLMValueBuffer(units.data(), static_cast<int32_t>(units.size() * 2));
    }
    std::string_view text = ReadNarrowText(data, size);
    return TVLMValueBuffer(text.data(), static_cast<int32_t>(text.size()));
  }

  // Every other target parses the text as read into UTF-8.
  std::string text = ReadTextAsUtf8(data, size, from);
  switch (to) {
    case S::Char:
    case S::String:
    case S::WideChar:
    case S::WideString:
      return MakeTextBuffer(text, to);
    case S::ShortInt:
    case S::SmallInt:
    case S::Integer:
    case S::Byte:
    case S::Word:
      // These targets accept the int32_t range in the text; CARDINAL accepts up to UINT32_MAX, so
      // "4294967295" passes.
      return MakeIntegerBuffer(ParseIntegerText(text, INT32_MIN, INT32_MAX, from, to), to);
    case S::Cardinal:
      return MakeIntegerBuffer(ParseIntegerText(text, INT32_MIN, UINT32_MAX, from, to), to);
    case S::LargeInt:
      return MakeIntegerBuffer(ParseIntegerText(text, INT64_MIN, INT64_MAX, from, to), to);
    case S::Single:
    case S::Float:
    case S::Extended:
    case S::Currency: {
      double value = 0;
      if (!VLMParseReal(text, value)) VLMRaiseCastFailed(from, to);
      // MakeRealBuffer gets the source type so that a SINGLE overflow names both types.
      return MakeRealBuffer(value, to, from);
    }
    case S::Date:
    case S::Time:
    case S::DateTime: {
      TVLMDayMs parsed;
      // Digit forms are tried before the regional ones; see VLMParseDateText.
      if (!VLMParseDateText(text, to, parsed)) VLMRaiseCastFailed(from, to);
      if (to == S::Date) return MakeDateBuffer(parsed.Day);
      if (to == S::Time) return MakeTimeBuffer(parsed.Ms);
      return MakeDateTimeBuffer(parsed.Day, parsed.Ms);
    }
    case S::Logical: {
      std::string upper = AsciiUpper(text);
      // "1" and "true" in any ASCII case give true; every other text, "yes" and "0" included,
      // gives false without an error.
      return MakeLogicalBuffer(upper == "1" || upper == "TRUE");
    }
    default:
      VLMRaiseNoCast(from, to);
  }
}

TVLMValueBuffer FromInteger(int64_t value, TVLMStorageType from, TVLMStorageType to) {
  // Text is the plain decimal form, so -42 gives "-42".
  if (IsTextType(to)) return MakeTextBuffer(std::to_string(value), to);
  if (IsIntegerType(to)) return MakeIntegerBuffer(value, to);
  if (IsRealType(to) || to == S::Currency)
    return MakeRealBuffer(static_cast<double>(value), to, from);
  switch (to) {
    case S::Date:
      // Temporal targets keep the low 32 bits as the day or millisecond count; DATETIME gets no
      // time part.
      return MakeDateBuffer(static_cast<int32_t>(static_cast<uint32_t>(value)));
    case S::Time:
      return MakeTimeBuffer(static_cast<int32_t>(static_cast<uint32_t>(value)));
    case S::DateTime:
      return MakeDateTimeBuffer(static_cast<int32_t>(static_cast<uint32_t>(value)), 0);
    case S::Logical:
      return MakeLogicalBuffer(value != 0);
    default:
      VLMRaiseNoCast(from, to);
  }
}

// Whole part of a real as a 64-bit integer; not finite or out of range raises 30051.
int64_t TruncatedReal(double value, TVLMStorageType from, TVLMStorageType to) {
  // trunc rounds toward zero, so -2.7 gives -2. 2^63 itself does not fit int64_t, hence the
  // exclusive upper bound, while -2^63 does fit.
  double whole = std::trunc(value);
  if (!std::isfinite(whole) || whole < -9223372036854775808.0 || whole >= 9223372036854775808.0)
    VLMRaiseCastFailed(from, to);
  return static_cast<int64_t>(whole);
}

int32_t DayOfReal(double whole, TVLMStorageType from, TVLMStorageType to) {
  // Bounds the already whole day number to int32_t before the cast.
  if (!std::isfinite(whole) || whole < INT32_MIN || whole > INT32_MAX) VLMRaiseCastFailed(from, to);
  return static_cast<int32_t>(whole);
}

TVLMValueBuffer FromReal(double value, TVLMStorageType from, TVLMStorageType to) {
  // The formatter is told whether the value came from SINGLE.
  if (IsTextType(to)) return MakeTextBuffer(VLMFormatReal(value, from == S::Single), to);
  if (IsIntegerType(to)) return MakeIntegerBuffer(TruncatedReal(value, from, to), to);
  if (IsRealType(to) || to == S::Currency) return MakeRealBuffer(value, to, from);
  if (from == S::Currency) VLMRaiseNoCast(from, to);  // no temporal or LOGICAL rule for CURRENCY
  switch (to) {
    case S::Date:
      return MakeDateBuffer(DayOfReal(std::trunc(value), from, to));
    case S::Time:
      // The whole part is taken modulo one day of milliseconds: 90000000 gives 3600000.
      return MakeTimeBuffer(static_cast<int32_t>(TruncatedReal(value, from, to) % kVLMMsPerDay));
    case S::DateTime: {
      // floor, not trunc, keeps the fraction in [0, 1) for negative values: -1.25 gives day -2 and
      // 0.75 of a day, 64800000 ms.
      double whole = std::floor(value);
      int64_t day = DayOfReal(whole, from, to);
      int64_t ms = static_cast<int64_t>(std::trunc((value - whole) * kVLMMsPerDay));
      if (ms >= kVLMMsPerDay) {  // the product can round up to a whole day
        ms -= kVLMMsPerDay;
        ++day;
      }
      // DayOfReal bounded the day, so only the carry from a whole-day round-up can pass INT32_MAX.
      if (day > INT32_MAX) VLMRaiseCastFailed(from, to);
      return MakeDateTimeBuffer(static_cast<int32_t>(day), static_cast<int32_t>(ms));
    }
    case S::Logical:
      return MakeLogicalBuffer(value != 0);
    default:
      VLMRaiseNoCast(from, to);
  }
}

TVLMValueBuffer TextResult(bool ok, const std::string& text, TVLMStorageType from,
                           TVLMStorageType to) {
  // The regional formatters report failure through their result, which becomes 30051.
  if (!ok) VLMRaiseCastFailed(from, to);
  return MakeTextBuffer(text, to);
}

TVLMValueBuffer FromDate(int32_t day, TVLMStorageType to) {
  constexpr S from = S::Date;
  if (IsTextType(to)) {
    // The empty date converts to empty text rather than a formatted date.
    if (day == kVLMEmptyDate) return {};
    std::string text;
    return TextResult(VLMFormatShortDate(day, text), text, from, to);
  }
  // Integer and real targets get the day number itself.
  if (IsIntegerType(to)) return MakeIntegerBuffer(day, to);
  if (IsRealType(to)) return MakeRealBuffer(day, to, from);
  switch (to) {
    case S::Time:
      return MakeTimeBuffer(day % kVLMMsPerDay);
    case S::DateTime:
      return MakeDateTimeBuffer(day, 0);
    case S::Logical:
      // True for every date but the empty one.
      return MakeLogicalBuffer(day != kVLMEmptyDate);
    default:
      VLMRaiseNoCast(from, to);
  }
}

TVLMValueBuffer FromTime(int32_t ms, TVLMStorageType to) {
  constexpr S from = S::Time;
  if (IsTextType(to)) {
    // A zero time converts to empty text, as an empty DATETIME does.
    if (ms == 0) return {};
    std::string text;
    return TextResult(VLMFormatTime(ms, text), text, from, to);
  }
  if (IsIntegerType(to)) return MakeIntegerBuffer(ms, to);
  if (IsRealType(to)) return MakeRealBuffer(ms, to, from);
  switch (to) {
    case S::DateTime:
      // The time keeps no date; converting that DATETIME to text shows the time alone.
      return MakeDateTimeBuffer(kVLMEmptyDate, ms);
    case S::Logical:
      return MakeLogicalBuffer(ms != 0);
    default:
      VLMRaiseNoCast(from, to);
  }
}

TVLMValueBuffer FromDateTime(int32_t day, int32_t ms, TVLMStorageType to) {
  constexpr S from = S::DateTime;
  bool empty = day == kVLMEmptyDate && ms == 0;
  if (IsTextType(to)) {
    if (empty) return {};
    std::string text;
    // A time without a date (from a TIME) shows as the time alone.
    bool ok = day == kVLMEmptyDate ? VLMFormatTime(ms, text) : VLMFormatDateTime(day, ms, text);
    return TextResult(ok, text, from, to);
  }
  // No integer or real rule exists for DATETIME; those targets raise 30052.
  switch (to) {
    case S::Date:
      return MakeDateBuffer(day);
    case S::Time:
      return MakeTimeBuffer(ms);
    case S::Logical:
      return MakeLogicalBuffer(!empty);
    default:
      VLMRaiseNoCast(from, to);
  }
}

TVLMValueBuffer FromLogical(bool value, TVLMStorageType to) {
  constexpr S from = S::Logical;
  // Text is "True" or "False" and numbers are 1 or 0; no temporal rule exists.
  if (IsTextType(to)) return MakeTextBuffer(value ? "True" : "False", to);
  if (IsIntegerType(to)) return MakeIntegerBuffer(value ? 1 : 0, to);
  if (IsRealType(to)) return MakeRealBuffer(value ? 1 : 0, to, from);
  VLMRaiseNoCast(from, to);
}

}  // namespace

bool VLMParseDateText(std::string_view text, TVLMStorageType target, TVLMDayMs& out) {
  switch (target) {
    case S::Date:
      // A full digit date-time is accepted for DATE, with its time dropped.
      if (DigitDateTime(text, out)) {
        out.Ms = 0;
        return true;
      }
      if (DigitDate(text, out)) return true;
      // Cleared before the regional parse so the result carries no time, whatever the digit
      // attempts left.
      out.Ms = 0;
      return VLMParseShortDate(text, out.Day);
    case S::Time:
      // TIME results always carry the empty date.
      out.Day = kVLMEmptyDate;
      return DigitTime(text, out.Ms) || VLMParseTime(text, out.Ms);
    case S::DateTime:
      // Tried in order: full digits, then a digit date (time 0), then the regional date-time form.
      if (DigitDateTime(text, out) || DigitDate(text, out) || VLMParseDateTime(text, out))
        return true;
      // The text of a time without a date reads back as the empty date with that time.
      out.Day = kVLMEmptyDate;
      return DigitTime(text, out.Ms) || VLMParseTime(text, out.Ms);
    default:
      return false;
  }
}

TVLMValueBuffer VLMConvertBytes(const uint8_t* data, int32_t size, TVLMStorageType from,
                                TVLMStorageType to) {
  // Type numbers past the known range raise 30289 before any byte is read.
  for (TVLMStorageType t : {from, to})
    if (static_cast<int>(t) > kVLMStorageTypeCount)
      throw EVLMException(30289, "Unknown DataType: '%s'", {std::to_string(static_cast<int>(t))});
  // Same type: a plain copy of the bytes, with no check and no re-terminating.
  if (from == to) return TVLMValueBuffer(data, size);
  int32_t fixed = FixedValueSize(from);
  if (fixed > 0 && size < fixed) VLMRaiseCastFailed(from, to);  // never read past the bytes
  bool textSource = IsTextType(from) || from == S::Memo || from == S::WideMemo;
  // Only text goes into MEMO and WIDEMEMO; nothing converts into BYTES or VARBYTES.
  if (IsLargeOrBytesTarget(to) && !(textSource && (to == S::Memo || to == S::WideMemo)))
    VLMRaiseNoCast(from, to);
  // Dispatches by source group; fixed-size sources were checked above. DATE and TIME read 4 bytes,
  // DATETIME reads 8 (day, then ms), and LOGICAL reads 2, with any nonzero value true.
  switch (from) {
    case S::Char:
    case S::WideChar:
    case S::String:
    case S::WideString:
    case S::Memo:
    case S::WideMemo:
      return FromText(data, size, from, to);
    case S::ShortInt:
    case S::SmallInt:
    case S::Integer:
    case S::LargeInt:
    case S::Byte:
    case S::Word:
    case S::Cardinal:
      return FromInteger(ReadIntegerValue(data, from), from, to);
    case S::Single:
    case S::Float:
    case S::Extended:
    case S::Currency:
      return FromReal(ReadRealValue(data, from, to), from, to);
    case S::Date:
      return FromDate(GetI32(data), to);
    case S::Time:
      return FromTime(GetI32(data), to);
    case S::DateTime:
      return FromDateTime(GetI32(data), GetI32(data + 4), to);
    case S::Logical:
      return FromLogical(GetI16(data) != 0, to);
    default:
      VLMRaiseNoCast(from, to);
  }
}

}  // namespace vlm
