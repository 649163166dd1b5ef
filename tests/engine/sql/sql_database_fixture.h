// A test fixture with a new encrypted database file in a fresh folder, open through one
// connection, the table engine of its session, and the cursors a test opens on it (closed
// before the file).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "support/new_database.h"
#include "support/temp_dir.h"

namespace vlm::test {

class SqlDatabaseTest : public ::testing::Test {
 protected:
  // `name` is the connection's name, `file` the file's name inside the test's folder.
  explicit SqlDatabaseTest(std::string name = "db", std::string file = "sql.vlm")
      : name_(std::move(name)), file_(std::move(file)) {}

  void SetUp() override {
    CreateTestDatabase(db_, name_, dir_.File(file_));
    engine_ = VLMTableEngineFor(db_.SessionObject()->Data());
  }
  void TearDown() override {
    cursors_.clear();
    engine_.reset();
    if (db_.Connected()) db_.Close();
  }

  TVLMCursorSession Session() { return VLMConnectionSession(db_, *engine_); }
  // A cursor on `table`, not yet open, kept until the test ends.
  TVLMLocalCursor& NewCursor(const std::string& table) {
    cursors_.push_back(std::make_unique<TVLMLocalCursor>(Session()));
    cursors_.back()->SetTableName(table);
    return *cursors_.back();
  }

  TempDir dir_;
  TVLMDatabase db_;
  std::shared_ptr<TVLMDatabaseData> engine_;
  std::vector<std::unique_ptr<TVLMLocalCursor>> cursors_;

 private:
  std::string name_;
  std::string file_;
};

}  // namespace vlm::test
