// Datasets and the table component on a real database file: field lookup, typed and date
// access, navigation, editing with its events in order, filters, Locate, bookmarks, BLOB
// streams, data-source notifications, table creation, existence, copying, and the errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dataset/blob_stream.h"
#include "dataset/data_source.h"
#include "dataset/table.h"
#include "engine/file/database.h"
#include "engine/file/exception.h"
#include "support/engine_errors.h"
#include "support/new_database.h"
#include "support/temp_dir.h"
#include "support/variant_values.h"

namespace vlm::test {
namespace {

class DataSetTest : public ::testing::Test {
 protected:
  // Each test starts from a "book" database at path_ opened through db_. The event-order test
  // calls TearDown and SetUp again to rebuild it for each case.
  void SetUp() override { CreateTestDatabase(db_, "book", path_); }
  // table_ is closed before its connection. Some tests close both themselves, so the fixture
  // relies on Close being callable again on a closed object.
  void TearDown() override {
    table_.Close();
    db_.Close();
  }

  // A table "items" (itemName required, UserName, ItemId autoinc) holding `names`, open.
  void MakeItems(const std::vector<std::string>& names) {
    // This object only creates the table and is never opened, since CreateTable leaves the dataset
    // inactive. table_ then opens the new table by name.
    TVLMTable create;
    create.SetDatabase(&db_);
    create.SetTableName("items");
    create.FieldDefs().Add("itemName", ftString, true, 40);
    create.FieldDefs().Add("UserName", ftString, false, 30);
    create.FieldDefs().Add("ItemId", ftAutoInc);
    create.CreateTable();
    table_.SetDatabase(&db_);
    table_.SetTableName("items");
    table_.Open();
    // Values follow the field order and ItemId is left to the engine. So {"a","b"} gives rows
    // a/u-a and b/u-b, with ItemId 1 and 2.
    for (const std::string& name : names) table_.InsertRecord({Text(name), Text("u-" + name)});
    // InsertRecord leaves the cursor on the row just inserted, so First puts every test on the
    // first row.
    table_.First();
  }

  // Creates the table "notes" (n a short string, memo a memo) through `t` and opens it there.
  void OpenNotes(TVLMTable& t) {
    t.SetDatabase(&db_);
    t.SetTableName("notes");
    t.FieldDefs().Add("n", ftString, false, 10);
    t.FieldDefs().Add("memo", ftMemo);
    t.CreateTable();
    t.Open();
  }

  // The walk ends at Eof on the last record, so the cursor is moved as a side effect.
  // NavigationCountsAndPositions depends on that.
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (table_.First(); !table_.Eof(); table_.Next())
      out.push_back(table_.FieldByName("itemName").AsString());
    return out;
  }

  // dir_ is declared before path_ because members are built in declaration order, and path_'s
  // initializer calls dir_.File.
  TempDir dir_;
  std::string path_ = dir_.File("book.vlm");
  TVLMDatabase db_;
  TVLMTable table_;
};

TEST_F(DataSetTest, FieldsAreFoundByNameWhateverTheLetterCase) {
  MakeItems({"a"});
  TVLMField& field = table_.FieldByName("UserName");
  EXPECT_EQ(&table_.FieldByName("username"), &field);
  EXPECT_EQ(&table_.FieldByName("userName"), &field);
  EXPECT_EQ(table_.FindField("nothing"), nullptr);
  EXPECT_EQ(NativeErrorOf([&] { table_.FieldByName("nothing"); }), 30343);
  EXPECT_EQ(table_.FieldValue("USERNAME").AsString(), "u-a");
}

TEST_F(DataSetTest, AConnectionClosesItsDatasetsBeforeItCloses) {
  MakeItems({"a", "b"});
  table_.Edit();
  table_.FieldByName("itemName").SetAsString("changed");
  // Closing the connection with an edit pending closes table_. After reopening, the stored names
  // are unchanged.
  db_.Close();
  EXPECT_FALSE(table_.Active());
  db_.Open();
  table_.Open();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));  // the pending edit was cancelled
  table_.Close();
  db_.Close();

  // A connection that is destroyed leaves its datasets closed, not pointing at it.
  auto other = std::make_unique<TVLMDatabase>();
  other->SetDatabaseName("other");
  other->SetDatabaseFileName(path_);
  other->SetPassword("pw");
  other->SetSilentMode(true);
  TVLMTable t;
  t.SetDatabase(other.get());
  t.SetTableName("items");
  t.Open();
  EXPECT_EQ(t.RecordCount(), 2);
  // The connection is destroyed while t is still open. t must end up inactive and able to attach
  // to db_ and reopen the same file.
  other.reset();
  EXPECT_FALSE(t.Active());
  t.SetDatabase(&db_);
  t.Open();
  EXPECT_EQ(t.RecordCount(), 2);
  t.Close();
}

