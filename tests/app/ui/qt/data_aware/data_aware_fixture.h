// A small password book for the data-aware tests: a database file in a fresh folder with a
// table "book" (itemCat, itemName required, passes, itemNotes memo, active, ItemId autoinc),
// and a table component whose cursor counts the records it is asked to visit.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/ui/qt/qt_test_app.h"
#include "dataset/data_source.h"
#include "dataset/table.h"
#include "engine/file/database.h"
#include "support/new_database.h"
#include "support/temp_dir.h"

namespace brindle::qt::test {

// Passes every call to the table's own cursor source and counts record visits.
class TCountingCursor final : public vlm::TVLMDataSetCursor {
 public:
  // Wraps the real cursor `inner` and owns it. `recNoMoves` refers to a counter owned by the
  // TCountingTable, which must outlive this cursor.
  TCountingCursor(std::unique_ptr<vlm::TVLMDataSetCursor> inner, int64_t& recNoMoves)
      : inner_(std::move(inner)), recNoMoves_(recNoMoves) {}

  void Open() override { inner_->Open(); }
  void Close() override { inner_->Close(); }
  bool Active() const override { return inner_->Active(); }
  const vlm::TVLMFieldDefs& Fields() const override { return inner_->Fields(); }
  const vlm::TVLMConstraintDefs& Constraints() const override { return inner_->Constraints(); }
  const vlm::TVLMIndexDefs& Indexes() const override { return inner_->Indexes(); }
  const std::string& IndexName() const override { return inner_->IndexName(); }
  void SetIndexName(const std::string& name) override { inner_->SetIndexName(name); }
  std::span<uint8_t> Buffer() override { return inner_->Buffer(); }
  vlm::TVLMRecordId CurrentRecordId() const override { return inner_->CurrentRecordId(); }
  int GetRecord(vlm::TVLMGetRecordMode mode) override { return inner_->GetRecord(mode); }
  void First() override { inner_->First(); }
  void Last() override { inner_->Last(); }
  bool GotoRecordId(const vlm::TVLMRecordId& id) override { return inner_->GotoRecordId(id); }
  bool RecordVisible(const vlm::TVLMRecordId& id) override { return inner_->RecordVisible(id); }
  int64_t RecordCount() override { return inner_->RecordCount(); }
  int64_t GetRecNo() override { return inner_->GetRecNo(); }
  // SetRecNo is the only call counted. First, Last, GotoRecordId and Locate pass straight through,
  // so the count measures jumps by record number only.
  void SetRecNo(int64_t number) override {
    ++recNoMoves_;
    inner_->SetRecNo(number);
  }
  void InitRecord() override { inner_->InitRecord(); }
  void Edit() override { inner_->Edit(); }
  void Cancel() override { inner_->Cancel(); }
  int32_t Post(bool inserting) override { return inner_->Post(inserting); }
  int32_t Delete() override { return inner_->Delete(); }
  const std::string& StatusText() const override { return inner_->StatusText(); }
  void SetFilter(std::string_view text, bool caseInsensitive, bool partial) override {
    inner_->SetFilter(text, caseInsensitive, partial);
  }
  void ClearFilter() override { inner_->ClearFilter(); }
  void SetFilterCallback(vlm::TVLMFilterCallback callback) override {
    inner_->SetFilterCallback(std::move(callback));
  }
  bool Locate(std::string_view fieldNames, const std::vector<vlm::TVLMVariant>& keys,
              bool caseInsensitive, bool partial) override {
    return inner_->Locate(fieldNames, keys, caseInsensitive, partial);
  }
  vlm::TVLMStream& OpenBlob(vlm::TVLMBlobOpenMode mode, int32_t fieldNo) override {
    return inner_->OpenBlob(mode, fieldNo);
  }
  void CloseBlob(int32_t fieldNo) override { inner_->CloseBlob(fieldNo); }

 private:
  std::unique_ptr<vlm::TVLMDataSetCursor> inner_;
  int64_t& recNoMoves_;
};

// Each cursor the table creates is the base table's cursor wrapped in a TCountingCursor. All of
// them add to one counter that is never reset, so tests compare its value before and after an
// action.
class TCountingTable final : public vlm::TVLMTable {
 public:
  // How many times the cursor was sent to a record number.
  int64_t RecNoMoves() const { return recNoMoves_; }

