// The database a statement's table lives in: [ MEMORY ] [ database "." ] table.
//
// Without a database name the table is in the statement's own database. MEMORY, or a database
// named "MEMORY" (any case), selects the process's in-memory database. Any other name is looked
// up, like a dataset's DatabaseName, among the open connections of the statement's session; a
// connection of that name that is closed is opened; when none has the name, a connection is
// opened for the statement alone, with the name as the file name and the target's PASSWORD as
// the password, and closed when the statement's use of it ends.
//
// The session whose connections are searched is the one named by the innermost
// TVLMStatementSessionScope of the running thread ("Default" when there is none).
#pragma once

#include <memory>
#include <string>

#include "engine/tables/cursor.h"

namespace vlm {

class TVLMDatabase;
class TVLMDatabaseData;

// A named database that cannot be reached (no such file, wrong password): the text of the
// connection's error.
inline constexpr int32_t kVLMErrTargetDatabase = 10304;

class TVLMTargetDatabase {
 public:
  TVLMTargetDatabase(const TVLMCursorSession& own, bool inMemory, const std::string& databaseName,
                     const std::string& password = {});
  ~TVLMTargetDatabase();
  TVLMTargetDatabase(const TVLMTargetDatabase&) = delete;
  TVLMTargetDatabase& operator=(const TVLMTargetDatabase&) = delete;

  // The cursor session for the target's tables.
  const TVLMCursorSession& Session() const { return session_; }
  // Whether the target is the statement's own database (its transaction applies).
  bool Own() const { return own_; }
  bool InMemory() const { return inMemory_; }

 private:
  TVLMCursorSession session_;
  bool own_ = true;
  bool inMemory_ = false;
  // Another connection's table engine, held while cursors of this target may use it.
  std::shared_ptr<TVLMDatabaseData> engine_;
  // The connection opened for this target alone.
  std::unique_ptr<TVLMDatabase> opened_;
};

// Names the session a statement's database names are looked up in, while it lives.
class TVLMStatementSessionScope {
 public:
  explicit TVLMStatementSessionScope(std::string sessionName);
  ~TVLMStatementSessionScope();
  TVLMStatementSessionScope(const TVLMStatementSessionScope&) = delete;
  TVLMStatementSessionScope& operator=(const TVLMStatementSessionScope&) = delete;

 private:
  std::string previous_;
};

}  // namespace vlm
