// Evaluation of the expression nodes: constants, fields, comparisons, Boolean logic, LIKE,
// arithmetic and math functions, text and date functions, CAST, CASE and COALESCE, aggregates,
// ROWNUM and LASTAUTOINC, MIMETOBIN.
#include "engine/sql/expression_nodes.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include <unicode/ustring.h>

#include "engine/file/exception.h"
#include "engine/sql/like_matcher.h"
#include "engine/sql/reserved_words.h"
#include "engine/sql/text_utf.h"
#include "engine/tables/date_time_number.h"
#include "engine/tables/record_layout.h"

namespace vlm {
namespace {

using S = TVLMStorageType;

// Only 'A'..'Z' are folded to lower case, so names with non-ASCII letters match only byte for
// byte; texts of different byte lengths are never equal.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::u32string CodePoints(const TVLMVariant& v) {
  // Wide values decode from UTF-16, every other type from the 8-bit text that AsString yields.
  if (IsWideStorageType(v.DataType())) return VLMUtf16ToCodePoints(v.AsWideString());
  return VLMUtf8ToCodePoints(v.AsString());
}

// The code points of a text value into a reused buffer; 8-bit text is read in place.
void ReadCodePoints(const TVLMVariant& v, std::u32string& out) {
  // A non-Null String is decoded straight from its data, stopping at the first zero byte or at the
  // data size, whichever comes first; any other value goes through CodePoints.
  if (v.DataType() == S::String && v.Data()) {
    const char* bytes = reinterpret_cast<const char*>(v.Data());
    size_t size = static_cast<size_t>(v.DataSize());
    const void* end = std::memchr(bytes, 0, size);
    if (end) size = static_cast<size_t>(static_cast<const char*>(end) - bytes);
    VLMUtf8ToCodePoints(std::string_view(bytes, size), out);
    return;
  }
  out = CodePoints(v);
}

// The bytes of a non-Null 8-bit text value up to its terminator.
std::string_view TextBytes(const TVLMVariant& v) {
  // The caller must pass a non-Null value, since Data() is read without a check; without a zero
  // byte the whole DataSize is taken.
  const char* bytes = reinterpret_cast<const char*>(v.Data());
  size_t size = static_cast<size_t>(v.DataSize());
  const void* end = std::memchr(bytes, 0, size);
  if (end) size = static_cast<size_t>(static_cast<const char*>(end) - bytes);
  return std::string_view(bytes, size);
}

bool PrintableAscii(std::string_view s) {
  // Bytes 0x80 and above fail whether char is signed or not, so any UTF-8 multi-byte text counts
  // as not printable.
  for (char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Equality of two 8-bit texts without the collator, when the answer is certain: case-sensitive
// equality is byte identity, and printable ASCII is equal ignoring case exactly when it is
// equal after ASCII case folding. Empty when the collator must decide.
std::optional<bool> FastTextEqual(const TVLMVariant& left, const TVLMVariant& right, bool partial,
                                  bool caseInsensitive) {
  // Only two non-Null String values take the fast path; Null operands and wide or non-text values
  // go to Compare.
  if (left.DataType() != S::String || right.DataType() != S::String || left.IsNull() ||
      right.IsNull())
    return std::nullopt;
  std::string_view a = TextBytes(left), b = TextBytes(right);
  // Outside printable ASCII, case-insensitive equality depends on the collator's rules, so the
  // fast path gives up.
  if (caseInsensitive && !(PrintableAscii(a) && PrintableAscii(b))) return std::nullopt;
  // A partial comparison looks at the left text over the right one's length in characters,
  // which for ASCII (or identical bytes) is its byte length.
  if (partial && a.size() > b.size()) {
    // Example: partial "ABCD" against "AB" cuts the left text to "AB" and the result is equal. A
    // case-sensitive comparison against non-ASCII right text defers, because its byte length need
    // not be its character count.
    if (caseInsensitive || PrintableAscii(b))
      a = a.substr(0, b.size());
    else
      return std::nullopt;
  }
  // Different lengths after any cut decide at once; e.g. a non-partial "AB" against "ABC" is false
  // with no case folding.
  if (a.size() != b.size()) return false;
  if (!caseInsensitive) return a == b;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Code points above U+FFFF become surrogate pairs, e.g. U+1F600: 0x1F600 - 0x10000 = 0xF600,
// giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00; the UTF-16 text is then converted to
// UTF-8.
std::string FromCodePoints(std::u32string_view text) {
  std::u16string wide;
  for (char32_t c : text) {
    if (c >= 0x10000) {
      wide.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(c));
    }
  }
  return Utf16ToUtf8(wide);
}

void SetText(TVLMVariant& out, const std::u32string& text, bool wide) {
  // The output type follows `wide`. Empty text is never stored, so the value stays as Clear left
  // it, of the chosen type.
  if (wide) {
    out.Clear(S::WideString);
    std::u16string w = Utf8ToUtf16(FromCodePoints(text));
    if (!w.empty()) out.SetAsWideString(w);
  } else {
    out.Clear(S::String);
    std::string s = FromCodePoints(text);
    if (!s.empty()) out.SetAsString(s);
  }
}

[[noreturn]] void RaiseNotString(uint8_t op) {
  throw EVLMException(30120, "Not string argument in function '%s'",
                      {TVLMExprNode::OperatorName(op)});
}

// Stores a truth value, overwriting the previous one in place.
void SetBool(TVLMVariant& v, bool value) {
  // Clear runs only when the type changes, so repeated evaluations overwrite the stored Logical in
  // place.
  if (v.DataType() != S::Logical) v.Clear(S::Logical);
  v.SetAsLogical(value);
}

bool IsBlank(char32_t c) {
  // Every control character and the space count as blanks for TRIM, LTRIM and RTRIM, not only the
  // space.
  return c <= 0x20;
}

// Upper or lower case of a whole text under the default locale.
std::u16string ChangeCase(const std::u16string& text, bool upper) {
  if (text.empty()) return text;
  // Case mapping can lengthen text (e.g. German sharp s becomes "SS" in upper case), so the buffer
  // starts 8 units larger. On overflow ICU returns the needed length n and the second attempt uses
  // n + 1 units.
  std::u16string out(text.size() + 8, u'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    auto* dest = reinterpret_cast<UChar*>(out.data());
    auto* src = reinterpret_cast<const UChar*>(text.data());
    int32_t capacity = static_cast<int32_t>(out.size());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t n = upper ? u_strToUpper(dest, capacity, src, length, "", &status)
                      : u_strToLower(dest, capacity, src, length, "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(n) + 1, u'\0');
      continue;
    }
    // Any other ICU failure, or a second overflow, returns the input unchanged rather than raising
    // an error.
    if (U_FAILURE(status)) return text;
    out.resize(static_cast<size_t>(n));
    return out;
  }
  return text;
}

}  // namespace

std::string_view TVLMExprNode::OperatorName(uint8_t op) {
  // Indexed by operator code; codes past the table's end map to "unknown", like the gaps inside
  // it. Error messages use these names.
  static constexpr std::string_view kNames[] = {
      "unknown",  "=",       "<>",          ">",       "<",       ">=",      "<=",      "NOT",
      "AND",      "OR",      "unknown",     "unknown", "unknown", "unknown", "unknown", "LIKE",
      "NOT LIKE", "IS NULL", "IS NOT NULL", "unknown", "unknown", "+",       "-",       "*",
      "/",        "||",      "UPPER",       "LOWER",   "TRIM",    "LTRIM",   "RTRIM",   "unknown",
      "unknown",  "unknown", "SUM",         "AVG",     "MIN",     "MAX",     "COUNT",   "COUNT(*)"};
  if (op < std::size(kNames)) return kNames[op];
  return "unknown";
}

void TVLMExprNode::Prepare(TVLMExprBinding* binding) {
  // Binds the whole subtree depth first; nodes that need their children bound call this before
  // their own work.
  for (auto& child : children_) child->Prepare(binding);
}

bool TVLMExprNode::HasAggregate() const {
  // Looks at this node first, then searches the children depth first, so an aggregate nested at
  // any depth is found.
  if (IsAggregate()) return true;
  for (const auto& child : children_)
    if (child->HasAggregate()) return true;
  return false;
}

TVLMColumnType TVLMExprNode::ResultType() const {
  // Nodes that can tell their type override this; the base always raises 30064.
  throw EVLMException(30064, "Cannot determine expression type");
}

TVLMColumnType TVLMExprNodeConst::ResultType() const {
  // A constant whose storage type has no column type falls back to the base, which raises.
  TVLMColumnType t = StorageTypeToColumnType(result_.DataType());
  if (t == TVLMColumnType::Unknown) return TVLMExprNode::ResultType();
  return t;
}

std::string TVLMExprNodeField::QualifiedName() const {
  return qualifier_.empty() ? name_ : qualifier_ + "." + name_;
}

void TVLMExprNodeField::BindTo(TVLMExprBinding* binding, int32_t fieldNo) {
  // A binding without a field list, or a field number outside 0..Count()-1, is refused before any
  // pointer is kept.
  if (!binding || !binding->Fields || fieldNo < 0 || fieldNo >= binding->Fields->Count())
    throw EVLMException(kVLMErrExprNotBound, "Dataset and AO not assigned");
  binding_ = binding;
  field_ = &(*binding->Fields)[fieldNo];
  fieldNo_ = fieldNo;
}

void TVLMExprNodeField::Prepare(TVLMExprBinding* binding) {
  // A resolver, when present, takes over the lookup entirely. Without one, the first field whose
  // name matches ignoring ASCII case is bound; the qualifier plays no part here.
  if (binding && binding->Resolver) {
    binding->Resolver->ResolveField(*this);
    return;
  }
  if (!binding || !binding->Fields)
    throw EVLMException(kVLMErrExprNotBound, "Dataset and AO not assigned");
  const TVLMFieldDefs& fields = *binding->Fields;
  for (int32_t i = 0; i < fields.Count(); ++i) {
    if (EqualNoCase(fields[i].Name(), name_)) {
      BindTo(binding, i);
      return;
    }
  }
  throw EVLMException(kVLMErrExprFieldNotFound, "Field '%s' not found", {name_});
}

// Memo bytes become String text cut at the first zero byte. WideMemo bytes are read as
// little-endian UTF-16 pairs (41 00 42 00 gives u"AB"), an odd last byte is dropped and the text
// is cut at the first zero unit. Other large types keep every byte.
const TVLMVariant& TVLMExprNodeField::ReadLargeValue() {
  if (!binding_->LargeValues)
    throw EVLMException(kVLMErrLargeValueField,
                        "Field '%s' holds a large value; it is read through a stream",
                        {field_->Name()});
  std::vector<uint8_t> bytes = binding_->LargeValues->ReadLargeValue(fieldNo_, binding_->Record);
  S type = field_->StorageType();
  if (type == S::Memo) {
    result_.Clear(S::String);
    // Text ends at its first terminator, as in any text value.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    text = text.substr(0, text.find('\0'));
    if (!text.empty()) result_.SetAsString(text);
  } else if (type == S::WideMemo) {
    result_.Clear(S::WideString);
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i)
      text[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    text = text.substr(0, text.find(u'\0'));
    if (!text.empty()) result_.SetAsWideString(text);
  } else {
    result_.Clear(type);
    if (!bytes.empty())
      result_.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), type, true);
  }
  return result_;
}

