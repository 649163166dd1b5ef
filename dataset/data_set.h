// TVLMDataSet: the record-at-a-time face of the engine. A dataset shows the records of one
// cursor source (a table, or a query result in a derived class) as a current record with named,
// typed fields; it moves through them, edits, inserts and deletes them, filters and locates
// them, and raises the Before/After events around each operation in a fixed order.
//
// The dataset stores no records of its own beyond the source's record buffer (the active
// record, with its bookmark area: record id and a flag byte) and a few spare buffers.
//
// Properties follow the getter/setter convention; events are public std::function members.
// REQUIRES: one thread per dataset; the connection stays open while the dataset is open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/data_set_cursor.h"
#include "dataset/field.h"
#include "dataset/field_defs.h"
#include "engine/sql/variant.h"

namespace vlm {

class TVLMDatabase;
class TVLMDataSource;
class TVLMBLOBStream;

enum class TVLMDataSetState : uint8_t {
  Inactive,
  Browse,
  Edit,
  Insert,
  // Entered only for a moment by the framework.
  SetKey,
  CalcFields,
  Filter,
  NewValue,
  OldValue,
  CurValue,
  BlockRead,
  InternalCalc,
  Opening,
};

// The bookmark flag byte of a record buffer.
enum class TVLMBookmarkFlag : uint8_t { Current = 0, BeforeFirst = 1, AfterLast = 2, Inserted = 3 };

struct TVLMLocateOptions {
  bool CaseInsensitive = false;
  bool PartialKey = false;
};

struct TVLMFilterOptions {
  bool CaseInsensitive = false;
  bool NoPartialCompare = false;
  bool operator==(const TVLMFilterOptions&) const = default;
};

enum class TVLMBlobStreamMode : uint8_t { Read, Write, ReadWrite };

// A record position: the record id (6 bytes) and the bookmark flag.
using TVLMBookmark = std::vector<uint8_t>;

// A generic field definition: what a table component is told to create, and what it shows of
// an open table.
struct TVLMDataSetFieldDef {
  std::string Name;
  TVLMFieldType DataType = ftUnknown;
  int32_t Size = 0;
  bool Required = false;
};

class TVLMDataSetFieldDefs {
 public:
  TVLMDataSetFieldDef& Add(std::string name, TVLMFieldType dataType, bool required = false,
                           int32_t size = 0);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const TVLMDataSetFieldDef& operator[](int32_t index) const {
    return items_.at(static_cast<size_t>(index));
  }
  TVLMDataSetFieldDef& operator[](int32_t index) { return items_.at(static_cast<size_t>(index)); }
  // -1 when none (case-insensitive).
  int32_t IndexOf(std::string_view name) const;
  void Clear() { items_.clear(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<TVLMDataSetFieldDef> items_;
};

struct TVLMDataSetIndexDef {
  std::string Name;
  // Field names separated by ";".
  std::string Fields;
  bool Primary = false;
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
};

class TVLMDataSetIndexDefs {
 public:
  TVLMDataSetIndexDef& Add(std::string name, std::string fields, bool primary = false,
                           bool unique = false);
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const TVLMDataSetIndexDef& operator[](int32_t index) const {
    return items_.at(static_cast<size_t>(index));
  }
  TVLMDataSetIndexDef& operator[](int32_t index) { return items_.at(static_cast<size_t>(index)); }
  int32_t IndexOf(std::string_view name) const;
  void Clear() { items_.clear(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<TVLMDataSetIndexDef> items_;
};

class TVLMDataSet {
 public:
  using TNotifyEvent = std::function<void(TVLMDataSet& dataSet)>;
  using TFilterRecordEvent = std::function<void(TVLMDataSet& dataSet, bool& accept)>;

  static constexpr int32_t kBookmarkSize = 7;

  TVLMDataSet();
  virtual ~TVLMDataSet();
  TVLMDataSet(const TVLMDataSet&) = delete;
  TVLMDataSet& operator=(const TVLMDataSet&) = delete;

  // The connection: an explicit one, or the one of the session SessionName whose DatabaseName
  // matches. "MEMORY" (any case) names the in-memory database.
  const std::string& DatabaseName() const { return databaseName_; }
  void SetDatabaseName(const std::string& name);
  const std::string& SessionName() const { return sessionName_; }
  void SetSessionName(const std::string& name);
  TVLMDatabase* Database() const { return database_; }
  void SetDatabase(TVLMDatabase* database);
  bool InMemory() const { return inMemory_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  std::string CurrentVersion() const { return "5.15 "; }

  // Opening and closing.
  bool Active() const { return state_ != TVLMDataSetState::Inactive; }
  void SetActive(bool active);
  void Open();
  // Cancels a pending change, closes the cursor and frees the buffers.
  virtual void Close();
  TVLMDataSetState State() const { return state_; }

  // Fields.
  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  TVLMField& Fields(int32_t index) const { return *fields_.at(static_cast<size_t>(index)); }
  // nullptr when there is no such field.
  TVLMField* FindField(std::string_view name) const;
  // Raises "Field '%s' not found" when there is no such field.
  TVLMField& FieldByName(std::string_view name) const;
  TVLMVariant FieldValue(std::string_view name) const { return FieldByName(name).AsVariant(); }
  void SetFieldValue(std::string_view name, const TVLMVariant& value) {
    FieldByName(name).SetAsVariant(value);
  }
  // A persistent field defined by the caller before opening (closed dataset only).
  TVLMField& AddField(std::string name, TVLMFieldType dataType, int32_t size = 0,
                      bool required = false);
  TVLMDataSetFieldDefs& FieldDefs() { return fieldDefs_; }

  // Navigation.
  void First();
  void Last();
  void Next();
  void Prior();
  // Moves `distance` records (negative: backwards); the number actually moved.
  int64_t MoveBy(int64_t distance);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  bool IsEmpty() const { return !hasRecord_ && state_ != TVLMDataSetState::Insert; }

  // Editing.
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Inserts one record whose fields take `values` in field order, and posts it. A value of
  // unknown type is skipped (the field keeps its default); a typed Null empties the field.
  void InsertRecord(const std::vector<TVLMVariant>& values);
  bool Modified() const { return modified_; }

  virtual void Refresh();
  int64_t RecordCount();
  // 1-based; -1 while inserting or when there is no record.
  int64_t RecNo();
  void SetRecNo(int64_t number);

  // `keyFields` separated by ";", one value per key field.
  bool Locate(std::string_view keyFields, const std::vector<TVLMVariant>& keyValues,
              TVLMLocateOptions options = {});

  const std::string& Filter() const { return filter_; }
  void SetFilter(const std::string& filter);
  bool Filtered() const { return filtered_; }
  void SetFiltered(bool filtered);
  TVLMFilterOptions FilterOptions() const { return filterOptions_; }
  void SetFilterOptions(TVLMFilterOptions options);

  // Bookmarks of the active record (kBookmarkSize bytes).
  TVLMBookmark GetBookmark() const;
  void GotoBookmark(const TVLMBookmark& bookmark);
  bool BookmarkValid(const TVLMBookmark& bookmark);
  // -1, 0, 1 by record position; an empty bookmark sorts first.
  static int CompareBookmarks(const TVLMBookmark& left, const TVLMBookmark& right);

  std::unique_ptr<TVLMBLOBStream> CreateBlobStream(TVLMField& field, TVLMBlobStreamMode mode);

  // Events, in the order the operations raise them.
  TNotifyEvent BeforeInsert, AfterInsert, OnNewRecord;
  TNotifyEvent BeforeEdit, AfterEdit;
  TNotifyEvent BeforePost, AfterPost;
  TNotifyEvent BeforeCancel, AfterCancel;
  TNotifyEvent BeforeDelete, AfterDelete;
  TNotifyEvent BeforeScroll, AfterScroll;
  TNotifyEvent BeforeRefresh, AfterRefresh;
  // Asked for each candidate record while Filtered is set; read fields to decide.
  TFilterRecordEvent OnFilterRecord;

  // The framework's side (fields, data sources, BLOB streams).
  void CheckActive() const;
  // Raises 10007 unless the state allows writing fields.
  void CheckCanModifyField(const TVLMField& field) const;
  TVLMDataSetCursor& CursorSource() const;
  // The record fields read from: the candidate during filtering, else the active record.
  std::span<const uint8_t> ReadRecord() const;
  // Whether a record is there to read.
  bool HasRecordToRead() const;
  void FieldChanged(TVLMField& field);
  void AddDataSource(TVLMDataSource* source);
  void RemoveDataSource(TVLMDataSource* source);

 protected:
  // The cursor source of this kind of dataset, over `database` (open).
  virtual std::unique_ptr<TVLMDataSetCursor> CreateCursor(TVLMDatabase& database) = 0;
  // The cursor source in the in-memory database (InMemory without an explicit connection);
  // kinds of dataset that cannot live there refuse.
  virtual std::unique_ptr<TVLMDataSetCursor> CreateMemoryCursor();
  // Whether this dataset works in the in-memory database rather than through a connection.
  bool UsesMemoryDatabase() const { return inMemory_ && database_ == nullptr; }
  // Called after the cursor source opened, before the first move.
  virtual void AfterCursorOpened() {}

  // The connection: finds or opens it (creating a temporary one when the session has none of
  // that name). Detach closes a temporary connection again.
  TVLMDatabase& Attach();
  void Detach();
  // Posts a pending change (Edit or Insert), so the dataset browses.
  void CheckBrowseMode();
  void SetState(TVLMDataSetState state);
  void NotifyDataChange(TVLMField* field);
  void Run(const TNotifyEvent& event);
  // The field definitions and field objects of the open source.
  virtual void InitFieldDefs();
  std::unique_ptr<TVLMDataSetCursor> cursor_;

 private:
  void DoOpen();
  void DoClose();
  void ApplyFilter();
  void CheckNotReadOnly(int32_t code) const;
  void RaiseStatus(int32_t status);
  // Reads the current record from the source after a change; moves on (next, else prior) when
  // it no longer passes. True when the position changed.
  bool Resync();
  void ReadFirst();
  void ReadLast();
  void SetEmpty();
  void OnRecord();
  void BeginInsert(bool append, int32_t closedCode);
  void DropInsert();
  void ReturnToSaved();
  void PostRecord();
  void CheckRequiredFields();

  std::string databaseName_;
  std::string sessionName_ = "Default";
  TVLMDatabase* database_ = nullptr;
  std::unique_ptr<TVLMDatabase> ownDatabase_;
  TVLMDatabase* attached_ = nullptr;
  // The registration with attached_ that closes this dataset before the connection closes.
  int32_t closeListener_ = 0;
  bool inMemory_ = false;
  bool readOnly_ = false;

  TVLMDataSetState state_ = TVLMDataSetState::Inactive;
  std::vector<std::unique_ptr<TVLMField>> fields_;
  bool persistentFields_ = false;
  TVLMDataSetFieldDefs fieldDefs_;
  // The active record as it was when editing began.
  std::vector<uint8_t> editCopy_;
  bool hasRecord_ = false;
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  // The record to come back to when an insert is cancelled.
  TVLMRecordId savedId_;
  bool savedValid_ = false;
  // The candidate record while OnFilterRecord decides.
  const uint8_t* filterRecord_ = nullptr;

  std::string filter_;
  bool filtered_ = false;
  TVLMFilterOptions filterOptions_;

  std::vector<TVLMDataSource*> sources_;
};

}  // namespace vlm
