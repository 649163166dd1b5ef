// Shared by the table storage tests: a database file opened through its shared state, tables of
// the password book's `passwds` shape and of chosen record lengths, record buffers filled by
// field, and the census of pages that tells whether every page in use belongs to exactly one
// structure.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/file/disk_database_data.h"
#include "engine/tables/disk_table_storage.h"
#include "engine/tables/record_layout.h"
#include "support/temp_dir.h"

namespace vlm::test {

// The `passwds` table of a password file: strings, a memo, a date, two Booleans, an autoinc.
inline TVLMTableDefinition PasswdsDefinition() {
  TVLMTableDefinition d;
  d.Fields.AddNew("itemCat", TVLMColumnType::String, 30);
  d.Fields.AddNew("itemName", TVLMColumnType::String, 50);
  d.Fields.AddNew("UserName", TVLMColumnType::String, 50);
  d.Fields.AddNew("passes", TVLMColumnType::String, 100);
  d.Fields.AddNew("URL", TVLMColumnType::String, 200);
  d.Fields.AddNew("itemNotes", TVLMColumnType::Memo);
  d.Fields.AddNew("DateCreated", TVLMColumnType::Date);
  d.Fields.AddNew("itemFlag", TVLMColumnType::Logical);
  d.Fields.AddNew("active", TVLMColumnType::Logical);
  d.Fields.AddNew("ItemId", TVLMColumnType::AutoInc);
  for (const char* name : {"itemCat", "itemName", "DateCreated", "ItemId"})
    d.Constraints.Add(std::make_unique<TVLMConstraintDefNotNull>("", name));
  return d;
}

// One STRING field of `length - 1` bytes: a stored record of exactly `length` bytes.
inline TVLMTableDefinition FixedLengthDefinition(int32_t length) {
  TVLMTableDefinition d;
  d.Fields.AddNew("data", TVLMColumnType::String, length - 2);
  return d;
}

// A STRING field and a MEMO field (with the given compression).
inline TVLMTableDefinition NoteDefinition(uint8_t algorithm = 0, uint8_t mode = 0) {
  TVLMTableDefinition d;
  d.Fields.AddNew("name", TVLMColumnType::String, 20);
  TVLMFieldDef& note = d.Fields.AddNew("note", TVLMColumnType::Memo);
  note.SetBlobCompressionAlgorithm(algorithm);
  note.SetBlobCompressionMode(mode);
  return d;
}

class TableStorageTest : public ::testing::Test {
 protected:
  static constexpr int32_t kSession = 0;

  void CreateDatabase(int32_t pageSize = 4096, const std::string& password = "") {
    password_ = password;
    TVLMDiskDatabaseData::CreateFile(path_, TVLMPassword(password, password.empty() ? 0 : 1),
                                     pageSize, 8, 5);
    OpenDatabase();
  }
  void OpenDatabase() {
    data_ = std::make_unique<TVLMDiskDatabaseData>(path_);
    TVLMConnectParams params;
    params.FileName = path_;
    params.Password = TVLMPassword(password_, password_.empty() ? 0 : 1);
    data_->Open(params);
  }
  void CloseDatabase() {
    tables_.clear();
    if (data_) data_->Close();
    data_.reset();
  }
  void Reopen() {
    std::vector<std::string> names;
    for (auto& [name, table] : tables_) names.push_back(name);
    CloseDatabase();
    OpenDatabase();
    for (const auto& name : names) Open(name);
  }
  void TearDown() override {
    // Nothing may stay in the cache between tests; a leftover entry is a fault of the test.
    for (auto& [name, table] : tables_) table->Blobs().Cache().Clear();
  }

  TVLMDiskTableStorage& Create(const std::string& name, TVLMTableDefinition definition) {
    TVLMDiskTableStorage::Create(*data_, name, definition);
    return Open(name);
  }
  TVLMDiskTableStorage& Open(const std::string& name, bool repair = false) {
    auto table = std::make_unique<TVLMDiskTableStorage>(*data_);
    table->Open(kSession, name, repair);
    TVLMDiskTableStorage& result = *table;
    tables_[name] = std::move(table);
    return result;
  }
  void Commit() { data_->Pages().CommitSession(kSession); }

  static std::vector<uint8_t> NewRecord(const TVLMFieldDefs& fields) {
    std::vector<uint8_t> record(static_cast<size_t>(fields.MemoryRecordLength()));
    VLMInitRecord(fields, record);
    return record;
  }
  static void SetText(const TVLMFieldDefs& fields, std::vector<uint8_t>& record, int32_t fieldNo,
                      const std::optional<std::string>& text) {
    TVLMVariant value(TVLMStorageType::String);
    if (text) value.SetAsString(*text);
    VLMSetFieldValue(fields, record, fieldNo, value, 10317);
  }
  static std::optional<std::string> Text(const TVLMFieldDefs& fields,
                                         const std::vector<uint8_t>& record, int32_t fieldNo) {
    TVLMVariant value;
    VLMGetFieldValue(fields, record, fieldNo, value, 10317);
    if (value.IsNull()) return std::nullopt;
    return value.AsString();
  }
  static void SetInt(const TVLMFieldDefs& fields, std::vector<uint8_t>& record, int32_t fieldNo,
                     int64_t number) {
    TVLMVariant value(TVLMStorageType::LargeInt);
    value.SetAsLargeInt(number);
    VLMSetFieldValue(fields, record, fieldNo, value, 10317);
  }
  static std::vector<uint8_t> Bytes(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
  }

