// TVLMTable: the dataset over one named table. It also creates the table from field and index
// definitions, deletes it, says whether it exists, and copies it into another database (the
// connection's rewrite of a file under a new password, and repair, go through that copy).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataset/data_set.h"
#include "dataset/field_defs.h"

namespace vlm {

// Where and how CopyTable copies.
struct TVLMCopyTableOptions {
  std::string DestTableName;
  // The destination file, or "MEMORY" for the in-memory database.
  std::string DestDatabaseFileName;
  std::string DestPassword;
  uint8_t DestCryptoAlgorithm = 0;
  bool CopyIndexes = true;
  // Drop an existing destination table first; otherwise an existing one is an error.
  bool Overwrite = false;
  // Error-collecting mode: failures are appended here (one line each) instead of raised.
  std::string* ErrorLog = nullptr;
};

class TVLMTable : public TVLMDataSet {
 public:
  TVLMTable();
  ~TVLMTable() override;

  const std::string& TableName() const { return tableName_; }
  // Only while closed.
  void SetTableName(const std::string& name);
  TVLMDataSetIndexDefs& IndexDefs() { return indexDefs_; }
  TVLMAdvFieldDefs& AdvFieldDefs() { return advFieldDefs_; }
  TVLMAdvIndexDefs& AdvIndexDefs() { return advIndexDefs_; }
  // The index that orders the table ("" = natural order).
  const std::string& IndexName() const { return indexName_; }
  void SetIndexName(const std::string& name);
  // The fields (separated by ";") of the index that orders the table; the first index whose
  // leading columns they are is used.
  const std::string& IndexFieldNames() const { return indexFieldNames_; }
  void SetIndexFieldNames(const std::string& fieldNames);
  bool StoreDefs() const { return storeDefs_; }
  void SetStoreDefs(bool storeDefs) { storeDefs_ = storeDefs; }

  // False for an empty DatabaseName and after any error; never raises.
  bool Exists();
  // Creates the table from the definitions (replacing a table of that name); stays closed.
  void CreateTable();
  // Closes the table and removes it.
  void DeleteTable();

  // Copies every record of this table into a table of another database. The table's open
  // state and current record are restored afterwards.
  void CopyTable(const TVLMCopyTableOptions& options);
  // The same into a table of an open connection.
  void CopyTable(TVLMDatabase& destination, const TVLMCopyTableOptions& options);

  TNotifyEvent BeforeCopy, AfterCopy;
  std::function<void(TVLMTable& sender, int percentDone, bool& Continue)> OnCopyProgress;

 protected:
  std::unique_ptr<TVLMDataSetCursor> CreateCursor(TVLMDatabase& database) override;
  std::unique_ptr<TVLMDataSetCursor> CreateMemoryCursor() override;
  void InitFieldDefs() override;

 private:
  void CheckTableName() const;
  void BuildDefinitions();
  // A source for this table's name in `database`, or in the in-memory database for nullptr.
  std::unique_ptr<TVLMTableCursorSource> TableSource(TVLMDatabase* database) const;
  // `destination` nullptr: the in-memory database.
  void CopyTableTo(TVLMDatabase* destination, const TVLMCopyTableOptions& options);
  bool CopyInto(TVLMDatabase* destination, const TVLMCopyTableOptions& options);

  std::string tableName_;
  std::string indexName_;
  std::string indexFieldNames_;
  bool storeDefs_ = false;
  TVLMDataSetIndexDefs indexDefs_;
  TVLMAdvFieldDefs advFieldDefs_;
  TVLMAdvIndexDefs advIndexDefs_;
};

}  // namespace vlm
