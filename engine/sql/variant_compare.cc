// Ordering of values: Null first, then by the common type (with temporal preference), text by
// the engine locale's collation. The same routine serves TVLMVariant::Compare and the buffer
// comparison of index keys, so both always agree.
#include <algorithm>
#include <cstring>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/sql/collation.h"
#include "engine/sql/text_utf.h"
#include "engine/sql/value_conversion.h"
#include "engine/sql/variant.h"

namespace vlm {
namespace {

using S = TVLMStorageType;

template <typename T>
int Order(T a, T b) {
  // Uses only operator<, so two NaNs, or two equal keys, both give kVLMCompareEqual.
  return a < b ? kVLMCompareLess : (b < a ? kVLMCompareGreater : kVLMCompareEqual);
}

// Maps the sign convention of memcmp and the text collators to the kVLMCompare constants.
int FromSign(int sign) {
  return sign < 0 ? kVLMCompareLess : (sign > 0 ? kVLMCompareGreater : kVLMCompareEqual);
}

// Both sides in `type`; returns 0, 1 or 2.
int CompareSame(S type, const uint8_t* l, int32_t ls, const uint8_t* r, int32_t rs, int32_t partial,
                bool caseInsensitive) {
  int32_t fixed = FixedValueSize(type);
  if (fixed > 0 && (ls < fixed || rs < fixed)) VLMRaiseCastFailed(type, type);
  switch (type) {
    case S::Char:
    case S::String: {
      std::string_view a = ReadNarrowText(l, ls), b = ReadNarrowText(r, rs);
      // Partial comparison cuts both texts to a prefix of length `partial` before collating, so
      // with partial 3 'abc' equals 'abcdef'.
      if (partial > 0) {
        a = Utf8Prefix(a, static_cast<size_t>(partial));
        b = Utf8Prefix(b, static_cast<size_t>(partial));
      }
      return FromSign(VLMCompareText(a, b, caseInsensitive));
    }
    case S::WideChar:
    case S::WideString: {
      std::u16string a = ReadWideText(l, ls), b = ReadWideText(r, rs);
      std::u16string_view av = a, bv = b;
      if (partial > 0) {
        av = Utf16Prefix(av, static_cast<size_t>(partial));
        bv = Utf16Prefix(bv, static_cast<size_t>(partial));
      }
      return FromSign(VLMCompareWideText(av, bv, caseInsensitive));
    }
    case S::Bytes: {
      // Bytes ignore partial and case; they compare over the shorter length, and on a tie the
      // shorter value sorts first, so {1,2} comes before {1,2,0}.
      size_t common = static_cast<size_t>(std::min(ls, rs));
      int c = common > 0 ? std::memcmp(l, r, common) : 0;
      return c != 0 ? FromSign(c) : Order(ls, rs);
    }
    case S::ShortInt:
    case S::SmallInt:
    case S::Integer:
    case S::LargeInt:
    case S::Byte:
    case S::Word:
    case S::Cardinal:
      return Order(ReadIntegerValue(l, type), ReadIntegerValue(r, type));
    case S::Single:
    case S::Float:
    case S::Extended:
    case S::Currency:
      return Order(ReadRealValue(l, type, type), ReadRealValue(r, type, type));
    case S::Date:
    case S::Time:
      return Order(GetI32(l), GetI32(r));
    case S::DateTime: {
      // DateTime orders by day number first and uses the millisecond part only when the days are
      // equal.
      int byDay = Order(GetI32(l), GetI32(r));
      return byDay != kVLMCompareEqual ? byDay : Order(GetI32(l + 4), GetI32(r + 4));
    }
    case S::Logical:
      // Booleans order false before true, whatever non-zero value is stored.
      return Order(GetI16(l) != 0, GetI16(r) != 0);
    default:
      throw EVLMException(30047, "Unknown DataType: '%s'", {StorageTypeName(type)});
  }
}

int CompareRaw(const uint8_t* l, int32_t ls, S lt, bool lNull, const uint8_t* r, int32_t rs, S rt,
               bool rNull, int32_t partial, bool caseInsensitive) {
  // A null pointer counts as Null like the flag, and Null results return before any type check, so
  // two Nulls of incompatible types never throw.
  lNull = lNull || l == nullptr;
  rNull = rNull || r == nullptr;
  if (lNull && rNull) return kVLMCompareBothNull;
  if (lNull) return kVLMCompareLeftNull;
  if (rNull) return kVLMCompareRightNull;
  // The common case of record keys: 8-bit text against 8-bit text, whole values.
  if (partial <= 0 && IsNarrowTextType(lt) && IsNarrowTextType(rt))
    return FromSign(VLMCompareTextBuffers(l, ls, r, rs, caseInsensitive));
  // Texts of the same width compare directly; converting one to the other's type is a copy.
  bool sameText = (IsNarrowTextType(lt) && IsNarrowTextType(rt)) ||
                  (IsWideStorageType(lt) && IsWideStorageType(rt));
  // Identical types skip CommonType, except memo types, which always go through conversion to the
  // common type.
  if (sameText || (lt == rt && lt != S::Memo && lt != S::WideMemo))
    return CompareSame(lt, l, ls, r, rs, partial, caseInsensitive);

  S common = CommonType(lt, rt, true);
  if (common == S::Unknown)
    throw EVLMException(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                        {StorageTypeName(lt), StorageTypeName(rt)});
  TVLMValueBuffer leftCopy, rightCopy;
  if (lt != common) {
    leftCopy = VLMConvertBytes(l, ls, lt, common);
    // Unlike arithmetic, a conversion that yields no bytes is an error here rather than empty
    // text.
    if (leftCopy.Empty()) throw EVLMException(30140, "Value is Null");
    l = leftCopy.Data();
    ls = leftCopy.Size();
  }
  if (rt != common) {
    rightCopy = VLMConvertBytes(r, rs, rt, common);
    if (rightCopy.Empty()) throw EVLMException(30140, "Value is Null");
    r = rightCopy.Data();
    rs = rightCopy.Size();
  }
  return CompareSame(common, l, ls, r, rs, partial, caseInsensitive);
}

}  // namespace

int TVLMVariant::Compare(const TVLMVariant& right, bool rawResult, bool partial,
                         bool caseInsensitive) const {
  // Fast path for two non-Null 8-bit texts compared whole: straight to the collator.
  if (!partial && IsNarrowTextType(dataType_) && IsNarrowTextType(right.dataType_) && !IsNull() &&
      !right.IsNull())
    return FromSign(
        VLMCompareTextBuffers(data_, dataSize_, right.data_, right.dataSize_, caseInsensitive));
  int32_t partialLength = 0;
  // The partial length comes from the right operand's text length, so the right acts as the
  // pattern; a non-text or Null right compares whole.
  if (partial && IsTextType(right.dataType_) && !right.IsNull()) partialLength = right.TextLength();
  int result = CompareRaw(data_, dataSize_, dataType_, IsNull(), right.data_, right.dataSize_,
                          right.dataType_, right.IsNull(), partialLength, caseInsensitive);
  // A raw result keeps the three Null codes; otherwise Null sorts lowest and two Nulls are equal.
  if (rawResult) return result;
  switch (result) {
    case kVLMCompareLeftNull:
      return kVLMCompareLess;
    case kVLMCompareRightNull:
      return kVLMCompareGreater;
    case kVLMCompareBothNull:
      return kVLMCompareEqual;
    default:
      return result;
  }
}

int VLMCompareBuffers(const void* left, int32_t leftSize, const void* right, int32_t rightSize,
                      TVLMStorageType leftType, TVLMStorageType rightType, bool leftNull,
                      bool rightNull, int32_t partialLength, bool caseInsensitive) {
  int result = CompareRaw(static_cast<const uint8_t*>(left), leftSize, leftType, leftNull,
                          static_cast<const uint8_t*>(right), rightSize, rightType, rightNull,
                          partialLength, caseInsensitive);
  // Collapses every code to -1, 0 or 1 with Null placed exactly as in Compare's non-raw result:
  // left Null -1, right Null 1, both Null 0.
  switch (result) {
    case kVLMCompareLess:
    case kVLMCompareLeftNull:
      return -1;
    case kVLMCompareGreater:
    case kVLMCompareRightNull:
      return 1;
    default:
      return 0;
  }
}

}  // namespace vlm
