// TVLMAggregate: the running state of one aggregate (SUM, AVG, MIN, MAX, COUNT, COUNT(*)) over
// the rows of a group. The grouping operator calls Start at each new group, Add once per row
// with the row's argument value, and Result when the group ends:
//
//   agg.Start();
//   for (row : group) agg.Add(argument value of row);   // COUNT(*): agg.AddRow()
//   const TVLMVariant& v = agg.Result();
//
// Null arguments are skipped by every aggregate except COUNT(*). Over no values SUM, AVG, MIN
// and MAX give Null and the counts 0. With DISTINCT, a value equal to one already added in the
// group is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <set>

#include "engine/sql/variant.h"
#include "engine/tables/data_types.h"

namespace vlm {

// "Not numeric argument in numeric operator '%s'" for SUM and for AVG.
inline constexpr int32_t kVLMErrSumNotNumeric = 30132;
inline constexpr int32_t kVLMErrAvgNotNumeric = 30133;

enum class TVLMAggregateFunction : uint8_t { Sum, Avg, Min, Max, Count, CountRows };

class TVLMAggregate {
 public:
  // `argumentType` is the argument's column type when known (Unknown otherwise: the first value
  // decides); a known non-numeric type for SUM or AVG raises at once.
  TVLMAggregate(TVLMAggregateFunction kind, bool distinct,
                TVLMColumnType argumentType = TVLMColumnType::Unknown);

  TVLMAggregateFunction Kind() const { return kind_; }
  bool Distinct() const { return distinct_; }

  // Forgets the rows of the previous group.
  void Start();
  // One row's argument value (for COUNT(*) any value, Null included, counts the row).
  void Add(const TVLMVariant& value);
  // One row for COUNT(*).
  void AddRow() { ++count_; }
  // The aggregate over the rows added since Start.
  const TVLMVariant& Result();

  // COUNT and COUNT(*): INTEGER; AVG: FLOAT; SUM: the argument's type when it is SINGLE, FLOAT,
  // EXTENDED or CURRENCY, else LARGEINT; MIN and MAX: the argument's type (Unknown when the
  // argument's type is not known).
  TVLMColumnType ResultType() const;
  static TVLMColumnType ResultTypeOf(TVLMAggregateFunction kind, TVLMColumnType argumentType);

  // "SUM", "AVG", "MIN", "MAX", "COUNT", "COUNT(*)".
  static std::string_view Name(TVLMAggregateFunction kind);

 private:
  struct TLess {
    bool operator()(const TVLMVariant& a, const TVLMVariant& b) const;
  };
  [[noreturn]] void RaiseNotNumeric() const;

  TVLMAggregateFunction kind_;
  bool distinct_;
  TVLMColumnType argumentType_;
  int64_t count_ = 0;
  double avgSum_ = 0;
  TVLMVariant value_;  // running SUM, MIN or MAX (Null until a value arrives)
  TVLMVariant result_;
  std::set<TVLMVariant, TLess> seen_;  // the group's values, with DISTINCT
};

}  // namespace vlm
