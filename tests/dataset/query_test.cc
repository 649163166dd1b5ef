// The query component over a password book's tables: the statement text and its same-text
// rules, parameters, preparing and its errors, live results editing the stored records, and
// read-only results navigating by number, filtering, locating and refusing edits.
#include "dataset/query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

using ::testing::StartsWith;

TVLMVariant Logical(bool b) {
  TVLMVariant value;
  value.SetAsLogical(b);
  return value;
}

TVLMVariant Day(int32_t day) {
  TVLMVariant value;
  value.SetAsDate(day);
  return value;
}

constexpr const char* kMainQuery =
    "Select itemCat,itemName,UserName,passes,URL,itemNotes,DateCreated,itemFlag,active From "
    "passwds WHERE active=True";

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows go in through a table before the query sees them: CreateTable builds passwds from the
    // ten field definitions, and the three AddItem calls give alpha (Ftp, active), beta (Misc,
    // inactive, no notes) and gamma (Banking, active).
    CreateTestDatabase(db_, "book", dir_.File("book.vlm"));
    TVLMTable passwds;
    passwds.SetDatabase(&db_);
    passwds.SetTableName("passwds");
    TVLMDataSetFieldDefs& defs = passwds.FieldDefs();
    defs.Add("itemCat", ftString, true, 30);
    defs.Add("itemName", ftString, true, 50);
    defs.Add("UserName", ftString, false, 50);
    defs.Add("passes", ftString, false, 100);
    defs.Add("URL", ftString, false, 200);
    defs.Add("itemNotes", ftMemo, false);
    defs.Add("DateCreated", ftDate, true);
    defs.Add("itemFlag", ftBoolean, false);
    defs.Add("active", ftBoolean, false);
    defs.Add("ItemId", ftAutoInc, true);
    passwds.CreateTable();
    passwds.Open();
    AddItem(passwds, "Ftp", "alpha", "pa", true, "notes of alpha");
    AddItem(passwds, "Misc", "beta", "pb", false, "");
    AddItem(passwds, "Banking", "gamma", "pc", true, "notes of gamma");
    // The fixture's table is closed once its rows are in, so tests see them only through query_ or
    // through fresh tables such as the one Stored opens.
    passwds.Close();
    query_.SetDatabase(&db_);
  }
  // The query is closed before the connection it was bound to.
  void TearDown() override {
    query_.Close();
    db_.Close();
  }

  static void AddItem(TVLMTable& table, const std::string& cat, const std::string& name,
                      const std::string& pass, bool active, const std::string& notes) {
    table.InsertRecord({Text(cat), Text(name), Text("user-" + name), Text(pass),
                        Text("http://" + name), notes.empty() ? TVLMVariant() : Text(notes),
                        Day(45000), Logical(false), Logical(active)});
  }

  // The stored value of `field` for the item `name`, read through a fresh table.
  std::string Stored(const std::string& name, const std::string& field) {
    TVLMTable table;
    table.SetDatabase(&db_);
    table.SetTableName("passwds");
    table.Open();
    // The "<missing>" string is what the delete tests compare against when the item is gone.
    if (!table.Locate("itemName", {Text(name)})) return "<missing>";
    return table.FieldByName(field).AsString();
  }

  std::vector<std::string> Column(TVLMDataSet& data, const std::string& field) {
    std::vector<std::string> out;
    // Walking from First to Eof leaves the cursor at Eof and sees only the rows the current filter
    // lets through, which is how filter tests read what remains.
    for (data.First(); !data.Eof(); data.Next()) out.push_back(data.FieldByName(field).AsString());
    return out;
  }

  // Members are destroyed in reverse order, so query_ goes before db_ and db_ before the temporary
  // directory that holds its file.
  TempDir dir_;
  TVLMDatabase db_;
  TVLMQuery query_;
};

