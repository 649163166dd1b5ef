// The dataset source over a read-only result in memory: positions are row numbers, so moving to
// a record number costs nothing without conditions and a binary search with them.
#include "dataset/row_set_source.h"

#include <algorithm>
#include <cstring>

#include "engine/file/exception.h"
#include "engine/sql/expression.h"
#include "engine/sql/row_set.h"
#include "engine/streams/memory_stream.h"
#include "engine/tables/record_value_reader.h"

namespace vlm {
namespace {

// Every refused change raises this one message. The error code differs per operation: 10077 for
// InitRecord, 10032 for Edit and Post, 10069 for Delete and 10107 for OpenBlob in a writing mode.
constexpr const char* kReadOnly = "Dataset is in read only mode";

// Lets filter and Locate expressions fetch a large value from a record pointer by asking the row
// set. The bytes come back as a new vector.
class TRowSetLargeValues final : public TVLMRecordValueReader {
 public:
  explicit TRowSetLargeValues(const TVLMRowSet& rows) : rows_(rows) {}
  std::vector<uint8_t> ReadLargeValue(int32_t fieldNo, const uint8_t* record) override {
    const std::string& bytes = rows_.Large(record, fieldNo);
    return {bytes.begin(), bytes.end()};
  }

 private:
  // Only a reference is held. The source declares largeValues_ after rows_, so this reader is
  // destroyed before the row set it points into.
  const TVLMRowSet& rows_;
};

}  // namespace

// A null row set raises 20001 before anything dereferences it. Load copies the record to the start
// of the buffer, writes the record id right after it and puts a zero at offset length + 6, so the
// buffer is sized at the record length plus 7.
TVLMRowSetSource::TVLMRowSetSource(std::unique_ptr<TVLMRowSet> rows) : rows_(std::move(rows)) {
  if (!rows_) throw EVLMException(20001, "Error creating table handle");
  largeValues_ = std::make_unique<TRowSetLargeValues>(*rows_);
  buffer_.assign(static_cast<size_t>(rows_->Fields().MemoryRecordLength()) + 7, 0);
}

TVLMRowSetSource::~TVLMRowSetSource() = default;

// Close releases every stream OpenBlob handed out. row_ and edge_ stay as they were, so a later
// Open, which only sets active_, keeps the old position.
void TVLMRowSetSource::Close() {
  blobs_.clear();
  active_ = false;
}

const TVLMFieldDefs& TVLMRowSetSource::Fields() const {
  return rows_->Fields();
}

// There is one entry per field definition. The display name comes from the result column at the
// same index when one exists; otherwise it is left at its default.
std::vector<TVLMShownField> TVLMRowSetSource::ShownFields() const {
  std::vector<TVLMShownField> shown;
  const std::vector<TVLMResultColumn>& columns = rows_->Columns();
  for (int32_t i = 0; i < rows_->Fields().Count(); ++i) {
    TVLMShownField field;
    field.FieldNo = i;
    field.Name = rows_->Fields()[i].Name();
    if (static_cast<size_t>(i) < columns.size()) field.DisplayName = columns[i].DisplayName;
    shown.push_back(std::move(field));
  }
  return shown;
}

// An empty name is accepted and changes nothing. Any other name raises 10325.
void TVLMRowSetSource::SetIndexName(const std::string& name) {
  if (!name.empty()) throw EVLMException(10325, "Cannot find index %s", {name});
}

// The high bits give the page and the low 16 bits the slot. For example, row 70000 becomes page 1,
// slot 4464.
TVLMRecordId TVLMRowSetSource::RowToId(int64_t row) {
  return {static_cast<int32_t>(row >> 16), static_cast<uint16_t>(row & 0xFFFF)};
}

// This is the inverse of RowToId: page 1, slot 4464 gives row 70000. A negative page, or a row at
// or past RowCount, gives -1.
int64_t TVLMRowSetSource::IdToRow(const TVLMRecordId& id) const {
  if (id.PageNo < 0) return -1;
  const int64_t row = (static_cast<int64_t>(id.PageNo) << 16) | id.Slot;
  return row < rows_->RowCount() ? row : -1;
}

TVLMRecordId TVLMRowSetSource::CurrentRecordId() const {
  return RowToId(row_);
}

// Rows outside the result never pass. Without conditions every other row passes. With conditions,
// the binary search relies on passing_ being in ascending order.
bool TVLMRowSetSource::Passes(int64_t row) {
  if (row < 0 || row >= rows_->RowCount()) return false;
  if (!haveConditions_) return true;
  EnsurePassing();
  return std::binary_search(passing_.begin(), passing_.end(), row);
}

// The scan visits rows in ascending order, which keeps passing_ sorted for every binary search in
// this file. The filter runs first, and the callback is only asked about rows the filter accepts.
void TVLMRowSetSource::EnsurePassing() {
  if (!haveConditions_ || passingValid_) return;
  passing_.clear();
  const TVLMFieldDefs& fields = rows_->Fields();
  const int64_t total = rows_->RowCount();
  for (int64_t row = 0; row < total; ++row) {
    const uint8_t* record = rows_->Row(row);
    if (filter_ && !filter_->Evaluate(fields, record)) continue;
    if (callback_) {
      bool accept = true;
      // While the callback runs, candidate_ points at the row under test, so an OpenBlob call made
      // from the callback reads that row's large values instead of the buffer's.
      candidate_ = record;
      try {
        callback_(record, accept);
      } catch (...) {
        candidate_ = nullptr;
        throw;
      }
      candidate_ = nullptr;
      if (!accept) continue;
    }
    passing_.push_back(row);
  }
  // The cache is marked valid only after a full scan has completed.
  passingValid_ = true;
}

int64_t TVLMRowSetSource::Count() {
  if (!haveConditions_) return rows_->RowCount();
  EnsurePassing();
  return static_cast<int64_t>(passing_.size());
}

// With conditions, position must lie below passing_.size() and passing_ must already be built;
// nothing is checked here. Every caller obtains the position through Count(), NextPosition or
// PriorPosition, and each of these builds the list first.
int64_t TVLMRowSetSource::RowAt(int64_t position) {
  return haveConditions_ ? passing_[static_cast<size_t>(position)] : position;
}

// upper_bound gives the index of the first passing row above `row`. With passing rows {2, 5, 9}:
// row 5 gives position 2 (row 9), and row 9 gives 3, which is not below the count of 3, so the
// result is -1. Without conditions the next row is row + 1, clamped to 0 so that row -1 gives 0.
int64_t TVLMRowSetSource::NextPosition(int64_t row) {
  int64_t position = 0;
  if (haveConditions_) {
    EnsurePassing();
    position = std::upper_bound(passing_.begin(), passing_.end(), row) - passing_.begin();
  } else {
    position = std::max<int64_t>(row + 1, 0);
  }
  return position < Count() ? position : -1;
}

// lower_bound minus one gives the last passing row below `row`. With {2, 5, 9}: row 5 gives 0 (row
// 2), and row 2 gives -1. Without conditions the result is row - 1, capped at Count() - 1 for rows
// past the end.
int64_t TVLMRowSetSource::PriorPosition(int64_t row) {
  if (haveConditions_) {
    EnsurePassing();
    return (std::lower_bound(passing_.begin(), passing_.end(), row) - passing_.begin()) - 1;
  }
  return std::min(row, Count()) - 1;
}

// Load becomes the current row and leaves both edges, so GetRecNo and Current reads see this row.
void TVLMRowSetSource::Load(int64_t row) {
  row_ = row;
  edge_ = TEdge::None;
  const size_t length = static_cast<size_t>(rows_->Fields().MemoryRecordLength());
  std::memcpy(buffer_.data(), rows_->Row(row), length);
  RowToId(row).Write(buffer_.data() + length);
  buffer_[length + 6] = 0;
}

// Current reports NotFound without moving when the current row no longer passes, for example after
// a filter change. Next from BeforeFirst starts at position 0, and Prior from AfterLast starts at
// the last position. Running off either end sets the matching edge, so repeated calls keep
// answering EOF or BOF.
int TVLMRowSetSource::GetRecord(TVLMGetRecordMode mode) {
  int64_t position = -1;
  switch (mode) {
    case TVLMGetRecordMode::Current:
      if (edge_ == TEdge::BeforeFirst) return kVLMGetRecordBOF;
      if (edge_ == TEdge::AfterLast) return kVLMGetRecordEOF;
      if (!Passes(row_)) return kVLMGetRecordNotFound;
      Load(row_);
      return kVLMGetRecordOk;
    case TVLMGetRecordMode::Next:
      if (edge_ == TEdge::AfterLast) return kVLMGetRecordEOF;
      position = edge_ == TEdge::BeforeFirst ? (Count() > 0 ? 0 : -1) : NextPosition(row_);
      if (position < 0) {
        edge_ = TEdge::AfterLast;
        return kVLMGetRecordEOF;
      }
      break;
    case TVLMGetRecordMode::Prior:
      if (edge_ == TEdge::BeforeFirst) return kVLMGetRecordBOF;
      position = edge_ == TEdge::AfterLast ? Count() - 1 : PriorPosition(row_);
      if (position < 0) {
        edge_ = TEdge::BeforeFirst;
        return kVLMGetRecordBOF;
      }
      break;
  }
  Load(RowAt(position));
  return kVLMGetRecordOk;
}

// Only the edge is set here; no record is loaded until GetRecord is called with Next.
void TVLMRowSetSource::First() {
  edge_ = TEdge::BeforeFirst;
}

void TVLMRowSetSource::Last() {
  edge_ = TEdge::AfterLast;
}

// An id that names no row, or names a row the conditions reject, returns false and leaves the
// position unchanged.
bool TVLMRowSetSource::GotoRecordId(const TVLMRecordId& id) {
  const int64_t row = IdToRow(id);
  if (!Passes(row)) return false;
  Load(row);
  return true;
}

bool TVLMRowSetSource::RecordVisible(const TVLMRecordId& id) {
  return Passes(IdToRow(id));
}

int64_t TVLMRowSetSource::RecordCount() {
  return Count();
}

// The result is 1-based, or -1 at an edge or when the current row does not pass. Passes has built
// passing_ and confirmed row_ is in it, so lower_bound finds row_ itself: with {2, 5, 9}, row 9
// gives 3.
int64_t TVLMRowSetSource::GetRecNo() {
  if (edge_ != TEdge::None || !Passes(row_)) return -1;
  if (!haveConditions_) return row_ + 1;
  return (std::lower_bound(passing_.begin(), passing_.end(), row_) - passing_.begin()) + 1;
}

// An empty set does nothing. Out-of-range numbers are clamped: with 3 passing rows, 0 loads record
// 1 and 10 loads record 3.
void TVLMRowSetSource::SetRecNo(int64_t number) {
  const int64_t count = Count();
  if (count == 0) return;
  Load(RowAt(std::clamp<int64_t>(number, 1, count) - 1));
}

void TVLMRowSetSource::InitRecord() {
  throw EVLMException(10077, kReadOnly);
}

void TVLMRowSetSource::Edit() {
  throw EVLMException(10032, kReadOnly);
}

int32_t TVLMRowSetSource::Post(bool inserting) {
  (void)inserting;
  throw EVLMException(10032, kReadOnly);
}

int32_t TVLMRowSetSource::Delete() {
  throw EVLMException(10069, kReadOnly);
}

// Text that is empty or only whitespace removes the filter instead of being parsed.
void TVLMRowSetSource::SetFilter(std::string_view text, bool caseInsensitive, bool partial) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    ClearFilter();
    return;
  }
  // Parsed before it replaces the filter in force, so a bad text changes nothing.
  auto filter = TVLMExpression::ParseFilter(rows_->Fields(), text, caseInsensitive, partial);
  // Conditions on large fields need this reader to fetch their values while the expression is
  // evaluated.
  filter->SetLargeValueReader(largeValues_.get());
  filter_ = std::move(filter);
  haveConditions_ = true;
  // The passing list is dropped and rebuilt on next use. The current row is not moved even if it
  // now fails.
  passingValid_ = false;
}

