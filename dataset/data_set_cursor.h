// TVLMDataSetCursor: what a dataset needs of the engine cursor under it. A table component
// works over a table cursor (TVLMTableCursorSource); a query result brings its own source. The
// dataset reads and writes field values straight in the source's record buffer, whose layout is
// the memory record followed by the bookmark area (record id, then one flag byte).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/variant.h"
#include "engine/streams/stream.h"
#include "engine/system/record_id.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/constraint_def.h"
#include "engine/tables/cursor.h"
#include "engine/tables/field_def.h"
#include "engine/tables/index_def.h"
#include "engine/tables/local_blob_stream.h"
#include "engine/tables/scan_condition.h"

namespace vlm {

class TVLMDatabase;
class TVLMLocalCursor;
class TVLMDatabaseData;

// A field a dataset shows: its number in the source's field list and the names it goes by.
struct TVLMShownField {
  int32_t FieldNo = 0;
  std::string Name;
  // Empty: the name.
  std::string DisplayName;
};

class TVLMDataSetCursor {
 public:
  virtual ~TVLMDataSetCursor() = default;

  virtual void Open() = 0;
  virtual void Close() = 0;
  virtual bool Active() const = 0;

  // The fields the dataset shows, with their memory-record layout.
  virtual const TVLMFieldDefs& Fields() const = 0;
  // The fields shown, in order; empty shows every field of Fields() under its own name.
  virtual std::vector<TVLMShownField> ShownFields() const { return {}; }
  virtual const TVLMConstraintDefs& Constraints() const = 0;
  virtual const TVLMIndexDefs& Indexes() const = 0;
  // The active index ("" = natural order); an unknown name raises 10325.
  virtual const std::string& IndexName() const = 0;
  virtual void SetIndexName(const std::string& name) = 0;

  // Memory record, record id (6 bytes), bookmark flag.
  virtual std::span<uint8_t> Buffer() = 0;
  virtual TVLMRecordId CurrentRecordId() const = 0;

  // Results are those of TVLMLocalCursor::GetRecord (found, BOF, EOF, not found).
  virtual int GetRecord(TVLMGetRecordMode mode) = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  // Makes `id` the current record; false when it is gone or fails the conditions.
  virtual bool GotoRecordId(const TVLMRecordId& id) = 0;
  // Whether `id` names a record the cursor shows (the position does not change).
  virtual bool RecordVisible(const TVLMRecordId& id) = 0;
  virtual int64_t RecordCount() = 0;
  virtual int64_t GetRecNo() = 0;
  virtual void SetRecNo(int64_t number) = 0;

  // A fresh record in the buffer: every field Null, then the defaults.
  virtual void InitRecord() = 0;
  virtual void Edit() = 0;
  virtual void Cancel() = 0;
  // Status codes 0 and -1 .. -13; the text of the last failure in StatusText().
  virtual int32_t Post(bool inserting) = 0;
  virtual int32_t Delete() = 0;
  virtual const std::string& StatusText() const = 0;

  // An empty text clears the filter. A text that does not parse raises and keeps the old one.
  virtual void SetFilter(std::string_view text, bool caseInsensitive, bool partial) = 0;
  virtual void ClearFilter() = 0;
  virtual void SetFilterCallback(TVLMFilterCallback callback) = 0;
  // `fieldNames` separated by ";"; false (position kept) when no record matches.
  virtual bool Locate(std::string_view fieldNames, const std::vector<TVLMVariant>& keys,
                      bool caseInsensitive, bool partial) = 0;

  // A stream over a large-value field of the record in the buffer, owned by the source until
  // CloseBlob, which makes written content the field's value in the buffer.
  virtual TVLMStream& OpenBlob(TVLMBlobOpenMode mode, int32_t fieldNo) = 0;
  virtual void CloseBlob(int32_t fieldNo) = 0;
};

// A dataset source over an engine table cursor: what every such source does the same way, the
// cursor's own calls. Opening, filters and Locate are the sources' own.
class TVLMLocalCursorSource : public TVLMDataSetCursor {
 public:
  ~TVLMLocalCursorSource() override;

  TVLMLocalCursor& Cursor() { return *cursor_; }

  void Close() override;
  bool Active() const override;
  const TVLMFieldDefs& Fields() const override;
  const TVLMConstraintDefs& Constraints() const override { return constraints_; }
  const TVLMIndexDefs& Indexes() const override { return indexes_; }
  const std::string& IndexName() const override;
  void SetIndexName(const std::string& name) override;
  std::span<uint8_t> Buffer() override;
  TVLMRecordId CurrentRecordId() const override;
  int GetRecord(TVLMGetRecordMode mode) override;
  void First() override;
  void Last() override;
  bool GotoRecordId(const TVLMRecordId& id) override;
  bool RecordVisible(const TVLMRecordId& id) override;
  int64_t RecordCount() override;
  int64_t GetRecNo() override;
  void SetRecNo(int64_t number) override;
  void InitRecord() override;
  void Edit() override;
  void Cancel() override;
  int32_t Post(bool inserting) override;
  int32_t Delete() override;
  const std::string& StatusText() const override;
  void ClearFilter() override;
  void SetFilterCallback(TVLMFilterCallback callback) override;
  TVLMStream& OpenBlob(TVLMBlobOpenMode mode, int32_t fieldNo) override;
  void CloseBlob(int32_t fieldNo) override;

 protected:
  TVLMLocalCursorSource() = default;
  TVLMLocalCursorSource(std::shared_ptr<TVLMDatabaseData> engine,
                        std::unique_ptr<TVLMLocalCursor> cursor);

  std::shared_ptr<TVLMDatabaseData> engine_;
  std::unique_ptr<TVLMLocalCursor> cursor_;
  // The open table's, read when it opens.
  TVLMConstraintDefs constraints_;
  TVLMIndexDefs indexes_;
};

// A dataset source over one table of an open connection or of the in-memory database.
class TVLMTableCursorSource final : public TVLMLocalCursorSource {
 public:
  // REQUIRES: `database` connected while the source lives.
  TVLMTableCursorSource(TVLMDatabase& database, std::string tableName);
  // Over a database state that no connection stands for (the in-memory one): session 0, never
  // in a transaction. REQUIRES: `engine` outlives the source.
  TVLMTableCursorSource(TVLMDatabaseData& engine, std::string tableName);

  void Open() override;
  void SetFilter(std::string_view text, bool caseInsensitive, bool partial) override;
  bool Locate(std::string_view fieldNames, const std::vector<TVLMVariant>& keys,
              bool caseInsensitive, bool partial) override;
};

}  // namespace vlm