TEST_F(QueryTest, LiveMainQueryShowsSelectedFieldsAndEditsReachTheTable) {
  query_.SetSQLText(kMainQuery);
  query_.SetRequestLive(true);
  query_.Open();
  EXPECT_FALSE(query_.ReadOnly());
  // kMainQuery names nine fields and leaves out ItemId, so ItemId is not in the result and
  // FindField returns null for it.
  ASSERT_EQ(query_.FieldCount(), 9);
  EXPECT_EQ(query_.Fields(0).FieldName(), "itemCat");
  EXPECT_EQ(query_.Fields(3).FieldName(), "passes");
  EXPECT_EQ(query_.FindField("ItemId"), nullptr);
  // Only alpha and gamma pass active=True; beta was stored inactive.
  EXPECT_EQ(query_.RecordCount(), 2);
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"alpha", "gamma"}));

  // Record numbers start at 1, so 2 is gamma, the second of alpha and gamma.
  query_.SetRecNo(2);
  EXPECT_EQ(query_.RecNo(), 2);
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "gamma");
  query_.Edit();
  query_.FieldByName("passes").SetAsString("new secret");
  query_.Post();
  // Stored reads through a separate table, so this proves the Post wrote to passwds rather than
  // only to the query's buffer.
  EXPECT_EQ(Stored("gamma", "passes"), "new secret");
}

TEST_F(QueryTest, TheMainQueryWithItsOrderIsLiveAndInsertsGetAnEngineGivenItemId) {
  // The appended ORDER clause gives "... WHERE active=True ORDER By itemName ASC", and the result
  // stays live.
  query_.SetSQLText(std::string(kMainQuery) + " ORDER By itemName ASC");
  query_.SetRequestLive(true);
  query_.Open();
  ASSERT_FALSE(query_.ReadOnly());
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"alpha", "gamma"}));
  ASSERT_TRUE(query_.Locate("itemName", {Text("alpha")}));
  query_.Edit();
  query_.FieldByName("passes").SetAsString("changed");
  query_.Post();
  EXPECT_EQ(Stored("alpha", "passes"), "changed");

  // The appended row sets no ItemId; the engine assigns one.
  query_.Append();
  query_.FieldByName("itemCat").SetAsString("Forums");
  query_.FieldByName("itemName").SetAsString("delta");
  query_.FieldByName("passes").SetAsString("pd");
  query_.FieldByName("DateCreated").SetAsVariant(Day(45100));
  query_.FieldByName("active").SetAsBoolean(true);
  query_.Post();
  // After Post the cursor sits on the new row.
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "delta");
  // delta was set active, so it meets the WHERE clause and the count goes from 2 to 3.
  EXPECT_EQ(query_.RecordCount(), 3);

  // A second, read-only query is needed to read ItemId, because the live result does not select
  // it.
  TVLMQuery check;
  check.SetDatabase(&db_);
  check.SetSQLText("SELECT itemCat, passes, ItemId FROM passwds WHERE itemName = 'delta'");
  check.Open();
  ASSERT_EQ(check.RecordCount(), 1);
  EXPECT_EQ(check.FieldByName("itemCat").AsString(), "Forums");
  EXPECT_EQ(check.FieldByName("passes").AsString(), "pd");
  // The three rows written first took 1..3 (or 0..2); the new one follows them.
  EXPECT_FALSE(check.FieldByName("ItemId").IsNull());
  EXPECT_GE(check.FieldByName("ItemId").AsInteger(), 2);
}

TEST_F(QueryTest, DeletingThroughALiveResultDeletesTheStoredRecord) {
  query_.SetSQLText("SELECT itemName FROM passwds");
  query_.SetRequestLive(true);
  query_.Open();
  // There is no WHERE here, so the inactive beta is in the result.
  ASSERT_TRUE(query_.Locate("itemName", {Text("beta")}));
  query_.Delete();
  EXPECT_EQ(Stored("beta", "itemName"), "<missing>");
  // The stored record and the result row both go; alpha and gamma remain.
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"alpha", "gamma"}));
}

