// The table layer's part of a database repair: every table of a file is opened in repair mode,
// its record-page index is rebuilt from the record pages found in the file (with the record
// count of its header data) and its indexes are built again from the records.
#pragma once

#include <functional>
#include <string>

#include "engine/file/disk_database_data.h"

namespace vlm {

// Installs VLMRepairTables as TVLMDatabase's table repair (idempotent). Programs that repair
// files (the tool, the application) call it once at start-up.
void VLMRegisterDatabaseRepair();

// Repairs every table of the open file in the given page-manager session. A table that cannot be
// repaired is left as it is, with a line in `log`; the others go on. `progress` gets 0..100 and may
// stop the run (false), which ends it after the table in hand.
void VLMRepairTables(TVLMDiskDatabaseData& database, int32_t session, std::string& log,
                     const std::function<bool(int)>& progress);

}  // namespace vlm
