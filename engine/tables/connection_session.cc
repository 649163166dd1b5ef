// The cursor session of an open connection.
#include "engine/tables/connection_session.h"

#include "engine/file/database_session.h"

namespace vlm {

TVLMCursorSession VLMConnectionSession(TVLMDatabase& connection, TVLMDatabaseData& engine) {
  TVLMCursorSession session;
  session.SessionId = connection.SessionObject()->SessionId();
  session.Database = &engine;
  TVLMDatabase* db = &connection;
  session.InTransaction = [db] { return db->InTransaction(); };
  return session;
}

}  // namespace vlm