TEST_F(QueryTest, AnAliasNamesTheFieldAndEditsTheColumnBehindIt) {
  query_.SetSQLText(
      "SELECT itemName AS nm, passes, itemNotes AS memo FROM passwds WHERE itemCat = 'Ftp'");
  query_.SetRequestLive(true);
  query_.Open();
  ASSERT_FALSE(query_.ReadOnly());
  ASSERT_EQ(query_.FieldCount(), 3);
  // The memo is read through its alias.
  EXPECT_EQ(query_.FieldByName("memo").AsString(), "notes of alpha");
  EXPECT_EQ(query_.Fields(0).FieldName(), "nm");
  EXPECT_EQ(query_.Fields(0).DisplayName(), "nm");
  // Once aliased, the column's own name cannot be found.
  EXPECT_EQ(query_.FindField("itemName"), nullptr);
  // Filters and Locate name the field as the dataset shows it.
  EXPECT_TRUE(query_.Locate("nm", {Text("alpha")}));
  query_.SetFilter("nm = 'nothing'");
  query_.SetFiltered(true);
  // No row matches, so the filtered result is empty.
  EXPECT_TRUE(query_.IsEmpty());
  // A filter on the aliased memo reads each record's notes.
  query_.SetFilter("memo LIKE '%alpha'");
  EXPECT_EQ(Column(query_, "nm"), (std::vector<std::string>{"alpha"}));
  query_.SetFilter("memo = 'none'");
  EXPECT_TRUE(query_.IsEmpty());
  // The filter is switched off before editing, so the cursor is on alpha, the only Ftp row.
  query_.SetFiltered(false);
  query_.Edit();
  // Writing through nm renames itemName, so Stored must look the item up as alpha2.
  query_.FieldByName("nm").SetAsString("alpha2");
  query_.FieldByName("memo").SetAsString("new notes");
  query_.Post();
  EXPECT_EQ(Stored("alpha2", "passes"), "pa");
  EXPECT_EQ(Stored("alpha2", "itemNotes"), "new notes");
  query_.Close();

  // Names swapped by aliases: each shown name means the column behind it.
  query_.SetSQLText("SELECT itemName AS passes, passes AS itemName FROM passwds");
  query_.Open();
  ASSERT_TRUE(query_.Locate("passes", {Text("gamma")}));
  // "itemName" here is the alias over passes, so gamma's row gives its password pc.
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "pc");
  query_.SetFilter("itemName = 'pb'");
  query_.SetFiltered(true);
  // The filter compares passes, so 'pb' keeps beta, shown under the name passes.
  EXPECT_EQ(Column(query_, "passes"), (std::vector<std::string>{"beta"}));
}

TEST_F(QueryTest, ADistinctResultIsLiveWithOneRowPerValue) {
  {
    TVLMTable passwds;
    passwds.SetDatabase(&db_);
    passwds.SetTableName("passwds");
    passwds.Open();
    AddItem(passwds, "Ftp", "delta", "pd", true, "");
    // The category "ftp" differs from "Ftp" only in case, and DISTINCT keeps it as its own value.
    AddItem(passwds, "ftp", "epsilon", "pe", true, "");
  }
  query_.SetSQLText("SELECT DISTINCT itemCat FROM passwds");
  query_.SetRequestLive(true);
  query_.Open();
  ASSERT_FALSE(query_.ReadOnly());
  // The five records carry Ftp, Misc, Banking, Ftp and ftp, which gives four distinct values. They
  // come in this order, with ftp ahead of Ftp.
  EXPECT_EQ(Column(query_, "itemCat"), (std::vector<std::string>{"Banking", "ftp", "Ftp", "Misc"}));
  EXPECT_EQ(query_.RecordCount(), 4);

  // A row stands for the first record of its value: the edit reaches that record.
  ASSERT_TRUE(query_.Locate("itemCat", {Text("Misc")}));
  query_.Edit();
  query_.FieldByName("itemCat").SetAsString("Mail");
  query_.Post();
  // Misc has only beta, so the edit lands there.
  EXPECT_EQ(Stored("beta", "itemCat"), "Mail");
  ASSERT_TRUE(query_.Locate("itemCat", {Text("Ftp")}));
  query_.Edit();
  query_.FieldByName("itemCat").SetAsString("Banking");
  query_.Post();
  EXPECT_EQ(Stored("alpha", "itemCat"), "Banking");
  // Ftp stood for alpha, which was stored before delta. Only alpha changed, so delta keeps Ftp and
  // the Ftp row stays.
  EXPECT_EQ(Stored("delta", "itemCat"), "Ftp");
  // alpha now heads Banking (it was stored before gamma), and Ftp keeps delta.
  EXPECT_EQ(query_.FieldByName("itemCat").AsString(), "Banking");
  // The cursor follows the edited row to Banking, which sorts first.
  EXPECT_EQ(query_.RecNo(), 1);
  EXPECT_EQ(Column(query_, "itemCat"), (std::vector<std::string>{"Banking", "ftp", "Ftp", "Mail"}));

  // A filter applies on top; deleting a row deletes the one record it stands for.
  query_.SetFilter("itemCat <> 'ftp'");
  query_.SetFiltered(true);
  EXPECT_EQ(Column(query_, "itemCat"), (std::vector<std::string>{"Banking", "Ftp", "Mail"}));
  ASSERT_TRUE(query_.Locate("itemCat", {Text("Banking")}));
  // The Banking row stands for alpha, the first Banking record stored. Deleting it removes alpha
  // only, and gamma then carries Banking.
  query_.Delete();
  EXPECT_EQ(Stored("alpha", "itemName"), "<missing>");
  EXPECT_EQ(Stored("gamma", "itemCat"), "Banking");
  // With the filter still on, Banking (now gamma), Ftp and Mail remain.
  EXPECT_EQ(query_.RecordCount(), 3);
  query_.Close();

  // Large values have no order to navigate by.
  query_.SetSQLText("SELECT DISTINCT itemNotes FROM passwds");
  std::string message;
  // The refusal comes at Open, because the memo column cannot be ordered.
  EXPECT_EQ(NativeErrorOf([&] { query_.Open(); }, &message), 30645);
  EXPECT_THAT(message, StartsWith("Field 'itemNotes' holds large values"));
}