void TVLMRowSetSource::ClearFilter() {
  filter_.reset();
  // The filter event alone still counts as a condition.
  haveConditions_ = static_cast<bool>(callback_);
  passingValid_ = false;
}

// Conditions are in force when a filter or a callback remains.
void TVLMRowSetSource::SetFilterCallback(TVLMFilterCallback callback) {
  callback_ = std::move(callback);
  haveConditions_ = filter_ || callback_;
  passingValid_ = false;
}

// Only passing rows are searched, in position order, and the first match becomes current. When
// nothing matches, the current record is unchanged and false is returned.
bool TVLMRowSetSource::Locate(std::string_view fieldNames, const std::vector<TVLMVariant>& keys,
                              bool caseInsensitive, bool partial) {
  auto condition = TVLMExpression::BuildKeyCondition(rows_->Fields(), fieldNames, keys, partial,
                                                     caseInsensitive);
  condition->SetLargeValueReader(largeValues_.get());
  const int64_t count = Count();
  for (int64_t position = 0; position < count; ++position) {
    const int64_t row = RowAt(position);
    if (condition->Evaluate(rows_->Fields(), rows_->Row(row))) {
      Load(row);
      return true;
    }
  }
  return false;
}

// Only reading is allowed, and the field number must be in range. Inside the filter callback the
// candidate row is read; otherwise the row in the buffer is read. The stream is stored per field
// number, so opening a field again replaces its earlier stream.
TVLMStream& TVLMRowSetSource::OpenBlob(TVLMBlobOpenMode mode, int32_t fieldNo) {
  if (mode != TVLMBlobOpenMode::Read) throw EVLMException(10107, kReadOnly);
  if (fieldNo < 0 || fieldNo >= rows_->Fields().Count())
    throw EVLMException(30343, "Field '%s' not found", {std::to_string(fieldNo)});
  auto stream = std::make_unique<TVLMMemoryStream>();
  const std::string& bytes =
      rows_->Large(candidate_ != nullptr ? candidate_ : buffer_.data(), fieldNo);
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // The stream is rewound so reading starts at the first byte rather than at the end of what was
  // just written.
  stream->Seek(0, TVLMSeekOrigin::kBeginning);
  TVLMMemoryStream& out = *stream;
  blobs_[fieldNo] = std::move(stream);
  return out;
}

// Erasing a field that has no open stream does nothing.
void TVLMRowSetSource::CloseBlob(int32_t fieldNo) {
  blobs_.erase(fieldNo);
}

}  // namespace vlm