  // Inserts a record whose first (text) field holds `text`.
  TVLMRecordId InsertText(TVLMDiskTableStorage& table, const std::string& text) {
    std::vector<uint8_t> record = NewRecord(table.Fields());
    SetText(table.Fields(), record, 0, text);
    TVLMRecordId id;
    EXPECT_TRUE(table.InsertRecord(kSession, record.data(), id)) << table.Records().LastError();
    return id;
  }
  std::optional<std::string> ReadText(TVLMDiskTableStorage& table, const TVLMRecordId& id) {
    std::vector<uint8_t> record = NewRecord(table.Fields());
    if (!table.ReadRecord(kSession, id, record.data())) return std::nullopt;
    return Text(table.Fields(), record, 0);
  }
  void DeleteRecord(TVLMDiskTableStorage& table, const TVLMRecordId& id) {
    std::vector<uint8_t> record = NewRecord(table.Fields());
    ASSERT_TRUE(table.ReadRecord(kSession, id, record.data()));
    ASSERT_TRUE(table.DeleteRecord(kSession, record.data(), id));
  }
  // The record ids of the table in record-id order.
  static std::vector<TVLMRecordId> RecordIds(TVLMDiskTableStorage& table) {
    std::vector<TVLMRecordId> ids;
    table.ForEachRecordId(kSession, [&](const TVLMRecordId& id) {
      ids.push_back(id);
      return true;
    });
    return ids;
  }

  // The data area of a page as the session sees it.
  std::vector<uint8_t> PageData(int32_t pageNo) {
    TVLMPageHold page(data_->Pages().GetPage(kSession, pageNo));
    return std::vector<uint8_t>(page->Data(), page->Data() + page->DataSize());
  }
  // Changes bytes of a page (data offset; negative offsets reach into the page header), as
  // damage on disk would read once committed.
  void Damage(int32_t pageNo, int32_t offset, const std::vector<uint8_t>& bytes) {
    TVLMPageHold page(data_->Pages().GetPage(kSession, pageNo));
    std::memcpy(page->Data() + offset, bytes.data(), bytes.size());
    page->SetDirty(true);
  }

  // Pages of the database's own structures (system directory, session slots, table list).
  std::vector<int32_t> SystemStructurePages() {
    std::vector<int32_t> pages;
    auto chain = [&](int32_t first) {
      for (int32_t n = first; n != -1 && pages.size() < 1000;) {
        pages.push_back(n);
        TVLMPageHold page(data_->Pages().GetPage(kSession, n));
        n = page->NextPageNo();
      }
    };
    chain(2);
    chain(data_->Directory().Find(TVLMSystemDirectory::kTableList));
    const auto& sessions = data_->Sessions().File().Pages();
    pages.insert(pages.end(), sessions.begin(), sessions.end());
    return pages;
  }
  // Every page in use per the free-space maps (map pages excluded).
  std::vector<int32_t> PagesInUse() {
    TVLMDiskPageManager& pm = data_->Pages();
    std::lock_guard<std::recursive_mutex> lock(pm.Lock());
    std::vector<int32_t> pages;
    const int32_t count = pm.GetPageCount();
    for (int32_t n = 0; n < count; ++n)
      if (!pm.FreeSpace().IsSystemPage(n) && pm.FreeSpace().IsPageUsed(n)) pages.push_back(n);
    return pages;
  }
  // Fails the test unless the structures of the database and of the given open tables (and the
  // pages of values no record references yet) own every page in use, each page exactly once.
  void ExpectEveryPageOwnedOnce(const std::vector<TVLMDiskTableStorage*>& tables,
                                const std::vector<int32_t>& loose = {}) {
    std::vector<int32_t> owned = SystemStructurePages();
    owned.insert(owned.end(), loose.begin(), loose.end());
    for (TVLMDiskTableStorage* table : tables) table->CollectPages(kSession, owned);
    std::map<int32_t, int> times;
    for (int32_t n : owned) ++times[n];
    for (const auto& [page, count] : times) EXPECT_EQ(count, 1) << "page " << page;
    std::vector<int32_t> distinct;
    for (const auto& [page, count] : times) distinct.push_back(page);
    EXPECT_EQ(distinct, PagesInUse());
  }

  TempDir dir_;
  std::string path_ = dir_.File("tables.vlm");
  std::string password_;
  std::unique_ptr<TVLMDiskDatabaseData> data_;
  std::map<std::string, std::unique_ptr<TVLMDiskTableStorage>> tables_;
};

}  // namespace vlm::test
