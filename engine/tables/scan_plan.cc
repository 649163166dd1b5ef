// Scan planning: key ranges from index conditions, their estimated sizes, the choice of the
// ranges to walk, and the walk that collects candidate records.
#include "engine/tables/scan_plan.h"

#include <algorithm>

#include "engine/file/exception.h"
#include "engine/tables/autoinc.h"
#include "engine/tables/record_layout.h"
#include "engine/tables/table_data.h"

namespace vlm {

namespace {

// Compare the first `count` columns, ignore the rest.
std::vector<int32_t> PrefixLengths(size_t columns, size_t count) {
  std::vector<int32_t> lengths(columns, 0);
  for (size_t i = 0; i < std::min(columns, count); ++i) lengths[i] = -1;
  return lengths;
}

// Whether `condition` is about `column` in a way an index on it can answer: the same field,
// not a large value, and for text the same treatment of letter case.
bool Serves(const TVLMFieldDefs& fields, const TVLMIndexColumn& column,
            const TVLMIndexCondition& condition, int32_t& fieldNo) {
  if (condition.FieldNames.size() != 1 || condition.Values.size() != 1) return false;
  if (!VLMSameObjectName(condition.FieldNames[0], column.FieldName)) return false;
  fieldNo = fields.IndexOfName(column.FieldName);
  if (fieldNo < 0) return false;
  const TVLMStorageType type = fields[fieldNo].StorageType();
  if (IsBlobStorageType(type)) return false;
  if (IsStringStorageType(type) && column.CaseInsensitive != condition.CaseInsensitive)
    return false;
  return true;
}

// Writes a key value; false when the value does not fit the field (the condition is then of no
// use to the index, and the predicate still decides).
bool PutKey(const TVLMFieldDefs& fields, std::vector<uint8_t>& record, int32_t fieldNo,
            const TVLMVariant& value) {
  try {
    VLMSetFieldValue(fields, record, fieldNo, value, kVLMErrSetFieldNo);
    return true;
  } catch (const EVLMException&) {
    return false;
  }
}

// Order of two paths of one tree taken in one state: root first, the first level where the
// entries differ decides.
int ComparePaths(const TVLMKeyPath& left, const TVLMKeyPath& right) {
  const int depth = std::min(left.Depth(), right.Depth());
  for (int i = 0; i < depth; ++i) {
    const int32_t a = left.Level(i).EntryNo, b = right.Level(i).EntryNo;
    if (a != b) return a < b ? -1 : 1;
  }
  return 0;
}

struct TBound {
  bool Found = false;
  bool Strict = false;
  std::vector<uint8_t> Record;
};

}  // namespace

bool TVLMScanPlanner::RangeFor(int32_t indexNo, const std::vector<TVLMIndexCondition>& conditions,
                               TVLMScanRange& range, bool& noRecord) {
  TVLMBTreeRecordIndex& index = table_.Index(indexNo);
  TVLMIndexDef& def = index.Def();
  // Another session's temporary index may go at any time.
  if (def.Temporary() && def.OwnerSessionID() != session_) return false;
  const std::vector<TVLMIndexColumn>& columns = def.Columns();
  const TVLMFieldDefs& fields = table_.Fields();
  // An index none of whose conditions is about its first column offers nothing.
  if (columns.empty()) return false;
  const bool leading =
      std::any_of(conditions.begin(), conditions.end(), [&](const auto& condition) {
        int32_t fieldNo = -1;
        return Serves(fields, columns[0], condition, fieldNo);
      });
  if (!leading) return false;
  std::vector<uint8_t> keys(static_cast<size_t>(fields.MemoryRecordLength()));
  VLMInitRecord(fields, keys);

  // Equalities on leading columns.
  size_t equal = 0;
  for (; equal < columns.size(); ++equal) {
    bool found = false;
    for (const TVLMIndexCondition& condition : conditions) {
      int32_t fieldNo = -1;
      if (condition.Operator != TVLMConditionOperator::Equal ||
          !Serves(fields, columns[equal], condition, fieldNo))
        continue;
      if (!found) {
        found = PutKey(fields, keys, fieldNo, condition.Values[0]);
        continue;
      }
      // A second equality on the column: both can hold only when the keys are equal.
      std::vector<uint8_t> probe = keys;
      if (PutKey(fields, probe, fieldNo, condition.Values[0]) &&
          index.CompareRecords(keys.data(), probe.data(),
                               PrefixLengths(columns.size(), equal + 1).data()) != 0)
        noRecord = true;
    }
    if (!found) break;
  }

  // Then bounds on the next column, the tightest of each side. A descending column turns the
  // bounds of the values around in key order.
  TBound lower, upper;
  if (equal < columns.size()) {
    const TVLMIndexColumn& column = columns[equal];
    const auto lengths = PrefixLengths(columns.size(), equal + 1);
    for (const TVLMIndexCondition& condition : conditions) {
      int32_t fieldNo = -1;
      if (condition.Operator == TVLMConditionOperator::Equal ||
          !Serves(fields, column, condition, fieldNo))
        continue;
      const bool greater = condition.Operator == TVLMConditionOperator::Greater ||
                           condition.Operator == TVLMConditionOperator::GreaterOrEqual;
      // Strict bounds on text stay inclusive: a key may hold only the start of a long value.
      const bool strict = (condition.Operator == TVLMConditionOperator::Greater ||
                           condition.Operator == TVLMConditionOperator::Less) &&
                          !IsStringStorageType(fields[fieldNo].StorageType());
      TBound bound{true, strict, keys};
      if (!PutKey(fields, bound.Record, fieldNo, condition.Values[0])) continue;
      TBound& side = greater != column.Descending ? lower : upper;
      const bool isLower = &side == &lower;
      if (!side.Found) {
        side = std::move(bound);
        continue;
      }
      const int c = index.CompareRecords(bound.Record.data(), side.Record.data(), lengths.data());
      if ((isLower ? c > 0 : c < 0) || (c == 0 && strict)) side = std::move(bound);
    }
  }
  if (equal == 0 && !lower.Found && !upper.Found) return false;

  range = {};
  range.IndexNo = indexNo;
  range.HasLower = equal > 0 || lower.Found;
  range.Lower = lower.Found ? lower.Record : keys;
  range.LowerLengths = PrefixLengths(columns.size(), equal + (lower.Found ? 1 : 0));
  range.LowerMode = lower.Strict ? TVLMFindKeyMode::Greater : TVLMFindKeyMode::GreaterOrEqual;
  range.HasUpper = equal > 0 || upper.Found;
  range.Upper = upper.Found ? upper.Record : keys;
  range.UpperLengths = PrefixLengths(columns.size(), equal + (upper.Found ? 1 : 0));
  range.UpperMode = upper.Strict ? TVLMFindKeyMode::Less : TVLMFindKeyMode::LessOrEqual;
  if (columns.size() == 1 && equal == 1) {
    const int32_t fieldNo = fields.IndexOfName(columns[0].FieldName);
    range.UniqueEquality =
        def.Unique() || def.Primary() || (fieldNo >= 0 && VLMIsAutoincField(fields[fieldNo]));
  }
  return true;
}

int TVLMScanPlanner::LocateEqual(TVLMScanRange& range) {
  TVLMBTreeRecordIndex& index = table_.Index(range.IndexNo);
  if (!index.FindKey(session_, range.Lower.data(), range.LowerLengths.data(),
                     TVLMFindKeyMode::GreaterOrEqual, range.From))
    return 0;
  TVLMRecordKeyRef& keys = index.KeyRef();
  TVLMBTree& tree = index.Tree();
  const size_t keyLength = keys.KeyLength();
  key_.resize(keyLength);
  entryKey_.resize(keyLength);
  keys.BuildKey(range.Lower.data(), key_.data());
  const TVLMBTreeSearchKey search{key_.data(), nullptr, range.Lower.data(),
                                  range.LowerLengths.data()};
  // 1 when the entry at `path` holds the key, 0 when it does not, -1 when that cannot be told.
  auto holds = [&](const TVLMKeyPath& path) {
    uint8_t data[TVLMRecordId::kSize];
    tree.ReadEntry(session_, path, entryKey_.data(), data);
    bool undecided = false;
    const int c = keys.Compare(search, entryKey_.data(), data, &undecided);
    return undecided ? -1 : c == 0 ? 1 : 0;
  };
  const int first = holds(range.From);
  if (first == 0) return 0;
  if (first < 0) return -1;
  // The entries holding the key follow the first one. Stepping to the entry after the last of
  // them (one step for a unique key) is cheaper than a second descent; a long run of
  // duplicates is left to the descent.
  constexpr int kMaxSteps = 32;
  range.To = range.From;
  TVLMKeyPath next;
  for (int step = 0; step < kMaxSteps; ++step) {
    next = range.To;
    if (!tree.Next(session_, next)) {
      range.Estimate = index.Estimate(range.From, range.To);
      return 1;
    }
    const int found = holds(next);
    if (found < 0) return -1;
    if (found == 0) {
      range.Estimate = index.Estimate(range.From, range.To);
      return 1;
    }
    range.To = next;
  }
  return -1;
}

bool TVLMScanPlanner::Locate(TVLMScanRange& range) {
  // Both ends the same key, both inclusive: one descent and a few steps find them.
  if (range.HasLower && range.HasUpper && range.LowerMode == TVLMFindKeyMode::GreaterOrEqual &&
      range.UpperMode == TVLMFindKeyMode::LessOrEqual && range.LowerLengths == range.UpperLengths &&
      range.Lower == range.Upper) {
    const int found = LocateEqual(range);
    if (found >= 0) return found > 0;
  }
  TVLMBTreeRecordIndex& index = table_.Index(range.IndexNo);
  if (range.HasLower) {
    if (!index.FindKey(session_, range.Lower.data(), range.LowerLengths.data(), range.LowerMode,
                       range.From))
      return false;
  } else if (!index.Tree().First(session_, range.From)) {
    return false;
  }
  if (range.HasUpper) {
    if (!index.FindKey(session_, range.Upper.data(), range.UpperLengths.data(), range.UpperMode,
                       range.To))
      return false;
  } else if (!index.Tree().Last(session_, range.To)) {
    return false;
  }
  if (ComparePaths(range.From, range.To) > 0) return false;
  range.Estimate = index.Estimate(range.From, range.To);
  return true;
}

TVLMScanPlan TVLMScanPlanner::Plan(const std::vector<TVLMIndexCondition>& conditions,
                                   int32_t activeIndex, const TVLMRangeEnd& rangeStart,
                                   const TVLMRangeEnd& rangeEnd) {
  TVLMScanPlan plan;
  const int64_t recordCount = table_.Records().RecordCount();
  if (recordCount == 0) return plan;

  std::vector<TVLMScanRange> offered;
  offered.reserve(static_cast<size_t>(table_.IndexCount()) + 1);
  const bool keyRange = activeIndex >= 0 && activeIndex < table_.IndexCount() &&
                        (rangeStart.Active || rangeEnd.Active);
  if (keyRange) {
    // The cursor's own range, inclusive at both ends (the exact test is the cursor's).
    const size_t columns = table_.Index(activeIndex).Def().Columns().size();
    auto lengths = [&](int32_t count) {
      return PrefixLengths(columns, count > 0 ? static_cast<size_t>(count) : columns);
    };
    TVLMScanRange range;
    range.IndexNo = activeIndex;
    if (rangeStart.Active) {
      range.HasLower = true;
      range.Lower = rangeStart.Record;
      range.LowerLengths = lengths(rangeStart.FieldCount);
    }
    if (rangeEnd.Active) {
      range.HasUpper = true;
      range.Upper = rangeEnd.Record;
      range.UpperLengths = lengths(rangeEnd.FieldCount);
    }
    offered.push_back(std::move(range));
  }
  bool noRecord = false;
  for (int32_t i = 0; i < table_.IndexCount(); ++i) {
    TVLMScanRange range;
    if (RangeFor(i, conditions, range, noRecord)) offered.push_back(std::move(range));
  }
  if (noRecord) {
    plan.NoRecord = true;
    return plan;
  }
  if (offered.empty()) return plan;
  // Every passing record lies in every offered range: one without entries settles it.
  for (TVLMScanRange& range : offered) {
    if (!Locate(range)) {
      plan.NoRecord = true;
      return plan;
    }
  }

  for (TVLMScanRange& range : offered) {
    if (range.UniqueEquality) {
      plan.Ranges.push_back(std::move(range));
      return plan;
    }
  }
  const size_t conditionCount =
      conditions.size() + (rangeStart.Active ? 1 : 0) + (rangeEnd.Active ? 1 : 0);
  if (conditionCount == 1) {
    for (TVLMScanRange& range : offered) {
      if (range.IndexNo == activeIndex) {
        plan.Ranges.push_back(std::move(range));
        return plan;
      }
    }
  }
  std::stable_sort(
      offered.begin(), offered.end(),
      [](const TVLMScanRange& a, const TVLMScanRange& b) { return a.Estimate < b.Estimate; });
  // Reading a range costs a record read per entry; the whole table costs one per record.
  if (offered[0].Estimate >= recordCount) return plan;
  const int64_t best = offered[0].Estimate;
  plan.Ranges.push_back(std::move(offered[0]));
  // A few more short ranges are walked for their entries only, and cut the records read.
  for (size_t i = 1; i < offered.size() && plan.Ranges.size() < 3; ++i)
    if (offered[i].Estimate <= best * 4 && offered[i].Estimate < recordCount / 2)
      plan.Ranges.push_back(std::move(offered[i]));
  return plan;
}

void TVLMScanPlanner::WalkRange(const TVLMScanRange& range,
                                const std::function<bool(const TVLMRecordId&)>& visit) {
  TVLMBTreeRecordIndex& index = table_.Index(range.IndexNo);
  // Entry by entry along the leaves; a sound index holds one entry per record, so more means
  // it is damaged.
  int64_t budget = table_.Records().RecordCount();
  TVLMKeyPath path = range.From;
  for (;;) {
    const TVLMRecordId id = index.RecordIdAt(session_, path);
    if (budget-- <= 0)
      throw EVLMException(20170, "Cannot find record position in index %d, RecordID = %d %d",
                          {range.IndexNo, id.PageNo, id.Slot});
    const bool last = path.Leaf().PageNo == range.To.Leaf().PageNo &&
                      path.Leaf().EntryNo == range.To.Leaf().EntryNo;
    if (!visit(id) || last) return;
    if (!index.Tree().Next(session_, path)) return;
  }
}

void TVLMScanPlanner::Candidates(const TVLMScanPlan& plan, TVLMBitsArray& out) {
  auto& records = table_.Records();
  const int64_t bitCount = records.BitCount(session_);
  out.Resize(0);
  out.Resize(bitCount);
  if (plan.NoRecord) return;
  TVLMBitsArray other;
  for (size_t i = 0; i < plan.Ranges.size(); ++i) {
    const TVLMScanRange& range = plan.Ranges[i];
    TVLMBitsArray& target = i == 0 ? out : other;
    if (i > 0) {
      other.Resize(0);
      other.Resize(bitCount);
    }
    WalkRange(range, [&](const TVLMRecordId& id) {
      const int64_t bit = records.BitNumber(id);
      if (bit < 0 || bit >= bitCount)
        throw EVLMException(20170, "Cannot find record position in index %d, RecordID = %d %d",
                            {range.IndexNo, id.PageNo, id.Slot});
      target.Set(bit, true);
      return true;
    });
    if (i > 0) out.IntersectWith(other);
  }
}

}  // namespace vlm