TEST_F(QueryTest, ResultsThatCannotBeLiveRefuseEveryChange) {
  struct Case {
    const char* sql;
    bool live;
  };
  // The first case asks for no live result. The other two ask for one but get a read-only result
  // because of grouping and a computed column.
  const Case cases[] = {
      {"SELECT itemName, passes FROM passwds", false},
      {"SELECT itemCat, COUNT(*) AS n FROM passwds GROUP BY itemCat", true},
      {"SELECT UPPER(itemName) AS u FROM passwds", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    query_.SetSQLText(c.sql);
    query_.SetRequestLive(c.live);
    query_.Open();
    EXPECT_TRUE(query_.ReadOnly());
    std::string message;
    // Edit reports only a message. Insert and Append share one native code, and Delete has
    // another.
    EXPECT_THAT(MessageOf([&] { query_.Edit(); }), StartsWith("Dataset is in read only mode"));
    EXPECT_EQ(NativeErrorOf([&] { query_.Insert(); }, &message), 10077);
    EXPECT_THAT(message, StartsWith("Dataset is in read only mode"));
    EXPECT_EQ(NativeErrorOf([&] { query_.Append(); }), 10077);
    EXPECT_EQ(NativeErrorOf([&] { query_.Delete(); }), 10069);
    // None of the refused calls leaves the dataset in an edit or insert state.
    EXPECT_EQ(query_.State(), TVLMDataSetState::Browse);
    query_.Close();
  }
  // None of the refused changes reached the stored password.
  EXPECT_EQ(Stored("alpha", "passes"), "pa");
}

TEST_F(QueryTest, ARowSetResultMovesByNumberFiltersLocatesAndReadsMemos) {
  query_.SetSQLText("SELECT itemName, itemNotes AS notes FROM passwds ORDER BY itemName DESC");
  query_.Open();
  ASSERT_TRUE(query_.ReadOnly());
  EXPECT_EQ(query_.RecordCount(), 3);
  // DESC order puts gamma first.
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"gamma", "beta", "alpha"}));
  query_.SetRecNo(3);
  EXPECT_EQ(query_.RecNo(), 3);
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "alpha");
  EXPECT_EQ(query_.FieldByName("notes").AsString(), "notes of alpha");
  // Moving back from alpha reaches beta, whose notes were stored as null.
  query_.Prior();
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "beta");
  EXPECT_TRUE(query_.FieldByName("notes").IsNull());
  // Next from the last row sets Eof but keeps the cursor on alpha.
  query_.Last();
  query_.Next();
  EXPECT_TRUE(query_.Eof());
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "alpha");

  // A bookmark taken on alpha brings the cursor back after moving to First.
  const TVLMBookmark mark = query_.GetBookmark();
  query_.First();
  query_.GotoBookmark(mark);
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "alpha");

  // With both options set, the uppercase prefix GAM matches gamma, which is row 1 in DESC order.
  EXPECT_TRUE(query_.Locate("itemName", {Text("GAM")}, {true, true}));
  EXPECT_EQ(query_.RecNo(), 1);
  // A failed Locate leaves the cursor where it was, on gamma.
  EXPECT_FALSE(query_.Locate("itemName", {Text("zeta")}));
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "gamma");

  query_.SetFilter("itemName <> 'beta'");
  query_.SetFiltered(true);
  // RecordCount counts only the filtered rows.
  EXPECT_EQ(query_.RecordCount(), 2);
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"gamma", "alpha"}));
  // Record numbers count within the filtered rows, so 2 is alpha, not beta.
  query_.SetRecNo(2);
  EXPECT_EQ(query_.RecNo(), 2);
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "alpha");
  int asked = 0;
  // The handler works together with the filter text: beta fails the text and gamma fails the
  // handler, which leaves alpha.
  query_.OnFilterRecord = [&](TVLMDataSet& data, bool& accept) {
    ++asked;
    // The memo read here is the candidate's, not the current record's.
    accept = data.FieldByName("notes").AsString() != "notes of gamma";
  };
  // Switching the filter off and on again applies the new handler.
  query_.SetFiltered(false);
  query_.SetFiltered(true);
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"alpha"}));
  EXPECT_GT(asked, 0);

  query_.SetFiltered(false);
  // With the handler cleared, only the filter text decides.
  query_.OnFilterRecord = nullptr;
  // The filter reaches the memo through its alias notes.
  query_.SetFilter("notes = 'notes of gamma'");
  query_.SetFiltered(true);
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"gamma"}));
}

