// Table and record locks between two multi-user connections to one file: what the second one
// sees while the first edits a record, changes a table in a transaction or opens it exclusively,
// and that every lock goes when Post, Cancel, Commit, Rollback, closing the table or closing the
// connection ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/file/lock_wait.h"
#include "engine/tables/connection_session.h"
#include "engine/tables/disk_table_provider.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/table_lock.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"
#include "support/variant_values.h"

namespace vlm::test {
namespace {

class TableLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Lock timeouts take milliseconds here.
    SetTableLockTriesForTests({3, 2});
    SetLockWaitForTests({200, 1});
    Setup(a_, "a");
    a_.CreateDatabase();
    Setup(b_, "b");
    a_.Open();
    b_.Open();
    engine_ = VLMTableEngineFor(a_.SessionObject()->Data());
    TVLMFieldDefs fields;
    fields.AddNew("ID", TVLMColumnType::AutoInc);
    fields.AddNew("NAME", TVLMColumnType::String, 20);
    TVLMLocalCursor& setup = NewCursor(a_);
    setup.CreateTable(fields, {}, {});
    setup.OpenTable();
    for (const char* name : {"one", "two", "three"}) Insert(setup, name);
    setup.CloseTable();
  }
  void TearDown() override {
    cursors_.clear();
    engine_.reset();
    b_.Close();
    a_.Close();
    SetTableLockTriesForTests({0, 0});
    SetLockWaitForTests({});
  }
  void Setup(TVLMDatabase& db, const std::string& name) {
    db.SetDatabaseName(name);
    db.SetDatabaseFileName(path_);
    db.SetMultiUser(true);
    db.SetSilentMode(true);
  }
  TVLMLocalCursor& NewCursor(TVLMDatabase& db) {
    const TVLMCursorSession session = VLMConnectionSession(db, *engine_);
    // A rollback of the connection makes the open tables forget what it undid.
    std::shared_ptr<TVLMDatabaseData> engine = engine_;
    const int32_t id = session.SessionId;
    db.SessionObject()->AfterRollback.push_back([engine, id] { engine->RollbackSession(id); });
    cursors_.push_back(std::make_unique<TVLMLocalCursor>(session));
    cursors_.back()->SetTableName("items");
    return *cursors_.back();
  }
  // A cursor of `db` on the table, on the record named `name`.
  TVLMLocalCursor& OpenOn(TVLMDatabase& db, const std::string& name) {
    TVLMLocalCursor& cursor = NewCursor(db);
    cursor.OpenTable();
    Seek(cursor, name);
    return cursor;
  }
  static void Seek(TVLMLocalCursor& cursor, const std::string& name) {
    cursor.First();
    while (cursor.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
      if (cursor.GetFieldValue("NAME").AsString() == name) return;
    ADD_FAILURE() << "no record " << name;
  }
  static int32_t Insert(TVLMLocalCursor& cursor, const std::string& name) {
    cursor.InitRecord();
    cursor.SetFieldValue("NAME", Text(name));
    return cursor.Post(true);
  }
  static int32_t Rename(TVLMLocalCursor& cursor, const std::string& name) {
    cursor.Edit();
    if (cursor.Status() != 0) return cursor.Status();
    cursor.SetFieldValue("NAME", Text(name));
    return cursor.Post(false);
  }

  TempDir dir_;
  std::string path_ = dir_.File("locks.vlm");
  TVLMDatabase a_, b_;
  std::shared_ptr<TVLMDatabaseData> engine_;
  std::vector<std::unique_ptr<TVLMLocalCursor>> cursors_;
};

TEST_F(TableLockTest, TwoConnectionsHaveTheirOwnSlots) {
  EXPECT_NE(a_.SessionObject()->SessionId(), b_.SessionObject()->SessionId());
}

TEST_F(TableLockTest, AnEditedRecordIsLockedForOthersUntilPostOrCancel) {
  TVLMLocalCursor& first = OpenOn(a_, "two");
  TVLMLocalCursor& second = OpenOn(b_, "two");
  first.Edit();
  ASSERT_EQ(first.Status(), 0);
  second.Edit();
  EXPECT_EQ(second.Status(), kVLMStatusRecordLocked);
  // A post without Edit needs the record too; deleting it as well.
  second.SetFieldValue("NAME", Text("mine"));
  EXPECT_EQ(second.Post(false), kVLMStatusRecordLocked);
  EXPECT_EQ(second.Delete(), kVLMStatusRecordLocked);
  // Other records of the table stay free.
  TVLMLocalCursor& other = OpenOn(b_, "three");
  EXPECT_EQ(Rename(other, "drei"), 0);

  first.Cancel();
  Seek(second, "two");
  second.Edit();
  EXPECT_EQ(second.Status(), 0);
  first.Edit();
  EXPECT_EQ(first.Status(), kVLMStatusRecordLocked);
  second.SetFieldValue("NAME", Text("zwei"));
  ASSERT_EQ(second.Post(false), 0);
  // Post let go of the record; the first connection's copy is now out of date.
  first.Edit();
  EXPECT_EQ(first.Status(), kVLMStatusChanged);
  ASSERT_EQ(first.GetRecord(TVLMGetRecordMode::Current), kVLMGetRecordOk);
  EXPECT_EQ(first.GetFieldValue("NAME").AsString(), "zwei");
  EXPECT_EQ(Rename(first, "deux"), 0);
}

TEST_F(TableLockTest, EditOfARecordDeletedElsewhereSaysItIsGone) {
  TVLMLocalCursor& first = OpenOn(a_, "one");
  TVLMLocalCursor& second = OpenOn(b_, "one");
  ASSERT_EQ(second.Delete(), 0);
  first.Edit();
  EXPECT_EQ(first.Status(), kVLMStatusRereadFailed);
  // Nothing stays locked after a failed Edit.
  TVLMLocalCursor& again = OpenOn(b_, "two");
  EXPECT_EQ(Rename(again, "2"), 0);
}

TEST_F(TableLockTest, ChangesInATransactionKeepOtherWritersOutUntilCommitOrRollback) {
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    // The first round renames "two" to "2", the second one back.
    const std::string before = commit ? "two" : "2", after = commit ? "2" : "two";
    TVLMLocalCursor& first = OpenOn(a_, "one");
    TVLMLocalCursor& second = OpenOn(b_, before);
    a_.StartTransaction();
    ASSERT_EQ(Insert(first, commit ? "kept" : "dropped"), 0);
    EXPECT_EQ(Insert(second, "waits"), kVLMStatusTableLocked);
    second.Edit();
    EXPECT_EQ(second.Status(), kVLMStatusTableLocked);
    // The writer itself goes on.
    ASSERT_EQ(Insert(first, commit ? "kept too" : "dropped too"), 0);
    if (commit)
      a_.Commit();
    else
      a_.Rollback();
    EXPECT_EQ(Insert(second, commit ? "after commit" : "after rollback"), 0);
    Seek(second, before);
    EXPECT_EQ(Rename(second, after), 0);
  }
  TVLMLocalCursor& check = NewCursor(b_);
  check.OpenTable();
  std::vector<std::string> names;
  check.First();
  while (check.GetRecord(TVLMGetRecordMode::Next) == kVLMGetRecordOk)
    names.push_back(check.GetFieldValue("NAME").AsString());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"after commit", "after rollback", "kept", "kept too",
                                             "one", "three", "two"}));
  EXPECT_EQ(check.RecordCount(), 7);
}

