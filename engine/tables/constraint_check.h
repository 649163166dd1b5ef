// The constraint check of a record about to be stored: primary keys and unique keys (no other
// record with the same key in the constraint's index), not-null fields and value ranges.
#pragma once

#include <cstdint>
#include <string>

#include "engine/system/record_id.h"

namespace vlm {

class TVLMTableData;

// Checks `record` against the table's constraints in order. `self` is the record's own id when
// it is an update (its own index entry is no duplicate), else nullptr. With `raiseErrors` the
// first violation raises its EVLMException; otherwise the result is false. `stored` is the
// record as it stands in the table (updates only): a unique key it shares byte for byte with
// `record` was checked when it was stored and is not looked up again.
bool VLMCheckConstraints(TVLMTableData& table, int32_t session, const uint8_t* record,
                         const TVLMRecordId* self, bool raiseErrors,
                         const uint8_t* stored = nullptr);

}  // namespace vlm