const TVLMVariant& TVLMExprNodeField::Evaluate() {
  // Either a record or a value array must be bound. When both are set, the value array wins and
  // the record is never read.
  if (!binding_ || !field_ || (!binding_->Record && !binding_->Values))
    throw EVLMException(kVLMErrExprNotBound, "Dataset and AO not assigned");
  S type = field_->StorageType();
  if (binding_->Values) {
    result_.Assign(binding_->Values[fieldNo_], false);
    return result_;
  }
  const uint8_t* record = binding_->Record;
  // The null flag is checked before the slot is touched, so a Null field yields a cleared value of
  // the field's type.
  if (VLMIsFieldNull(record, fieldNo_)) {
    result_.Clear(type);
    return result_;
  }
  // Large values do not live in the record slot; they go through the reader, which raises 30542
  // when none is set.
  if (IsBlobStorageType(type)) return ReadLargeValue();
  const uint8_t* slot = record + field_->MemoryOffset();
  int32_t size = field_->MemoryDataSize();
  if (IsStringStorageType(type)) {
    // Borrow the text when it ends inside its slot; anything else is read as a copy.
    int32_t length = -1;
    if (IsWideStorageType(type)) {
      // Only even offsets are checked, so the zero pair must fall on a whole UTF-16 unit; a zero
      // high byte next to a zero low byte of the following unit is not taken as a terminator.
      for (int32_t i = 0; i + 1 < size; i += 2)
        if (slot[i] == 0 && slot[i + 1] == 0) {
          length = i;
          break;
        }
      if (length >= 0) length += 2;
    } else {
      const void* end = std::memchr(slot, 0, static_cast<size_t>(size));
      if (end) length = static_cast<int32_t>(static_cast<const uint8_t*>(end) - slot) + 1;
    }
    if (length < 0) {
      // Text that fills its slot with no terminator is read through the general field reader,
      // which bounds it by the record length.
      VLMGetFieldValue(*binding_->Fields,
                       std::span<const uint8_t>(record, binding_->Fields->MemoryRecordLength()),
                       fieldNo_, result_, kVLMErrGetFieldNo);
    } else if (length <= (IsWideStorageType(type) ? 2 : 1)) {
      // A terminator in the first position means empty text, stored as a cleared value instead of
      // a zero-length one.
      result_.Clear(type);
    } else {
      result_.SetData(slot, length, type, false);
    }
    return result_;
  }
  // Fixed-size types always take the field's whole memory slot.
  result_.SetData(slot, size, type, false);
  return result_;
}