TEST_F(DataSetTest, CreateTableMakesRequiredSizedStringsAndAutoinc) {
  TVLMTable t;
  t.SetDatabase(&db_);
  // The name is padded with spaces, yet the table opens later as "people".
  t.SetTableName("  people ");
  t.FieldDefs().Add("Name", ftString, true, 30);
  t.FieldDefs().Add("Id", ftAutoInc);
  t.CreateTable();
  EXPECT_FALSE(t.Active());

  TVLMTable opened;
  opened.SetDatabase(&db_);
  opened.SetTableName("people");
  opened.Open();
  ASSERT_EQ(opened.AdvFieldDefs().Count(), 2);
  EXPECT_EQ(opened.AdvFieldDefs()[0].DataType, ftString);
  EXPECT_EQ(opened.AdvFieldDefs()[0].Size, 30);
  EXPECT_TRUE(opened.AdvFieldDefs()[0].Required);
  EXPECT_EQ(opened.AdvFieldDefs()[1].DataType, ftAutoInc);
  EXPECT_TRUE(opened.FieldByName("Name").Required());

  // The engine refuses the empty required field too; the dataset stops it first.
  opened.Insert();
  // The required-field check raises, and the dataset stays in Insert, so the field can be filled
  // in and posted again.
  EXPECT_EQ(MessageOf([&] { opened.Post(); }), "Field 'Name' must have a value");
  EXPECT_EQ(opened.State(), TVLMDataSetState::Insert);
  opened.FieldByName("Name").SetAsString("Ann");
  opened.Post();
  opened.InsertRecord({Text("Bob")});
  // Ann took ItemId 1 and Bob 2. InsertRecord leaves the cursor on Bob, and First goes back to
  // Ann.
  EXPECT_EQ(opened.FieldByName("Id").AsLargeInt(), 2);
  opened.First();
  EXPECT_EQ(opened.FieldByName("Id").AsLargeInt(), 1);
}

TEST_F(DataSetTest, ExistsAnswersWithoutRaising) {
  TVLMTable t;
  t.SetTableName("items");
  // Exists reports false instead of raising, both here and below, when the connection name is
  // blank, when the table is not yet created, or when the name matches nothing.
  EXPECT_FALSE(t.Exists());  // no DatabaseName
  t.SetDatabaseName("book");
  EXPECT_FALSE(t.Exists());
  MakeItems({});
  // t is never opened. It finds the table created by MakeItems through the fixture's connection
  // name "book".
  EXPECT_TRUE(t.Exists());
  t.SetDatabaseName("no such connection or file");
  EXPECT_FALSE(t.Exists());
}

TEST_F(DataSetTest, InsertRecordAddsOneRowAndBrowses) {
  TVLMTable t;
  t.SetDatabase(&db_);
  t.SetTableName("one");
  t.FieldDefs().Add("s", ftString, false, 10);
  t.CreateTable();
  t.Open();
  t.InsertRecord({Text("x")});
  EXPECT_EQ(t.State(), TVLMDataSetState::Browse);
  EXPECT_EQ(t.RecordCount(), 1);
  EXPECT_EQ(t.FieldByName("s").AsString(), "x");
}

TEST_F(DataSetTest, NavigationCountsAndPositions) {
  MakeItems({"a", "b", "c"});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(table_.Eof());
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "c");  // stays on the last one
  table_.Last();
  EXPECT_EQ(table_.RecNo(), 3);
  table_.Prior();
  // From record 3, two Prior calls reach record 1. The third stays there and sets Bof.
  table_.Prior();
  table_.Prior();
  EXPECT_TRUE(table_.Bof());
  EXPECT_EQ(table_.RecNo(), 1);
  table_.SetRecNo(2);
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "b");
  table_.Insert();
  // A record being inserted has no stored position yet, so RecNo reports -1. After Cancel the
  // cursor is back on "b".
  EXPECT_EQ(table_.RecNo(), -1);
  table_.Cancel();
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "b");
  EXPECT_EQ(table_.RecordCount(), 3);
}

TEST_F(DataSetTest, ARolledBackTransactionLeavesNoTraceInAnOpenTable) {
  MakeItems({"a", "b"});
  db_.StartTransaction();
  // Enough records to take new record pages, which the rollback gives back.
  for (int i = 0; i < 300; ++i) table_.InsertRecord({Text("c" + std::to_string(i))});
  table_.First();
  table_.Delete();
  // 2 rows plus 300 inserted, minus the deleted "a", gives 301. The rollback must bring the open
  // table back to 2.
  EXPECT_EQ(table_.RecordCount(), 301);
  db_.Rollback();
  // The open table must not keep counts, positions or bitmaps of the undone changes.
  EXPECT_EQ(table_.RecordCount(), 2);
  table_.Refresh();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
  table_.InsertRecord({Text("d")});
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "d"}));
}

