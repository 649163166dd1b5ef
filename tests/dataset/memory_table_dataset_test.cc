// Table components in the process's in-memory database: creation, existence, editing, filters,
// Locate, large values, deletion, and copying a table of a file into it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/blob_stream.h"
#include "dataset/table.h"
#include "engine/file/database.h"
#include "engine/file/exception.h"
#include "support/engine_errors.h"
#include "support/new_database.h"
#include "support/temp_dir.h"
#include "support/variant_values.h"

namespace vlm::test {
namespace {

// The in-memory database lives as long as the process, so every table made here is removed
// again and names are not shared between tests.
class MemoryTableTest : public ::testing::Test {
 protected:
  // Drops only tables that still exist, so a test that already deleted its table, or never created
  // it, does not make TearDown fail.
  void TearDown() override {
    for (const std::string& name : made_) {
      TVLMTable drop;
      drop.SetDatabaseName("MEMORY");
      drop.SetTableName(name);
      if (drop.Exists()) drop.DeleteTable();
    }
  }

  // Defines (not creates) `name` in the in-memory database: itemName required, UserName,
  // ItemId autoinc, an index on itemName.
  void Define(TVLMTable& t, const std::string& name, const std::string& databaseName = "Memory") {
    // Callers pass "Memory", "memory" or the default; the database name is matched regardless of
    // case. The table is recorded in made_ before it exists so TearDown removes it even if the
    // test stops early.
    t.SetDatabaseName(databaseName);
    t.SetTableName(name);
    t.FieldDefs().Add("itemName", ftString, true, 40);
    t.FieldDefs().Add("UserName", ftString, false, 30);
    t.FieldDefs().Add("ItemId", ftAutoInc);
    t.IndexDefs().Add("byName", "itemName", false, false);
    made_.push_back(name);
  }

  // Walks from First until Eof, so the component is left past the last record. Callers must
  // reposition before reading a current field.
  static std::vector<std::string> Names(TVLMTable& t) {
    std::vector<std::string> out;
    for (t.First(); !t.Eof(); t.Next()) out.push_back(t.FieldByName("itemName").AsString());
    return out;
  }