TVLMColumnType TVLMExprNodeField::ResultType() const {
  if (!field_) throw EVLMException(kVLMErrExprNotBound, "Dataset and AO not assigned");
  return field_->ColumnType();
}

void TVLMExprNodeComparison::Prepare(TVLMExprBinding* binding) {
  // The children are bound first, because a field node's Field() is known only after its Prepare.
  TVLMExprNode::Prepare(binding);
  // A wide text constant against an 8-bit text field is narrowed once, not per record.
  for (int side = 0; side < 2 && children_.size() == 2; ++side) {
    auto* field = dynamic_cast<TVLMExprNodeField*>(children_[side].get());
    auto* constant = dynamic_cast<TVLMExprNodeConst*>(children_[1 - side].get());
    if (field && constant && field->Field() && IsWideStorageType(constant->Value().DataType()) &&
        (field->Field()->StorageType() == S::String || field->Field()->StorageType() == S::Char))
      constant->MutableValue().ConvertTo(S::String);
  }
}

const TVLMVariant& TVLMExprNodeComparison::Evaluate() {
  const TVLMVariant& left = Child(0)->Evaluate();
  const TVLMVariant& right = Child(1)->Evaluate();
  if (operator_ == eoEqual || operator_ == eoNotEqual) {
    // The shortcut applies only to = and <>; ordering comparisons always go through Compare.
    if (auto equal = FastTextEqual(left, right, Partial, CaseInsensitive)) {
      SetBool(result_, *equal == (operator_ == eoEqual));
      return result_;
    }
  }
  // Any code at or above kVLMCompareLeftNull makes every operator false, <> included, and the
  // result is stored as false, not Null.
  int c = left.Compare(right, raw_, Partial, CaseInsensitive);
  bool r = false;
  if (c >= kVLMCompareLeftNull) {
    r = false;
  } else {
    switch (operator_) {
      case eoEqual:
        r = c == kVLMCompareEqual;
        break;
      case eoNotEqual:
        r = c != kVLMCompareEqual;
        break;
      case eoGreater:
        r = c == kVLMCompareGreater;
        break;
      case eoLess:
        r = c == kVLMCompareLess;
        break;
      case eoGreaterOrEqual:
        // >= is "not less" and <= is "not greater", so each needs a single test of the comparison
        // code.
        r = c != kVLMCompareLess;
        break;
      case eoLessOrEqual:
        r = c != kVLMCompareGreater;
        break;
      default:
        throw EVLMException(30064, "Unknown operator: '%s'", {OperatorName(operator_)});
    }
  }
  SetBool(result_, r);
  return result_;
}

void TVLMExprNodeBoolean::SetLogical(std::optional<bool> value) {
  if (value)
    SetBool(result_, *value);
  else
    result_.Clear(S::Logical);
}

std::optional<bool> TVLMExprNodeBoolean::Truth(size_t child) {
  // A Null child gives an empty optional, which carries SQL's unknown truth value through NOT, AND
  // and OR.
  const TVLMVariant& v = Child(child)->Evaluate();
  if (v.IsNull()) return std::nullopt;
  return v.AsLogical();
}

std::optional<bool> TVLMExprNodeBoolean::Like() {
  // The pattern is evaluated first: a Null pattern makes the result unknown without evaluating the
  // value. A value of Unknown type passes the type check as String.
  const TVLMVariant& pattern = Child(1)->Evaluate();
  if (pattern.IsNull()) return std::nullopt;
  const TVLMVariant& value = Child(0)->Evaluate();
  S valueType = value.DataType() == S::Unknown ? S::String : value.DataType();
  if (!IsStringStorageType(CommonType(valueType, pattern.DataType(), false)))
    RaiseNotString(eoLike);
  ReadCodePoints(pattern, pattern_);
  // The compiled pattern is kept between evaluations and rebuilt only when the pattern text
  // changes, so a constant pattern compiles once. Changing Escape does not trigger a rebuild.
  if (!compiled_ || pattern_ != compiledText_) {
    compiled_.emplace(pattern_, Escape);
    compiledText_ = pattern_;
  }
  // A Null value is matched as empty text instead of yielding unknown.
  if (value.IsNull())
    text_.clear();
  else
    ReadCodePoints(value, text_);
  return compiled_->Match(text_, CaseInsensitive);
}