TEST_F(TableLockTest, ClosingTheTableOrTheConnectionLetsGoOfItsLocks) {
  TVLMLocalCursor& first = OpenOn(a_, "one");
  first.Edit();
  ASSERT_EQ(first.Status(), 0);
  first.CloseTable();
  TVLMLocalCursor& second = OpenOn(b_, "one");
  EXPECT_EQ(Rename(second, "1"), 0);

  // A connection that goes away mid-transaction and mid-edit leaves nothing locked.
  TVLMLocalCursor& editing = OpenOn(b_, "two");
  editing.Edit();
  ASSERT_EQ(editing.Status(), 0);
  b_.StartTransaction();
  TVLMLocalCursor& writing = OpenOn(b_, "three");
  ASSERT_EQ(Insert(writing, "never"), 0);
  cursors_.clear();
  b_.Close();
  TVLMLocalCursor& after = OpenOn(a_, "two");
  EXPECT_EQ(Rename(after, "2"), 0);
  EXPECT_EQ(Insert(after, "four"), 0);
  EXPECT_EQ(after.RecordCount(), 4);
}

// Another process holds the table open, shared or exclusively, until told to let go.
class TableHolder {
 public:
  TableHolder(const std::string& path, bool exclusive) {
    if (pipe(ready_) != 0 || pipe(done_) != 0) throw std::runtime_error("pipe");
    child_ = fork();
    if (child_ < 0) throw std::runtime_error("fork");
    if (child_ == 0) Hold(path, exclusive);
    char byte = 0;
    if (read(ready_[0], &byte, 1) != 1 || byte != 'y') throw std::runtime_error("holder failed");
  }
  ~TableHolder() {
    const char byte = 'x';
    if (write(done_[1], &byte, 1) != 1) kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
    for (int fd : {ready_[0], ready_[1], done_[0], done_[1]}) close(fd);
  }