  std::vector<std::string> made_;
};

// Table names are case-insensitive too: "MEM_ITEMS" below opens the table created as "mem_items".
TEST_F(MemoryTableTest, TableIsCreatedEditedAndDeleted) {
  TVLMTable t;
  Define(t, "mem_items", "memory");
  EXPECT_TRUE(t.InMemory());
  EXPECT_FALSE(t.Exists());
  // CreateTable makes the table without opening the component; Open is a separate step.
  t.CreateTable();
  EXPECT_TRUE(t.Exists());
  EXPECT_FALSE(t.Active());
  t.Open();
  for (const char* name : {"Bank", "abc", "ABX", "xab"}) t.InsertRecord({Text(name), Text("u")});
  EXPECT_EQ(t.RecordCount(), 4);
  EXPECT_EQ(t.State(), TVLMDataSetState::Browse);

  // Another component on the same name sees the same records.
  TVLMTable other;
  other.SetDatabaseName("MEMORY");
  other.SetTableName("MEM_ITEMS");
  other.Open();
  EXPECT_EQ(Names(other), (std::vector<std::string>{"Bank", "abc", "ABX", "xab"}));
  other.Last();
  // The last of the four inserted rows has ItemId 4, so autoinc numbers the rows 1 to 4 in insert
  // order.
  EXPECT_EQ(other.FieldByName("ItemId").AsLargeInt(), 4);
  other.Close();

  // With both options, "ba" matches "Bank" as a case-insensitive prefix.
  ASSERT_TRUE(t.Locate("itemName", {Text("ba")}, {.CaseInsensitive = true, .PartialKey = true}));
  EXPECT_EQ(t.FieldByName("itemName").AsString(), "Bank");
  t.Edit();
  t.FieldByName("UserName").SetAsString("teller");
  t.Post();
  t.Delete();  // "abc" is current after Bank went
  EXPECT_EQ(Names(t), (std::vector<std::string>{"abc", "ABX", "xab"}));
  ASSERT_TRUE(t.Locate("itemName", {Text("ABX")}));
  t.Delete();
  EXPECT_EQ(t.RecordCount(), 2);

  t.Append();
  // Post refuses the empty required field and leaves the record in Insert state. Cancel is needed
  // before the filter steps below can run in Browse state.
  EXPECT_EQ(MessageOf([&] { t.Post(); }), "Field 'itemName' must have a value");
  EXPECT_EQ(t.State(), TVLMDataSetState::Insert);
  t.Cancel();

  t.SetFilter("itemName Like 'ab%'");
  t.SetFilterOptions({.CaseInsensitive = true});
  t.SetFiltered(true);
  // Of "abc" and "xab", only "abc" begins with ab; "ABX" was already deleted.
  EXPECT_EQ(Names(t), std::vector<std::string>{"abc"});
  t.SetFiltered(false);

  t.SetIndexName("byName");
  EXPECT_EQ(Names(t), (std::vector<std::string>{"abc", "xab"}));
  t.SetIndexName("");

  t.DeleteTable();
  // DeleteTable also closes the open component, and Open afterwards fails because the table is
  // gone.
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(t.Exists());
  EXPECT_NE(MessageOf([&] { t.Open(); }), "");
}

// Changes posted through another component only show in `t` after Refresh.
TEST_F(MemoryTableTest, EditsOfOneComponentAreSeenByAnotherAfterRefresh) {
  TVLMTable t;
  Define(t, "mem_shared");
  t.CreateTable();
  t.Open();
  t.InsertRecord({Text("one")});
  TVLMTable other;
  other.SetDatabaseName("MEMORY");
  other.SetTableName("mem_shared");
  other.Open();
  other.Edit();
  other.FieldByName("itemName").SetAsString("changed");
  other.Post();
  t.Refresh();
  EXPECT_EQ(t.FieldByName("itemName").AsString(), "changed");
  other.Delete();
  t.Refresh();
  EXPECT_EQ(t.RecordCount(), 0);
  // The table stays while another component has it open.
  EXPECT_EQ(NativeErrorOf([&] { t.DeleteTable(); }), 20017);
  EXPECT_TRUE(t.Exists());
  other.Close();
  t.DeleteTable();
  EXPECT_FALSE(t.Exists());
}

TEST_F(MemoryTableTest, MemoValuesGoThroughBlobStreams) {
  TVLMTable t;
  t.SetDatabaseName("MEMORY");
  t.SetTableName("mem_notes");
  made_.push_back("mem_notes");
  t.FieldDefs().Add("n", ftString, false, 10);
  t.FieldDefs().Add("memo", ftMemo);
  t.CreateTable();
  t.Open();
  const std::string first(5000, 'a');
  const std::string second = "second value";
  t.Insert();
  t.FieldByName("n").SetAsString("k");
  {
    // The block ends the stream's lifetime before Post, which stores the written value with the
    // record.
    auto stream = t.CreateBlobStream(t.FieldByName("memo"), TVLMBlobStreamMode::Write);
    stream->Write(first.data(), static_cast<int64_t>(first.size()));
  }
  t.Post();
  // Closing and reopening reads the value back from the table rather than from the edited record.
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("memo").AsString(), first);
  t.Edit();
  {
    auto stream = t.CreateBlobStream(t.FieldByName("memo"), TVLMBlobStreamMode::Write);
    stream->Write(second.data(), static_cast<int64_t>(second.size()));
  }
  t.Post();
  t.Close();
  t.Open();
  auto reader = t.CreateBlobStream(t.FieldByName("memo"), TVLMBlobStreamMode::Read);
  // The second write replaces the 5000-byte value entirely: the size is that of the shorter text.
  EXPECT_EQ(reader->Size(), static_cast<int64_t>(second.size()));
  std::string read(second.size(), '\0');
  EXPECT_EQ(reader->Read(read.data(), static_cast<int64_t>(read.size())),
            static_cast<int64_t>(second.size()));
  EXPECT_EQ(read, second);
}

TEST_F(MemoryTableTest, NamesAndOperationsAreChecked) {
  TVLMTable t;
  t.SetDatabaseName("MEMORY");
  // Exists without a table name answers false instead of raising the missing-name error that
  // CreateTable and DeleteTable give.
  EXPECT_FALSE(t.Exists());
  EXPECT_EQ(MessageOf([&] { t.CreateTable(); }), "Missing TableName property");
  EXPECT_EQ(MessageOf([&] { t.DeleteTable(); }), "Missing TableName property");
  t.SetTableName("mem_never_made");
  EXPECT_FALSE(t.Exists());
  // With no field definitions CreateTable fails and creates nothing, so Open fails afterwards.
  EXPECT_EQ(NativeErrorOf([&] { t.CreateTable(); }), 10025);  // no fields
  EXPECT_FALSE(t.Exists());
  EXPECT_NE(MessageOf([&] { t.Open(); }), "");
  EXPECT_FALSE(t.Active());
}

class MemoryCopyTest : public MemoryTableTest {
 protected:
  // Builds a file table with three rows, where "b" has a Null memo. It leaves source_ on "b" so
  // the copy test can see that the position is restored.
  void SetUp() override {
    CreateTestDatabase(db_, "book", dir_.File("book.vlm"));
    TVLMTable create;
    create.SetDatabase(&db_);
    create.SetTableName("items");
    create.FieldDefs().Add("itemName", ftString, true, 40);
    create.FieldDefs().Add("memo", ftMemo);
    create.FieldDefs().Add("ItemId", ftAutoInc);
    create.CreateTable();
    source_.SetDatabase(&db_);
    source_.SetTableName("items");
    source_.Open();
    source_.InsertRecord({Text("a"), Text(std::string(3000, 'm'))});
    source_.InsertRecord({Text("b")});
    source_.InsertRecord({Text("c"), Text("short")});
    source_.First();
    source_.Next();
  }
  // The source and file database are closed first, then the base class drops the memory tables
  // recorded in made_.
  void TearDown() override {
    source_.Close();
    db_.Close();
    MemoryTableTest::TearDown();
  }

