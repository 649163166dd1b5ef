// SQL text of a database's contents: the CREATE TABLE statement that rebuilds a table's
// definition (fields, indexes, not-null and range constraints, autoinc and large-value
// settings) and the literals that read back as exactly the stored values. Used by the shell's
// .schema and by `vellum dump --sql`.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "engine/file/database.h"
#include "engine/sql/variant.h"
#include "engine/tables/disk_table_storage.h"

namespace vlm::cli {

// A table, field or index name as SQL: bare when it is a plain word that is not reserved,
// otherwise in brackets (a "]" inside doubled).
std::string SqlName(std::string_view name);
// Text in single quotes, quotes inside doubled.
std::string SqlText(std::string_view text);
// Bytes as MIMETOBIN('base64').
std::string SqlBytes(const void* data, size_t size);
// A value of any storage type as SQL text that converts back to exactly this value when it is
// stored into a field of that type. False (`sql` is NULL) for what SQL cannot write: a real
// that is not finite, and BYTES and VARBYTES values (nothing converts into those types).
bool SqlLiteral(const TVLMVariant& value, std::string& sql);

// CREATE TABLE for the open table, ending in ";" and a line feed.
std::string CreateTableSql(TVLMDiskTableStorage& table);

// The CREATE TABLE statements of every table of the open database (table-list order), or of
// the one named; false (said on `err`) when there is no table of that name.
bool WriteSchemaSql(TVLMDatabase& db, const std::string& only, std::ostream& out,
                    std::ostream& err);

}  // namespace vlm::cli