const TVLMVariant& TVLMExprNodeBoolean::Evaluate() {
  switch (operator_) {
    case eoNot: {
      auto v = Truth(0);
      SetLogical(v ? std::optional<bool>(!*v) : std::nullopt);
      break;
    }
    case eoAnd:
    case eoOr: {
      // AND stops at the first false and OR at the first true; otherwise any Null child makes the
      // result Null. Example: TRUE AND NULL gives Null, FALSE AND NULL gives false, TRUE OR NULL
      // gives true.
      bool decider = operator_ == eoOr;
      bool sawNull = false;
      for (size_t i = 0; i < children_.size(); ++i) {
        auto v = Truth(i);
        if (!v) {
          sawNull = true;
        } else if (*v == decider) {
          SetLogical(decider);
          return result_;
        }
      }
      SetLogical(sawNull ? std::nullopt : std::optional<bool>(!decider));
      break;
    }
    case eoIsNull:
    case eoIsNotNull:
      // IS NULL and IS NOT NULL always give true or false, never Null.
      SetLogical(Child(0)->Evaluate().IsNull() == (operator_ == eoIsNull));
      break;
    case eoIn:
    case eoNotIn: {
      const TVLMVariant& v = Child(0)->Evaluate();
      // Only a Null tested value yields Null; a Null list item just fails to match. The search
      // stops at the first equal item.
      if (v.IsNull()) {
        SetLogical(std::nullopt);
        break;
      }
      bool found = false;
      for (size_t i = 1; i < children_.size() && !found; ++i)
        found = v.Compare(Child(i)->Evaluate(), true, false, true) == kVLMCompareEqual;
      SetLogical(found == (operator_ == eoIn));
      break;
    }
    case eoBetween:
    case eoNotBetween: {
      const TVLMVariant& v = Child(0)->Evaluate();
      const TVLMVariant& low = Child(1)->Evaluate();
      const TVLMVariant& high = Child(2)->Evaluate();
      // A Null value or bound makes the result Null. Both bounds are inclusive, since each test
      // only rejects "greater": 5 BETWEEN 5 AND 7 is true.
      if (v.IsNull() || low.IsNull() || high.IsNull()) {
        SetLogical(std::nullopt);
        break;
      }
      bool in = low.Compare(v, true, false, true) != kVLMCompareGreater &&
                v.Compare(high, true, false, true) != kVLMCompareGreater;
      SetLogical(in == (operator_ == eoBetween));
      break;
    }
    case eoLike:
    case eoNotLike: {
      auto v = Like();
      SetLogical(v ? std::optional<bool>(*v == (operator_ == eoLike)) : std::nullopt);
      break;
    }
    default:
      throw EVLMException(30064, "Unknown operator: '%s'", {OperatorName(operator_)});
  }
  return result_;
}

// Scales x by 10^|digits|, multiplying for positive digits and dividing for negative ones, rounds
// the scaled value and undoes the scaling. Example: ROUND(2.345, 2) scales to about 234.5, which
// counts as a tie; half-even keeps 234 and gives 2.34.
double VLMRound(double x, int32_t digits, uint16_t mode) {
  constexpr double kTolerance = 5.481726184209375e-16;
  double scale = std::pow(10.0, std::abs(digits));
  double s = digits >= 0 ? x * scale : x / scale;
  // Values that overflow when scaled, or whose scaled size reaches 2^53 (where every double is
  // already whole), are returned unchanged.
  if (!std::isfinite(s) || std::fabs(s) >= 9007199254740992.0) return x;
  // The tolerance grows with the scaled size so that binary representation errors from scaling
  // still count as exact ties or whole numbers.
  double tol = kTolerance * std::fabs(s);
  double fl = std::floor(s);
  double frac = s - fl;
  double r;
  switch (mode) {
    case rwRNDNEG:
    case rwRNDPOS:
    case rwRNDDOWN:
    case rwRNDUP: {
      double nearest = std::nearbyint(s);
      // A value within tolerance of a whole number snaps to it before any directed rounding, so
      // 1.0000000000000002 with RNDPOS gives 1, not 2.
      if (std::fabs(s - nearest) <= tol) {
        r = nearest;
      } else if (mode == rwRNDNEG) {
        r = fl;
      } else if (mode == rwRNDPOS) {
        r = std::ceil(s);
      } else if (mode == rwRNDDOWN) {
        r = std::trunc(s);
      } else {
        // RNDUP rounds away from zero, RNDDOWN toward zero, RNDNEG toward minus infinity and
        // RNDPOS toward plus infinity.
        r = s < 0 ? std::floor(s) : std::ceil(s);
      }
      break;
    }
    default:
      if (std::fabs(frac - 0.5) <= tol) {
        // For a tie, e.g. s = -2.5 with fl = -3: HALFDOWN gives -2 (toward zero), HALFUP gives -3
        // (away from zero), and the half-even default gives -2, because fmod(-3, 2) is -1.
        switch (mode) {
          case rwHALFPOS:
            r = fl + 1;
            break;
          case rwHALFNEG:
            r = fl;
            break;
          case rwHALFDOWN:
            r = s < 0 ? fl + 1 : fl;
            break;
          case rwHALFUP:
            r = s < 0 ? fl : fl + 1;
            break;
          default:
            r = std::fmod(fl, 2.0) == 0 ? fl : fl + 1;
            break;
        }
      } else {
        // Away from a tie, every half mode rounds to the nearest whole number.
        r = frac < 0.5 ? fl : fl + 1;
      }
  }
  return digits >= 0 ? r / scale : r * scale;
}

