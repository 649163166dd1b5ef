// Shared by the password change and repair tests: a file with one table of numbered records
// (some with a memo) and an index on the number, and a listing of every record a file holds,
// read through a connection, to compare files before and after a rewrite.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/file/database.h"
#include "engine/file/database_session.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/disk_table_storage.h"
#include "engine/tables/record_layout.h"

namespace vlm::test {

struct TListedRecord {
  TVLMRecordId Id;
  std::string Text;
  bool operator==(const TListedRecord& other) const { return Text == other.Text; }
};

// Creates `path` with table "items" (id LARGEINT, name STRING 40, note MEMO; index byId) of
// `count` records: record i has id i, name "name i" and, for every 25th, a memo.
inline void MakeItemsFile(const std::string& path, const std::string& password, uint8_t cipher,
                          int count) {
  TVLMDiskDatabaseData::CreateFile(path, TVLMPassword(password, cipher), 4096, 8, 5);
  TVLMDiskDatabaseData data(path);
  TVLMConnectParams params;
  params.FileName = path;
  params.Password = TVLMPassword(password, cipher);
  data.Open(params);
  TVLMTableDefinition d;
  d.Fields.AddNew("id", TVLMColumnType::LargeInt);
  d.Fields.AddNew("name", TVLMColumnType::String, 40);
  d.Fields.AddNew("note", TVLMColumnType::Memo);
  d.Indexes.AddNew("byId", {TVLMIndexColumn{"id"}});
  TVLMDiskTableStorage::Create(data, "items", d);
  TVLMDiskTableStorage table(data);
  table.Open(0, "items");
  TVLMBTreeRecordIndex byId(data.Pages(), table.Fields(), table.Indexes()[0], &table);
  byId.Open();
  const TVLMFieldDefs& f = table.Fields();
  std::vector<uint8_t> record(static_cast<size_t>(f.MemoryRecordLength()));
  for (int i = 0; i < count; ++i) {
    VLMInitRecord(f, record);
    TVLMVariant id(TVLMStorageType::LargeInt);
    id.SetAsLargeInt(i);
    VLMSetFieldValue(f, record, 0, id, 10317);
    TVLMVariant name(TVLMStorageType::String);
    name.SetAsString("name " + std::to_string(i));
    VLMSetFieldValue(f, record, 1, name, 10317);
    if (i % 25 == 0) {
      const std::string memo = "memo of record " + std::to_string(i) + std::string(i % 300, 'm');
      table.Blobs().WriteValue(2, record.data(), memo.data(), memo.size());
    }
    TVLMRecordId recordId;
    ASSERT_TRUE(table.InsertRecord(0, record.data(), recordId));
    byId.InsertRecord(0, record.data(), recordId);
    if (i % 1000 == 999) data.Pages().CommitSession(0);
  }
  table.WriteMetadata(0);
  data.Pages().CommitSession(0);
  table.Close();
  data.Close();
}

// Every record of every table in record-id order ("table|id|name|note"), and the number of
// entries of each table's indexes (as "table.index=N" lines after the records).
inline std::vector<TListedRecord> ListRecords(const std::string& path, const std::string& password,
                                              std::vector<std::string>* indexCounts = nullptr) {
  TVLMDatabase db;
  db.SetDatabaseName("lister");
  db.SetDatabaseFileName(path);
  db.SetPassword(password);
  db.SetSilentMode(true);
  db.Open();
  TVLMDatabaseSession& session = *db.SessionObject();
  TVLMDiskDatabaseData& data = session.Data();
  std::vector<TListedRecord> listed;
  data.Tables().Load();
  std::vector<std::string> names;  // opening a table reloads the list
  for (const auto& entry : data.Tables().Entries()) names.push_back(entry.Name);
  for (const std::string& name : names) {
    TVLMDiskTableStorage table(data);
    table.Open(session.SessionId(), name);
    const TVLMFieldDefs& f = table.Fields();
    std::vector<uint8_t> record(static_cast<size_t>(f.MemoryRecordLength()));
    table.ForEachRecordId(session.SessionId(), [&](const TVLMRecordId& id) {
      EXPECT_TRUE(table.ReadRecord(session.SessionId(), id, record.data()));
      std::string text = name;
      for (int32_t i = 0; i < f.Count(); ++i) {
        text += "|";
        if (VLMIsFieldNull(record.data(), i)) {
          text += "NULL";
        } else if (IsBlobStorageType(f[i].StorageType())) {
          const std::vector<uint8_t> bytes =
              table.Blobs().ReadValue(session.SessionId(), i, record.data());
          text.append(bytes.begin(), bytes.end());
        } else {
          TVLMVariant value;
          VLMGetFieldValue(f, record, i, value, 10317);
          text += f[i].StorageType() == TVLMStorageType::String
                      ? value.AsString()
                      : std::to_string(value.AsLargeInt());
        }
      }
      table.Blobs().FreeRecord(record.data());
      listed.push_back({id, text});
      return true;
    });
    if (indexCounts) {
      for (int32_t i = 0; i < table.Indexes().Count(); ++i) {
        TVLMBTreeRecordIndex index(data.Pages(), f, table.Indexes()[i], &table);
        index.Open();
        indexCounts->push_back(name + "." + table.Indexes()[i].Name() + "=" +
                               std::to_string(index.Count(session.SessionId())));
      }
    }
    table.Close();
  }
  db.Close();
  return listed;
}

}  // namespace vlm::test
