// Conversion between the dataset layer's field and index definitions and the engine's field,
// index and constraint definitions.
//
// Creating a table: each dataset field becomes an engine field of the column type its dataset
// type maps to (first row of the type table), a required field adds a not-null constraint, a
// field with a minimum or maximum a check constraint, and a primary or unique index the
// constraint it implies. Constraints are left unnamed here; the table is named when they are
// attached to it (TVLMConstraintDefs::NameUnnamed).
//
// Showing a table: each engine field gets the dataset type of its column type, a size only for
// sized column types, and the required mark when a not-null constraint targets it (never for
// autoinc fields, which the engine fills itself).
#pragma once

#include "dataset/field_defs.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"

namespace vlm {

// Replaces `fields` with the engine's form of `advFields` and appends their constraints. A
// dataset type with no column type raises "Unknown DataType: '%s'" (30289); a repeated name
// "Duplicate field name %s" (10424). Nothing changes when it raises.
void VLMFieldDefsFromAdv(const TVLMAdvFieldDefs& advFields, TVLMFieldDefs& fields,
                         TVLMConstraintDefs& constraints);

// Replaces `indexes` with the engine's form of `advIndexes` and appends the primary-key and
// unique constraints they imply.
void VLMIndexDefsFromAdv(const TVLMAdvIndexDefs& advIndexes, TVLMIndexDefs& indexes,
                         TVLMConstraintDefs& constraints);

// The dataset's view of a table's structure. Temporary indexes are not shown.
TVLMAdvFieldDefs VLMAdvFieldDefsFromEngine(const TVLMFieldDefs& fields,
                                           const TVLMConstraintDefs& constraints);
TVLMAdvIndexDefs VLMAdvIndexDefsFromEngine(const TVLMIndexDefs& indexes);

}  // namespace vlm
