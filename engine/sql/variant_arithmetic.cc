// The four arithmetic operations of TVLMVariant. Both operands are brought to the common type
// without temporal preference (so text wins and "+" concatenates), the result is computed in a
// new buffer and only then replaces the left value, so a failing operation changes nothing.
// Integer wrap-around goes through unsigned arithmetic: signed overflow must not be relied on.
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/file/byte_order.h"
#include "engine/file/exception.h"
#include "engine/sql/value_conversion.h"
#include "engine/sql/variant.h"

namespace vlm {
namespace {

using S = TVLMStorageType;

enum class TOp { Add, Multiply, Divide };

// Every division failure leaves through this one error code with the reason as its text, including
// other exceptions that Divide turns into division errors.
[[noreturn]] void RaiseDivision(const char* what) {
  throw EVLMException(30128, "Division error: %s", {what});
}

// Each operator has its own error code; Divide breaks out of the switch to the last throw, which
// also covers any value outside the enum.
[[noreturn]] void RaiseNotNumeric(TOp op) {
  switch (op) {
    case TOp::Add:
      throw EVLMException(30124, "Not numeric argument in numeric operator '%s'", {"+"});
    case TOp::Multiply:
      throw EVLMException(30126, "Not numeric argument in numeric operator '%s'", {"*"});
    case TOp::Divide:
      break;
  }
  throw EVLMException(30127, "Not numeric argument in numeric operator '%s'", {"/"});
}

// Keeps the low 32 bits by going through unsigned types, so the cut is defined: 2147483647 + 1
// computed in 64 bits becomes -2147483648.
int32_t Wrap32(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// One 32-bit temporal number (day number or milliseconds).
int32_t Apply32(TOp op, int32_t a, int32_t b) {
  // Add and Multiply work in 64 bits and wrap to 32; Divide rejects a zero divisor and the one
  // quotient that does not fit, the minimum int32 divided by -1.
  switch (op) {
    case TOp::Add:
      return Wrap32(static_cast<int64_t>(a) + b);
    case TOp::Multiply:
      return Wrap32(static_cast<int64_t>(a) * b);
    case TOp::Divide:
      if (b == 0) RaiseDivision("Division by zero");
      if (a == std::numeric_limits<int32_t>::min() && b == -1) RaiseDivision("Integer overflow");
      return a / b;
  }
  return 0;
}

// Add and Multiply wrap in uint64_t so no signed overflow happens, and MakeIntegerBuffer stores
// the result as `type`.
TVLMValueBuffer ApplyInteger(TOp op, S type, int64_t a, int64_t b) {
  switch (op) {
    case TOp::Add:
      return MakeIntegerBuffer(
          static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)), type);
    case TOp::Multiply:
      return MakeIntegerBuffer(
          static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)), type);
    case TOp::Divide:
      if (b == 0) RaiseDivision("Division by zero");
      // Narrow types divide in a wider type and are cut; only the full widths can overflow.
      if (b == -1 && ((type == S::Integer && a == std::numeric_limits<int32_t>::min()) ||
                      (type == S::LargeInt && a == std::numeric_limits<int64_t>::min())))
        RaiseDivision("Integer overflow");
      // Integer division truncates toward zero as in C++: -7 / 2 gives -3, not -4.
      return MakeIntegerBuffer(a / b, type);
  }
  return {};
}

// For Single both operands are rounded to float first and the result is rounded again, so the
// double arithmetic yields a float-precision answer.
TVLMValueBuffer ApplyReal(TOp op, S type, double a, double b) {
  if (type == S::Single) {
    float x = static_cast<float>(a), y = static_cast<float>(b);
    a = x;
    b = y;
  }
  double result = 0;
  switch (op) {
    case TOp::Add:
      result = a + b;
      break;
    case TOp::Multiply:
      result = a * b;
      break;
    case TOp::Divide:
      // A zero divisor is an error here even though floating point would give infinity or NaN.
      if (b == 0) RaiseDivision("Division by zero");
      result = a / b;
      // Infinity from a finite dividend means the quotient overflowed, e.g. 1e308 / 1e-10; an
      // infinite dividend passes its infinity through.
      if (std::isinf(result) && std::isfinite(a)) RaiseDivision("Floating point overflow");
      break;
  }
  if (type == S::Single) result = static_cast<float>(result);
  return MakeRealBuffer(result, type, type);
}

