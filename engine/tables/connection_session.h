// The cursor session of a connection: cursors made with it work in the connection's session
// over the file's table-engine state, inside the connection's transactions.
#pragma once

#include "engine/file/database.h"
#include "engine/tables/cursor.h"

namespace vlm {

// `connection` must be open and must outlive every cursor made with the session; `engine` is the
// table-engine state of the connection's file (VLMTableEngineFor).
TVLMCursorSession VLMConnectionSession(TVLMDatabase& connection, TVLMDatabaseData& engine);

}  // namespace vlm