TEST_F(DataSetTest, FilterKeepsMatchesAndFilteredMovesToTheFirstRecord) {
  MakeItems({"Abc", "xab", "ABX", "zz"});
  table_.SetFilter("itemName Like 'ab%'");
  table_.SetFilterOptions({.CaseInsensitive = true});
  table_.SetFiltered(true);
  // The pattern is a prefix and case is ignored, so "Abc" and "ABX" match. "xab" only contains
  // "ab", and "zz" has no match.
  EXPECT_EQ(Names(), (std::vector<std::string>{"Abc", "ABX"}));
  EXPECT_EQ(table_.RecordCount(), 2);

  table_.Last();
  // Setting Filtered to the value it already has still moves to the first record and sets Bof.
  table_.SetFiltered(true);  // same value: still back to the first record
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "Abc");
  EXPECT_TRUE(table_.Bof());

  // A text that does not parse leaves the filter in force.
  EXPECT_NE(MessageOf([&] { table_.SetFilter("itemName Like"); }), "");
  EXPECT_EQ(table_.Filter(), "itemName Like 'ab%'");
  EXPECT_EQ(table_.RecordCount(), 2);

  table_.SetFiltered(false);
  EXPECT_EQ(table_.RecordCount(), 4);
}

TEST_F(DataSetTest, OnFilterRecordReadsTheCandidateAndCanRefuseIt) {
  MakeItems({"a", "bb", "c"});
  std::vector<TVLMDataSetState> states;
  table_.OnFilterRecord = [&](TVLMDataSet& ds, bool& accept) {
    states.push_back(ds.State());
    // The callback reads the candidate's fields in Filter state and keeps names of one letter, so
    // "bb" is dropped. The dataset is back in Browse afterwards.
    accept = ds.FieldByName("itemName").AsString().size() == 1;
  };
  table_.SetFiltered(true);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c"}));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), TVLMDataSetState::Filter);
  EXPECT_EQ(table_.State(), TVLMDataSetState::Browse);
}

TEST_F(DataSetTest, LocateWithBothOptionsMatchesAPrefixInAnyCase) {
  MakeItems({"Cash", "Bank", "Shop"});
  EXPECT_FALSE(table_.Locate("itemName", {Text("ba")}));
  // PartialKey alone fails because "ba" differs in case from "Ba". The failed calls leave the
  // cursor on "Cash".
  EXPECT_FALSE(table_.Locate("itemName", {Text("ba")}, {.PartialKey = true}));
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "Cash");  // position kept
  EXPECT_TRUE(
      table_.Locate("itemName", {Text("ba")}, {.CaseInsensitive = true, .PartialKey = true}));
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "Bank");
  // Several fields are named with ';' and the values are given in the same order. "Shop" is the
  // third record.
  EXPECT_TRUE(table_.Locate("itemName;UserName", {Text("Shop"), Text("u-Shop")}));
  EXPECT_EQ(table_.RecNo(), 3);
}

TEST_F(DataSetTest, DeleteOnAReadOnlyDatasetIsRefusedAndKeepsTheRecord) {
  MakeItems({"a", "b"});
  table_.SetReadOnly(true);
  // On a read-only dataset, Delete and Insert each raise their own code and change no data or
  // state.
  EXPECT_EQ(NativeErrorOf([&] { table_.Delete(); }), 10069);
  EXPECT_EQ(NativeErrorOf([&] { table_.Insert(); }), 10077);
  EXPECT_EQ(table_.RecordCount(), 2);
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "a");
  EXPECT_EQ(table_.State(), TVLMDataSetState::Browse);
}

TEST_F(DataSetTest, FailedPostKeepsTheEditAndItsValues) {
  MakeItems({"a"});
  table_.Edit();
  table_.FieldByName("UserName").SetAsString("changed");
  // Clearing the required field makes Post fail. The UserName change survives in Edit, and Cancel
  // restores both fields.
  table_.FieldByName("itemName").Clear();
  EXPECT_EQ(MessageOf([&] { table_.Post(); }), "Field 'itemName' must have a value");
  EXPECT_EQ(table_.State(), TVLMDataSetState::Edit);
  EXPECT_EQ(table_.FieldByName("UserName").AsString(), "changed");
  table_.Cancel();
  EXPECT_EQ(table_.FieldByName("UserName").AsString(), "u-a");
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "a");
}

