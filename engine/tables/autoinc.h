// Autoinc numbering of a table's fields. Each field has a counter (the last value handed out or
// stored), kept in the table's header data. A new value is the counter plus the increment; past
// the effective maximum (the smaller of the field's AutoincMaxValue and its storage type's
// largest value) the counter cycles to AutoincMinValue or the insert fails with 20160. A value
// given by the insert moves the counter up when it is larger; the counter never moves down.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/tables/field_def.h"

namespace vlm {

inline constexpr int32_t kVLMErrAutoincMaxExceeded = 20160;
inline constexpr int32_t kVLMErrNoSequenceLastValue = 30012;

// The last autoinc value a session gave or stored, per field ObjectID.
using TVLMSequenceValues = std::map<int32_t, int64_t>;

bool VLMIsAutoincField(const TVLMFieldDef& field);

// Counters of a new or emptied table: AutoincInitialValue for autoinc fields, 0 for others.
std::vector<int64_t> VLMInitialAutoincCounters(const TVLMFieldDefs& fields);

// Advances `counter` and returns the new value (20160 past the maximum without cycling).
int64_t VLMNextAutoincValue(const TVLMFieldDef& field, int64_t& counter);

// The autoinc step of an insert: NULL autoinc fields get the next value, given values move the
// counter up. `counters` holds one entry per field. Values handed out or stored are remembered
// in `session`. Counters change only when every field succeeded.
void VLMAssignAutoinc(const TVLMFieldDefs& fields, uint8_t* memoryRecord,
                      std::vector<int64_t>& counters, TVLMSequenceValues& session);

}  // namespace vlm
