// Conditions a cursor applies to the records it shows. A filter or a scan expression is a
// TVLMRecordPredicate evaluated on the memory record; the expression layer implements it. A
// predicate may also offer index conditions it implies (plain data: the leading index columns,
// an operator and the key values), which scan planning uses to narrow the records it reads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/variant.h"
#include "engine/tables/field_def.h"

namespace vlm {

// Same numbering as the key search modes.
enum class TVLMConditionOperator : uint8_t {
  Equal = 1,
  Less = 2,
  Greater = 3,
  LessOrEqual = 4,
  GreaterOrEqual = 5,
};

// "Leading columns `FieldNames` of some index compare to `Values` by `Operator`."
class TVLMRecordValueReader;

struct TVLMIndexCondition {
  std::vector<std::string> FieldNames;
  TVLMConditionOperator Operator = TVLMConditionOperator::Equal;
  std::vector<TVLMVariant> Values;
  // Text compares without regard to case: only a case-insensitive index column may serve it.
  bool CaseInsensitive = false;
};

class TVLMRecordPredicate {
 public:
  virtual ~TVLMRecordPredicate() = default;
  // True when the record passes. `fields` is the table's field list.
  virtual bool Evaluate(const TVLMFieldDefs& fields, const uint8_t* memoryRecord) = 0;
  // Index conditions that every passing record satisfies (appended).
  virtual void CollectIndexConditions(std::vector<TVLMIndexCondition>& out) const { (void)out; }
};

// The dataset's per-record filter event: sets `accept`.
using TVLMFilterCallback = std::function<void(const uint8_t* memoryRecord, bool& accept)>;

// How a condition text compares text: without regard to case, and whether a trailing "*"
// marks a partial comparison.
struct TVLMConditionOptions {
  bool CaseInsensitive = false;
  bool NoPartialCompare = false;
  // Reads the large values of the records evaluated (none: such a field raises 30542).
  TVLMRecordValueReader* LargeValues = nullptr;
};

// Turns a condition text over a table's fields into a predicate; with `value`, the text is a
// value expression that must equal it. The expression layer registers the parser, so that the
// table engine takes condition texts without depending on it.
using TVLMConditionParser = std::function<std::unique_ptr<TVLMRecordPredicate>(
    const TVLMFieldDefs& fields, std::string_view text, const TVLMConditionOptions& options,
    const TVLMVariant* value)>;
void VLMSetConditionParser(TVLMConditionParser parser);
// Raises "Condition texts are not available" (30036) when no parser is registered.
std::unique_ptr<TVLMRecordPredicate> VLMParseCondition(const TVLMFieldDefs& fields,
                                                       std::string_view text,
                                                       const TVLMConditionOptions& options,
                                                       const TVLMVariant* value = nullptr);

// One end of a key range, as a memory record holding the key fields.
struct TVLMRangeEnd {
  bool Active = false;
  bool Exclusive = false;
  int32_t FieldCount = 0;  // number of index fields compared
  std::vector<uint8_t> Record;
};

}  // namespace vlm