TVLMValueBuffer Apply(TOp op, S type, const uint8_t* l, int32_t ls, const uint8_t* r, int32_t rs) {
  // Fixed-size types need full width on both sides before GetI32 or the Read helpers touch the
  // bytes; types without a fixed size skip this check.
  int32_t fixed = FixedValueSize(type);
  if (fixed > 0 && (ls < fixed || rs < fixed)) VLMRaiseCastFailed(type, type);
  switch (type) {
    case S::Char:
    case S::String:
      if (op != TOp::Add) RaiseNotNumeric(op);
      // Text allows only +, which joins left then right: 'ab' + 'cd' gives 'abcd'.
      return MakeTextBuffer(std::string(ReadNarrowText(l, ls)).append(ReadNarrowText(r, rs)), type);
    case S::WideChar:
    case S::WideString:
      if (op != TOp::Add) RaiseNotNumeric(op);
      return MakeWideTextBuffer(ReadWideText(l, ls) + ReadWideText(r, rs), type);
    case S::ShortInt:
    case S::SmallInt:
    case S::Integer:
    case S::LargeInt:
    case S::Byte:
    case S::Word:
    case S::Cardinal:
      return ApplyInteger(op, type, ReadIntegerValue(l, type), ReadIntegerValue(r, type));
    case S::Single:
    case S::Float:
    case S::Extended:
    case S::Currency:
      return ApplyReal(op, type, ReadRealValue(l, type, type), ReadRealValue(r, type, type));
    case S::Date:
      // Date and Time combine as plain 32-bit numbers through Apply32; a Time sum is not folded
      // into a day.
      return MakeDateBuffer(Apply32(op, GetI32(l), GetI32(r)));
    case S::Time:
      return MakeTimeBuffer(Apply32(op, GetI32(l), GetI32(r)));
    // Day parts go through Apply32, which rejects a zero day divisor, while the millisecond parts
    // combine separately in 64 bits; any whole days held in the milliseconds are then moved into
    // the day, and the remainder becomes the time part.
    case S::DateTime: {
      int32_t day = Apply32(op, GetI32(l), GetI32(r));
      int64_t la = GetI32(l + 4), rb = GetI32(r + 4);
      int64_t ms = 0;
      switch (op) {
        case TOp::Add:
          ms = la + rb;
          break;
        case TOp::Multiply:
          ms = la * rb;
          break;
        case TOp::Divide:
          if (rb == 0) RaiseDivision("Division by zero");
          ms = la / rb;
          break;
      }
      // Whole days of milliseconds move into the day number.
      day = Wrap32(static_cast<int64_t>(day) + VLMFloorDiv(ms, kVLMMsPerDay));
      return MakeDateTimeBuffer(day, static_cast<int32_t>(VLMFloorMod(ms, kVLMMsPerDay)));
    }
    case S::Logical:
      // All three operations reduce to logical OR here: the result is true when either side is
      // non-zero.
      return MakeLogicalBuffer(GetI16(l) != 0 || GetI16(r) != 0);
    default:
      RaiseNotNumeric(op);
  }
}

}  // namespace