TEST_F(DataSetTest, EditPostAndDeleteChangeTheStoredRecords) {
  MakeItems({"a", "b", "c"});
  table_.Next();
  table_.Edit();
  table_.FieldByName("UserName").SetAsString("bee");
  table_.Post();
  // The cursor is on "b", so Delete moves to the next record, "c". Deleting "c", the last record,
  // moves to the prior one, "a".
  table_.Delete();
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "c");  // the next record
  table_.Delete();
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "a");  // the last one went: the prior
  table_.Close();
  table_.Open();
  EXPECT_EQ(Names(), std::vector<std::string>{"a"});
  table_.Delete();
  EXPECT_TRUE(table_.IsEmpty());
  EXPECT_EQ(MessageOf([&] { table_.Delete(); }),
            "Cannot perform this operation on an empty dataset");
  // When the dataset is empty, Edit goes to Insert state.
  table_.Edit();  // an empty dataset inserts instead
  EXPECT_EQ(table_.State(), TVLMDataSetState::Insert);
}

TEST_F(DataSetTest, AnEditedRecordLeavingTheFilterMovesOn) {
  MakeItems({"a1", "a2", "b1"});
  table_.SetFilter("itemName Like 'a%'");
  table_.SetFiltered(true);
  int scrolls = 0;
  // The counter is attached after SetFiltered, so only the move after Post is counted. "a1" leaves
  // the a% filter, the cursor moves on to "a2", and only "a2" still matches.
  table_.AfterScroll = [&](TVLMDataSet&) { ++scrolls; };
  table_.Edit();
  table_.FieldByName("itemName").SetAsString("zz");
  table_.Post();
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "a2");
  EXPECT_EQ(scrolls, 1);
  EXPECT_EQ(table_.RecordCount(), 1);
}

TEST_F(DataSetTest, DatesConvertExactlyToAndFromDateTimeNumbers) {
  TVLMTable t;
  t.SetDatabase(&db_);
  t.SetTableName("dates");
  t.FieldDefs().Add("d", ftDate);
  t.FieldDefs().Add("dt", ftDateTime);
  t.FieldDefs().Add("tm", ftTime);
  t.CreateTable();
  t.Open();
  t.Insert();
  // 29 February 2024, 18:00, and a day before the zero of the number.
  t.FieldByName("d").SetAsDateTime(45351.75);
  t.FieldByName("dt").SetAsDateTime(-1.25);
  t.FieldByName("tm").SetAsDateTime(0.5);
  t.Post();
  t.Refresh();
  // A date field drops the time fraction, so 45351.75 is read back as 45351.0.
  EXPECT_EQ(t.FieldByName("d").AsDateTime(), 45351.0);
  // The variant's day count equals the DateTime number plus 693594, here 738945.
  EXPECT_EQ(t.FieldByName("d").AsVariant().AsDate(), 693594 + 45351);
  EXPECT_EQ(t.FieldByName("dt").AsDateTime(), -1.25);
  // Half a day comes back as milliseconds since midnight: 12 * 3600 * 1000 = 43,200,000.
  EXPECT_EQ(t.FieldByName("tm").AsVariant().AsTime(), 12 * 3600 * 1000);
}

TEST_F(DataSetTest, BlobStreamsWriteAndReadMemos) {
  TVLMTable t;
  OpenNotes(t);
  TVLMDataSource source(&t);
  std::vector<std::string> changed;
  source.OnDataChange = [&](TVLMDataSource&, TVLMField* f) {
    // Notifications that carry no field are not recorded, so only field changes are compared.
    if (f) changed.push_back(f->FieldName());
  };
  const std::string text(10000, 'm');
  t.Insert();
  {
    // The stream lives only in this block. The check after the block needs the memo change
    // reported by the time the stream is destroyed, and reported just once.
    auto stream = t.CreateBlobStream(t.FieldByName("memo"), TVLMBlobStreamMode::Write);
    stream->Write(text.data(), static_cast<int64_t>(text.size()));
  }
  EXPECT_EQ(changed, std::vector<std::string>{"memo"});
  t.Post();
  t.Close();
  t.Open();
  EXPECT_EQ(t.FieldByName("memo").AsString(), text);
  auto reader = t.CreateBlobStream(t.FieldByName("memo"), TVLMBlobStreamMode::Read);
  EXPECT_EQ(reader->Size(), 10000);
  // A stream opened for reading raises on Write.
  EXPECT_EQ(NativeErrorOf([&] { reader->Write("x", 1); }), 10115);
  reader.reset();
  t.SetReadOnly(true);
  // On a read-only dataset, asking for a write stream raises when the stream is created.
  EXPECT_EQ(
      NativeErrorOf([&] { t.CreateBlobStream(t.FieldByName("memo"), TVLMBlobStreamMode::Write); }),
      10107);
}

