// TVLMCursor: one open table seen through one current record. The base class keeps what every
// cursor has (table and index names, the session, the current record buffer, the status of the
// last change) and gives field access by projection or table numbering; TVLMLocalCursor does the
// work on a table of this process.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/sql/variant.h"
#include "engine/system/record_id.h"
#include "engine/tables/field_def.h"

namespace vlm {

class TVLMDatabaseData;

// Results of GetRecord.
inline constexpr int kVLMGetRecordOk = 0;
inline constexpr int kVLMGetRecordBOF = 1;
inline constexpr int kVLMGetRecordEOF = 2;
inline constexpr int kVLMGetRecordNotFound = 3;

// Status codes of Edit, Post and Delete.
inline constexpr int32_t kVLMStatusDone = 0;
inline constexpr int32_t kVLMStatusInsertFailed = -1;
inline constexpr int32_t kVLMStatusUpdateFailed = -2;
inline constexpr int32_t kVLMStatusDeleteFailed = -3;
inline constexpr int32_t kVLMStatusChanged = -4;
inline constexpr int32_t kVLMStatusRereadFailed = -6;
inline constexpr int32_t kVLMStatusDeleteRereadFailed = -7;
inline constexpr int32_t kVLMStatusConstraint = -8;
inline constexpr int32_t kVLMStatusTemporaryEdit = -9;
inline constexpr int32_t kVLMStatusTemporaryDelete = -10;

// The session a cursor works in.
struct TVLMCursorSession {
  int32_t SessionId = 0;
  TVLMDatabaseData* Database = nullptr;
  // Whether the connection is in a transaction (then changes are not committed by the cursor).
  std::function<bool()> InTransaction;
};

class TVLMCursor {
 public:
  explicit TVLMCursor(TVLMCursorSession session) : session_(std::move(session)) {}
  virtual ~TVLMCursor() = default;
  TVLMCursor(const TVLMCursor&) = delete;
  TVLMCursor& operator=(const TVLMCursor&) = delete;

  const std::string& TableName() const { return tableName_; }
  void SetTableName(std::string name) { tableName_ = std::move(name); }
  const std::string& IndexName() const { return indexName_; }
  int32_t IndexId() const { return indexId_; }
  bool Active() const { return open_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  const TVLMRecordId& CurrentRecordId() const { return currentId_; }
  int32_t Status() const { return status_; }
  const std::string& StatusText() const { return statusText_; }

  const TVLMFieldDefs& TableFields() const { return fields_; }
  // The current record buffer: memory record, record id (6 bytes), bookmark flag.
  uint8_t* RecordBuffer() { return buffer_.data(); }
  std::span<uint8_t> MemoryRecord() {
    return {buffer_.data(), static_cast<size_t>(fields_.MemoryRecordLength())};
  }

  // Values of the current record by table field number.
  TVLMVariant GetFieldValue(int32_t fieldNo);
  void SetFieldValue(int32_t fieldNo, const TVLMVariant& value);
  TVLMVariant GetFieldValue(const std::string& fieldName);
  void SetFieldValue(const std::string& fieldName, const TVLMVariant& value);
  bool IsNull(int32_t fieldNo);
  // GetFieldValue(fieldNo).AsString() and .AsLargeInt(), with the same results and errors, read
  // straight from the record buffer when the field's type allows (text, integers) instead of
  // through a copy of the value.
  std::string GetFieldAsString(int32_t fieldNo);
  int64_t GetFieldAsLargeInt(int32_t fieldNo);

  // The key buffer of FindKey and of key ranges: a memory record holding the key fields.
  std::span<uint8_t> KeyRecord() { return {key_.data(), key_.size()}; }
  void SetKeyValue(const std::string& fieldName, const TVLMVariant& value);

 protected:
  int32_t FieldNoOf(const std::string& fieldName) const;

  TVLMCursorSession session_;
  std::string tableName_;
  std::string indexName_;
  int32_t indexId_ = -1;
  bool open_ = false;
  bool bof_ = true;
  bool eof_ = false;
  TVLMRecordId currentId_;
  int32_t status_ = kVLMStatusDone;
  std::string statusText_;
  TVLMFieldDefs fields_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> key_;
};

}  // namespace vlm