const TVLMVariant& TVLMExprNodeArithmetic::Evaluate() {
  switch (operator_) {
    // Sum takes any number of operands: the first child's value is copied and each further child
    // is added in turn. Null and type handling belong to the variant's Add.
    case eoSum: {
      TVLMVariant sum;
      sum.Assign(Child(0)->Evaluate(), true);
      for (size_t i = 1; i < children_.size(); ++i) sum.Add(Child(i)->Evaluate());
      result_ = std::move(sum);
      return result_;
    }
    case eoNegate:
      result_.Assign(Child(0)->Evaluate(), true);
      result_.Negate();
      return result_;
    case eoMultiply:
    case eoDivide: {
      TVLMVariant v;
      v.Assign(Child(0)->Evaluate(), true);
      if (operator_ == eoMultiply)
        v.Multiply(Child(1)->Evaluate());
      else
        v.Divide(Child(1)->Evaluate());
      result_ = std::move(v);
      return result_;
    }
    default:
      break;
  }
  // Math functions: Null in, Null out.
  const TVLMVariant& a = Child(0)->Evaluate();
  // Every math function returns Null of type Float for a Null first argument, whatever its own
  // result type.
  if (a.IsNull()) {
    result_.Clear(S::Float);
    return result_;
  }
  if (!IsNumericStorageType(a.DataType()))
    throw EVLMException(30125, "Not numeric argument in numeric operator '%s'",
                        {OperatorName(operator_)});
  // Every math function except ABS and SQR works on the argument as a double.
  double x = a.AsFloat();
  auto setFloat = [&](double v) {
    result_.Clear(S::Float);
    result_.SetAsFloat(v);
  };
  // A result in the 32-bit range is stored as Integer, a larger one as LargeInt. Example:
  // CEIL(3.2) gives Integer 4 and FLOOR(5e9) gives LargeInt 5000000000.
  auto setWhole = [&](double v) {
    if (std::isfinite(v) && v >= -2147483648.0 && v <= 2147483647.0) {
      result_.Clear(S::Integer);
      result_.SetAsInteger(static_cast<int32_t>(v));
    } else {
      setFloat(v);
      result_.ConvertTo(S::LargeInt);
    }
  };
  switch (operator_) {
    case eoAbs:
      // ABS copies the argument and negates it when below zero, so the argument's numeric type is
      // kept.
      result_.Assign(a, true);
      if (x < 0) result_.Negate();
      break;
    case eoAcos:
      setFloat(std::acos(x));
      break;
    case eoAsin:
      setFloat(std::asin(x));
      break;
    case eoAtan:
      setFloat(std::atan(x));
      break;
    case eoCos:
      setFloat(std::cos(x));
      break;
    case eoExp:
      setFloat(std::exp(x));
      break;
    case eoLog:
      setFloat(std::log(x));
      break;
    case eoSin:
      setFloat(std::sin(x));
      break;
    case eoSqrt:
      setFloat(std::sqrt(x));
      break;
    case eoCeil:
      setWhole(std::ceil(x));
      break;
    case eoFloor:
      setWhole(std::floor(x));
      break;
    case eoSign:
      setWhole(x > 0 ? 1 : (x < 0 ? -1 : 0));
      break;
    case eoSqr:
      // SQR multiplies the value by itself in its own numeric type, while POWER always yields a
      // Float.
      result_.Assign(a, true);
      result_.Multiply(a);
      break;
    case eoPower: {
      const TVLMVariant& y = Child(1)->Evaluate();
      if (y.IsNull()) {
        result_.Clear(S::Float);
        break;
      }
      setFloat(std::pow(x, y.AsFloat()));
      break;
    }
    case eoRand: {
      // One generator per thread, seeded once. RAND(n) gives a whole number from 0 to n - 1, and
      // any n of 0 or less gives 0.
      static thread_local std::mt19937_64 generator{std::random_device{}()};
      int64_t n = a.AsLargeInt();
      if (n <= 0) {
        setWhole(0);
      } else {
        setWhole(static_cast<double>(std::uniform_int_distribution<int64_t>(0, n - 1)(generator)));
      }
      break;
    }
    case eoRound: {
      // ROUND(x) rounds half-even to a whole number; ROUND(x, d) gives a Float and uses RoundMode,
      // with 0 meaning half-even. A Null digit count gives Null.
      if (children_.size() == 1) {
        setWhole(VLMRound(x, 0, rwHALFEVEN));
        break;
      }
      const TVLMVariant& d = Child(1)->Evaluate();
      if (d.IsNull()) {
        result_.Clear(S::Float);
        break;
      }
      int64_t digits = d.AsLargeInt();
      // Digits are clamped to plus or minus 400 before narrowing to 32 bits, so a huge count
      // cannot wrap around.
      if (digits > 400) digits = 400;
      if (digits < -400) digits = -400;
      setFloat(VLMRound(x, static_cast<int32_t>(digits),
                        RoundMode ? RoundMode : static_cast<uint16_t>(rwHALFEVEN)));
      break;
    }
    default:
      throw EVLMException(30064, "Unknown operator: '%s'", {OperatorName(operator_)});
  }
  // Math results must be finite numbers.
  if (result_.DataType() == S::Float && !result_.IsNull() && !std::isfinite(result_.AsFloat()))
    throw EVLMException(30051, "Numeric overflow or invalid argument in '%s'",
                        {OperatorName(operator_)});
  return result_;
}

TVLMColumnType TVLMExprNodeArithmetic::ResultType() const {
  // Kept in step with Evaluate's result types: Sum, multiply and divide fold the children's common
  // column type, and ROUND has Integer type only in its one-argument form.
  switch (operator_) {
    case eoSum:
    case eoMultiply:
    case eoDivide: {
      TVLMColumnType t = Child(0)->ResultType();
      for (size_t i = 1; i < children_.size(); ++i) t = CommonColumnType(t, Child(i)->ResultType());
      return t;
    }
    case eoNegate:
    case eoAbs:
    case eoSqr:
      return Child(0)->ResultType();
    case eoCeil:
    case eoFloor:
    case eoSign:
    case eoRand:
      return TVLMColumnType::Integer;
    case eoRound:
      return children_.size() == 1 ? TVLMColumnType::Integer : TVLMColumnType::Float;
    default:
      return TVLMColumnType::Float;
  }
}