TEST_F(QueryTest, BookmarksThatNameNoRowAreRefused) {
  query_.SetSQLText("SELECT itemName FROM passwds");
  query_.Open();
  // None of these names a row of the three-row result. BookmarkValid answers false, and
  // GotoBookmark throws instead of moving.
  const TVLMBookmark wrong[] = {
      {0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0}, {9, 0, 0, 0, 0, 0, 0}};
  for (const TVLMBookmark& mark : wrong) {
    EXPECT_FALSE(query_.BookmarkValid(mark));
    EXPECT_EQ(MessageOf([&] { query_.GotoBookmark(mark); }), "Record not found");
  }
  query_.Last();
  // A bookmark taken from a real row is valid.
  EXPECT_TRUE(query_.BookmarkValid(query_.GetBookmark()));
}

TEST_F(QueryTest, RowNumbersReachAnyRowOfALargeResult) {
  TVLMTable table;
  table.SetDatabase(&db_);
  table.SetTableName("numbers");
  table.FieldDefs().Add("n", ftInteger);
  table.CreateTable();
  table.Open();
  // One transaction wraps the 3000 inserts and is committed before the query reads them.
  db_.StartTransaction();
  for (int32_t i = 0; i < 3000; ++i) {
    TVLMVariant value;
    value.SetAsInteger(i);
    table.InsertRecord({value});
  }
  db_.Commit();
  table.Close();
  query_.SetSQLText("SELECT n FROM numbers ORDER BY n DESC");
  query_.Open();
  // In DESC order, row r holds 3000 - r: row 1 gives 2999, row 3000 gives 0 and row 1500 gives
  // 1500. The jumps go back and forth across the whole result.
  for (int64_t recNo : {2999, 1, 3000, 1500}) {
    query_.SetRecNo(recNo);
    EXPECT_EQ(query_.RecNo(), recNo);
    EXPECT_EQ(query_.FieldByName("n").AsInteger(), 3000 - recNo);
  }
  // The filter leaves 9 down to 0 in DESC order, so row 4 is 6.
  query_.SetFilter("n < 10");
  query_.SetFiltered(true);
  query_.SetRecNo(4);
  EXPECT_EQ(query_.FieldByName("n").AsInteger(), 6);
}

