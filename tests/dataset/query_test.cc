// The query component over a password book's tables: the statement text and its same-text
// rules, parameters, preparing and its errors, live results editing the stored records, and
// read-only results navigating by number, filtering, locating and refusing edits.
#include "dataset/query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dataset/table.h"
#include "engine/file/database.h"
#include "engine/file/exception.h"
#include "support/engine_errors.h"
#include "support/temp_dir.h"

namespace vlm::test {
namespace {

TVLMVariant Text(const std::string& s) {
  TVLMVariant value;
  value.SetAsString(s);
  return value;
}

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
    db_.SetDatabaseName("book");
    db_.SetDatabaseFileName(dir_.File("book.vlm"));
    db_.SetPassword("pw");
    db_.SetCryptoAlgorithm(1);
    db_.SetSilentMode(true);
    db_.CreateDatabase();
    db_.Open();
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
    passwds.Close();
    query_.SetDatabase(&db_);
  }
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
    if (!table.Locate("itemName", {Text(name)})) return "<missing>";
    return table.FieldByName(field).AsString();
  }

  std::vector<std::string> Column(TVLMDataSet& data, const std::string& field) {
    std::vector<std::string> out;
    for (data.First(); !data.Eof(); data.Next()) out.push_back(data.FieldByName(field).AsString());
    return out;
  }

  TempDir dir_;
  TVLMDatabase db_;
  TVLMQuery query_;
};

TEST_F(QueryTest, LiveMainQueryShowsSelectedFieldsAndEditsReachTheTable) {
  query_.SetSQLText(kMainQuery);
  query_.SetRequestLive(true);
  query_.Open();
  EXPECT_FALSE(query_.ReadOnly());
  ASSERT_EQ(query_.FieldCount(), 9);
  EXPECT_EQ(query_.Fields(0).FieldName(), "itemCat");
  EXPECT_EQ(query_.Fields(3).FieldName(), "passes");
  EXPECT_EQ(query_.FindField("ItemId"), nullptr);
  EXPECT_EQ(query_.RecordCount(), 2);
  EXPECT_EQ(Column(query_, "itemName"), (std::vector<std::string>{"alpha", "gamma"}));

  query_.SetRecNo(2);
  EXPECT_EQ(query_.RecNo(), 2);
  EXPECT_EQ(query_.FieldByName("itemName").AsString(), "gamma");
  query_.Edit();
  query_.FieldByName("passes").SetAsString("new secret");
  query_.Post();
  EXPECT_EQ(Stored("gamma", "passes"), "new secret");
}

}  // namespace
}  // namespace vlm::test