const TVLMVariant& TVLMExprNodeStringFunction::Evaluate() {
  // Null pieces are skipped, a Null start takes the first non-Null piece, and non-text values
  // become String before Add. 'a' || NULL gives 'a'; only all-Null pieces give Null.
  if (operator_ == eoConcat) {
    TVLMVariant out;
    out.Assign(Child(0)->Evaluate(), true);
    for (size_t i = 1; i < children_.size(); ++i) {
      const TVLMVariant& next = Child(i)->Evaluate();
      // Null is empty text in a concatenation.
      if (next.IsNull()) continue;
      if (out.IsNull()) {
        out.Assign(next, true);
        if (!IsStringStorageType(out.DataType())) out.ConvertTo(S::String);
        continue;
      }
      if (!IsStringStorageType(out.DataType())) out.ConvertTo(S::String);
      out.Add(next);
    }
    // Covers a single non-Null non-text operand, which the loop never converts.
    if (!out.IsNull() && !IsStringStorageType(out.DataType())) out.ConvertTo(S::String);
    result_ = std::move(out);
    return result_;
  }
  const TVLMVariant& a = Child(0)->Evaluate();
  if (operator_ == eoLength) {
    result_.Clear(S::Integer);
    // LENGTH counts code points, not bytes, and gives 0 instead of Null for a Null argument.
    result_.SetAsInteger(a.IsNull() ? 0 : static_cast<int32_t>(CodePoints(a).size()));
    return result_;
  }
  if (operator_ == eoPos) {
    // POS returns the 1-based code point position of the first argument inside the second; 0 means
    // not found or a Null argument. An empty first argument gives 1.
    const TVLMVariant& text = Child(1)->Evaluate();
    int32_t pos = 0;
    if (!a.IsNull() && !text.IsNull()) {
      std::u32string hay = CodePoints(text), needle = CodePoints(a);
      size_t at = hay.find(needle);
      if (at != std::u32string::npos) pos = static_cast<int32_t>(at) + 1;
    }
    result_.Clear(S::Integer);
    result_.SetAsInteger(pos);
    return result_;
  }
  // The result keeps the argument's width, wide or 8-bit, and a Null argument gives Null of that
  // width.
  bool wide = IsWideStorageType(a.DataType());
  if (a.IsNull()) {
    result_.Clear(wide ? S::WideString : S::String);
    return result_;
  }
  std::u32string text = CodePoints(a);
  switch (operator_) {
    case eoUpper:
    case eoLower: {
      // Case mapping runs on UTF-16 under ICU's root locale (""), so the result length can change.
      std::u16string w = Utf8ToUtf16(FromCodePoints(text));
      std::u16string mapped = ChangeCase(w, operator_ == eoUpper);
      text = VLMUtf16ToCodePoints(mapped);
      break;
    }
    case eoTrim:
    case eoLTrim:
    case eoRTrim: {
      // TRIM strips both ends, LTRIM only the start and RTRIM only the end.
      size_t b = 0, e = text.size();
      if (operator_ != eoRTrim)
        while (b < e && IsBlank(text[b])) ++b;
      if (operator_ != eoLTrim)
        while (e > b && IsBlank(text[e - 1])) --e;
      text = text.substr(b, e - b);
      break;
    }
    case eoSubstring: {
      const TVLMVariant& start = Child(1)->Evaluate();
      // A Null start gives empty text, not Null.
      if (start.IsNull()) {
        text.clear();
        break;
      }
      int64_t from = start.AsLargeInt();
      int64_t count = static_cast<int64_t>(text.size());
      if (children_.size() > 2) {
        const TVLMVariant& len = Child(2)->Evaluate();
        count = len.IsNull() ? 0 : len.AsLargeInt();
      }
      // Positions before 1 shorten the length, as a window over the text would.
      int64_t first = from - 1;
      int64_t last = count >= 0 ? first + count : first;
      if (first < 0) first = 0;
      if (last > static_cast<int64_t>(text.size())) last = static_cast<int64_t>(text.size());
      text = first < last
                 ? text.substr(static_cast<size_t>(first), static_cast<size_t>(last - first))
                 : std::u32string();
      break;
    }
    default:
      throw EVLMException(30064, "Unknown operator: '%s'", {OperatorName(operator_)});
  }
  SetText(result_, text, wide);
  return result_;
}

TVLMColumnType TVLMExprNodeStringFunction::ResultType() const {
  // LENGTH and POS are Integer; the other text functions take their width from the first child
  // only, concatenation included.
  if (operator_ == eoLength || operator_ == eoPos) return TVLMColumnType::Integer;
  TVLMColumnType t = Child(0)->ResultType();
  return IsWideColumnType(t) ? TVLMColumnType::WideString : TVLMColumnType::String;
}

const TVLMVariant& TVLMExprNodeDateFunction::Evaluate() {
  using namespace std::chrono;
  // Gives the local calendar day number and the milliseconds since local midnight. Each call reads
  // the clock anew.
  auto now = [] {
    auto t = system_clock::now();
    time_t secs = system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&secs, &local);
    int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    int32_t day = 0;
    EncodeDayNumber(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, day);
    int32_t msOfDay =
        static_cast<int32_t>((local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 1000 + ms);
    return std::pair<int32_t, int32_t>(day, msOfDay);
  };
  switch (operator_) {
    case eoSysDate: {
      auto [day, ms] = now();
      result_.Clear(S::DateTime);
      result_.SetAsDateTime(day, ms);
      break;
    }
    case eoCurrentDate:
      result_.Clear(S::Date);
      result_.SetAsDate(now().first);
      break;
    case eoCurrentTime:
      result_.Clear(S::Time);
      result_.SetAsTime(now().second);
      break;
    case eoToDate: {
      const TVLMVariant& text = Child(0)->Evaluate();
      // The formatter's result type picks Date, Time or DateTime; the text is parsed to a number
      // and stored in that form. Null text gives Null of that type.
      S type = ColumnTypeToStorageType(Formater->ResultType());
      result_.Clear(type);
      if (text.IsNull()) break;
      double number = Formater->Parse(text.AsString());
      if (type == S::Date)
        result_.SetAsDateNumber(number);
      else if (type == S::Time)
        result_.SetAsTimeNumber(number);
      else
        result_.SetAsDateTimeNumber(number);
      break;
    }
    case eoToString: {
      const TVLMVariant& value = Child(0)->Evaluate();
      result_.Clear(S::String);
      if (value.IsNull()) break;
      // Any non-Null value is converted to DateTime before formatting. An empty formatted text
      // leaves the result cleared.
      TVLMVariant dt;
      dt.Assign(value, true);
      dt.ConvertTo(S::DateTime);
      std::string text = Formater->Format(dt.AsDateTimeNumber());
      if (!text.empty()) result_.SetAsString(text);
      break;
    }
    case eoExtract:
      Extract();
      break;
    default:
      throw EVLMException(30064, "Unknown operator: '%s'", {OperatorName(operator_)});
  }
  return result_;
}