 protected:
  std::unique_ptr<vlm::TVLMDataSetCursor> CreateCursor(vlm::TVLMDatabase& database) override {
    // The base class builds the real cursor and the wrapper is given a reference to this table's
    // counter.
    return std::make_unique<TCountingCursor>(vlm::TVLMTable::CreateCursor(database), recNoMoves_);
  }

 private:
  int64_t recNoMoves_ = 0;
};

// One row for Fill. An empty Pass or Notes leaves that field unset. Active defaults to true.
struct TBookRow {
  std::string Cat;
  std::string Name;
  std::string Pass;
  std::string Notes;
  bool Active = true;
};

// Builds a variant for a field value. An empty text leaves the variant default-constructed instead
// of setting it to an empty string.
inline vlm::TVLMVariant Text(const std::string& text) {
  vlm::TVLMVariant value;
  if (!text.empty()) value.SetAsString(text);
  return value;
}

// Each test gets a fresh folder holding a database file with the book table. The table is created
// through a separate component, `create`, which is discarded at the end of SetUp. `table_` and
// `source_` are wired together but left closed: Fill or FillNumbered opens the table.
class DataAwareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test application has to exist before any widget is created in a test.
    TestApplication();
    vlm::test::CreateTestDatabase(db_, "book", dir_.File("book.vlm"));
    vlm::TVLMTable create;
    create.SetDatabase(&db_);
    create.SetTableName("book");
    // itemCat holds 10 bytes, which the byte-size test depends on. itemName is required, which the
    // missing-value tests depend on.
    create.FieldDefs().Add("itemCat", vlm::ftString, false, 10);
    create.FieldDefs().Add("itemName", vlm::ftString, true, 40);
    create.FieldDefs().Add("passes", vlm::ftString, false, 30);
    create.FieldDefs().Add("itemNotes", vlm::ftMemo, false);
    create.FieldDefs().Add("active", vlm::ftBoolean, false);
    create.FieldDefs().Add("ItemId", vlm::ftAutoInc);
    create.CreateTable();
    table_.SetDatabase(&db_);
    table_.SetTableName("book");
    // `source_` starts on `table_`, and some tests point it at another dataset.
    source_.SetDataSet(&table_);
  }
  void TearDown() override {
    // The table closes before the database it reads from.
    table_.Close();
    db_.Close();
  }

  // Adds the rows and opens the table on its first record.
  void Fill(const std::vector<TBookRow>& rows) {
    table_.Open();
    for (const TBookRow& row : rows) {
      table_.Append();
      table_.FieldByName("itemCat").SetAsString(row.Cat);
      table_.FieldByName("itemName").SetAsString(row.Name);
      if (!row.Pass.empty()) table_.FieldByName("passes").SetAsString(row.Pass);
      if (!row.Notes.empty()) table_.FieldByName("itemNotes").SetAsString(row.Notes);
      table_.FieldByName("active").SetAsBoolean(row.Active);
      table_.Post();
    }
    // Moving to the first record means every test starts with RecNo 1 current.
    table_.First();
  }

  // `count` rows named "item 00001" and so on.
  void FillNumbered(int count) {
    table_.Open();
    for (int i = 1; i <= count; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "item %05d", i);
      table_.InsertRecord({Text("Misc"), Text(name), Text("pw" + std::to_string(i))});
    }
    table_.First();
  }

  // The stored itemName of each record, read through a second table component.
  std::vector<std::string> StoredNames() {
    vlm::TVLMTable reader;
    reader.SetDatabase(&db_);
    reader.SetTableName("book");
    reader.Open();
    std::vector<std::string> names;
    for (reader.First(); !reader.Eof(); reader.Next())
      names.push_back(reader.FieldByName("itemName").AsString());
    reader.Close();
    return names;
  }

  // Members are destroyed in reverse order: the source, then the table, then the database, and the
  // temporary folder last of all, after nothing uses the file any more.
  vlm::test::TempDir dir_;
  vlm::TVLMDatabase db_;
  TCountingTable table_;
  vlm::TVLMDataSource source_;
};

}  // namespace brindle::qt::test