TEST_F(QueryTest, StatementTextChangesFollowTheSameTextRules) {
  int changes = 0;
  // The counter records each property-change event.
  query_.OnPropertyChange = [&](TVLMDataSet&) { ++changes; };
  query_.SetSQLText("SELECT itemName\nFROM passwds");
  // The text is split at the line break into a list of two lines.
  EXPECT_EQ(query_.SQL(), (std::vector<std::string>{"SELECT itemName", "FROM passwds"}));
  EXPECT_EQ(query_.SQLText(), "SELECT itemName\nFROM passwds");
  EXPECT_EQ(changes, 1);
  query_.Open();

  // A list with the same text is no change at all.
  query_.SetSQL({"SELECT itemName", "FROM passwds"});
  EXPECT_TRUE(query_.Active());
  EXPECT_EQ(changes, 1);
  // The same text set again, a line added, or a clear: each closes and unprepares.
  const std::vector<std::function<void()>> changesThatClose = {
      [&] { query_.SetSQLText("SELECT itemName\r\nFROM passwds"); },
      [&] { query_.AddSQL("WHERE itemCat = 'Misc'"); },
      [&] { query_.SetSQL({"SELECT itemName FROM passwds"}); },
      [&] { query_.ClearSQL(); },
  };
  // Before each change the query is reopened if it still has text, so each case starts active.
  for (size_t i = 0; i < changesThatClose.size(); ++i) {
    SCOPED_TRACE(i);
    if (!query_.SQL().empty()) query_.Open();
    changesThatClose[i]();
    EXPECT_FALSE(query_.Active());
    EXPECT_FALSE(query_.Prepared());
    // Each change fires exactly one event; the first SetSQLText already counted 1, so case i
    // leaves i + 2.
    EXPECT_EQ(changes, static_cast<int>(i) + 2);
  }
  EXPECT_TRUE(query_.SQL().empty());
}

TEST_F(QueryTest, PreparingAndOpeningReportTheirErrors) {
  // With no text at all, Open fails with its own native code.
  EXPECT_EQ(NativeErrorOf([&] { query_.Open(); }), 20034);
  EXPECT_THAT(MessageOf([&] { query_.Open(); }), StartsWith("No SQL statement available"));
  // "S" is text but not a statement. Prepare reports a different code from the empty case, with
  // the same message prefix.
  query_.SetSQLText("S");
  std::string message;
  EXPECT_EQ(NativeErrorOf([&] { query_.Prepare(); }, &message), 30142);
  EXPECT_THAT(message, StartsWith("No SQL statement available"));
  // Open prepares first, so it fails with Prepare's code.
  EXPECT_EQ(NativeErrorOf([&] { query_.Open(); }), 30142);
  EXPECT_FALSE(query_.Active());

  query_.SetSQLText("SELECT itemName FROM passwds");
  query_.Prepare();
  EXPECT_TRUE(query_.Prepared());
  query_.Open();
  // Prepare and ExecSQL are both refused while the result is open.
  EXPECT_EQ(NativeErrorOf([&] { query_.Prepare(); }, &message), 30141);
  EXPECT_THAT(message, StartsWith("Cannot perform this operation on an open dataset"));
  EXPECT_EQ(NativeErrorOf([&] { query_.ExecSQL(); }), 30141);
  query_.Close();
  // Closing also unprepares.
  EXPECT_FALSE(query_.Prepared());

  // A text that does not parse is refused when prepared; a missing table when opened. Either
  // way the query is left closed and unprepared.
  query_.SetSQLText("SELECT itemName FROM passwds WHERE");
  EXPECT_NE(NativeErrorOf([&] { query_.Prepare(); }), 0);
  EXPECT_FALSE(query_.Prepared());
  query_.SetSQLText("SELECT itemName FROM nowhere");
  EXPECT_NE(NativeErrorOf([&] { query_.Open(); }), 0);
  EXPECT_FALSE(query_.Active());
  EXPECT_FALSE(query_.Prepared());
}