void TVLMExprNodeDateFunction::Extract() {
  const TVLMVariant& value = Child(0)->Evaluate();
  // The result is always a Word; a Null argument gives a Null Word.
  result_.Clear(S::Word);
  if (value.IsNull()) return;
  bool datePart = ExtractPart == rwYEAR || ExtractPart == rwMONTH || ExtractPart == rwDAY;
  TVLMDayMs at;
  // A Date sets only the day and a Time only the milliseconds. Any other type is converted to
  // DateTime and gives both.
  if (value.DataType() == S::Date) {
    at.Day = value.AsDate();
  } else if (value.DataType() == S::Time) {
    // A time of day has no calendar date.
    if (datePart)
      throw EVLMException(kVLMErrExtractFromTime, "Cannot extract %s from a TIME value",
                          {ExtractPart == rwYEAR    ? "YEAR"
                           : ExtractPart == rwMONTH ? "MONTH"
                                                    : "DAY"});
    at.Ms = value.AsTime();
  } else {
    TVLMVariant dt;
    dt.Assign(value, true);
    dt.ConvertTo(S::DateTime);
    at = dt.AsDateTime();
  }
  int part = 0;
  if (datePart) {
    TVLMCivilDate date = DecodeDayNumber(at.Day);
    part = ExtractPart == rwYEAR    ? static_cast<int>(date.Year)
           : ExtractPart == rwMONTH ? date.Month
                                    : date.Day;
  } else {
    TVLMTimeOfDay time = DecodeTimeMs(at.Ms);
    // Any part that is not YEAR, MONTH, DAY, HOUR or MINUTE returns the seconds.
    part = ExtractPart == rwHOUR ? time.Hour : ExtractPart == rwMINUTE ? time.Minute : time.Second;
  }
  result_.SetAsWord(static_cast<uint16_t>(part));
}

TVLMColumnType TVLMExprNodeDateFunction::ResultType() const {
  // Kept in step with Evaluate: SYSDATE and any other code report DateTime.
  switch (operator_) {
    case eoExtract:
      return TVLMColumnType::Word;
    case eoCurrentDate:
      return TVLMColumnType::Date;
    case eoCurrentTime:
      return TVLMColumnType::Time;
    case eoToDate:
      return Formater->ResultType();
    case eoToString:
      return TVLMColumnType::String;
    default:
      return TVLMColumnType::DateTime;
  }
}

const TVLMVariant& TVLMExprNodeCast::Evaluate() {
  TVLMVariant v;
  v.Assign(Child(0)->Evaluate(), true);
  // The target is resolved to a storage type even for Null input, which becomes Null of that type.
  S type = RequireStorageType(target_);
  if (v.IsNull()) {
    v.Clear(type);
  } else {
    v.ConvertTo(type);
    if (IsStringColumnType(target_)) {
      // Text targets are cut to size_ code points, or to 4096 when no size is set. Example:
      // CAST('abcdef' AS CHAR(3)) gives 'abc'.
      int32_t size = size_ > 0 ? size_ : 4096;
      std::u32string text = CodePoints(v);
      if (static_cast<int64_t>(text.size()) > size)
        SetText(v, text.substr(0, size), IsWideStorageType(type));
    }
  }
  result_ = std::move(v);
  return result_;
}

const TVLMVariant& TVLMExprNodeCase::Evaluate() {
  size_t n = children_.size();
  // COALESCE returns a copy of the first non-Null argument, or Null of Unknown type when all are
  // Null; later arguments are not evaluated after a hit.
  if (coalesce_) {
    for (auto& child : children_) {
      const TVLMVariant& v = child->Evaluate();
      if (!v.IsNull()) {
        result_.Assign(v, true);
        return result_;
      }
    }
    result_.Clear(S::Unknown);
    return result_;
  }
  // The children are laid out as [input] WHEN/THEN pairs [ELSE]. Example: CASE x WHEN 1 THEN 'a'
  // ELSE 'b' END has children x, 1, 'a', 'b', so first = 1 and pairsEnd = 3, giving one pair at 1
  // and 2 and the ELSE at 3.
  size_t first = hasInput_ ? 1 : 0;
  size_t pairsEnd = hasElse_ ? n - 1 : n;
  TVLMVariant input;
  if (hasInput_) input.Assign(Child(0)->Evaluate(), true);
  for (size_t i = first; i + 1 < pairsEnd; i += 2) {
    const TVLMVariant& when = Child(i)->Evaluate();
    // A simple CASE compares the input with each WHEN value; a searched CASE treats a Null
    // condition as false.
    bool hit = hasInput_ ? input.Compare(when, true) == kVLMCompareEqual
                         : (!when.IsNull() && when.AsLogical());
    if (hit) {
      result_.Assign(Child(i + 1)->Evaluate(), true);
      return result_;
    }
  }
  if (hasElse_) {
    result_.Assign(Child(n - 1)->Evaluate(), true);
  } else {
    // With no match and no ELSE the result is Null of Unknown type.
    result_.Clear(S::Unknown);
  }
  return result_;
}

TVLMColumnType TVLMExprNodeCase::ResultType() const {
  // The type comes from the first THEN branch or the first COALESCE argument; the other branches
  // are not consulted.
  if (coalesce_) return Child(0)->ResultType();
  return Child(hasInput_ ? 2 : 1)->ResultType();
}

const TVLMVariant& TVLMExprNodeSystem::Evaluate() {
  if (operator_ == eoLastAutoinc && source_) {
    result_ = source_->LastValue();
    return result_;
  }
  result_.Clear(S::Integer);
  // The counter advances once per Evaluate call and keeps its count between calls.
  result_.SetAsInteger(++rowNum_);
  return result_;
}

TVLMColumnType TVLMExprNodeSystem::ResultType() const {
  if (operator_ == eoLastAutoinc && source_) return source_->ColumnType();
  return TVLMColumnType::Integer;
}

namespace {

TVLMAggregateFunction AggregateKind(uint8_t op) {
  // Every code that is not SUM, AVG, MIN, MAX or COUNT is treated as COUNT(*).
  switch (op) {
    case eoAggSum:
      return TVLMAggregateFunction::Sum;
    case eoAggAvg:
      return TVLMAggregateFunction::Avg;
    case eoAggMin:
      return TVLMAggregateFunction::Min;
    case eoAggMax:
      return TVLMAggregateFunction::Max;
    case eoAggCount:
      return TVLMAggregateFunction::Count;
    default:
      return TVLMAggregateFunction::CountRows;
  }
}

}  // namespace