TEST_F(DataSetTest, FiltersAndLocateReadMemoFieldsOfEveryRecord) {
  TVLMTable t;
  OpenNotes(t);
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"a", "call the Bank"}, {"b", ""}, {"c", std::string(70000, 'x') + "bank"}, {"d", "none"}};
  for (const auto& [n, memo] : rows) {
    t.Append();
    t.FieldByName("n").SetAsString(n);
    if (!memo.empty()) t.FieldByName("memo").SetAsString(memo);
    t.Post();
  }
  t.SetFilterOptions({.CaseInsensitive = true});
  t.SetFilter("memo LIKE '%bank%'");
  t.SetFiltered(true);
  std::vector<std::string> names;
  for (t.First(); !t.Eof(); t.Next()) names.push_back(t.FieldByName("n").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
  t.SetFiltered(false);
  // With empty options, Locate needs an exact match, which "none" in row "d" gives.
  EXPECT_TRUE(t.Locate("memo", {Text("none")}, {}));
  EXPECT_EQ(t.FieldByName("n").AsString(), "d");
}

TEST_F(DataSetTest, BookmarksComeBackAndGoStaleWithTheirRecord) {
  MakeItems({"a", "b", "c"});
  table_.Next();
  const TVLMBookmark b = table_.GetBookmark();
  // A bookmark from this table is 7 bytes long. The record earlier in the table compares as less.
  ASSERT_EQ(b.size(), 7u);
  table_.Last();
  const TVLMBookmark c = table_.GetBookmark();
  EXPECT_LT(TVLMDataSet::CompareBookmarks(b, c), 0);
  EXPECT_EQ(TVLMDataSet::CompareBookmarks(b, b), 0);
  table_.GotoBookmark(b);
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "b");
  EXPECT_TRUE(table_.BookmarkValid(b));
  table_.Delete();
  EXPECT_FALSE(table_.BookmarkValid(b));
  // A bookmark of the wrong length is invalid, and so is one of the right length that no record of
  // this table produced.
  EXPECT_FALSE(table_.BookmarkValid(TVLMBookmark{1, 2, 3}));
  TVLMBookmark foreign(7, 0x7F);
  EXPECT_FALSE(table_.BookmarkValid(foreign));
}

TEST_F(DataSetTest, ARecordDeletedElsewhereIsLeftOnRefreshAndReadsAsNothing) {
  TVLMTable t;
  OpenNotes(t);
  t.InsertRecord({Text("a"), Text("first")});
  t.InsertRecord({Text("b"), Text("second")});
  t.First();

  TVLMTable other;
  other.SetDatabase(&db_);
  other.SetTableName("notes");
  other.Open();
  // other opens on the first record, "a", and deletes it while t still shows that record.
  other.Delete();  // "a", the record t shows

  auto stream = t.CreateBlobStream(t.FieldByName("memo"), TVLMBlobStreamMode::Read);
  char byte = 0;
  // Reading the memo of a record deleted elsewhere returns no bytes and reports size 0, without
  // raising.
  EXPECT_EQ(stream->Read(&byte, 1), 0);
  EXPECT_EQ(stream->Size(), 0);
  stream.reset();
  // The stream refreshed the dataset, which moved on to the record that is still there.
  EXPECT_EQ(t.FieldByName("n").AsString(), "b");
  EXPECT_EQ(t.FieldByName("memo").AsString(), "second");
  EXPECT_EQ(t.RecordCount(), 1);
}

// The link keeps each state change in order, counts UpdateData calls, and remembers the last field
// asked for focus.
class RecordingLink : public TVLMDataLink {
 public:
  void StateChanged(TVLMDataSetState state) override { states.push_back(state); }
  void UpdateData() override { ++updates; }
  void FocusControl(TVLMField& field) override { focused = field.FieldName(); }
  std::vector<TVLMDataSetState> states;
  int updates = 0;
  std::string focused;
};

TEST_F(DataSetTest, DataSourceLinksHearStatesUpdatesAndFocus) {
  MakeItems({"a"});
  TVLMDataSource source(&table_);
  RecordingLink link;
  source.AddLink(&link);
  // Edit on the source puts the dataset in Edit and returns true.
  EXPECT_TRUE(source.Edit());  // a control's change starts editing
  table_.FieldByName("itemName").Clear();
  // The failed Post calls UpdateData once and asks the link to focus the field that failed,
  // "itemName".
  EXPECT_NE(MessageOf([&] { table_.Post(); }), "");
  EXPECT_EQ(link.focused, "itemName");
  EXPECT_EQ(link.updates, 1);
  table_.Cancel();
  table_.Close();
  // The link is removed only after Close, so the Inactive change reaches it. Cancel supplied the
  // Browse entry.
  source.RemoveLink(&link);
  EXPECT_EQ(link.states,
            (std::vector<TVLMDataSetState>{TVLMDataSetState::Edit, TVLMDataSetState::Browse,
                                           TVLMDataSetState::Inactive}));
  table_.SetReadOnly(true);
  table_.Open();
  // On a read-only dataset, the source's Edit reports false instead of raising.
  EXPECT_FALSE(source.Edit());
}

