// TVLMLiveResultSource: the dataset source over an updatable SELECT result, the base table's own
// cursor with the statement's conditions and order. The dataset shows the selected fields in
// select-list order under their result names; edits, inserts and deletes go to the base table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dataset/data_set_cursor.h"

namespace vlm {

class TVLMLocalCursor;
class TVLMDatabaseData;

class TVLMLiveResultSource final : public TVLMDataSetCursor {
 public:
  // REQUIRES: `cursor` has its table open; `engine` is the database data it works in.
  // `fieldNumbers` and `names` run in parallel: the table field and the name each column shows.
  TVLMLiveResultSource(std::shared_ptr<TVLMDatabaseData> engine,
                       std::unique_ptr<TVLMLocalCursor> cursor, std::vector<int32_t> fieldNumbers,
                       std::vector<std::string> names);
  ~TVLMLiveResultSource() override;

  TVLMLocalCursor& Cursor() { return *cursor_; }

  void Open() override;
  void Close() override;
  bool Active() const override;
  const TVLMFieldDefs& Fields() const override;
  std::vector<TVLMShownField> ShownFields() const override { return shown_; }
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
  void SetFilter(std::string_view text, bool caseInsensitive, bool partial) override;
  void ClearFilter() override;
  void SetFilterCallback(TVLMFilterCallback callback) override;
  bool Locate(std::string_view fieldNames, const std::vector<TVLMVariant>& keys,
              bool caseInsensitive, bool partial) override;
  TVLMStream& OpenBlob(TVLMBlobOpenMode mode, int32_t fieldNo) override;
  void CloseBlob(int32_t fieldNo) override;

 private:
  // Reads the table's constraints and indexes.
  void ReadStructure();

  std::shared_ptr<TVLMDatabaseData> engine_;
  std::unique_ptr<TVLMLocalCursor> cursor_;
  std::vector<TVLMShownField> shown_;
  // The table's fields with the shown ones renamed to the names they show, so that filters and
  // Locate name fields as the dataset does. Same layout as the table's.
  TVLMFieldDefs names_;
  TVLMConstraintDefs constraints_;
  TVLMIndexDefs indexes_;
};

}  // namespace vlm
