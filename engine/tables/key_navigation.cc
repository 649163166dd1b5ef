// Key navigation of a cursor: moving over groups of records with equal values in the leading
// columns of the active index, each group shown as its first record in index order.
//
// The groups' first records are listed in one walk of the cursor's order and the list is
// kept until the table or the cursor's conditions change. Records that an index key cannot
// tell apart (texts cut to the indexed length, or a case-insensitive index) are told apart by
// their full values, so two different texts never share a group.
#include <algorithm>
#include <span>
#include <unordered_set>

#include "engine/file/exception.h"
#include "engine/tables/btree_record_index.h"
#include "engine/tables/database_data.h"
#include "engine/tables/local_cursor.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"

namespace vlm {

namespace {

int64_t PackId(const TVLMRecordId& id) {
  return (static_cast<int64_t>(id.PageNo) << 16) | id.Slot;
}

}  // namespace

bool TVLMLocalCursor::KeyNavigating() {
  return keyFieldCount_ > 0 && ActiveIndex() != nullptr;
}

int64_t TVLMLocalCursor::GroupIndexOf(const TVLMRecordId& id) const {
  auto it = groupIndex_.find(PackId(id));
  return it == groupIndex_.end() ? -1 : it->second;
}

void TVLMLocalCursor::EnsureGroups() {
  if (groupsBuilt_ && groupsCounter_ == Table().ChangeCounter()) return;
  BuildGroups();
}

void TVLMLocalCursor::BuildGroups() {
  groupsBuilt_ = false;
  groups_.clear();
  groupIndex_.clear();
  TVLMTableData& table = Table();
  TVLMBTreeRecordIndex& index = *ActiveIndex();
  const auto& columns = index.Def().Columns();
  const size_t compared = std::min(columns.size(), static_cast<size_t>(keyFieldCount_));
  std::vector<int32_t> lengths(columns.size(), 0);
  std::fill(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(compared), -1);
  // Text columns are compared in full besides their keys.
  std::vector<int32_t> texts;
  for (size_t k = 0; k < compared; ++k) {
    const int32_t no = fields_.IndexOfName(columns[k].FieldName);
    if (no >= 0 && IsStringStorageType(fields_[no].StorageType())) texts.push_back(no);
  }
  std::vector<uint8_t> head;
  std::unordered_set<std::string> seen;
  auto visit = [&](const TVLMRecordId& id, const uint8_t* record) {
    if (head.empty() || index.CompareRecords(record, head.data(), lengths.data()) != 0) {
      head.assign(record, record + scratch_.size());
      seen.clear();
    } else if (texts.empty()) {
      return;
    }
    if (!texts.empty()) {
      std::string full;
      const std::span<const uint8_t> memory(record, scratch_.size());
      TVLMVariant value;
      for (int32_t no : texts) {
        VLMGetFieldValue(fields_, memory, no, value, kVLMErrGetFieldNo);
        if (value.IsNull()) {
          full += '\0';
          continue;
        }
        const std::string text = value.AsString();
        full += '\1' + std::to_string(text.size()) + ':' + text;
      }
      if (!seen.insert(std::move(full)).second) return;
    }
    groupIndex_[PackId(id)] = static_cast<int64_t>(groups_.size());
    groups_.push_back(id);
  };
  if (table.Records().RecordCount() > 0) {
    if (HasConditions() && Planned()) {
      for (const TVLMRecordId& id : passing_) {
        ReadCandidate(id);
        visit(id, scratch_.data());
      }
    } else {
      TVLMRecordId from;
      bool fromEdge = true;
      int64_t budget = table.Records().RecordCount();
      while (budget-- > 0) {
        TVLMRecordId found;
        if (ReadStep(true, from, fromEdge, found) != kVLMRecordFound) break;
        if (!HasConditions() || Passes(scratch_.data())) visit(found, scratch_.data());
        from = found;
        fromEdge = false;
      }
    }
  }
  groupsCounter_ = table.ChangeCounter();
  groupsBuilt_ = true;
}

int TVLMLocalCursor::GroupGetRecord(TVLMGetRecordMode mode) {
  EnsureGroups();
  if (mode == TVLMGetRecordMode::Current) {
    if (bof_) return kVLMGetRecordBOF;
    if (eof_) return kVLMGetRecordEOF;
    if (GroupIndexOf(currentId_) < 0 || !Read(currentId_, scratch_.data()))
      return kVLMGetRecordNotFound;
    TakeScratch();
    return kVLMGetRecordOk;
  }
  const bool forward = mode == TVLMGetRecordMode::Next;
  if ((forward && eof_) || (!forward && bof_)) return forward ? kVLMGetRecordEOF : kVLMGetRecordBOF;
  const int64_t count = static_cast<int64_t>(groups_.size());
  int64_t next = -1;
  if (bof_ || eof_) {
    next = forward ? 0 : count - 1;
  } else if (const int64_t at = GroupIndexOf(currentId_); at >= 0) {
    next = forward ? at + 1 : at - 1;
  } else {
    // The current record heads no group (an edit moved it into another one, or it no longer
    // passes): the nearest group head from it in the direction of the move.
    TVLMRecordId from = currentId_;
    int64_t budget = Table().Records().RecordCount();
    while (budget-- > 0) {
      TVLMRecordId found;
      const int result = RawStep(forward, from, false, found);
      if (result == kVLMRecordNotFound) return kVLMGetRecordNotFound;
      if (result != kVLMRecordFound) break;
      if (const int64_t at = GroupIndexOf(found); at >= 0) {
        next = at;
        break;
      }
      from = found;
    }
    if (next < 0) next = forward ? count : -1;
  }
  if (next < 0 || next >= count) {
    bof_ = !forward;
    eof_ = forward;
    return forward ? kVLMGetRecordEOF : kVLMGetRecordBOF;
  }
  const TVLMRecordId id = groups_[static_cast<size_t>(next)];
  ReadCandidate(id);
  TakeScratch();
  SetCurrent(id);
  return kVLMGetRecordOk;
}

int64_t TVLMLocalCursor::GroupRecNo() {
  EnsureGroups();
  const int64_t at = GroupIndexOf(currentId_);
  return at < 0 ? -1 : at + 1;
}

void TVLMLocalCursor::GroupSetRecNo(int64_t number) {
  EnsureGroups();
  const int64_t count = static_cast<int64_t>(groups_.size());
  if (count == 0 || number < 1) return;
  const TVLMRecordId id = groups_[static_cast<size_t>(std::min(number, count) - 1)];
  ReadCandidate(id);
  TakeScratch();
  SetCurrent(id);
}

bool TVLMLocalCursor::GroupVisible(const TVLMRecordId& id) {
  EnsureGroups();
  return GroupIndexOf(id) >= 0 && Read(id, scratch_.data());
}

}  // namespace vlm