// ---- Event order -----------------------------------------------------------------------------

struct EventCase {
  const char* Name;
  // Setup runs before the recorders are attached, so its events stay out of the log. Expected is
  // the full log of Action alone.
  std::function<void(TVLMTable&)> Setup;
  std::function<void(TVLMTable&)> Action;
  std::vector<std::string> Expected;
};

TEST_F(DataSetTest, EventsFollowTheOrderOfEachOperation) {
  auto nothing = [](TVLMTable&) {};
  auto editing = [](TVLMTable& t) {
    t.Edit();
    t.FieldByName("UserName").SetAsString("x");
  };
  auto inserting = [](TVLMTable& t) {
    t.Insert();
    t.FieldByName("itemName").SetAsString("new");
  };
  const std::vector<EventCase> cases = {
      {"Insert",
       nothing,
       [](TVLMTable& t) { t.Insert(); },
       {"BeforeInsert", "BeforeScroll", "state Insert", "OnNewRecord", "AfterInsert",
        "AfterScroll"}},
      {"Append",
       nothing,
       [](TVLMTable& t) { t.Append(); },
       {"BeforeInsert", "BeforeScroll", "state Insert", "OnNewRecord", "AfterInsert",
        "AfterScroll"}},
      {"InsertRecord",
       nothing,
       [](TVLMTable& t) { t.InsertRecord({Text("z")}); },
       {"BeforeInsert", "BeforeScroll", "state Insert", "OnNewRecord", "AfterInsert", "BeforePost",
        "state Browse", "AfterPost"}},
      {"Edit", nothing, [](TVLMTable& t) { t.Edit(); }, {"BeforeEdit", "state Edit", "AfterEdit"}},
      {"Edit while editing", editing, [](TVLMTable& t) { t.Edit(); }, {}},
      {"Post an edit",
       editing,
       [](TVLMTable& t) { t.Post(); },
       {"BeforePost", "state Browse", "AfterPost"}},
      {"Post an insert",
       inserting,
       [](TVLMTable& t) { t.Post(); },
       {"BeforePost", "state Browse", "AfterPost"}},
      {"Post while browsing", nothing, [](TVLMTable& t) { t.Post(); }, {}},
      {"Cancel an edit",
       editing,
       [](TVLMTable& t) { t.Cancel(); },
       {"BeforeCancel", "state Browse", "AfterCancel"}},
      {"Cancel an insert",
       inserting,
       [](TVLMTable& t) { t.Cancel(); },
       {"BeforeCancel", "BeforeScroll", "state Browse", "AfterCancel", "AfterScroll"}},
      {"Delete",
       nothing,
       [](TVLMTable& t) { t.Delete(); },
       {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"Delete an edited record",
       editing,
       [](TVLMTable& t) { t.Delete(); },
       {"BeforeDelete", "BeforeScroll", "state Browse", "AfterDelete", "AfterScroll"}},
      {"Delete while inserting",
       inserting,
       [](TVLMTable& t) { t.Delete(); },
       {"BeforeCancel", "BeforeScroll", "state Browse", "AfterCancel", "AfterScroll"}},
      {"Next", nothing, [](TVLMTable& t) { t.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"Next posts an edit first",
       editing,
       [](TVLMTable& t) { t.Next(); },
       {"BeforePost", "state Browse", "AfterPost", "BeforeScroll", "AfterScroll"}},
      {"Last", nothing, [](TVLMTable& t) { t.Last(); }, {"BeforeScroll", "AfterScroll"}},
      {"Locate",
       nothing,
       [](TVLMTable& t) { t.Locate("itemName", {Text("b")}); },
       {"BeforeScroll", "AfterScroll"}},
      {"Locate without a match",
       nothing,
       [](TVLMTable& t) { t.Locate("itemName", {Text("none")}); },
       {"BeforeScroll"}},
      {"Refresh", nothing, [](TVLMTable& t) { t.Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      {"OnNewRecord raising drops the record",
       nothing,
       [](TVLMTable& t) {
         // This case replaces the recorder with a callback that raises. So "OnNewRecord" never
         // appears, the insert is dropped, and the log ends at the Browse state with no
         // AfterInsert or AfterScroll.
         t.OnNewRecord = [](TVLMDataSet&) { throw EDatabaseError("no"); };
         EXPECT_EQ(MessageOf([&] { t.Insert(); }), "no");
         EXPECT_EQ(t.State(), TVLMDataSetState::Browse);
       },
       {"BeforeInsert", "BeforeScroll", "state Insert", "state Browse"}},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The file is removed between TearDown and SetUp, so every case starts from a new database
    // holding just "a" and "b".
    TearDown();
    std::filesystem::remove(path_);
    SetUp();
    MakeItems({"a", "b"});
    c.Setup(table_);
    std::vector<std::string> log;
    TVLMDataSource source(&table_);
    // States other than Insert, Edit and Browse are all logged as "state other".
    source.OnStateChange = [&](TVLMDataSource& s) {
      log.push_back(s.State() == TVLMDataSetState::Insert   ? "state Insert"
                    : s.State() == TVLMDataSetState::Edit   ? "state Edit"
                    : s.State() == TVLMDataSetState::Browse ? "state Browse"
                                                            : "state other");
    };
    // Each recorder captures the log by reference together with its event name.
    auto record = [&log](const char* name) {
      return [&log, name](TVLMDataSet&) { log.push_back(name); };
    };
    table_.BeforeInsert = record("BeforeInsert");
    table_.AfterInsert = record("AfterInsert");
    table_.OnNewRecord = record("OnNewRecord");
    table_.BeforeEdit = record("BeforeEdit");
    table_.AfterEdit = record("AfterEdit");
    table_.BeforePost = record("BeforePost");
    table_.AfterPost = record("AfterPost");
    table_.BeforeCancel = record("BeforeCancel");
    table_.AfterCancel = record("AfterCancel");
    table_.BeforeDelete = record("BeforeDelete");
    table_.AfterDelete = record("AfterDelete");
    table_.BeforeScroll = record("BeforeScroll");
    table_.AfterScroll = record("AfterScroll");
    table_.BeforeRefresh = record("BeforeRefresh");
    table_.AfterRefresh = record("AfterRefresh");
    // Anything recorded before the action is dropped, so the log holds only what Action raises.
    log.clear();
    c.Action(table_);
    EXPECT_EQ(log, c.Expected);
    // The table is detached from this pass's source before the source goes out of scope at the end
    // of the pass.
    source.SetDataSet(nullptr);
    // The recorders point at this pass's log.
    for (auto* event :
         {&table_.BeforeInsert, &table_.AfterInsert, &table_.OnNewRecord, &table_.BeforeEdit,
          &table_.AfterEdit, &table_.BeforePost, &table_.AfterPost, &table_.BeforeCancel,
          &table_.AfterCancel, &table_.BeforeDelete, &table_.AfterDelete, &table_.BeforeScroll,
          &table_.AfterScroll, &table_.BeforeRefresh, &table_.AfterRefresh})
      *event = nullptr;
  }
}

// ---- Errors ----------------------------------------------------------------------------------

TEST_F(DataSetTest, ErrorsCarryTheirCodesAndTexts) {
  MakeItems({"a"});
  TVLMTable closed;
  closed.SetDatabase(&db_);
  closed.SetTableName("items");
  TVLMTable bad;
  bad.SetDatabase(&db_);
  bad.SetTableName("bad");
  // The ftCursor field is the one CreateTable refuses with the unknown-data-type code.
  bad.FieldDefs().Add("c", ftCursor);
  TVLMTable unnamed;
  unnamed.SetDatabase(&db_);
  unnamed.FieldDefs().Add("c", ftString, false, 5);
  TVLMTable blankDb;
  blankDb.SetTableName("items");
  struct ErrorCase {
    const char* Name;
    std::function<void()> Action;
    int32_t Code;
    std::string Message;  // checked when not empty
  };
  const std::vector<ErrorCase> cases = {
      {"open without a connection name", [&] { blankDb.Open(); }, 0,
       "DatabaseName property is blank"},
      {"create without a table name", [&] { unnamed.CreateTable(); }, 0,
       "Missing TableName property"},
      {"delete without a table name", [&] { unnamed.DeleteTable(); }, 0,
       "Missing TableName property"},
      {"unknown data type", [&] { bad.CreateTable(); }, 30289, ""},
      {"post on a closed dataset", [&] { closed.Post(); }, 10029, ""},
      {"delete on a closed dataset", [&] { closed.Delete(); }, 10068, ""},
      {"insert on a closed dataset", [&] { closed.Insert(); }, 10075, ""},
      {"locate on a closed dataset", [&] { closed.Locate("itemName", {Text("a")}); }, 10271, ""},
      {"field write while browsing", [&] { table_.FieldByName("itemName").SetAsString("b"); },
       10007, ""},
      {"an unknown index", [&] { table_.SetIndexFieldNames("UserName"); }, 10325, ""},
      {"create in a transaction",
       [&] {
         db_.StartTransaction();
         try {
           unnamed.SetTableName("t2");
           unnamed.CreateTable();
         } catch (...) {
           // Rolling back before rethrowing keeps later cases and TearDown from running inside an
           // open transaction.
           db_.Rollback();
           throw;
         }
       },
       20182, "Cannot perform 'CreateTable' operation on a database in transaction"},
      {"delete in a transaction",
       [&] {
         db_.StartTransaction();
         try {
           closed.DeleteTable();
         } catch (...) {
           db_.Rollback();
           throw;
         }
       },
       20183, "Cannot perform 'DeleteTable' operation on a database in transaction"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Code 0 marks errors without a native code, which are checked by their message alone.
    if (c.Code == 0) {
      EXPECT_EQ(MessageOf(c.Action), c.Message);
      continue;
    }
    std::string message;
    EXPECT_EQ(NativeErrorOf(c.Action, &message), c.Code);
    if (!c.Message.empty()) {
      // rfind at position 0 tests that the message starts with the expected text and allows more
      // text after it.
      EXPECT_EQ(message.rfind(c.Message, 0), 0u) << message;
    }
  }
  // The DeleteTable that failed inside the transaction left "items" in place.
  EXPECT_TRUE(closed.Exists());  // nothing was dropped
  EXPECT_EQ(table_.State(), TVLMDataSetState::Browse);
}

// ---- Copy ------------------------------------------------------------------------------------

TEST_F(DataSetTest, CopyTableCopiesEveryRecordIntoAnotherFile) {
  MakeItems({"a", "b", "c"});
  // Deleting "a" moves the cursor to "b", and Next then moves to "c", the position the copy must
  // restore.
  table_.Delete();  // ItemId 1 goes; the copy keeps 2 and 3
  table_.Next();
  const std::string other = dir_.File("other.vlm");
  {
    TVLMDatabase create;
    create.SetDatabaseName("other");
    create.SetDatabaseFileName(other);
    create.SetPassword("new");
    create.SetCryptoAlgorithm(1);
    // The destination file uses the password and crypto algorithm that the copy options and the
    // later Open repeat.
    create.CreateDatabase();
  }
  TVLMCopyTableOptions options;
  options.DestTableName = "items";
  options.DestDatabaseFileName = other;
  options.DestPassword = "new";
  options.DestCryptoAlgorithm = 1;
  std::vector<int> progress;
  table_.OnCopyProgress = [&](TVLMTable&, int percent, bool&) { progress.push_back(percent); };
  table_.CopyTable(options);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_EQ(table_.FieldByName("itemName").AsString(), "c");  // position restored

  options.ErrorLog = nullptr;
  // Copying again onto the existing table raises when there is no ErrorLog. With a log, the
  // message is written there and nothing is raised.
  EXPECT_EQ(NativeErrorOf([&] { table_.CopyTable(options); }), 30448);
  std::string log;
  options.ErrorLog = &log;
  table_.CopyTable(options);
  EXPECT_NE(log.find("already exists"), std::string::npos);
  options.ErrorLog = nullptr;
  options.Overwrite = true;
  table_.CopyTable(options);

  TVLMDatabase dest;
  dest.SetDatabaseName("other");
  dest.SetDatabaseFileName(other);
  dest.SetPassword("new");
  dest.SetCryptoAlgorithm(1);
  dest.Open();
  TVLMTable copy;
  copy.SetDatabase(&dest);
  copy.SetTableName("items");
  copy.Open();
  // After the Overwrite copy there are still 2 rows, so the existing table was replaced and not
  // appended to.
  ASSERT_EQ(copy.RecordCount(), 2);
  EXPECT_TRUE(copy.FieldByName("itemName").Required());
  EXPECT_EQ(copy.FieldByName("itemName").AsString(), "b");
  EXPECT_EQ(copy.FieldByName("UserName").AsString(), "u-b");
  // The copied ItemId values stay 2 and 3 and are not numbered again from 1.
  EXPECT_EQ(copy.FieldByName("ItemId").AsLargeInt(), 2);
  copy.Next();
  EXPECT_EQ(copy.FieldByName("ItemId").AsLargeInt(), 3);
  copy.Close();

  TVLMCopyTableOptions self;
  self.DestTableName = "ITEMS";
  // "ITEMS" in the same database names the source table itself, whatever the letter case, and the
  // copy is refused.
  EXPECT_EQ(NativeErrorOf([&] { table_.CopyTable(db_, self); }), 30447);
}

}  // namespace
}  // namespace vlm::test
