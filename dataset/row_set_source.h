// TVLMRowSetSource: the dataset source over a read-only SELECT result held in memory. Rows are
// reached by number directly (a grid asks for rows by number on demand), filters and the
// filter event narrow them, Locate searches them, and large values are read from the result.
// Every change is refused.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset/data_set_cursor.h"

namespace vlm {

class TVLMRowSet;
class TVLMMemoryStream;
class TVLMRecordValueReader;

class TVLMRowSetSource final : public TVLMDataSetCursor {
 public:
  explicit TVLMRowSetSource(std::unique_ptr<TVLMRowSet> rows);
  ~TVLMRowSetSource() override;

  void Open() override { active_ = true; }
  void Close() override;
  bool Active() const override { return active_; }
  const TVLMFieldDefs& Fields() const override;
  std::vector<TVLMShownField> ShownFields() const override;
  const TVLMConstraintDefs& Constraints() const override { return constraints_; }
  const TVLMIndexDefs& Indexes() const override { return indexes_; }
  const std::string& IndexName() const override { return indexName_; }
  // A result has no indexes: only "" is accepted.
  void SetIndexName(const std::string& name) override;
  std::span<uint8_t> Buffer() override { return buffer_; }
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
  void Cancel() override {}
  int32_t Post(bool inserting) override;
  int32_t Delete() override;
  const std::string& StatusText() const override { return statusText_; }
  void SetFilter(std::string_view text, bool caseInsensitive, bool partial) override;
  void ClearFilter() override;
  void SetFilterCallback(TVLMFilterCallback callback) override;
  bool Locate(std::string_view fieldNames, const std::vector<TVLMVariant>& keys,
              bool caseInsensitive, bool partial) override;
  TVLMStream& OpenBlob(TVLMBlobOpenMode mode, int32_t fieldNo) override;
  void CloseBlob(int32_t fieldNo) override;

  // Record ids of this source number the rows: row r is page r / 65536, slot r % 65536.
  static TVLMRecordId RowToId(int64_t row);
  // -1 for an id that names no row.
  int64_t IdToRow(const TVLMRecordId& id) const;

 private:
  enum class TEdge : uint8_t { None, BeforeFirst, AfterLast };

  bool Passes(int64_t row);
  // The rows that pass the conditions, in order; built when first needed after a change.
  void EnsurePassing();
  int64_t Count();
  // The row at a position (0-based) among the passing rows.
  int64_t RowAt(int64_t position);
  // The position of the first passing row after (or before) `row`; -1 when there is none.
  int64_t NextPosition(int64_t row);
  int64_t PriorPosition(int64_t row);
  void Load(int64_t row);

  std::unique_ptr<TVLMRowSet> rows_;
  // Hands filters and Locate the large values of a row.
  std::unique_ptr<TVLMRecordValueReader> largeValues_;
  bool active_ = false;
  // The row the filter event is asked about; its large values are the ones read meanwhile.
  const uint8_t* candidate_ = nullptr;
  std::vector<uint8_t> buffer_;
  int64_t row_ = -1;
  TEdge edge_ = TEdge::BeforeFirst;
  std::unique_ptr<TVLMRecordPredicate> filter_;
  TVLMFilterCallback callback_;
  bool haveConditions_ = false;
  bool passingValid_ = false;
  std::vector<int64_t> passing_;
  std::map<int32_t, std::unique_ptr<TVLMMemoryStream>> blobs_;
  TVLMConstraintDefs constraints_;
  TVLMIndexDefs indexes_;
  std::string indexName_;
  std::string statusText_;
};

}  // namespace vlm