TEST(QueryParamMarkers, MarkersAreNamesAfterAColonOutsideQuotesAndComments) {
  struct Case {
    const char* sql;
    std::vector<std::string> names;
  };
  // A marker can end at ), +, a comma or ;. The names x and X count once, as x. Text in single or
  // double quotes and in line or block comments is skipped. A marker name may itself be quoted or
  // bracketed. A bare colon, or a colon inside an unterminated quote, gives no name.
  const Case cases[] = {
      {"SELECT * FROM t WHERE a = :a AND b=:b", {"a", "b"}},
      {"WHERE a=:x OR b=:X OR c=:y", {"x", "y"}},
      {"WHERE t = '12:30' AND u = \":\" AND v = :v", {"v"}},
      {"WHERE a = :first)+:second,:third;", {"first", "second", "third"}},
      {"-- :inComment\nWHERE a = :a /* :b */", {"a"}},
      {"WHERE a = :\"quoted name\" AND b = :[x y]", {"quoted name", "x y"}},
      {"WHERE a = : AND b = 'unterminated :c", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(VLMParamMarkerNames(c.sql), c.names);
  }
}

TEST_F(QueryTest, ParametersAreRebuiltFromTheTextAndKeepTheirValues) {
  query_.SetSQLText("SELECT itemName FROM passwds WHERE itemCat = :cat AND active = :act");
  // ParamCheck was never set, yet the list is built from the markers when the text is set.
  ASSERT_EQ(query_.Params().Count(), 2);
  EXPECT_EQ(query_.Params()[0].Name(), "cat");
  query_.ParamByName("cat").SetAsString("Misc");
  query_.ParamByName("act").SetAsBoolean(false);
  query_.Open();
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"beta"}));

  // Kept by name across a change of the text; a dropped marker drops its parameter.
  query_.SetSQLText("SELECT itemName FROM passwds WHERE itemCat = :CAT OR itemName = :name");
  ASSERT_EQ(query_.Params().Count(), 2);
  EXPECT_TRUE(query_.ParamByName("cat").Bound());
  EXPECT_EQ(query_.ParamByName("cat").Value().AsString(), "Misc");
  EXPECT_FALSE(query_.ParamByName("name").Bound());
  // Only act loses its marker, so only act is dropped.
  EXPECT_EQ(query_.Params().FindParam("act"), nullptr);
  EXPECT_EQ(MessageOf([&] { query_.ParamByName("act"); }), "Parameter 'act' not found");
  query_.ParamByName("name").SetAsString("alpha");
  query_.Open();
  // cat still holds Misc, so "Misc OR alpha" yields alpha and beta.
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"alpha", "beta"}));

  // Without ParamCheck the list stays as it is.
  query_.SetParamCheck(false);
  query_.SetSQLText("SELECT itemName FROM passwds WHERE itemName = :other");
  // With ParamCheck off, the list keeps the two old parameters and does not add other.
  EXPECT_EQ(query_.Params().Count(), 2);
}

TEST_F(QueryTest, AMasterSuppliesUnsetParametersAndMovingItReopensTheQuery) {
  TVLMTable cats;
  cats.SetDatabase(&db_);
  cats.SetTableName("categories");
  cats.FieldDefs().Add("catName", ftString, true, 25);
  cats.CreateTable();
  cats.Open();
  for (const char* name : {"Banking", "Ftp", "Misc"}) cats.InsertRecord({Text(name)});
  TVLMDataSource source(&cats);
  // The marker :catName matches the master's field catName, so the unset parameter takes the value
  // in the current cats row.
  query_.SetSQLText("SELECT itemName FROM passwds WHERE itemCat = :catName");
  query_.SetDataSource(&source);
  cats.First();
  query_.Open();
  // The first category, Banking, gives gamma.
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"gamma"}));
  // Moving the master reopens the query with Ftp, which gives alpha.
  cats.Next();
  EXPECT_TRUE(query_.Active());
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"alpha"}));
  // A value the caller set wins over the master's.
  query_.ParamByName("catName").SetAsString("Misc");
  cats.Next();
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"beta"}));
  // The query is closed and detached before cats and source end with the test, while query_ lives
  // on in the fixture.
  query_.Close();
  query_.SetDataSource(nullptr);
}