namespace {

// Runs `op` on the two values; the caller has dealt with Nulls.
TVLMValueBuffer Combine(TOp op, const TVLMVariant& left, const TVLMVariant& right, S& common) {
  // false means no temporal preference; Unknown means the two types have no common type and
  // nothing is computed.
  common = CommonType(left.DataType(), right.DataType(), false);
  if (common == S::Unknown) VLMRaiseNoCast(left.DataType(), right.DataType());
  // Each converted side lives in its local copy until Apply returns, so the l and r pointers stay
  // valid through the computation.
  TVLMValueBuffer leftCopy, rightCopy;
  const uint8_t* l = left.Data();
  int32_t ls = left.DataSize();
  const uint8_t* r = right.Data();
  int32_t rs = right.DataSize();
  if (left.DataType() != common) {
    leftCopy = VLMConvertBytes(l, ls, left.DataType(), common);
    l = leftCopy.Data();
    ls = leftCopy.Size();
  }
  if (right.DataType() != common) {
    rightCopy = VLMConvertBytes(r, rs, right.DataType(), common);
    r = rightCopy.Data();
    rs = rightCopy.Size();
  }
  // Only text can convert to nothing (a midnight TIME as text); it counts as empty text.
  if ((l == nullptr || r == nullptr) && !IsTextType(common))
    throw EVLMException(30016, "Value is Null");
  return Apply(op, common, l, ls, r, rs);
}

}  // namespace

void TVLMVariant::Negate() {
  // Null stays Null; otherwise the result is built in a fresh buffer and adopted only at the end,
  // so a throw leaves the value unchanged.
  if (IsNull()) return;
  TVLMValueBuffer result;
  if (FixedValueSize(dataType_) > dataSize_) VLMRaiseCastFailed(dataType_, dataType_);
  switch (dataType_) {
    case S::ShortInt:
    case S::SmallInt:
    case S::Integer:
    case S::LargeInt:
    case S::Byte:
    case S::Word:
    case S::Cardinal:
      // Unsigned types wrap within their own width: the BYTE 5 becomes 251.
      result = MakeIntegerBuffer(
          static_cast<int64_t>(0 - static_cast<uint64_t>(ReadIntegerValue(data_, dataType_))),
          dataType_);
      break;
    case S::Single:
    case S::Float:
    case S::Extended:
    case S::Currency:
      result = MakeRealBuffer(-ReadRealValue(data_, dataType_, dataType_), dataType_, dataType_);
      break;
    case S::Date:
      // Only Date negates among temporal types, with 32-bit wrap; Time and DateTime reach the
      // default and throw.
      result = MakeDateBuffer(Wrap32(-static_cast<int64_t>(GetI32(data_))));
      break;
    case S::Logical:
      // Logical negation is NOT: zero becomes true and any non-zero value becomes false.
      result = MakeLogicalBuffer(GetI16(data_) == 0);
      break;
    default:
      throw EVLMException(30123, "Cannot invert value with not numeric type '%s'",
                          {StorageTypeName(dataType_)});
  }
  Adopt(std::move(result), dataType_);
}

void TVLMVariant::Add(const TVLMVariant& right) {
  // Add treats Null by type: a Null right leaves a text left unchanged but makes any other left
  // Null of its type; a Null left only takes the right value when the left is text.
  if (right.IsNull()) {
    if (!IsTextType(dataType_)) Clear(dataType_);
    return;
  }
  if (IsNull()) {
    if (IsTextType(dataType_)) Assign(right, true);
    return;
  }
  S common;
  TVLMValueBuffer result = Combine(TOp::Add, *this, right, common);
  Adopt(std::move(result), common);
}

void TVLMVariant::Multiply(const TVLMVariant& right) {
  // Unlike Add, Null on either side always yields Null, keeping the left's type.
  if (IsNull() || right.IsNull()) {
    Clear(dataType_);
    return;
  }
  S common;
  TVLMValueBuffer result = Combine(TOp::Multiply, *this, right, common);
  Adopt(std::move(result), common);
}

void TVLMVariant::Divide(const TVLMVariant& right) {
  if (IsNull() || right.IsNull()) {
    Clear(dataType_);
    return;
  }
  S common;
  TVLMValueBuffer result;
  // Engine errors keep their own code, while any other std::exception raised during conversion or
  // computation becomes a division error carrying its message.
  try {
    result = Combine(TOp::Divide, *this, right, common);
  } catch (const EVLMException&) {
    throw;  // engine errors pass through unchanged
  } catch (const std::exception& e) {
    RaiseDivision(e.what());
  }
  Adopt(std::move(result), common);
}

}  // namespace vlm
