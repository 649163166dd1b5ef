// The running state of SUM, AVG, MIN, MAX, COUNT and COUNT(*) over one group of rows.
#include "engine/sql/aggregate.h"

#include "engine/file/exception.h"

namespace vlm {
namespace {

using S = TVLMStorageType;
using C = TVLMColumnType;

// The real column types SUM keeps as they are instead of widening them to LargeInt.
bool IsRealColumnType(C t) {
  return t == C::Single || t == C::Float || t == C::Extended || t == C::Currency;
}

// The storage type SUM accumulates a value of type `t` in.
S SumStorageType(S t) {
  // Every other storage type accumulates in LargeInt. For example, an Integer value is summed as
  // LargeInt.
  if (t == S::Single || t == S::Float || t == S::Extended || t == S::Currency) return t;
  return S::LargeInt;
}

}  // namespace

// Two values count as equal for DISTINCT when neither compares less than the other.
bool TVLMAggregate::TLess::operator()(const TVLMVariant& a, const TVLMVariant& b) const {
  return a.Compare(b) == kVLMCompareLess;
}

TVLMAggregate::TVLMAggregate(TVLMAggregateFunction kind, bool distinct, TVLMColumnType argumentType)
    : kind_(kind), distinct_(distinct), argumentType_(argumentType) {
  // The check runs only when the argument type is known. With Unknown, Add checks each value
  // instead.
  if ((kind == TVLMAggregateFunction::Sum || kind == TVLMAggregateFunction::Avg) &&
      argumentType != C::Unknown) {
    S storage = ColumnTypeToStorageType(argumentType);
    if (storage != S::Unknown && !IsNumericStorageType(storage)) RaiseNotNumeric();
  }
  Start();
}

std::string_view TVLMAggregate::Name(TVLMAggregateFunction kind) {
  switch (kind) {
    case TVLMAggregateFunction::Sum:
      return "SUM";
    case TVLMAggregateFunction::Avg:
      return "AVG";
    case TVLMAggregateFunction::Min:
      return "MIN";
    case TVLMAggregateFunction::Max:
      return "MAX";
    case TVLMAggregateFunction::Count:
      return "COUNT";
    case TVLMAggregateFunction::CountRows:
      return "COUNT(*)";
  }
  return "unknown";
}

void TVLMAggregate::RaiseNotNumeric() const {
  throw EVLMException(
      kind_ == TVLMAggregateFunction::Sum ? kVLMErrSumNotNumeric : kVLMErrAvgNotNumeric,
      "Not numeric argument in numeric operator '%s'", {Name(kind_)});
}

void TVLMAggregate::Start() {
  count_ = 0;
  avgSum_ = 0;
  value_.Clear(S::Unknown);
  seen_.clear();
}

void TVLMAggregate::Add(const TVLMVariant& value) {
  if (kind_ == TVLMAggregateFunction::CountRows) {
    ++count_;
    return;
  }
  if (value.IsNull()) return;
  if ((kind_ == TVLMAggregateFunction::Sum || kind_ == TVLMAggregateFunction::Avg) &&
      !IsNumericStorageType(value.DataType()))
    RaiseNotNumeric();
  if (distinct_) {
    TVLMVariant copy;
    copy.Assign(value, true);
    // A duplicate returns before count_ changes, so COUNT(DISTINCT x) counts only the distinct
    // values.
    if (!seen_.insert(std::move(copy)).second) return;
  }
  ++count_;
  switch (kind_) {
    case TVLMAggregateFunction::Sum: {
      TVLMVariant term;
      term.Assign(value, true);
      // The first term fixes the accumulator's type, and later terms are added to it. For example,
      // value 5 in an Integer column starts a LargeInt sum, while a Currency column keeps
      // Currency.
      if (value_.IsNull()) {
        S type = argumentType_ != C::Unknown && IsRealColumnType(argumentType_)
                     ? ColumnTypeToStorageType(argumentType_)
                     : SumStorageType(value.DataType());
        term.ConvertTo(type);
        value_ = std::move(term);
      } else {
        value_.Add(term);
      }
      break;
    }
    case TVLMAggregateFunction::Avg:
      // AVG accumulates as a double, whatever the argument's type.
      avgSum_ += value.AsFloat();
      break;
    case TVLMAggregateFunction::Min:
    case TVLMAggregateFunction::Max: {
      // Text compares without regard to case here.
      bool take = value_.IsNull();
      if (!take) {
        int c = value.Compare(value_, false, false, true);
        // On ties the earlier value stays.
        take = kind_ == TVLMAggregateFunction::Min ? c == kVLMCompareLess : c == kVLMCompareGreater;
      }
      if (take) value_.Assign(value, true);
      break;
    }
    default:
      break;
  }
}

const TVLMVariant& TVLMAggregate::Result() {
  switch (kind_) {
    case TVLMAggregateFunction::Count:
    case TVLMAggregateFunction::CountRows:
      result_.Clear(S::Integer);
      result_.SetAsInteger(static_cast<int32_t>(count_));
      break;
    case TVLMAggregateFunction::Avg:
      result_.Clear(S::Float);
      // With no values the result stays a Null Float. For 1, 2 and 4, avgSum_ is 7 and the result
      // is 7/3, about 2.33.
      if (count_ > 0) result_.SetAsFloat(avgSum_ / static_cast<double>(count_));
      break;
    default: {
      // SUM, MIN and MAX: over no values the result is a Null of the result type. When that type
      // is Unknown, it falls back to value_'s type, which Start cleared to Unknown.
      S type = ColumnTypeToStorageType(ResultType());
      if (value_.IsNull()) {
        result_.Clear(type != S::Unknown ? type : value_.DataType());
      } else {
        result_.Assign(value_, true);
      }
      break;
    }
  }
  return result_;
}

// Depends only on the kind and the argument type, so a result type is known before any row
// arrives.
TVLMColumnType TVLMAggregate::ResultTypeOf(TVLMAggregateFunction kind,
                                           TVLMColumnType argumentType) {
  switch (kind) {
    case TVLMAggregateFunction::Count:
    case TVLMAggregateFunction::CountRows:
      return C::Integer;
    case TVLMAggregateFunction::Avg:
      return C::Float;
    case TVLMAggregateFunction::Sum:
      if (argumentType == C::Unknown) return C::Unknown;
      return IsRealColumnType(argumentType) ? argumentType : C::LargeInt;
    default:
      return argumentType;
  }
}

TVLMColumnType TVLMAggregate::ResultType() const {
  TVLMColumnType t = ResultTypeOf(kind_, argumentType_);
  // An Unknown type is resolved from the accumulated value once one exists.
  if (t == C::Unknown && !value_.IsNull()) return StorageTypeToColumnType(value_.DataType());
  return t;
}

}  // namespace vlm