  TempDir dir_;
  TVLMDatabase db_;
  TVLMTable source_;
};

TEST_F(MemoryCopyTest, FileTableIsCopiedIntoMemory) {
  TVLMCopyTableOptions options;
  options.DestTableName = "mem_copy";
  options.DestDatabaseFileName = "memory";
  made_.push_back("mem_copy");
  source_.CopyTable(options);
  EXPECT_EQ(source_.FieldByName("itemName").AsString(), "b");  // position restored

  TVLMTable copy;
  copy.SetDatabaseName("MEMORY");
  copy.SetTableName("mem_copy");
  copy.Open();
  ASSERT_EQ(copy.RecordCount(), 3);
  EXPECT_TRUE(copy.FieldByName("itemName").Required());
  EXPECT_EQ(copy.FieldByName("memo").AsString(), std::string(3000, 'm'));
  copy.Next();
  EXPECT_TRUE(copy.FieldByName("memo").IsNull());
  copy.Next();
  EXPECT_EQ(copy.FieldByName("itemName").AsString(), "c");
  EXPECT_EQ(copy.FieldByName("memo").AsString(), "short");
  EXPECT_EQ(copy.FieldByName("ItemId").AsLargeInt(), 3);
  copy.Close();

  std::string message;
  // A second copy to an existing name fails unless an error log is given. With the log, the same
  // failure is written there and CopyTable returns normally.
  EXPECT_EQ(NativeErrorOf([&] { source_.CopyTable(options); }, &message), 10515);
  EXPECT_NE(message.find("Table 'MEMORY.mem_copy' already exists"), std::string::npos);
  std::string log;
  options.ErrorLog = &log;
  source_.CopyTable(options);
  EXPECT_NE(log.find("already exists"), std::string::npos);
  options.ErrorLog = nullptr;

  // Source_ is still on "b" because CopyTable restored the position. After the delete, the
  // overwriting copy holds only "a" and "c".
  source_.Delete();  // "b"
  options.Overwrite = true;
  source_.CopyTable(options);
  copy.Open();
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"a", "c"}));
  copy.Close();

  // A memory table copies into the in-memory database under another name, not onto itself.
  TVLMTable fromMemory;
  fromMemory.SetDatabaseName("MEMORY");
  fromMemory.SetTableName("mem_copy");
  TVLMCopyTableOptions self;
  self.DestDatabaseFileName = "MEMORY";
  self.DestTableName = "MEM_COPY";
  // "MEM_COPY" names the source table itself, regardless of case, so the copy is refused and
  // fromMemory is left closed. A different name then copies the never-opened component.
  EXPECT_EQ(NativeErrorOf([&] { fromMemory.CopyTable(self); }), 30447);
  EXPECT_FALSE(fromMemory.Active());
  self.DestTableName = "mem_copy2";
  made_.push_back("mem_copy2");
  fromMemory.CopyTable(self);
  copy.SetTableName("mem_copy2");
  copy.Open();
  EXPECT_EQ(Names(copy), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace vlm::test