TEST_F(QueryTest, ExecSQLRunsTheStatementAndCountsItsRows) {
  // Before any statement has run, the count is -1.
  EXPECT_EQ(query_.RowsAffected(), -1);
  query_.SetSQLText("SELECT itemName FROM passwds WHERE active = :a");
  query_.ParamByName("a").SetAsBoolean(true);
  // ExecSQL runs the SELECT without opening a result and counts its two active rows.
  query_.ExecSQL();
  EXPECT_FALSE(query_.Active());
  EXPECT_EQ(query_.RowsAffected(), 2);
  query_.Unprepare();
  // After Unprepare the count is still readable as AffectedRows.
  EXPECT_EQ(query_.AffectedRows(), 2);
  query_.SetSQLText("SELECT itemName FROM nowhere");
  // A failed run leaves the query closed and unprepared.
  EXPECT_NE(NativeErrorOf([&] { query_.ExecSQL(); }), 0);
  EXPECT_FALSE(query_.Active());
  EXPECT_FALSE(query_.Prepared());
}

TEST_F(QueryTest, ExecSQLRunsDefinitionStatementsAndOpenRefusesStatementsWithoutRows) {
  query_.SetSQLText("CREATE TABLE extra (a INTEGER)");
  query_.ExecSQL();
  TVLMQuery check;
  check.SetDatabase(&db_);
  check.SetSQLText("SELECT a FROM extra");
  check.Open();
  // The table made by ExecSQL exists and has no rows.
  EXPECT_TRUE(check.IsEmpty());
  check.Close();

  query_.SetSQLText("DROP TABLE extra");
  // Open refuses the DROP, but the statement still ran: the later check.Open fails because extra
  // is gone.
  EXPECT_THAT(MessageOf([&] { query_.Open(); }), StartsWith("The statement returns no rows"));
  EXPECT_FALSE(query_.Active());
  EXPECT_FALSE(query_.Prepared());
  EXPECT_NE(NativeErrorOf([&] { check.Open(); }), 0);
}

TEST_F(QueryTest, AResultOverAReadOnlyConnectionIsReadOnly) {
  db_.Close();
  // Read-only can only be set while the connection is closed, so it is closed and then reopened.
  db_.SetReadOnly(true);
  db_.Open();
  query_.SetSQLText("SELECT itemName, passes FROM passwds");
  query_.SetRequestLive(true);
  query_.Open();
  // The connection's read-only mode overrides the live request.
  EXPECT_TRUE(query_.ReadOnly());
  EXPECT_THAT(MessageOf([&] { query_.Edit(); }), StartsWith("Dataset is in read only mode"));
  EXPECT_EQ(NativeErrorOf([&] { query_.Delete(); }), 10069);
}

TEST_F(QueryTest, RefreshRunsAReadOnlyStatementAgainAndKeepsThePosition) {
  query_.SetSQLText("SELECT itemName FROM passwds ORDER BY itemName");
  query_.Open();
  query_.SetRecNo(2);
  TVLMTable table;
  table.SetDatabase(&db_);
  table.SetTableName("passwds");
  table.Open();
  // aardvark sorts before alpha, and the open result does not see it until Refresh.
  AddItem(table, "Misc", "aardvark", "px", true, "");
  table.Close();
  EXPECT_EQ(query_.RecordCount(), 3);
  query_.Refresh();
  EXPECT_TRUE(query_.Active());
  EXPECT_EQ(query_.RecordCount(), 4);
  EXPECT_EQ(query_.RecNo(), 2);
  // The position is kept by row number, not by record: row 2 was beta before the refresh and is
  // alpha after, because aardvark took row 1.
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "alpha");
}

TEST_F(QueryTest, ClosingTheConnectionClosesAndUnpreparesTheQuery) {
  query_.SetSQLText("SELECT itemName FROM passwds");
  query_.SetRequestLive(true);
  query_.Open();
  db_.Close();
  EXPECT_FALSE(query_.Active());
  EXPECT_FALSE(query_.Prepared());
  db_.Open();
  // The query opens again over the reopened connection, and without a WHERE all three rows come
  // back.
  query_.Open();
  EXPECT_EQ(query_.RecordCount(), 3);
}

}  // namespace
}  // namespace vlm::test