 private:
  [[noreturn]] void Hold(const std::string& path, bool exclusive) {
    char answer = 'n';
    try {
      TVLMDatabase db;
      db.SetDatabaseName("holder");
      db.SetDatabaseFileName(path);
      db.SetMultiUser(true);
      db.SetSilentMode(true);
      db.Open();
      auto engine = VLMTableEngineFor(db.SessionObject()->Data());
      TVLMCursorSession session;
      session.SessionId = db.SessionObject()->SessionId();
      session.Database = engine.get();
      TVLMLocalCursor cursor(session);
      cursor.SetTableName("items");
      cursor.OpenTable(exclusive);
      answer = 'y';
      if (write(ready_[1], &answer, 1) != 1) _exit(1);
      char byte = 0;
      if (read(done_[0], &byte, 1) != 1) _exit(1);
      cursor.CloseTable();
      engine.reset();
      db.Close();
    } catch (...) {
      if (answer == 'n' && write(ready_[1], &answer, 1) != 1) _exit(1);
    }
    _exit(0);
  }

  int ready_[2] = {-1, -1};
  int done_[2] = {-1, -1};
  pid_t child_ = -1;
};

TEST_F(TableLockTest, ExclusiveOpenExcludesEveryOtherUser) {
  // A forked process must not inherit open files of ours: their locks would be its locks.
  auto closeAll = [&] {
    cursors_.clear();
    engine_.reset();
    b_.Close();
    a_.Close();
  };
  auto openA = [&]() -> TVLMLocalCursor& {
    a_.Open();
    engine_ = VLMTableEngineFor(a_.SessionObject()->Data());
    return NewCursor(a_);
  };
  closeAll();
  {
    TableHolder shared(path_, false);
    TVLMLocalCursor& cursor = openA();
    EXPECT_EQ(NativeErrorOf([&] { cursor.OpenTable(true); }), 20208);
    // Shared opens get along.
    cursor.OpenTable();
    EXPECT_TRUE(cursor.Active());
    closeAll();
  }
  {
    TableHolder exclusive(path_, true);
    TVLMLocalCursor& cursor = openA();
    EXPECT_EQ(NativeErrorOf([&] { cursor.OpenTable(); }), 20209);
    EXPECT_EQ(NativeErrorOf([&] { cursor.OpenTable(true); }), 20208);
    closeAll();
  }
  TVLMLocalCursor& cursor = openA();
  cursor.OpenTable(true);
  EXPECT_TRUE(cursor.Active());
  // In one process the table data is shared: the other cursors are the ones in the way.
  b_.Open();
  TVLMLocalCursor& other = NewCursor(b_);
  EXPECT_EQ(NativeErrorOf([&] { other.OpenTable(); }), 20242);
}

TEST_F(TableLockTest, ATableOpenElsewhereIsNotDropped) {
  cursors_.clear();
  engine_.reset();
  b_.Close();
  a_.Close();
  auto openA = [&]() -> TVLMLocalCursor& {
    a_.Open();
    engine_ = VLMTableEngineFor(a_.SessionObject()->Data());
    return NewCursor(a_);
  };
  {
    TableHolder holder(path_, false);
    TVLMLocalCursor& cursor = openA();
    EXPECT_EQ(NativeErrorOf([&] { cursor.DeleteTable(); }), 20208);
    cursor.OpenTable();
    EXPECT_EQ(cursor.RecordCount(), 3);
    cursors_.clear();
    engine_.reset();
    a_.Close();
  }
  TVLMLocalCursor& cursor = openA();
  cursor.OpenTable();
  cursor.DeleteTable();
  EXPECT_FALSE(engine_->TableExists("items"));
  // A table made afterwards locks as before, whatever pages its locks file got.
  TVLMFieldDefs fields;
  fields.AddNew("NAME", TVLMColumnType::String, 20);
  cursor.CreateTable(fields, {}, {});
  cursor.OpenTable();
  ASSERT_EQ(Insert(cursor, "new"), 0);
  cursor.First();
  ASSERT_EQ(cursor.GetRecord(TVLMGetRecordMode::Next), kVLMGetRecordOk);
  cursor.Edit();
  ASSERT_EQ(cursor.Status(), 0);
  b_.Open();
  TVLMLocalCursor& other = OpenOn(b_, "new");
  other.Edit();
  EXPECT_EQ(other.Status(), kVLMStatusRecordLocked);
}

TEST_F(TableLockTest, EmptyingWaitsForEditors) {
  TVLMLocalCursor& editor = OpenOn(a_, "one");
  editor.Edit();
  ASSERT_EQ(editor.Status(), 0);
  TVLMLocalCursor& other = NewCursor(b_);
  other.OpenTable();
  EXPECT_EQ(NativeErrorOf([&] { other.EmptyTable(); }), 20203);
  EXPECT_EQ(other.RecordCount(), 3);
  editor.Cancel();
  other.EmptyTable();
  EXPECT_EQ(other.RecordCount(), 0);
}

}  // namespace
}  // namespace vlm::test