void TVLMExprNodeAggregated::Prepare(TVLMExprBinding* binding) {
  TVLMExprNode::Prepare(binding);
  // The argument's type, once known, fixes the result type and refuses SUM or AVG of text.
  TVLMColumnType argument = TVLMColumnType::Unknown;
  if (!children_.empty()) {
    // An argument whose type cannot be told yet is passed as Unknown instead of failing Prepare.
    try {
      argument = Child(0)->ResultType();
    } catch (const EVLMException&) {
      argument = TVLMColumnType::Unknown;
    }
  }
  // Each Prepare replaces the state with a fresh aggregate.
  state_ = std::make_unique<TVLMAggregate>(AggregateKind(operator_), distinct_, argument);
}

TVLMAggregate& TVLMExprNodeAggregated::State() {
  // A node used without Prepare gets state created on first use, with an Unknown argument type.
  if (!state_)
    state_ = std::make_unique<TVLMAggregate>(AggregateKind(operator_), distinct_,
                                             TVLMColumnType::Unknown);
  return *state_;
}

void TVLMExprNodeAggregated::ResetAggregate() {
  State().Start();
}

void TVLMExprNodeAggregated::Accumulate() {
  // Called once per row: COUNT(*) (no argument) counts the row, the others feed the argument's
  // value. Evaluate only reads the running result, so callers reset, accumulate every row, then
  // evaluate.
  if (children_.empty())
    State().AddRow();
  else
    State().Add(Child(0)->Evaluate());
}

const TVLMVariant& TVLMExprNodeAggregated::Evaluate() {
  result_.Assign(State().Result(), true);
  return result_;
}

TVLMColumnType TVLMExprNodeAggregated::ResultType() const {
  // The aggregate's own type, once known, wins; otherwise it is derived from the kind and the
  // argument type, and raises when neither settles it.
  if (state_) {
    TVLMColumnType t = state_->ResultType();
    if (t != TVLMColumnType::Unknown) return t;
  }
  TVLMColumnType argument = children_.empty() ? TVLMColumnType::Unknown : Child(0)->ResultType();
  TVLMColumnType t = TVLMAggregate::ResultTypeOf(AggregateKind(operator_), argument);
  if (t == TVLMColumnType::Unknown) return TVLMExprNode::ResultType();
  return t;
}

// Standard Base64 alphabet: whitespace is skipped and '=' only counted, and every four sextets
// give three bytes. Example: "QQ" (two sextets, no padding) is accepted as one byte, but "QQ="
// fails since 2 + 1 is not 4.
bool VLMDecodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  uint32_t bits = 0;
  int count = 0;  // sextets in `bits`
  size_t padding = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=') {
      ++padding;
      continue;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      continue;
    } else {
      return false;
    }
    // Data after padding is not Base64.
    if (padding > 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<uint8_t>(bits >> 16));
      out.push_back(static_cast<uint8_t>(bits >> 8));
      out.push_back(static_cast<uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // A final group of one sextet cannot hold a byte; padding never exceeds the group's gap.
  if (count == 1 || padding > 2 || (padding > 0 && count + padding != 4)) return false;
  // Leftover sextets keep only whole bytes: two sextets (12 bits) give one byte and three (18
  // bits) give two; the low filler bits are dropped.
  if (count == 2) {
    out.push_back(static_cast<uint8_t>(bits >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<uint8_t>(bits >> 10));
    out.push_back(static_cast<uint8_t>(bits >> 2));
  }
  return true;
}

const TVLMVariant& TVLMExprNodeBlob::Evaluate() {
  // A Null argument gives a Null Memo value. A non-text argument raises 30120, and text that is
  // not valid Base64 raises kVLMErrInvalidMimeText.
  const TVLMVariant& text = Child(0)->Evaluate();
  result_.Clear(S::Memo);
  if (text.IsNull()) return result_;
  if (!IsStringStorageType(text.DataType()))
    throw EVLMException(30120, "Not string argument in function '%s'", {"MIMETOBIN"});
  std::vector<uint8_t> bytes;
  if (!VLMDecodeBase64(text.AsString(), bytes))
    throw EVLMException(kVLMErrInvalidMimeText, "Invalid MIME (Base64) text in MIMETOBIN");
  // Held as large text: every byte is kept (an 8-bit text would end at a zero byte), it goes
  // unchanged into BLOB and MEMO fields, and compares and prints as text.
  result_.Clear(S::Memo);
  if (!bytes.empty())
    result_.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), S::Memo, true);
  return result_;
}

void TVLMExprNodeSubquery::Prepare(TVLMExprBinding* binding) {
  // The subquery is prepared with the same binding as the outer expression, after the node's
  // children.
  TVLMExprNode::Prepare(binding);
  query_->Prepare(binding);
}

const TVLMVariant& TVLMExprNodeSubquery::Evaluate() {
  // EXISTS never gives Null. IN gives Null only for a Null tested value, and NOT IN inverts
  // Contains. The ANY and ALL forms leave the comparison to CompareRows.
  switch (kind_) {
    case Scalar:
      result_ = query_->ScalarValue();
      break;
    case Exists:
      SetBool(result_, query_->HasRows());
      break;
    case In: {
      const TVLMVariant& value = Child(0)->Evaluate();
      if (value.IsNull()) {
        result_.Clear(S::Logical);
        break;
      }
      SetBool(result_, query_->Contains(value) == (operator_ == eoIn));
      break;
    }
    case Quantified:
      SetBool(result_, query_->CompareRows(Child(0)->Evaluate(), operator_, all_));
      break;
  }
  return result_;
}

TVLMColumnType TVLMExprNodeSubquery::ResultType() const {
  // Every kind except the scalar one is Logical; a scalar subquery's type cannot be told here, so
  // asking raises.
  if (kind_ != Scalar) return TVLMColumnType::Logical;
  return TVLMExprNode::ResultType();
}

}  // namespace vlm
